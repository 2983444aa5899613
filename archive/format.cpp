// Pure decoders of two header sub-formats: packed Unicode names and the
// extended time field.
#include "archive/format.h"

namespace vx {

// Items of the packed form, two flag bits each (top bits first):
//   0: one byte, high byte 0
//   1: one byte, high byte = E[0]
//   2: two bytes, low then high
//   3: a run over the OEM name: C < 0x80 copies C+2 OEM bytes; C >= 0x80
//      adds D to (C & 0x7F)+2 OEM bytes and uses high byte E[0]
// Every read of E is checked against n: a field cut short ends the name.
void DecodePackedUnicode(const uint8_t* e, int n, const char* oemName, wchar* out) {
  const uint8_t* oem = reinterpret_cast<const uint8_t*>(oemName);
  int j = 0;
  if (n <= 0) {
    out[0] = 0;
    return;
  }
  const uint32_t high = e[0];
  int i = 1;
  int flagBits = 0;
  uint32_t flags = 0;
  while (i < n && j < kNameSize) {
    if (flagBits == 0) {
      flags = e[i++];
      flagBits = 8;
      if (i >= n) break;
    }
    const uint32_t kind = (flags >> 6) & 3;
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
    switch (kind) {
      case 0:
        out[j++] = e[i++];
        break;
      case 1:
        out[j++] = static_cast<wchar>(e[i++] + (high << 8));
        break;
      case 2:
        if (i + 1 >= n) {
          i = n;
          break;
        }
        out[j++] = static_cast<wchar>(e[i] + (e[i + 1] << 8));
        i += 2;
        break;
      default: {
        const uint32_t c = e[i];
        if (c & 0x80) {
          if (i + 1 >= n) {
            i = n;
            break;
          }
          const uint32_t d = e[i + 1];
          i += 2;
          for (uint32_t k = (c & 0x7F) + 2; k > 0 && j < kNameSize; --k, ++j)
            out[j] = static_cast<wchar>(((oem[j] + d) & 0xFF) + (high << 8));
        } else {
          i += 1;
          for (uint32_t k = c + 2; k > 0 && j < kNameSize; --k, ++j) out[j] = oem[j];
        }
        break;
      }
    }
  }
  out[j < kNameSize ? j : kNameSize - 1] = 0;
}

// X (16 bits) holds one 4-bit group per time, modification time first:
// 0x8 present, 0x4 add one second, 0x3 count of remainder bytes (the high
// bytes of a 24-bit count of 100 ns). Times other than the modification time
// bring their own 32-bit DOS time in front of the remainder bytes.
int ParseExtendedTime(const uint8_t* p, int size, uint32_t dosModTime, TimeStamp* times[4]) {
  if (size < 2) return -1;
  const uint32_t x = p[0] | (p[1] << 8);
  int pos = 2;
  for (int k = 0; k < 4; ++k) {
    const uint32_t g = (x >> ((3 - k) * 4)) & 0xF;
    TimeStamp& t = *times[k];
    if (!(g & 0x8)) {
      t = TimeStamp{};
      continue;
    }
    uint32_t dos = dosModTime;
    if (k != 0) {
      if (pos + 4 > size) return -1;
      dos = p[pos] | (p[pos + 1] << 8) | (p[pos + 2] << 16) | (uint32_t(p[pos + 3]) << 24);
      pos += 4;
    }
    FromDosTime(t, dos);
    if (g & 0x4) t.second += 1;
    const int count = g & 3;
    if (pos + count > size) return -1;
    uint32_t rem = 0;
    for (int m = 0; m < count; ++m) rem |= uint32_t(p[pos + m]) << ((m + 3 - count) * 8);
    pos += count;
    t.remainder = static_cast<int32_t>(rem);
  }
  return pos;
}

}  // namespace vx

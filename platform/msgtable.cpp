// The message table: finding the block in the module file, decoding it, and
// looking texts up by their key.
#include "platform/msgtable.h"

#include <cstring>

#include "platform/crc32.h"
#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/sfx_image.h"
#include "platform/strings.h"

namespace vx {

namespace {

constexpr int kBlockLimit = static_cast<int>(image::kMessageBlockLimit);
constexpr char kFormFeed = '\f';

// Escapes to their bytes, line ends to record separators, NUL ends the block.
int DecodeBlock(char* text, int length) {
  int out = 0;
  for (int i = 0; i < length && text[i] != 0; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < length) {
      char e = text[i + 1];
      char decoded = 0;
      switch (e) {
        case 'n': decoded = '\n'; break;
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        default: break;
      }
      if (decoded) {
        text[out++] = decoded;
        ++i;
        continue;
      }
    }
    if (c == '\r' || c == '\n') c = kFormFeed;
    text[out++] = c;
  }
  text[out] = 0;
  return out;
}

// The next printf conversion in [p, end): *spec and *length receive its
// text from the '%' to the conversion letter (flags, width, precision and
// length included); "%%" is not one. False when none is left.
bool NextConversion(const char*& p, const char* end, const char** spec, size_t* length) {
  for (; p < end; ++p) {
    if (*p != '%') continue;
    if (p + 1 < end && p[1] == '%') {
      ++p;
      continue;
    }
    const char* q = p + 1;
    while (q < end && std::strchr("-+ #0123456789.*hlLqjzt", *q)) ++q;
    *spec = p;
    *length = static_cast<size_t>((q < end ? q + 1 : q) - p);  // a '%' at the end counts too
    p += *length;
    return true;
  }
  return false;
}

// A translation is used only when it has the conversions of its text, in
// the same order: a message formatted with the text's arguments must not
// read more of them, or others, than the text does.
bool SameConversions(const char* text, const char* translation, size_t translationLength) {
  const char* a = text;
  const char* aEnd = text + std::strlen(text);
  const char* b = translation;
  const char* bEnd = translation + translationLength;
  for (;;) {
    const char *specA = nullptr, *specB = nullptr;
    size_t lengthA = 0, lengthB = 0;
    const bool moreA = NextConversion(a, aEnd, &specA, &lengthA);
    const bool moreB = NextConversion(b, bEnd, &specB, &lengthB);
    if (moreA != moreB) return false;
    if (!moreA) return true;
    if (lengthA != lengthB || std::memcmp(specA, specB, lengthA) != 0) return false;
  }
}

void CopyBounded(char* output, int outputSize, const char* text) {
  if (output == text || outputSize <= 0) return;
  CopyString(output, text, static_cast<size_t>(outputSize));
}

}  // namespace

MessageTable& Messages() {
  static MessageTable table;
  return table;
}

void FreeMessageTable() {
  MessageTable& t = Messages();
  MemFree(t.text);
  t.text = nullptr;
  t.length = 0;
  t.rtl = 0;
}

bool LoadMessageTable(const char* name) {
  char path[kNameSize];
  bool hasSeparator = false;
  for (const char* p = name; *p; p = NextChar(p))
    if (IsSeparator(*p)) hasSeparator = true;
  if (hasSeparator) {
    CopyString(path, name, sizeof path);
  } else {
    if (!ModulePath(path, sizeof path)) return false;
    char* namePart = NamePart(path);
    if (namePart == path) return false;  // no folder to look in
    CopyString(namePart, name, sizeof path - static_cast<size_t>(namePart - path));
  }

  DiskFile file;
  file.reportErrors = false;
  if (!file.OpenExisting(path, nullptr, false, true)) return false;

  uint8_t* window = static_cast<uint8_t*>(MemAlloc(image::kSearchWindow));
  if (!window) return false;
  image::ImageLayout layout;
  const bool read = image::LocateInImage(file, window, layout);
  MemFree(window);
  if (!read || layout.messageOffset < 0) return false;
  const int64_t blockStart = layout.messageOffset;

  if (!file.SeekQuiet(blockStart, kFileBegin)) return false;
  char* text = static_cast<char*>(MemAlloc(kBlockLimit + 1024));
  if (!text) return false;
  int n = file.Read(text, kBlockLimit);
  if (n < 0) n = 0;
  text[n] = 0;
  int length = DecodeBlock(text, n);
  file.Close();

  MessageTable& t = Messages();
  MemFree(t.text);
  t.text = text;
  t.length = length;
  return true;
}

void MessageKey(char* key, const char* text, const char* context, char kind) {
  uint32_t crc = CrcUpdate(0xFFFFFFFFu, &kind, 1);
  if (context) crc = CrcUpdate(crc, context, std::strlen(context));
  crc = CrcUpdate(crc, text, std::strlen(text));
  FormatText(key, "%08x", static_cast<unsigned>(~crc));
}

void TranslateText(char* output, int outputSize, const char* text, const char* context, char kind) {
  const MessageTable& t = Messages();
  if (!t.text) {
    CopyBounded(output, outputSize, text);
    return;
  }
  char key[16];
  MessageKey(key, text, context, kind);

  const char* p = t.text;
  const char* found = nullptr;
  while (*p) {
    int k = 0;
    while (k < 8 && p[k] == key[k]) ++k;
    if (k == 8 && p[8] == '=' && p[9] == '"') {
      found = p + 10;
      break;
    }
    p = std::strchr(p, kFormFeed);
    if (!p) break;
    while (*p == kFormFeed) ++p;
  }
  if (!found) {
    CopyBounded(output, outputSize, text);
    return;
  }
  if (outputSize <= 0) return;
  const char* end = std::strchr(found, kFormFeed);
  size_t count = end ? static_cast<size_t>(end - found) + 1 : std::strlen(found);
  if (!end && count > 255) count = 255;
  if (count > static_cast<size_t>(outputSize - 1)) count = static_cast<size_t>(outputSize - 1);
  // The translation ends at the last quote of what is taken.
  size_t length = count;
  for (size_t i = count; i > 0; --i)
    if (found[i - 1] == '"') {
      length = i - 1;
      break;
    }
  // Texts of the string table are message formats: a translation that
  // would read other arguments is ignored (text may be output itself).
  if (kind == kKindString && !SameConversions(text, found, length)) {
    CopyBounded(output, outputSize, text);
    return;
  }
  std::memmove(output, found, length);
  output[length] = 0;
}

bool DecideRightToLeft(bool moduleHasRtlResource) {
  bool rtl = moduleHasRtlResource;
  if (!rtl) {
    char result[kTextSize];
    TranslateText(result, sizeof result, "LTR", "LTR", kKindDialog);
    rtl = std::strcmp(result, "RTL") == 0;
  }
  Messages().rtl = rtl ? 1 : 0;
  return rtl;
}

bool DialogScale(const char* dialogName, int* x, int* y) {
  char record[kNameSize];
  TranslateText(record, sizeof record, "", dialogName, kKindDialog);
  const char* star = std::strchr(record, '*');
  if (!star) {
    *x = *y = 100;
    return false;
  }
  *x = ParseDecimal(record);
  *y = ParseDecimal(star + 1);
  return true;
}

}  // namespace vx

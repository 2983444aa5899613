/*
 * Codes bytes into PPMd blocks by running the shared context model and sending each symbol's
 * frequency range to a carry-less range encoder, which appends to the vector given to BeginBlock.
 * One heap-allocated state lives across blocks, so a solid stream keeps its model while each
 * BeginBlock starts a fresh range coder. BeginBlock must come before the Put calls, and EndBlock
 * writes the last bytes. Data bytes equal to the escape byte, and commands (matches, filter
 * records, block ends), go out as the escape byte followed by a code. EncodeEntryBest codes a
 * text-like entry both ways, keeps the shorter, and rolls the PPMd state back when LZ wins.
 */
#include "pack/ppm_encoder.h"

#include <cstring>
#include <new>

#include "decode/ppm_core.h"
#include "pack/lz_encoder.h"
#include "platform/errors.h"

namespace vx {

namespace {

// Normalization bounds: a byte is shifted out once low and low + range share their top byte, and a
// range below kBottom is cut so they do, instead of carrying.
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;

// Header order code: orders 2..16 are coded as order - 1; codes 16..31
// name 19, 22, ..., 64 (16 + 3 * (code + 1 - 16)).
int OrderCode(int order) {
  if (order <= 16) return order - 1;
  // Orders above 16 come in steps of 3: take the nearest code.
  int x = order + 29;
  // A remainder of 2 rounds up. 22 gives x = 51 and code 17, which decodes to 16 + 2 * 3 = 22. 17
  // gives x = 46 and code 15, which is order 16. 18 gives code 16, which is order 19.
  int code = x / 3 + (x % 3 == 2);
  return code > 31 ? 31 : code;
}

int OrderFromCode(int code) {
  int order = code + 1;
  return order > 16 ? 16 + (order - 16) * 3 : order;
}

}  // namespace

// Clamps to 2..64, then round-trips through the header code, so the result is an order the decoder
// can be told.
int PpmCodableOrder(int order) {
  if (order < kPpmMinOrder) order = kPpmMinOrder;
  if (order > kPpmMaxOrderOption) order = kPpmMaxOrderOption;
  return OrderFromCode(OrderCode(order));
}

// escape starts at 2, the value the decoder assumes. out points at the vector of the block being
// written.
struct PpmEncoderState {
  PpmCore core;
  uint32_t low = 0, range = 0;
  std::vector<uint8_t>* out = nullptr;
  int escape = 2;
  bool open = false;

  void Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    // Dividing range by scale first keeps low + range within 32 bits for the interval [lowCount,
    // highCount) of scale.
    range /= scale;
    low += lowCount * range;
    range *= highCount - lowCount;
  }
  void EncodeBinary(uint32_t lowCount, uint32_t highCount) {
    // Binary contexts use a fixed total of 2^kPpmTotalBits, so a shift replaces the division.
    range >>= kPpmTotalBits;
    low += lowCount * range;
    range *= highCount - lowCount;
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) return;
        // The top byte is not yet settled and range is small. Shrinking range to the distance from
        // low up to the next multiple of kBottom settles it without a carry.
        range = (0u - low) & (kBottom - 1);
      }
      out->push_back(uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  void Flush() {
    // All four bytes of low, so that the decoder can fill its 32-bit code value.
    for (int i = 0; i < 4; i++) {
      out->push_back(uint8_t(low >> 24));
      low <<= 8;
    }
  }
  void EncodeSymbol(uint8_t c);
};

// The mirror of the decoder's DecodeByte: the same model steps, with the
// symbol known and its range sent to the coder.
void PpmEncoderState::EncodeSymbol(uint8_t c) {
  PpmCore& m = core;
  PpmContext* ctx = m.Ctx(m.minContext);
  uint32_t n = ctx->NumStats();
  if (n != 1) {
    PpmState* stats = m.St(ctx->Stats());
    uint32_t scale = ctx->SummFreq();
    // The first listed symbol takes the interval starting at 0.
    if (stats->symbol == c) {
      Encode(0, stats->freq, scale);
      m.FirstSymbol(ctx, stats, scale);
    } else {
      uint32_t lo = stats->freq;
      PpmState* p = stats;
      bool found = false;
      for (uint32_t i = 1; i < n; i++) {
        if ((++p)->symbol == c) {
          Encode(lo, lo + p->freq, scale);
          m.LaterSymbol(ctx, p);
          found = true;
          break;
        }
        lo += p->freq;
      }
      if (!found) {
        // The escape takes everything above the listed frequencies, up to SummFreq.
        Encode(lo, scale, scale);
        m.ListEscape(ctx, stats, n);
      }
    }
  } else {
    uint16_t* cell = m.BinaryCell(ctx);
    if (ctx->OneState().symbol == c) {
      EncodeBinary(0, *cell);
      m.BinarySymbol(ctx, cell);
    } else {
      EncodeBinary(*cell, kPpmBinScale);
      m.BinaryEscape(ctx, cell);
    }
  }

  // After an escape, walk up the suffix chain, skipping contexts whose symbols were all masked by
  // the lower orders. Normalize before each further symbol.
  while (!m.foundState) {
    Normalize();
    do {
      m.orderFall++;
      m.minContext = ctx->Suffix();
      ctx = m.Ctx(m.minContext);
    } while (int(ctx->NumStats()) == m.numMasked);
    n = ctx->NumStats();
    int left = int(n) - m.numMasked;
    uint32_t escFreq = 0;
    PpmSee* see = m.SeeContext(ctx, left, escFreq);
    PpmState* unmasked[256];
    PpmState* p = m.St(ctx->Stats());
    PpmState* hit = nullptr;
    uint32_t sum = 0, lo = 0;
    int k = 0;
    for (uint32_t j = 0; j < n && k < left; j++, p++) {
      // A symbol is masked when its charMask entry equals escCount. Only unmasked symbols count
      // toward the total, and the loop stops once all `left` of them are seen.
      if (m.charMask[p->symbol] != m.escCount) {
        if (p->symbol == c) {
          hit = p;
          lo = sum;
        }
        sum += p->freq;
        unmasked[k++] = p;
      }
    }
    uint32_t total = escFreq + sum;
    if (hit) {
      Encode(lo, lo + hit->freq, total);
      m.MaskedSymbol(ctx, see, hit);
    } else {
      // The escape occupies [sum, total), with its frequency taken from the SEE context.
      Encode(sum, total, total);
      m.MaskedEscape(ctx, see, unmasked, left, total);
    }
  }
  m.AfterSymbol();
  Normalize();
}

PpmEncoder::PpmEncoder() {
  // Placement new into memory from MemAllocOrFail; the destructor runs ~PpmEncoderState and frees
  // that memory.
  void* p = MemAllocOrFail(sizeof(PpmEncoderState));
  state_ = new (p) PpmEncoderState();
}

PpmEncoder::~PpmEncoder() {
  state_->~PpmEncoderState();
  MemFree(state_);
}

bool PpmEncoder::BeginBlock(std::vector<uint8_t>& out, bool restart, const PpmOptions& options, int newEscapeByte) {
  PpmEncoderState& s = *state_;
  uint8_t flags = 0x80;
  if (restart) {
    if (options.order < kPpmMinOrder || options.order > kPpmMaxOrderOption || options.memoryMb < kPpmMinMemoryMb ||
        options.memoryMb > kPpmMaxMemoryMb)
      return false;
    // Every check that can fail comes before the first push_back, so a false return leaves `out`
    // unchanged.
    if (!s.core.heap.Reserve(uint32_t(options.memoryMb) << 20)) return false;
    flags |= 0x20 | OrderCode(options.order);
  } else if (!s.core.minContext) {
    return false;
  }
  if (newEscapeByte > 255) return false;
  if (newEscapeByte >= 0) flags |= 0x40;
  out.push_back(flags);
  // The memory size is stored less one, so 256 MB fits a byte as 255.
  if (restart) out.push_back(uint8_t(options.memoryMb - 1));
  if (newEscapeByte >= 0) {
    out.push_back(uint8_t(newEscapeByte));
    s.escape = newEscapeByte;
  }
  // The model starts with the order decoded from the header, not options.order, so encoder and
  // decoder agree. For example, 17 runs as 16.
  if (restart) s.core.StartModel(OrderFromCode(flags & 0x1F));
  s.out = &out;
  s.low = 0;
  s.range = 0xFFFFFFFF;
  s.open = true;
  return true;
}

void PpmEncoder::PutRawSymbol(uint8_t c) { state_->EncodeSymbol(c); }

void PpmEncoder::PutByte(uint8_t c) {
  PpmEncoderState& s = *state_;
  s.EncodeSymbol(c);
  // An escape byte as data is sent as escape, 1.
  if (c == s.escape) s.EncodeSymbol(1);
}

void PpmEncoder::PutBytes(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) PutByte(data[i]);
}

bool PpmEncoder::PutMatch(uint32_t length, uint32_t distance) {
  PpmEncoderState& s = *state_;
  // Distance 1, length 10 is sent as escape, 5, 6.
  if (distance == 1 && length >= 4 && length <= 255 + 4) {
    s.EncodeSymbol(uint8_t(s.escape));
    s.EncodeSymbol(5);
    s.EncodeSymbol(uint8_t(length - 4));
    return true;
  }
  // Distance 1000, length 40 is sent as escape, 4, the three bytes of 998 high first, then 8.
  if (distance >= 2 && distance - 2 <= 0xFFFFFF && length >= 32 && length <= 255 + 32) {
    uint32_t d = distance - 2;
    s.EncodeSymbol(uint8_t(s.escape));
    s.EncodeSymbol(4);
    s.EncodeSymbol(uint8_t(d >> 16));
    s.EncodeSymbol(uint8_t(d >> 8));
    s.EncodeSymbol(uint8_t(d));
    s.EncodeSymbol(uint8_t(length - 32));
    return true;
  }
  return false;
}

bool PpmEncoder::PutFilterRecord(uint8_t flags, const uint8_t* body, size_t size) {
  PpmEncoderState& s = *state_;
  if (size == 0 || size > 0xFFFF) return false;
  // Length code: 0..5 for bodies of 1..6 bytes, 6 with one byte (+7), 7
  // with a 16-bit length, high byte first.
  uint8_t code = size <= 6 ? uint8_t(size - 1) : size <= 7 + 255 ? 6 : 7;
  s.EncodeSymbol(uint8_t(s.escape));
  s.EncodeSymbol(3);
  s.EncodeSymbol(uint8_t((flags & 0xF8) | code));
  if (code == 6) {
    s.EncodeSymbol(uint8_t(size - 7));
  } else if (code == 7) {
    s.EncodeSymbol(uint8_t(size >> 8));
    s.EncodeSymbol(uint8_t(size));
  }
  for (size_t i = 0; i < size; i++) s.EncodeSymbol(body[i]);
  return true;
}

void PpmEncoder::EndBlock(bool endsEntry) {
  PpmEncoderState& s = *state_;
  s.EncodeSymbol(uint8_t(s.escape));
  // Escape + 2 ends the entry; escape + 0 means a table set follows.
  s.EncodeSymbol(endsEntry ? 2 : 0);
  s.Flush();
  s.open = false;
}

void PpmEncoder::ResetEscapeByte() { state_->escape = 2; }
void PpmEncoder::SetEscapeByte(int escapeByte) { state_->escape = escapeByte; }
void PpmEncoder::DropModel() { state_->core.Invalidate(); }
int PpmEncoder::EscapeByte() const { return state_->escape; }
bool PpmEncoder::HasModel() const { return state_->core.minContext != 0; }
int PpmEncoder::Order() const { return state_->core.maxOrder; }
uint32_t PpmEncoder::MemoryRestarts() const { return state_->core.memoryRestarts; }

int PickEscapeByte(const uint8_t* data, size_t size) {
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int best = 0;
  // The strict < keeps the lowest of equally rare bytes. Empty data gives 0.
  for (int c = 1; c < 256; c++)
    if (counts[c] < counts[best]) best = c;
  return best;
}

bool EncodePpmEntry(PpmEncoder& encoder, const uint8_t* data, size_t size, const PpmOptions& options,
                    std::vector<uint8_t>& out) {
  encoder.ResetEscapeByte();
  int escape = PickEscapeByte(data, size);
  // When the picked byte already equals the current one, -1 is passed so the header carries no
  // escape byte.
  if (!encoder.BeginBlock(out, true, options, escape == encoder.EscapeByte() ? -1 : escape)) return false;
  encoder.PutBytes(data, size);
  encoder.EndBlock(true);
  return true;
}

bool EncodeEntryBest(LzEncoder& lz, PpmEncoder& ppm, const uint8_t* data, size_t size, bool solid, int level,
                     const PpmOptions& options, std::vector<uint8_t>& out, bool* usedPpm) {
  if (usedPpm) *usedPpm = false;
  const bool tryPpm = level >= 4 && LooksLikeText(data, size);
  if (!solid) ppm.ResetEscapeByte();
  if (!tryPpm) {
    // The model would miss these bytes: a later PPMd block starts anew.
    ppm.DropModel();
    // Dropping the model makes a later PPMd block restart it, since the decoder never saw these
    // bytes through PPMd.
    return lz.EncodeEntry(data, size, solid, out);
  }
  const int escapeByte = ppm.EscapeByte();
  // The PPMd block: a new model for a non-solid entry (the block header is
  // its table set) or where none goes on, else the model continues.
  std::vector<uint8_t> block;
  bool coded;
  // In a solid stream an existing model continues, with the escape byte unchanged.
  if (solid && ppm.HasModel()) {
    coded = ppm.BeginBlock(block, false, options);
  } else {
    const int escape = PickEscapeByte(data, size);
    coded = ppm.BeginBlock(block, true, options, escape == ppm.EscapeByte() ? -1 : escape);
  }
  if (coded) {
    ppm.PutBytes(data, size);
    ppm.EndBlock(true);
  }
  // The LZ stream as the stream goes on, matches into the earlier entries
  // included, so that a repeated file is priced as the copy it is.
  const size_t before = out.size();
  if (!lz.EncodeEntry(data, size, solid, out)) return false;
  // PPMd is kept only when strictly shorter than what LZ appended. In that case lz restarts the
  // entry and carries the block instead.
  if (coded && block.size() < out.size() - before) {
    lz.RestartEntry();
    lz.AppendPpmBlock(block.data(), block.size(), nullptr, 0, true);
    lz.EndEntry();
    if (usedPpm) *usedPpm = true;
    return true;
  }
  // The decoder never sees the block, nor the escape byte it may have named.
  ppm.DropModel();
  ppm.SetEscapeByte(escapeByte);
  return true;
}

bool LooksLikeText(const uint8_t* data, size_t size) {
  // Only the first 64 KiB are sampled. Form feed also counts as text.
  size_t n = size < 65536 ? size : 65536;
  if (n == 0) return false;
  size_t control = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = data[i];
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') control++;
  }
  // At most 1% control bytes: a 65,536-byte sample allows 655.
  return control * 100 <= n;
}

}  // namespace vx

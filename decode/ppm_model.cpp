#include "decode/ppm_model.h"

#include <new>

#include "decode/decoder_stream.h"
#include "decode/lz_format.h"
#include "decode/ppm_core.h"
#include "platform/errors.h"

namespace vx {

namespace {

// Carry-less range coder: a byte is shifted in whenever the top byte of
// low and low + range agree (it is settled), and also when range has fallen
// below kBottom, in which case range is first cut so that low + range ends
// at the next multiple of kBottom (no carry can ever reach settled bytes).
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;

// The model reads its bytes from the decoder stream's input buffer and refills
// it once fewer than this many bytes may be left before the buffer's end.
constexpr int32_t kRefillPos = BitReader::kBufferSize - kRefillDistance;

}  // namespace

// The coder's registers. A run of bytes works on a copy in locals: the
// model's stores go through byte pointers, after which the compiler would
// have to reload every member.
struct PpmCoder {
  uint32_t low = 0, range = 0, code = 0;

  void Decode(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
};

struct PpmDecoderState {
  PpmCore core;
  PpmCoder coder;
  // Where the bytes come from: the decoder stream's input, or a plain buffer.
  DecoderStream* stream = nullptr;
  const uint8_t* mem = nullptr;
  size_t memSize = 0, memPos = 0;

  uint32_t NextByte() {
    if (stream) {
      BitReader& in = stream->input;
      // Refilled near the buffer's end, and also whenever the valid bytes
      // are used up: a pipe may deliver less than the buffer holds (at a
      // volume boundary), and one step of the model can read far more than
      // the main loop's refill distance (a filter record's body).
      if (in.bytePos > kRefillPos || in.bytePos >= stream->inputEnd) stream->FillInput();
      // Past the end of the data the model reads zeros, moving on, so that
      // the main loop's refill check ends the entry.
      if (in.bytePos >= stream->inputEnd) {
        if (in.bytePos < BitReader::kBufferSize + BitReader::kMargin) in.bytePos++;
        return 0;
      }
      return in.buffer[in.bytePos++];
    }
    uint32_t b = memPos < memSize ? mem[memPos] : 0;
    memPos++;
    return b;
  }

  void Normalize(PpmCoder& rc) {
    for (;;) {
      if ((rc.low ^ (rc.low + rc.range)) >= kTop) {
        if (rc.range >= kBottom) return;
        rc.range = (0u - rc.low) & (kBottom - 1);
      }
      rc.code = (rc.code << 8) | NextByte();
      rc.range <<= 8;
      rc.low <<= 8;
    }
  }

  bool StartBlock(int& escapeByte);
  int DecodeByte(PpmCoder& rc);
  int DecodeRun(uint8_t* out, int limit, int stopByte, int& stop);
  int Corrupt() {
    core.Invalidate();
    return -1;
  }
};

bool PpmDecoderState::StartBlock(int& escapeByte) {
  uint32_t flags = NextByte();
  uint32_t memory = 0;
  const bool restart = (flags & 0x20) != 0;
  if (restart)
    memory = NextByte();
  else if (!core.heap.Held())
    return false;
  if (flags & 0x40) escapeByte = int(NextByte());
  coder.low = 0;
  coder.range = 0xFFFFFFFF;
  coder.code = 0;
  for (int i = 0; i < 4; i++) coder.code = (coder.code << 8) | NextByte();
  if (restart) {
    int order = int(flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      core.heap.Release();
      core.Invalidate();
      return false;
    }
    if (!core.heap.Reserve((memory + 1) << 20)) {
      // The decoder's io says what that means (by default the memory error).
      if (stream) stream->io->OutOfMemory();
      else ReportMemoryError();
      return false;
    }
    core.StartModel(order);
  }
  return core.minContext != 0;
}

inline __attribute__((always_inline)) int PpmDecoderState::DecodeByte(PpmCoder& rc) {
  PpmCore& m = core;
  if (!m.Valid(m.minContext)) return Corrupt();
  PpmContext* c = m.Ctx(m.minContext);
  uint32_t n = c->NumStats();
  if (n != 1) {
    // Frequency list.
    if (!m.Valid(c->Stats()) || n > 256) return Corrupt();
    PpmState* stats = m.St(c->Stats());
    uint32_t scale = c->SummFreq();
    if (scale == 0 || (rc.range /= scale) == 0) return Corrupt();
    uint32_t count = (rc.code - rc.low) / rc.range;
    if (count >= scale) return Corrupt();
    uint32_t hi = stats->freq;
    if (count < hi) {
      rc.Decode(0, hi);
      m.FirstSymbol(c, stats, scale);
    } else {
      if (!m.foundState) return Corrupt();
      PpmState* p = stats;
      for (uint32_t i = n - 1;;) {
        hi += (++p)->freq;
        if (hi > count) {
          rc.Decode(hi - p->freq, hi);
          m.LaterSymbol(c, p);
          break;
        }
        if (--i == 0) {
          rc.Decode(hi, scale);
          m.ListEscape(c, stats, n);
          break;
        }
      }
    }
  } else {
    // One symbol: a binary decision between it and an escape. The symbol
    // wins most of the time, so the line of what follows it is requested
    // while the cell's suffix is read.
    __builtin_prefetch(m.heap.base + c->OneState().Successor());
    uint16_t* cell = m.BinaryCell(c);
    if (!cell) return Corrupt();
    rc.range >>= kPpmTotalBits;
    uint32_t count = (rc.code - rc.low) / rc.range;
    if (count < *cell) {
      rc.Decode(0, *cell);
      m.BinarySymbol(c, cell);
    } else {
      rc.Decode(*cell, kPpmBinScale);
      m.BinaryEscape(c, cell);
    }
  }

  int hops = 0;
  while (!m.foundState) {
    // Escape: on to the first shorter context with symbols not yet excluded.
    // An empty coder range or a suffix chain longer than any order can only
    // come from damage; both would otherwise never end.
    if (rc.range == 0) return Corrupt();
    Normalize(rc);
    do {
      if (++hops > kPpmMaxOrder + 1) return Corrupt();
      m.orderFall++;
      m.minContext = c->Suffix();
      if (!m.Valid(m.minContext)) return Corrupt();
      c = m.Ctx(m.minContext);
    } while (int(c->NumStats()) == m.numMasked);
    n = c->NumStats();
    int left = int(n) - m.numMasked;
    if (left <= 0 || n > 256 || !m.Valid(c->Stats())) return Corrupt();
    uint32_t escFreq;
    PpmSee* see = m.SeeContext(c, left, escFreq);
    if (!see) return Corrupt();
    // The unmasked states and their frequency sum, without a branch on the
    // mask: whether a symbol is masked follows no pattern a branch predictor
    // could learn. Every state is stored; a masked one is overwritten by the
    // next.
    PpmState* unmasked[256];
    PpmState* p = m.St(c->Stats());
    const uint8_t* const mask = m.charMask;
    const uint8_t masked = m.escCount;
    uint32_t hi = 0;
    int k = 0;
    for (uint32_t j = 0; j < n && k < left; j++, p++) {
      const uint32_t keep = mask[p->symbol] != masked;
      unmasked[k] = p;
      hi += p->freq & (0u - keep);
      k += int(keep);
    }
    if (k < left) return Corrupt();
    uint32_t scale = escFreq + hi;
    if ((rc.range /= scale) == 0) return Corrupt();
    uint32_t count = (rc.code - rc.low) / rc.range;
    if (count >= scale) return Corrupt();
    if (count < hi) {
      hi = 0;
      k = 0;
      while ((hi += unmasked[k]->freq) <= count) k++;
      rc.Decode(hi - unmasked[k]->freq, hi);
      m.MaskedSymbol(c, see, unmasked[k]);
    } else {
      rc.Decode(hi, scale);
      m.MaskedEscape(c, see, unmasked, left, scale);
    }
  }

  int symbol = m.St(m.foundState)->symbol;
  if (rc.range == 0 || !m.AfterSymbol()) return Corrupt();
  Normalize(rc);
  return symbol;
}

int PpmDecoderState::DecodeRun(uint8_t* out, int limit, int stopByte, int& stop) {
  PpmCoder rc = coder;
  int i = 0;
  stop = PpmModel::kRunGoesOn;
  while (i < limit) {
    const int c = DecodeByte(rc);
    if (c < 0 || c == stopByte) {
      stop = c;
      break;
    }
    out[i++] = uint8_t(c);
    if (stream && stream->input.bytePos > stream->inputBorder) break;
  }
  coder = rc;
  return i;
}

// ================= PpmModel =================

PpmModel::PpmModel() {
  void* p = MemAllocOrFail(sizeof(PpmDecoderState));
  state_ = new (p) PpmDecoderState();
}

PpmModel::~PpmModel() {
  state_->~PpmDecoderState();
  MemFree(state_);
}

bool PpmModel::StartPpmBlock(DecoderStream& stream, int& escapeByte) {
  state_->stream = &stream;
  state_->mem = nullptr;
  return state_->StartBlock(escapeByte);
}

bool PpmModel::StartPpmBlockFromMemory(const uint8_t* data, size_t size, int& escapeByte) {
  state_->stream = nullptr;
  state_->mem = data;
  state_->memSize = size;
  state_->memPos = 0;
  return state_->StartBlock(escapeByte);
}

size_t PpmModel::MemoryBytesUsed() const { return state_->memPos; }

int PpmModel::DecodePpmByte() {
  uint8_t b;
  int stop;
  return state_->DecodeRun(&b, 1, -1, stop) ? b : stop;
}

int PpmModel::DecodePpmRun(uint8_t* out, int limit, int stopByte, int& stop) {
  return state_->DecodeRun(out, limit, stopByte, stop);
}

void PpmModel::FreePpmMemory() {
  state_->core.heap.Release();
  state_->core.Invalidate();
}

void PpmModel::Swap(PpmModel& other) {
  PpmDecoderState* mine = state_;
  state_ = other.state_;
  other.state_ = mine;
}

bool PpmModel::HasMemory() const { return state_->core.heap.Held(); }
int PpmModel::Order() const { return state_->core.maxOrder; }
uint32_t PpmModel::MemoryRestarts() const { return state_->core.memoryRestarts; }

}  // namespace vx

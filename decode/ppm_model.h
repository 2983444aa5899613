// PPMd blocks of the packed stream: the block header that starts, continues
// or frees a model, the carry-less range decoder, and the decoding of one
// byte with the context model of decode/ppm_core.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

struct DecoderStream;
struct PpmDecoderState;

class PpmModel {
 public:
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a block header from the stream's input (byte aligned) and takes
  // the model's bytes from there on; true when decoding can go on.
  // `escapeByte` receives a new escape byte when the header sets one (it is
  // left alone otherwise).
  bool StartPpmBlock(DecoderStream& stream, int& escapeByte);
  // Next byte, or -1 when the data is found corrupt. A corrupt byte also
  // drops the model (its memory stays): a model left in the middle of a
  // symbol holds masks and counts of a half-done update, so only a block
  // that starts a new model may follow.
  int DecodePpmByte();
  // Decodes up to `limit` bytes into `out` (stream form), as DecodePpmByte
  // would one by one, and returns how many it stored. It ends early at a
  // byte equal to `stopByte`, which is not stored but given in `stop`, at a
  // corrupt byte (`stop` -1), and once the stream's input has passed its
  // refill border; otherwise `stop` is kRunGoesOn.
  static constexpr int kRunGoesOn = -2;
  int DecodePpmRun(uint8_t* out, int limit, int stopByte, int& stop);
  void FreePpmMemory();
  // Exchanges the two models whole (heap, coder and all).
  void Swap(PpmModel& other);

  // The same block over a plain buffer instead of the decoder's input, for
  // benchmarks and tests of the model alone.
  bool StartPpmBlockFromMemory(const uint8_t* data, size_t size, int& escapeByte);
  // Bytes of the input consumed so far (memory form).
  size_t MemoryBytesUsed() const;

  // Observers for tests: whether model memory is held, the model's order,
  // and how often the model started afresh because its memory ran out.
  bool HasMemory() const;
  int Order() const;
  uint32_t MemoryRestarts() const;

 private:
  PpmDecoderState* state_;
};

}  // namespace vx

// The packer's PPMd coder: blocks that the decoder's PpmModel reads, coded
// with the same context model (decode/ppm_core.h) and the matching
// carry-less range encoder.
//
// A block is: the header (flags byte with 0x80; 0x20 starts a new model
// with the order code in bits 0..4 and is followed by the memory byte; 0x40
// is followed by a new escape byte), then range-coded bytes up to and
// including escape + 0 (a table set follows) or escape + 2 (the entry
// ends). Inside the block the escape byte introduces a command; the escape
// byte itself as data is coded as escape + 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

class LzEncoder;

constexpr int kPpmMinOrder = 2;
constexpr int kPpmMaxOrderOption = 64;
constexpr int kPpmMinMemoryMb = 1;
constexpr int kPpmMaxMemoryMb = 256;

struct PpmOptions {
  int order = 6;       // 2..64; a header can name 2..16 and 19, 22, ..., 64
  int memoryMb = 16;   // 1..256
};

// The order a header can name that is nearest to `order` (17 -> 16, 32 -> 31).
int PpmCodableOrder(int order);

struct PpmEncoderState;

class PpmEncoder {
 public:
  PpmEncoder();
  ~PpmEncoder();
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  // Starts a block whose bytes are appended to `out`. restart: a new model
  // with `options` (false when the options are out of range or the memory
  // cannot be had); otherwise the current model goes on with a new range
  // coder (false when there is none). newEscapeByte 0..255 changes the
  // escape byte for this and later blocks; -1 keeps it.
  bool BeginBlock(std::vector<uint8_t>& out, bool restart, const PpmOptions& options, int newEscapeByte = -1);
  // Data bytes; the escape byte is coded as escape + 1.
  void PutByte(uint8_t c);
  void PutBytes(const uint8_t* data, size_t size);
  // A copy from the window: distance 1 with length 4..259 (escape + 5), or
  // distance 2..0x1000001 with length 32..287 (escape + 4). False when
  // neither form fits.
  bool PutMatch(uint32_t length, uint32_t distance);
  // A filter record (escape + 3): `flags` is the record's first byte
  // without the length code (bits 0..2), which is added here; body 1..65,535 bytes.
  bool PutFilterRecord(uint8_t flags, const uint8_t* body, size_t size);
  // One symbol of the model exactly as given, without escape handling
  // (for streams that must say something unusual).
  void PutRawSymbol(uint8_t c);
  // Ends the block with escape + 2 (endsEntry) or escape + 0, and writes
  // the range coder's last bytes.
  void EndBlock(bool endsEntry);

  // Forgets the escape byte (back to 2) as the decoder does for a
  // non-solid entry; the model stays for a later continuation.
  void ResetEscapeByte();
  // Sets the escape byte the decoder holds: back to it after a block that
  // named a new one was not sent.
  void SetEscapeByte(int escapeByte);
  // Forgets the model (its memory stays): after coding bytes that were
  // not sent, so the next block must start a new model.
  void DropModel();
  int EscapeByte() const;
  bool HasModel() const;
  int Order() const;
  uint32_t MemoryRestarts() const;

 private:
  PpmEncoderState* state_;
};

// The byte that occurs least often in `data` (the lowest such byte): a good
// escape byte, since every occurrence costs an extra symbol.
int PickEscapeByte(const uint8_t* data, size_t size);

// One non-solid entry as a single PPMd block that starts a new model: a
// complete packed stream (the block header is the entry's table set).
bool EncodePpmEntry(PpmEncoder& encoder, const uint8_t* data, size_t size, const PpmOptions& options,
                    std::vector<uint8_t>& out);

// Levels 4 and 5 of the packer: an entry of text-like data is coded both
// with LZ and with PPMd and the smaller stream is kept; lower levels and
// other data use LZ alone. `lz` and `ppm` carry the stream state from entry
// to entry (solid). The PPMd block (continuing the model in a solid stream
// when there is one) is compared with the entry as `lz` codes it, with the
// history of the stream; `usedPpm` (optional) tells which kind was kept.
bool EncodeEntryBest(LzEncoder& lz, PpmEncoder& ppm, const uint8_t* data, size_t size, bool solid, int level,
                     const PpmOptions& options, std::vector<uint8_t>& out, bool* usedPpm = nullptr);

// Whether data looks like text, where the context model usually beats LZ:
// few control bytes other than tab, CR, LF in a sample.
bool LooksLikeText(const uint8_t* data, size_t size);

}  // namespace vx

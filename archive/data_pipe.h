// The connector from one entry's packed data to its output. A decoder (or the
// stored-copy loop) pulls packed bytes through ReadPacked, which follows the
// entry across volumes, checks the packed CRC of every volume part (through
// the reader) and decrypts; unpacked bytes go through WriteUnpacked to a
// file, to memory or nowhere, with their CRC32 and count kept.
#pragma once
#include <cstdint>

#include "archive/format.h"
#include "archive/decrypt.h"
#include "decode/bit_reader.h"

namespace vx {

class ArchiveReader;
class DiskFile;
class OutputWriter;

class DataPipe final : public DecoderIo {
 public:
  DataPipe() { Reset(); }
  ~DataPipe();
  DataPipe(const DataPipe&) = delete;
  DataPipe& operator=(const DataPipe&) = delete;

  void Reset();
  void AttachFiles(ArchiveReader* source, DiskFile* output);
  // version 0 or an empty password: no decryption. Versions below 29 name
  // ciphers this system does not have: no key is made and the data is passed
  // on undecrypted, so such an entry ends in a CRC failure.
  void SetDecryption(const char* password, int version, const uint8_t* salt);
  void SetMemoryOutput(uint8_t* address, uint32_t size);

  int ReadPacked(uint8_t* buffer, int count) override;
  void WriteUnpacked(const uint8_t* data, size_t count) override;
  void CopyStored(uint64_t size);
  // The whole data of the entry, decoded elsewhere, with its CRC register
  // (the entry's packed data counts as read): written as WriteUnpacked
  // writes, without computing the CRC again.
  void WriteDecoded(const uint8_t* data, size_t count, uint32_t crc);

  // Prepares the per-entry counters (sizes, CRC registers).
  void StartEntry(uint64_t packedSize, bool continues);

  bool toMemory = false;
  uint32_t memoryLeft = 0;
  uint8_t* memoryCursor = nullptr;
  uint64_t packedLeft = 0;
  bool showProgress = true;
  bool testMode = false;
  bool skipCrc = false;
  ArchiveReader* source = nullptr;
  DiskFile* output = nullptr;
  // When set, the output's data goes through this thread of its own
  // (the output then belongs to it).
  OutputWriter* writer = nullptr;
  FileEntry* entry = nullptr;  // service entry being read; null = the reader's fileEntry
  PipeDecryptor decryptor;
  int decryptVersion = 0;
  bool continues = false;
  bool volumeMissing = false;
  int64_t progressTotal = 0;
  int64_t packedRead = 0;
  int64_t written = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t packedCrc = 0xFFFFFFFFu;
  // The output is given room ahead of its data, up to reserveLimit bytes
  // (0: none), in steps that at most double what is written: a header's
  // size is a claim, and a file is never made much longer than its data.
  // reserved: how far it reaches now.
  int64_t reserveLimit = 0;
  int64_t reserved = 0;

 private:
  void ReserveFor(int64_t end);
  void ShowReadProgress();

  // CopyStored's block, kept from entry to entry: most stored entries are
  // small, and a fresh block per entry costs a map and an unmap of memory
  // with some allocators.
  uint8_t* copyBuffer_ = nullptr;
};

class ArchiveReader;
// Unpacks the data of the reader's current service block into `memory`
// (sized to the unpacked size) or into the open `file`. An encrypted payload
// is decrypted with `password`, or when that is null with the password of
// the reader's settings.
bool ReadServiceData(ArchiveReader& reader, GrowArray<uint8_t>* memory, DiskFile* file,
                     const char* password = nullptr);

}  // namespace vx

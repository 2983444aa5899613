/*
 * Implements DataPipe and the reading of service-block payloads. A decoder, or CopyStored, pulls
 * packed bytes through ReadPacked, which reads from the reader's file and crosses into the next
 * volume when the entry continues. Unpacked bytes go through WriteUnpacked to memory, to a writer
 * thread, straight to the file, or nowhere in test mode, and their count and CRC register are
 * updated. Reset, then AttachFiles and StartEntry or the direct field settings, prepare a pipe
 * before data flows. ReadServiceData shows that order for one service block and compares the final
 * CRC with the header's.
 */
#include "archive/data_pipe.h"

#include <cstring>

#include "archive/output_writer.h"
#include "archive/reader.h"
#include "decode/entry_decoder.h"
#include "platform/crc32.h"
#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/hooks.h"

namespace vx {

DataPipe::~DataPipe() { MemFree(copyBuffer_); }

// copyBuffer_ is left alone, so the copy block survives from entry to entry.
void DataPipe::Reset() {
  toMemory = false;
  memoryLeft = 0;
  memoryCursor = nullptr;
  packedLeft = 0;
  showProgress = true;
  testMode = false;
  skipCrc = false;
  source = nullptr;
  output = nullptr;
  writer = nullptr;
  entry = nullptr;
  decryptor.Clear();
  decryptVersion = 0;
  continues = false;
  volumeMissing = false;
  progressTotal = 0;
  packedRead = 0;
  written = 0;
  unpackedCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
  reserveLimit = 0;
  reserved = 0;
}

// A null argument keeps the file already attached.
void DataPipe::AttachFiles(ArchiveReader* src, DiskFile* out) {
  if (src) source = src;
  if (out) output = out;
}

void DataPipe::SetDecryption(const char* password, int version, const uint8_t* salt) {
  decryptVersion = (password && password[0]) ? version : 0;
  decryptor.Clear();
  if (decryptVersion >= 29) decryptor.SetKey(password, salt, decryptVersion >= 36);
}

void DataPipe::SetMemoryOutput(uint8_t* address, uint32_t size) {
  toMemory = true;
  memoryCursor = address;
  memoryLeft = size;
}

// Only per-entry counters and CRC registers restart; the sinks, decryption and progress total stay
// as set.
void DataPipe::StartEntry(uint64_t packedSize, bool entryContinues) {
  packedLeft = packedSize;
  continues = entryContinues;
  written = 0;
  packedRead = 0;
  unpackedCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
}

int DataPipe::ReadPacked(uint8_t* buffer, int count) {
  int total = 0;
  int result = 0;
  uint8_t* at = buffer;
  while (count > 0) {
    int n = count;
    // Reads never go past the entry's packed data in this volume.
    if (uint64_t(n) > packedLeft) n = static_cast<int>(packedLeft);
    if (!source || !source->file.IsOpen()) {
      result = -1;
      break;
    }
    int r = n > 0 ? source->file.Read(at, n) : 0;
    if (r < 0) r = 0;
    const FileEntry& e = entry ? *entry : source->fileEntry;
    // The packed CRC is kept only for entries that go on in another volume.
    if (e.flags & kFileSplitAfter) packedCrc = CrcUpdate(packedCrc, at, r);
    packedRead += r;
    at += r;
    total += r;
    count -= r;
    packedLeft -= r;
    if (packedLeft == 0 && continues) {
      // The next volume may have to be asked for: what was written so far
      // is settled first, so that a failure there is told before.
      if (writer) writer->Sync();
      // On success the loop goes on, so the same call fills the rest of `count` from the next
      // volume.
      if (!source->OpenNextVolume(this)) {
        volumeMissing = true;
        result = -1;
        break;
      }
      continue;
    }
    // Otherwise one read per call: a short read returns fewer bytes than asked.
    break;
  }
  ShowReadProgress();
  if (result != -1 && decryptVersion != 0 && decryptor.Ready())
    decryptor.Decrypt(buffer, (size_t(total) + 15) & ~size_t(15));
  CheckUserBreak();
  return result == -1 ? -1 : total;
}

void DataPipe::ShowReadProgress() {
  if (source && showProgress)
    ShowProgress(progressTotal, source->blockOffset + packedRead,
                 int64_t((entry ? *entry : source->fileEntry).unpackedSize), written);
}

void DataPipe::WriteDecoded(const uint8_t* data, size_t count, uint32_t crc) {
  // All packed data counts as consumed, which makes the progress show the entry as fully read.
  packedRead += int64_t(packedLeft);
  packedLeft = 0;
  ShowReadProgress();
  const bool savedSkip = skipCrc;
  // Forcing skipCrc stops WriteUnpacked from hashing the data; the saved value then decides
  // whether the given register is kept.
  skipCrc = true;
  WriteUnpacked(data, count);
  skipCrc = savedSkip;
  if (!skipCrc) unpackedCrc = crc;
}

void DataPipe::WriteUnpacked(const uint8_t* data, size_t count) {
  if (toMemory) {
    if (count <= memoryLeft) {
      if (count) std::memcpy(memoryCursor, data, count);
      memoryCursor += count;
      memoryLeft -= static_cast<uint32_t>(count);
    }
  } else if (!testMode && output && writer) {
    writer->Write(output, data, count);
  } else if (!testMode && output) {
    if (written + int64_t(count) > reserved && reserved < reserveLimit) ReserveFor(written + int64_t(count));
    for (size_t done = 0; done < count;) {
      // Write takes an int, so large blocks go out in parts of at most 1 GiB.
      const size_t part = count - done < 0x40000000 ? count - done : 0x40000000;
      output->Write(data + done, static_cast<int>(part));
      done += part;
    }
  }
  written += count;
  if (!skipCrc) unpackedCrc = CrcUpdate(unpackedCrc, data, count);
  CheckUserBreak();
}

void DataPipe::ReserveFor(int64_t end) {
  constexpr int64_t kFirstStep = 0x100000;
  // The new size is double the current reservation or the needed end, whichever is larger, and at
  // least 1 MiB, but never above reserveLimit. For example, with 3 MiB reserved and an end of 4
  // MiB, 6 MiB is asked for.
  int64_t size = reserved * 2 > end ? reserved * 2 : end;
  if (size < kFirstStep) size = kFirstStep;
  if (size > reserveLimit) size = reserveLimit;
  if (output->ReserveAhead(size)) reserved = size;
  else reserveLimit = 0;  // nothing to gain on this system
}

void DataPipe::CopyStored(uint64_t size) {
  // 16 bytes of slack: decryption works on whole cipher blocks.
  constexpr int kCopyBlock = 0x10000;
  // The 16 spare bytes take in ReadPacked's decryption past the block's end.
  if (!copyBuffer_) copyBuffer_ = static_cast<uint8_t*>(MemAllocOrFail(kCopyBlock + 16));
  uint8_t* buffer = copyBuffer_;
  for (;;) {
    const int n = ReadPacked(buffer, kCopyBlock);
    // Both the end of the packed data (0) and a failure (-1) end the copy.
    if (n <= 0) break;
    // Data past the expected unpacked size is not written.
    const uint64_t take = uint64_t(n) < size ? uint64_t(n) : size;
    WriteUnpacked(buffer, take);
    size -= take;
  }
}

bool ReadServiceData(ArchiveReader& reader, GrowArray<uint8_t>* memory, DiskFile* file,
                     const char* password) {
  FileEntry& s = reader.serviceEntry;
  if (reader.headerCrc != s.headChecksum) {
    SetExitCode(kExitDamaged);
    return false;
  }
  // An unknown method or a version that is too new fails without setting an exit code.
  if (s.method < kMethodStored || s.method > kMethodBest || s.unpackVersion > kMaxUnpackVersion)
    return false;
  const uint32_t packedLow = static_cast<uint32_t>(s.packedSize);
  const uint32_t unpackedLow = static_cast<uint32_t>(s.unpackedSize);
  // An empty payload that does not continue in another volume succeeds and leaves `memory` as it
  // was.
  if (packedLow == 0 && !(s.flags & kFileSplitAfter)) return true;

  DataPipe& pipe = reader.servicePipe;
  pipe.Reset();
  if (!file) {
    if (!memory) return false;
    memory->Resize(unpackedLow);
    pipe.SetMemoryOutput(memory->Data(), unpackedLow);
  }
  if (s.flags & kFileEncrypted) {
    if (!password) password = reader.settings->password;
    // An encrypted block with an empty password fails before anything is read.
    if (password[0] == 0) return false;
    pipe.SetDecryption(password, s.unpackVersion,
                       (s.flags & kFileSalt) ? s.salt : nullptr);
  }
  pipe.packedLeft = packedLow;
  pipe.showProgress = false;
  pipe.AttachFiles(&reader, file);
  pipe.continues = (s.flags & kFileSplitAfter) != 0;
  pipe.entry = &s;
  if (s.method == kMethodStored) {
    pipe.CopyStored(unpackedLow);
  } else {
    EntryDecoder decoder(&pipe);
    decoder.Decode(s.unpackVersion, false, unpackedLow);
  }
  // The register is kept inverted, so it is complemented before being compared with the header's
  // CRC.
  if (~pipe.unpackedCrc != s.dataCrc) {
    SetExitCode(kExitDamaged);
    if (memory) memory->Reset();
    return false;
  }
  return true;
}

}  // namespace vx

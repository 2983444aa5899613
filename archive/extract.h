// The extraction driver: walks every block of the archives named in the
// settings, decides for each file entry whether and where it is extracted
// (always with its stored relative path, below the current folder), asks
// before replacing, runs the data through the pipe and the decoder, checks
// the CRC32, restores time and attributes, applies extended data and
// follows the archive into its next volumes. Outcomes are the exit code of
// the error reporter and the log.
#pragma once
#include <cstdint>

#include "archive/data_pipe.h"
#include "archive/decode_ahead.h"
#include "archive/output_writer.h"
#include "archive/reader.h"
#include "archive/settings.h"
#include "decode/entry_decoder.h"
#include "platform/diskfile.h"
#include "platform/target_folder.h"

namespace vx {

struct ExtractState {
  ExtractState() : decoder(&pipe) {}

  DataPipe pipe;
  EntryDecoder decoder;  // one for the run: solid archives continue its state
  char archiveName[kNameSize] = {};
  wchar archiveWideName[kNameSize] = {};
  char password[kPasswordSize] = {};
  char destName[kNameSize] = {};
  wchar destWideName[kNameSize] = {};
  // Writes the outputs on a second thread where the system has one and the
  // settings allow it (see ExtractSettings::threads).
  OutputWriter writer;
  // Decodes the entries of a non-solid archive ahead of the driver on
  // another thread, where the writer runs (see archive/decode_ahead.h).
  DecodeAhead ahead;
  // The destination (the current folder when the run starts), held open;
  // every name is created and changed through it. Not opened to test.
  TargetFolder target;
  // The archive files read so far (each volume once), which extraction
  // never replaces; readCloseCount tells when the reader moved on.
  GrowArray<FileId> readFiles;
  uint32_t readCloseCount = UINT32_MAX;
  int extractedCount = 0;
  bool prevExtracted = false;
  bool stopAtNextFile = false;
};

void ExtractArchives(ExtractState& state, ExtractSettings& settings);
void ExtractOneArchive(ExtractState& state, ExtractSettings& settings);
bool ExtractEntry(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, int size);
// Makes the target file (output given) or clears the way for it (no output),
// resolving a clash with an existing file through AskReplace. A name that
// is taken is replaced by removing it and creating anew, never by writing
// into what is there; the archive being read (any of its volumes) is never
// removed. *rejected tells that the user answered No.
bool CreateTarget(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, DiskFile* output,
                  char* name, wchar* wideName, uint32_t dosTime, uint64_t size, bool* rejected);
// Frees a name that is taken only by another file's 8.3 alias (Windows; on
// systems without short names there is nothing to free).
bool FreeShortName(const char* name, const wchar* wideName);

}  // namespace vx

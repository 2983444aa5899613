// The hooks through which the engine (archive reader, data pipe, extraction
// driver, error reporter) talks to the application. They are declared here
// once; every front-end (the Windows dialogs, the console modules, the tuk
// command, the test harness) links exactly one implementation of each.
#pragma once
#include "platform/base.h"

namespace vx {

// Logs "Extracting %s" or "Skipping %s"; false when the run must stop.
bool AnnounceFile(const char* name, bool skipping);

// Progress while packed data is read; the last two values are not used by
// the dialogs but are handy for console progress bars.
void ShowProgress(int64_t total, int64_t done, int64_t unpackedSize, int64_t written);

// kind 1: an encrypted file, kind 2: encrypted archive headers. Fills the
// 128-byte password field; false means cancel.
bool AskPassword(int kind, const char* name, char* password, int size);

// May edit the 1024-byte volume name; false means give up.
bool AskNextVolume(char* volumeName);

// Writes one of 'Y', 'N', 'R', 'C' to *answer; with 'R' the 1024-byte name
// buffer holds the new name. An unchanged *answer is the caller's default.
void AskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime);

// Shown when a write failed: the formatted message text (caption "Error",
// Retry and Cancel). true = retry. The error reporter's AskRetryWrite (name)
// formats the text and calls this.
bool PromptRetryWrite(const char* message);

// The error reporter's message sink (first argument unused).
void LogError(const void* context, const char* format, ...);
// What every sink shows of a message: nothing for an empty format, nor once
// a cancel is pending (runState as RunState() tells it).
inline bool ErrorShown(const char* format, int runState) { return format && *format && runState == 0; }
// An error line; a null format only counts an error line, an empty one does nothing.
void LogErrorLine(const char* format, ...);
// A plain log line.
void LogLine(const char* format, ...);

// Fatal path: shows the front-end in close mode, waits for the user, removes
// a temporary destination; returns, after which the process ends.
void AppShutdown();

// Takes and dispatches one waiting window message (no-op on a console).
void PumpOneMessage();

// 0 running, 1 cancel requested, 2 finished.
int RunState();

// Text of a string-table id (ring of 8 buffers of 256 bytes), translated by
// the message table when one is loaded; empty for ids the table lacks.
const char* LoadText(int id);

}  // namespace vx

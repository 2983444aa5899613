// The engine's hooks in a self-extractor module (Windows and console alike):
// each hands over to the installer logic, which talks to the module's
// front-end.
#include <cstdarg>

#include "app/app_state.h"
#include "app/start_dialog.h"
#include "platform/hooks.h"

namespace vx {

bool AnnounceFile(const char* name, bool skipping) { return AppAnnounceFile(name, skipping); }

void ShowProgress(int64_t total, int64_t done, int64_t, int64_t) { AppShowProgress(total, done); }

bool AskPassword(int kind, const char* name, char* password, int size) {
  return AppAskPassword(kind, name, password, size);
}

bool AskNextVolume(char* volumeName) { return AppAskNextVolume(volumeName); }

void AskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  AppAskReplace(answer, name, newSize, newDosTime);
}

bool PromptRetryWrite(const char* message) { return AppPromptRetryWrite(message); }

void LogError(const void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppLogErrorV(format, args);
  va_end(args);
}

void LogErrorLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppLogErrorLineV(format, args);
  va_end(args);
}

void LogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppLogLineV(format, args);
  va_end(args);
}

void AppShutdown() { AppShutdownLogic(); }

void PumpOneMessage() { AppPumpOneMessage(); }

int RunState() { return App().runState; }

}  // namespace vx

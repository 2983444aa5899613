// Exit codes, failure reports, the fatal path, the user-break check and the
// secret wipe. Memory and the process exit are provided by the backend.
#include "platform/errors.h"

#include <cstdarg>

#include "platform/diskfile.h"
#include "platform/hooks.h"
#include "platform/strings.h"
#include "platform/thread.h"
#include "resources/text_ids.h"

namespace vx {

namespace {

// Logs a message whose only argument is a name, keeping the last-error
// value as it was (the caller may still want to look at it).
void LogNamed(int id, const char* name) {
  uint32_t saved = sys::LastErrorCode();
  LogMessage(id, name ? name : "");
  sys::RestoreLastErrorCode(saved);
}

// One thread at a time takes the fatal path, which ends the process: another
// that arrives (a second worker out of memory) waits here for the end
// instead of saying the same again or closing files under the first.
Mutex fatalLock;
thread_local bool onFatalPath = false;

void EnterFatalPath() {
  if (onFatalPath) return;
  fatalLock.Lock();
  onFatalPath = true;
}

}  // namespace

ErrorReporter& Reporter() {
  static ErrorReporter reporter;
  return reporter;
}

void SetExitCode(int code) {
  ErrorReporter& r = Reporter();
  if (code == kExitWarning || code == kExitUserBreak) {
    if (r.exitCode == 0) r.exitCode = code;
  } else if (code == kExitFatal) {
    if (r.exitCode == 0 || r.exitCode == kExitWarning) r.exitCode = code;
  } else {
    r.exitCode = code;
  }
  ++r.errorCount;
}

void ResetReporter() {
  Reporter().exitCode = 0;
  Reporter().errorCount = 0;
}

void Fail(int code) {
  EnterFatalPath();
  SetExitCode(code);
  CloseAllOpenFiles();
  AppShutdown();
  ExitProcessNow(code);
}

void LogMessage(int id, ...) {
  const char* format = LoadText(id);
  if (!*format) return;
  char line[1024];
  va_list args;
  va_start(args, id);
  FormatTextV(line, format, args);
  va_end(args);
  LogError(nullptr, "%s", line);
}

void ReportMemoryError() {
  EnterFatalPath();
  // Straight to the log: the line must appear even while a cancel is pending.
  const char* text = LoadText(kMsgNoMemory);
  if (*text) LogErrorLine("%s", text);
  Fail(kExitMemory);
}

void RouteAllocationFailures() {
  // The handler never returns, so operator new never throws.
  std::set_new_handler([] { ReportMemoryError(); });
}

void ReportCloseError(const char* name) {
  LogNamed(kMsgCloseError, name);
  Fail(kExitFatal);
}

void ReportReadError(const char* name) {
  LogNamed(kMsgReadError, name);
  Fail(kExitFatal);
}

void ReportWriteError(const char* name) {
  LogNamed(kMsgWriteError, name);
  Fail(kExitWrite);
}

void ReportSeekError(const char* name) {
  LogNamed(kMsgSeekError, name);
  Fail(kExitFatal);
}

void ReportOpenError(const char* name) { LogNamed(kMsgCannotOpen, name); }

void ReportCreateError(const char* name) { LogNamed(kMsgCannotCreate, name); }

bool AskRetryWrite(const char* name) {
  uint32_t saved = sys::LastErrorCode();
  char message[1024];
  FormatText(message, LoadText(kMsgWriteError), name ? name : "");
  bool retry = PromptRetryWrite(message);
  sys::RestoreLastErrorCode(saved);
  return retry;
}

void CheckUserBreak() {
  // The start tick is taken once, at the first call of the process.
  static bool started = false;
  static bool pastStart = false;
  static uint32_t startTick = 0;
  if (!started) {
    started = true;
    startTick = sys::TickCount();
  }
  if (!pastStart) {
    if (sys::TickCount() - startTick <= 100) return;
    pastStart = true;
  }
  if (RunState() != 0) {
    SetExitCode(kExitUserBreak);
    Fail(kExitUserBreak);
  }
  PumpOneMessage();
}

void SecureWipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

}  // namespace vx

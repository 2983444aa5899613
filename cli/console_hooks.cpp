#include "cli/console_hooks.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "pack/archive_writer.h"
#include "platform/error_reason.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/strings.h"
#include "resources/text_ids.h"
#include "term/prompts.h"

namespace vx {

namespace cli {

ConsoleState& Console() {
  static ConsoleState state;
  return state;
}

namespace {

volatile std::sig_atomic_t breakRequested = 0;

// The engine's lines that tuk says more about: what could not be opened
// or created gets its full path and the system's reason; an absent volume
// its name. `error` is the system's error code when the line was logged.
void Annotate(char* line, size_t size, uint32_t error) {
  if (AddSystemReason(line, size, error)) return;
  if (Console().missingVolume[0] && std::strcmp(line, LoadText(kMsgVolumeAbsent)) == 0) {
    const size_t n = std::strlen(line);
    std::snprintf(line + n, size - n, ": %s", Console().missingVolume);
  }
}

// "CRC failed in the encrypted file NAME (wrong password ?)".
bool IsWrongPasswordLine(const char* line) {
  // The text with a mark where the name goes, split there.
  char format[kLineSize];
  FormatText(format, LoadText(kMsgCrcEncrypted), "\x01");
  const char* hole = std::strchr(format, '\x01');
  if (!hole) return false;
  const size_t prefix = static_cast<size_t>(hole - format), suffix = std::strlen(hole + 1), n = std::strlen(line);
  return n > prefix + suffix && std::strncmp(line, format, prefix) == 0 && std::strcmp(line + n - suffix, hole + 1) == 0;
}

void PrintLine(int stream, const char* text) {
  ProgressClear(Console().bar);
  char line[kLineSize + 2];
  const size_t n = std::strlen(text) < size_t(kLineSize) ? std::strlen(text) : size_t(kLineSize);
  std::memcpy(line, text, n);
  line[n] = '\n';
  line[n + 1] = 0;
  ConsoleWriteText(stream, line);
}

// Questions on the error stream, the progress bar cleared first.
class Prompter final : public term::ConsolePromptIo {
 public:
  Prompter() : ConsolePromptIo(kConsoleErr) {}
  void Write(const char* text) override {
    ProgressClear(Console().bar);
    ConsolePromptIo::Write(text);
  }
};

}  // namespace

void RequestBreak() { breakRequested = 1; }

term::PromptIo& Prompts() {
  static Prompter prompter;
  return prompter;
}

}  // namespace cli

using cli::Console;

bool AnnounceFile(const char* name, bool skipping) {
  if (!skipping) ++Console().announced;
  if (!Console().quiet) {
    char line[kLineSize];
    if (!skipping && Console().testing)
      std::snprintf(line, sizeof line, "Testing %s", name);
    else
      std::snprintf(line, sizeof line, LoadText(skipping ? kMsgSkipping : kMsgExtracting), name);
    cli::PrintLine(kConsoleOut, line);
  }
  return RunState() == 0;
}

void ShowProgress(int64_t total, int64_t done, int64_t unpackedSize, int64_t written) {
  if (!Console().quiet && Console().progress) ProgressLine(Console().bar, done, total);
}

// A password that is needed and does not come ends the run with one line
// that says how to give one (and exit code 2); nothing after it is said.
bool AskPassword(int kind, const char* name, char* password, int size) {
  cli::ConsoleState& c = Console();
  if (c.interactive) {
    char prompt[kLineSize];
    std::snprintf(prompt, sizeof prompt, kind == 2 ? "Password for the archive %s: " : "Password for %s: ",
                  name);
    if (term::AskPassword(cli::Prompts(), prompt, password, size) && password[0] != 0) return true;
  }
  // Encrypted names are read before anything is written: without them the
  // run cannot begin, and it ends here.
  if (!c.passwordMissing && (!c.quiet || kind == 2))
    cli::PrintLine(kConsoleErr, (std::string(kind == 2 ? "The names in " : "") + name +
                                 (kind == 2 ? " are encrypted" : " is encrypted") +
                                 ": give the password with -p, --password-file or TUK_PASSWORD" +
                                 (c.interactive ? "" : " (or run tuk on a terminal)"))
                                    .c_str());
  c.passwordMissing = true;
  c.quiet = true;
  if (kind == 2) ExitProcessNow(kExitFatal);
  return false;
}

bool AskNextVolume(char* volumeName) {
  CopyString(Console().missingVolume, volumeName, kNameSize);
  if (!Console().interactive) return false;
  return term::AskNextVolume(cli::Prompts(), "Next volume not found:", volumeName, kNameSize) !=
         term::VolumeChoice::kGiveUp;
}

void AskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  cli::ConsoleState& c = Console();
  if (c.assumeYes || c.replaceAll) {
    *answer = 'Y';
    return;
  }
  if (c.skipAll) {
    *answer = 'N';
    return;
  }
  if (c.keepExisting || !c.interactive) {
    ++c.keptUnasked;
    *answer = 'N';
    return;
  }
  char question[kLineSize];
  std::snprintf(question, sizeof question, "%s exists. Replace? ", name);
  for (;;) {
    switch (term::AskReplace(cli::Prompts(), question)) {
      case term::ReplaceChoice::kYes:
        *answer = 'Y';
        return;
      case term::ReplaceChoice::kNo:
        *answer = 'N';
        return;
      case term::ReplaceChoice::kAll:
        c.replaceAll = true;
        *answer = 'Y';
        return;
      case term::ReplaceChoice::kNever:
        c.skipAll = true;
        *answer = 'N';
        return;
      case term::ReplaceChoice::kRename: {
        char line[kNameSize];
        if (term::AskLine(cli::Prompts(), term::kNewNamePrompt, line, sizeof line)) {
          CopyString(name, line, kNameSize);
          *answer = 'R';
          return;
        }
        break;  // no name: ask again
      }
      case term::ReplaceChoice::kCancel:
        c.runState = 1;
        *answer = 'C';
        return;
    }
  }
}

// Without a terminal there is no question: the error line that follows says
// it all. With one, the line after a declined retry would say it again.
bool PromptRetryWrite(const char* message) {
  if (!Console().interactive) return false;
  cli::PrintLine(kConsoleErr, message);
  CopyString(Console().retryShown, message, kNameSize);
  return term::AskRetry(cli::Prompts());
}

void LogError(const void* context, const char* format, ...) {
  if (!ErrorShown(format, RunState())) return;
  const uint32_t error = sys::LastErrorCode();
  char line[1024];
  va_list args;
  va_start(args, format);
  FormatTextV(line, format, args);
  va_end(args);
  sys::RestoreLastErrorCode(error);  // for the reason LogErrorLine gives
  LogErrorLine("%s", line);
}

void LogErrorLine(const char* format, ...) {
  const uint32_t error = sys::LastErrorCode();
  if (!format) {
    ++Console().errorLines;
    return;
  }
  if (!*format) return;
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  FormatTextV(line, format, args);
  va_end(args);
  cli::Annotate(line, sizeof line, error);
  ++Console().errorLines;
  // A wrong password spoils every encrypted entry: said once, counted.
  if (!Console().quiet && cli::IsWrongPasswordLine(line) && Console().wrongPassword++ > 0) return;
  const bool shown = std::strcmp(line, Console().retryShown) == 0;
  Console().retryShown[0] = 0;
  if (!Console().quiet && !shown) cli::PrintLine(kConsoleErr, line);
}

void LogLine(const char* format, ...) {
  if (!format || !*format || Console().quiet) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  FormatTextV(line, format, args);
  va_end(args);
  cli::PrintLine(kConsoleOut, line);
}

// The fatal path: an archive being written goes (the file being written
// has been deleted already), an old one stays as it was.
void AppShutdown() {
  ProgressClear(Console().bar);
  RemoveUnfinishedVolumes();
}

void PumpOneMessage() {}

int RunState() { return Console().runState != 0 || cli::breakRequested ? 1 : 0; }

}  // namespace vx

// Test implementation of the application hooks; see test_hooks.h.
#include "tests/support/test_hooks.h"

#include <cstdarg>
#include <cstring>

#include "platform/hooks.h"
#include "platform/strings.h"

namespace vx::test {

HookLog& Hooks() {
  // A function-local static is built on first use, so every hook and test shares one log whatever
  // the order of static initialization; ResetHooks replaces it wholesale, clearing records, queues
  // and callbacks.
  static HookLog log;
  return log;
}

void ResetHooks() { Hooks() = HookLog(); }

std::vector<std::string> HookLog::ErrorTexts() const {
  std::vector<std::string> out;
  for (const LoggedLine& l : lines)
    if (l.error) out.push_back(l.text);
  return out;
}

namespace {

void Record(bool error, const char* format, va_list args) {
  char line[1024];
  // Lines are formatted into 1024 bytes, so longer text is cut to what FormatTextV fits there.
  FormatTextV(line, format, args);
  Hooks().lines.push_back({line, error});
}

}  // namespace
}  // namespace vx::test

namespace vx {

using test::Hooks;

bool AnnounceFile(const char* name, bool skipping) {
  // A null name is recorded and passed on as "", so callbacks and records never hold a null.
  Hooks().announced.push_back({name ? name : "", skipping});
  if (Hooks().onAnnounce) Hooks().onAnnounce(name ? name : "", skipping);
  return Hooks().announceResult;
}

void ShowProgress(int64_t total, int64_t done, int64_t unpackedSize, int64_t written) {
  Hooks().progress.push_back({total, done, unpackedSize, written});
  if (Hooks().onProgress) Hooks().onProgress();
}

bool AskPassword(int kind, const char* name, char* password, int size) {
  test::HookLog& h = Hooks();
  h.passwordAsked.push_back({kind, name ? name : ""});
  if (h.passwords.empty()) return false;
  // Each request takes the next scripted password and truncates it to `size`. Once the queue is
  // empty, every later request is refused.
  CopyString(password, h.passwords.front().c_str(), static_cast<size_t>(size));
  h.passwords.pop_front();
  return true;
}

bool AskNextVolume(char* volumeName) {
  test::HookLog& h = Hooks();
  h.volumeAsked.push_back(volumeName);
  if (h.nextVolumes.empty()) return false;
  // An empty scripted entry still answers true but leaves volumeName as the engine gave it.
  if (!h.nextVolumes.front().empty()) CopyString(volumeName, h.nextVolumes.front().c_str(), kNameSize);
  h.nextVolumes.pop_front();
  return true;
}

void AskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  test::HookLog& h = Hooks();
  h.replaceAsked.push_back(name);
  // Without a scripted answer the reply is 'N'. With 'R', the new name is written over `name` up
  // to kNameSize, and onReplaceAnswer sees the letter that was finally given.
  if (h.replaceAnswers.empty()) {
    *answer = 'N';
  } else {
    const test::ReplaceAnswer a = h.replaceAnswers.front();
    h.replaceAnswers.pop_front();
    *answer = a.letter;
    if (a.letter == 'R') CopyString(name, a.newName.c_str(), kNameSize);
  }
  if (h.onReplaceAnswer) h.onReplaceAnswer(*answer);
}

bool PromptRetryWrite(const char* message) {
  test::HookLog& h = Hooks();
  h.retryMessages.push_back(message);
  // The callback runs before the answer is taken, so it can change what the retried write will
  // meet.
  if (h.onRetryPrompt) h.onRetryPrompt();
  if (h.retryAnswers.empty()) return false;
  bool retry = h.retryAnswers.front();
  h.retryAnswers.pop_front();
  return retry;
}

// As the dialog front-end does: nothing for an empty format or once a
// cancel is pending; otherwise one error line.
void LogError(const void*, const char* format, ...) {
  if (!ErrorShown(format, Hooks().runState)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  FormatTextV(line, format, args);
  va_end(args);
  // The text is already formatted, so it is passed through "%s" to keep any '%' inside it from
  // being read as a format again.
  LogErrorLine("%s", line);
}

void LogErrorLine(const char* format, ...) {
  // A null format counts an error line without recording text, and an empty format does neither.
  if (!format) {
    ++Hooks().errorLines;
    return;
  }
  if (!*format) return;
  va_list args;
  va_start(args, format);
  test::Record(true, format, args);
  va_end(args);
  ++Hooks().errorLines;
}

void LogLine(const char* format, ...) {
  // Plain lines are not counted; null and empty formats leave no trace.
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  test::Record(false, format, args);
  va_end(args);
}

void AppShutdown() {
  ++Hooks().shutdownCalls;
  if (Hooks().onShutdown) Hooks().onShutdown();
}

void PumpOneMessage() { ++Hooks().pumpCalls; }

// The engine sees whatever a test stored in runState, which also decides through ErrorShown
// whether LogError shows anything.
int RunState() { return Hooks().runState; }

}  // namespace vx

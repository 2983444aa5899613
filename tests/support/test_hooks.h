// The test front-end: an implementation of every application hook of
// platform/hooks.h (LoadText excepted, which every program takes from
// app/texts.cpp) that records what the engine told it and answers its
// questions from scripted queues. Free of any test framework so that
// benchmarks can link it too.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vx::test {

struct LoggedLine {
  std::string text;
  bool error = false;  // LogErrorLine (true) or LogLine (false)
};

struct AnnouncedFile {
  std::string name;
  bool skipping = false;
};

struct ProgressCall {
  int64_t total = 0, done = 0, unpackedSize = 0, written = 0;
};

struct ReplaceAnswer {
  char letter = 'N';
  std::string newName;  // used with 'R'
};

struct PasswordRequest {
  int kind = 0;
  std::string name;
};

struct HookLog {
  // Recorded.
  std::vector<LoggedLine> lines;
  int errorLines = 0;  // error lines counted (a null format counts too)
  std::vector<AnnouncedFile> announced;
  std::vector<ProgressCall> progress;
  std::vector<std::string> replaceAsked;     // names given to AskReplace
  std::vector<PasswordRequest> passwordAsked;
  std::vector<std::string> volumeAsked;      // names given to AskNextVolume
  std::vector<std::string> retryMessages;    // texts given to PromptRetryWrite
  int shutdownCalls = 0;
  int pumpCalls = 0;

  // Scripted answers; an empty queue gives the default noted beside it.
  std::deque<ReplaceAnswer> replaceAnswers;  // default: 'N'
  std::deque<std::string> passwords;         // default: no password (cancel)
  std::deque<std::string> nextVolumes;       // default: give up; "" keeps the name
  std::deque<bool> retryAnswers;             // default: no retry
  bool announceResult = true;                // AnnounceFile's answer
  int runState = 0;                          // what RunState() returns

  // Called, when set, before PromptRetryWrite answers (for example to make
  // the failing write succeed on the retry).
  void (*onRetryPrompt)() = nullptr;
  // Called, when set, by ShowProgress (to look at the outputs meanwhile).
  void (*onProgress)() = nullptr;
  // Called, when set, by AppShutdown.
  void (*onShutdown)() = nullptr;
  // Called, when set, by AnnounceFile, and by AskReplace with the answer
  // given (to follow what an extraction wrote, as a module does).
  void (*onAnnounce)(const char* name, bool skipping) = nullptr;
  void (*onReplaceAnswer)(char answer) = nullptr;

  // Texts of the error lines only, in order.
  std::vector<std::string> ErrorTexts() const;
};

HookLog& Hooks();
void ResetHooks();

}  // namespace vx::test

// The terminal questions; see prompts.h.
#include "term/prompts.h"

#include <cstring>

#include "platform/base.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vx::term {

namespace {

// An answer is a key or its whole word, in either case.
bool Means(const char* answer, char key, const char* word) {
  // Or-ing 0x20 turns an ASCII capital into lower case, so "Y" matches 'y'. The second test
  // demands that the answer is that one character.
  if ((answer[0] | 0x20) == key && answer[1] == 0) return true;
  return CompareNoCase(answer, word) == 0;
}

// Removes the blanks around an answer (a typed "y " is a yes).
char* Trimmed(char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // The end blanks are cut by writing zeros in place, so the result points into the caller's
  // buffer.
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
  return text;
}

}  // namespace

void ConsolePromptIo::Write(const char* text) { ConsoleWriteText(stream_, text); }

bool ConsolePromptIo::ReadLine(char* buffer, int size, bool hidden) {
  return ConsoleReadLine(buffer, size, hidden);
}

bool ReadReplaceAnswer(const char* answer, ReplaceChoice& choice) {
  static constexpr struct {
    char key;
    const char* word;
    ReplaceChoice choice;
  } kAnswers[] = {
      {'y', "yes", ReplaceChoice::kYes},     {'n', "no", ReplaceChoice::kNo},
      {'a', "all", ReplaceChoice::kAll},     {'v', "never", ReplaceChoice::kNever},
      {'r', "rename", ReplaceChoice::kRename}, {'c', "cancel", ReplaceChoice::kCancel},
  };
  for (const auto& a : kAnswers)
    if (Means(answer, a.key, a.word)) {
      choice = a.choice;
      return true;
    }
  return false;
}

// The question is written once and the keys before each read. The loop leaves only on a fitting
// answer or, as kCancel, at the end of the input.
ReplaceChoice AskReplace(PromptIo& io, const char* question) {
  io.Write(question);
  for (;;) {
    io.Write(kReplaceKeys);
    char line[64];
    if (!io.ReadLine(line, sizeof line, false)) return ReplaceChoice::kCancel;
    ReplaceChoice choice;
    if (ReadReplaceAnswer(Trimmed(line), choice)) return choice;
  }
}

bool AskLine(PromptIo& io, const char* prompt, char* answer, int size) {
  io.Write(prompt);
  // The answer is emptied on failure so the caller never keeps part of a line.
  if (!io.ReadLine(answer, size, false)) {
    answer[0] = 0;
    return false;
  }
  // An empty line returns false, just as the end of the input does.
  return answer[0] != 0;
}

bool AskPassword(PromptIo& io, const char* prompt, char* password, int size) {
  io.Write(prompt);
  // Read into a buffer of its own, so that a password longer than the
  // field is refused rather than cut.
  char line[kPasswordSize + 2];
  // A line of size bytes or more fails the length test and is refused whole. The password field is
  // written only on success.
  const bool got = io.ReadLine(line, sizeof line, true) && std::strlen(line) < size_t(size);
  if (got) CopyString(password, line, size);
  SecureWipe(line, sizeof line);
  return got;
}

bool AskNewPassword(PromptIo& io, char* password, int size, const char*& problem) {
  char first[kPasswordSize + 2];
  char second[kPasswordSize + 2];
  io.Write("Password: ");
  // The second read happens only when the first succeeded.
  bool ok = io.ReadLine(first, sizeof first, true);
  if (ok) {
    io.Write("Password again: ");
    ok = io.ReadLine(second, sizeof second, true);
  }
  problem = nullptr;
  // The !ok test comes first: after a failed read, second may never have been filled and must not
  // be compared.
  if (!ok || first[0] == 0) problem = "no password entered";
  else if (std::strcmp(first, second) != 0) problem = "the two passwords differ";
  else if (std::strlen(first) >= size_t(size)) problem = "the password is longer than 127 bytes";
  if (!problem) CopyString(password, first, size);
  // Both buffers are wiped on every path, success or not.
  SecureWipe(first, sizeof first);
  SecureWipe(second, sizeof second);
  return problem == nullptr;
}

VolumeChoice AskNextVolume(PromptIo& io, const char* heading, char* volumeName, int size) {
  io.Write(heading);
  io.Write("\n");
  io.Write(volumeName);
  io.Write("\n(Enter: try again, another name: use it, end of input: give up)\n> ");
  char line[kNameSize];
  // The end of the input gives up and an empty line retries; volumeName changes only for
  // kOtherName.
  if (!io.ReadLine(line, sizeof line, false)) return VolumeChoice::kGiveUp;
  if (!line[0]) return VolumeChoice::kRetry;
  CopyString(volumeName, line, size);
  return VolumeChoice::kOtherName;
}

bool AskRetry(PromptIo& io) {
  io.Write("Retry? [y/N]: ");
  char line[64];
  if (!io.ReadLine(line, sizeof line, false)) return false;
  const char* answer = Trimmed(line);
  // Anything but y or yes, an empty line included, is a no, as the default N shows.
  return Means(answer, 'y', "yes");
}

}  // namespace vx::term

// The questions the command-line programs ask on a terminal while they
// extract: replace an existing file (and its new name), a password, the
// next volume, retrying a failed write. tuk and the Linux installer module
// ask them with these functions, so that the keys are the same in both:
//
//   replace:      [y]es, [n]o, [a]ll, ne[v]er, [r]ename, [c]ancel
//   retry:        Retry? [y/N]
//   next volume:  Enter: try again, another name: use it, end of input: give up
//
// An answer is its key or the whole word, in either case ("Y", "never").
// The end of the input (Ctrl-D, or a read the program broke off) cancels a
// replace question and gives up the others.
//
// Each program says where the questions go and how answers are read (its
// own stream, its interrupt handling) through a PromptIo; what a program
// does without a terminal is its own decision, taken before it asks.
#pragma once

namespace vx::term {

class PromptIo {
 public:
  // Shows a question. Texts from outside (names) may be part of it: their
  // control characters must not reach the terminal.
  virtual void Write(const char* text) = 0;
  // One answer line without its line end, at most size - 1 bytes; hidden
  // turns echo off (passwords). False at the end of the input or when the
  // program broke the read off.
  virtual bool ReadLine(char* buffer, int size, bool hidden) = 0;
  virtual ~PromptIo() = default;
};

// The platform console: questions on the error (or output) stream, answers
// from standard input.
class ConsolePromptIo : public PromptIo {
 public:
  explicit ConsolePromptIo(int stream) : stream_(stream) {}
  void Write(const char* text) override;
  bool ReadLine(char* buffer, int size, bool hidden) override;

 private:
  int stream_;
};

enum class ReplaceChoice { kYes, kNo, kAll, kNever, kRename, kCancel };

// The keys of the replace question, as shown.
inline constexpr char kReplaceKeys[] = "[y]es, [n]o, [a]ll, ne[v]er, [r]ename, [c]ancel: ";

// An answer to the replace question; false for one that is none.
bool ReadReplaceAnswer(const char* answer, ReplaceChoice& choice);

// Shows `question` (the file and whatever the program tells of it, ending
// where the keys follow), then the keys until an answer fits. After kRename
// the program asks for the new name (AskLine with kNewNamePrompt) and asks
// this question again when none is typed.
ReplaceChoice AskReplace(PromptIo& io, const char* question);
inline constexpr char kNewNamePrompt[] = "New name (empty: back): ";

// A line typed in answer to `prompt`; false when nothing was typed or at the
// end of the input.
bool AskLine(PromptIo& io, const char* prompt, char* answer, int size);

// A password typed without echo after `prompt`; false at the end of the
// input or when it does not fit `size`. An empty line is an answer (an empty
// password). Nothing of it stays in buffers of this function.
bool AskPassword(PromptIo& io, const char* prompt, char* password, int size);

// A new password typed twice. False with the reason in `problem` ("no
// password entered", "the two passwords differ", "the password is longer
// than 127 bytes"); size is the password field's, kPasswordSize.
bool AskNewPassword(PromptIo& io, char* password, int size, const char*& problem);

enum class VolumeChoice { kRetry, kOtherName, kGiveUp };

// Tells that a volume is missing (heading, then its name) and asks what to
// do; kOtherName has put the typed name into volumeName.
VolumeChoice AskNextVolume(PromptIo& io, const char* heading, char* volumeName, int size);

// "Retry? [y/N]: " after the message the program has shown; true for yes.
bool AskRetry(PromptIo& io);

}  // namespace vx::term

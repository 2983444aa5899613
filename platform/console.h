// The text console of the command-line programs: whether a stream is a
// terminal, plain and hidden line input, output without iostreams, and a
// progress line redrawn in place on the error stream.
#pragma once
#include <cstdint>

namespace vx {

enum ConsoleStream : int { kConsoleIn = 0, kConsoleOut = 1, kConsoleErr = 2 };

bool IsTerminal(int stream);
void ConsoleWrite(int stream, const char* text);
// Writes a text that comes from outside (names, comments, scripts) with its
// control characters shown as \xHH instead of sent to the terminal: all of
// C0 but line feed and tab, DEL, the C1 controls in UTF-8 (U+0080 to
// U+009F), and the characters that change the direction of the text or
// break its line (U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to
// U+2069), each byte of them. An escape sequence, a carriage return or a
// right-to-left override in a name can then neither drive the terminal,
// nor fake a line, nor make the name read as another.
void ConsoleWriteText(int stream, const char* text);
// Reads one line from standard input without its line end; false at the end
// of the input. `hidden` turns echo off on a terminal (passwords).
bool ConsoleReadLine(char* buffer, int size, bool hidden);

// The signals that end a run from outside take the user-break path: Ctrl-C,
// termination and hang-up (SIGINT, SIGTERM, SIGHUP; on Windows the console's
// Ctrl-C, Ctrl-Break, close, log-off and shut-down events) call onBreak,
// which may only do what a signal handler may: set a flag of type
// sig_atomic_t, or remove files and end the process at once. A signal that
// the process was started to ignore (nohup) stays ignored; one it was
// started with blocked is unblocked (if it came already, it is taken at
// once). Reads of the console are not restarted, so a prompt returns when
// the signal comes. Called first thing by a program, so that a signal that
// comes while it starts takes the same path.
void CatchBreakSignals(void (*onBreak)());

// A progress bar on the error stream, redrawn in place; nothing when the
// error stream is not a terminal. Redraws only when the shown tenth of a
// percent changes.
struct ProgressBar {
  bool shown = false;
  int lastPermille = -1;
};
void ProgressLine(ProgressBar& bar, int64_t done, int64_t total);
// Clears the bar so that an ordinary line can follow.
void ProgressClear(ProgressBar& bar);

}  // namespace vx

#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vx {

namespace {

int Descriptor(int stream) {
  return stream == kConsoleIn ? STDIN_FILENO : stream == kConsoleOut ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool IsTerminal(int stream) { return isatty(Descriptor(stream)) == 1; }

void ConsoleWrite(int stream, const char* text) {
  const int fd = Descriptor(stream);
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

bool ConsoleReadLine(char* buffer, int size, bool hidden) {
  termios saved{};
  const bool quiet = hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  int used = 0;
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (used < size - 1) buffer[used++] = c;
  }
  buffer[used] = 0;
  if (quiet) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    ConsoleWrite(kConsoleErr, "\n");
  }
  return any;
}

void ProgressLine(ProgressBar& state, int64_t done, int64_t total) {
  // Asked once: the bar is drawn after every read of packed data, and the
  // error stream of a running program does not turn into a terminal.
  static const bool errorIsTerminal = isatty(STDERR_FILENO) == 1;
  if (!errorIsTerminal || total <= 0) return;
  if (done > total) done = total;
  const int permille = static_cast<int>(done * 1000 / total);
  if (state.shown && permille == state.lastPermille) return;
  state.lastPermille = permille;
  char bar[41];
  const int filled = permille * 40 / 1000;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  char line[80];
  std::snprintf(line, sizeof line, "\r[%s] %3d.%d%%", bar, permille / 10, permille % 10);
  ConsoleWrite(kConsoleErr, line);
  state.shown = true;
}

void ProgressClear(ProgressBar& state) {
  if (!state.shown) return;
  ConsoleWrite(kConsoleErr, "\r                                                \r");
  state.shown = false;
  state.lastPermille = -1;
}

}  // namespace vx

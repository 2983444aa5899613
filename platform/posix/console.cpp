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

}  // namespace vx

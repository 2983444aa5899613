#include "platform/console.h"

#include <signal.h>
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

namespace {
void (*breakHandler)() = nullptr;
void OnBreakSignal(int) { breakHandler(); }
}  // namespace

void CatchBreakSignals(void (*onBreak)()) {
  breakHandler = onBreak;
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a prompt's read returns
  // A signal that the starter set to be ignored (nohup, a background job)
  // stays ignored.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  sigset_t caught;
  sigemptyset(&caught);
  for (int signal : signals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN && sigaction(signal, &action, nullptr) == 0)
      sigaddset(&caught, signal);
  }
  // A starter may have left them blocked: then one that came before the
  // handlers were there waits, and is taken now.
  sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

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

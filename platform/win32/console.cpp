/*
 * Console access for the standard streams, each picked by its stream constant through
 * StreamHandle. CatchBreakSignals stores the callback before registering OnConsoleEvent, so the
 * handler never finds the pointer empty. ConsoleReadLine reads input byte by byte, with echo off
 * when asked for and the input is a console.
 */
#include "platform/console.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace vx {

namespace {

// Any value other than kConsoleIn or kConsoleOut picks standard error.
HANDLE StreamHandle(int stream) {
  return GetStdHandle(stream == kConsoleIn    ? STD_INPUT_HANDLE
                      : stream == kConsoleOut ? STD_OUTPUT_HANDLE
                                              : STD_ERROR_HANDLE);
}

}  // namespace

namespace {
void (*breakHandler)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  breakHandler();
  // After a close, log-off or shut-down event the system ends the process
  // when this returns: the main thread gets a few seconds to clean up.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(4000);
  // TRUE marks the event as handled, so no later handler in the chain runs for it.
  return TRUE;
}
}  // namespace

void CatchBreakSignals(void (*onBreak)()) {
  breakHandler = onBreak;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool IsTerminal(int stream) {
  HANDLE h = StreamHandle(stream);
  DWORD mode = 0;
  // A redirected file or pipe fails the type test; a character device that is not a console fails
  // GetConsoleMode.
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode) != 0;
}

void ConsoleWrite(int stream, const char* text) {
  HANDLE h = StreamHandle(stream);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  DWORD left = static_cast<DWORD>(std::strlen(text));
  while (left > 0) {
    DWORD written = 0;
    // A partial write continues from where it stopped; a failed or zero-byte write ends the output
    // silently.
    if (!WriteFile(h, text, left, &written, nullptr) || written == 0) return;
    text += written;
    left -= written;
  }
}

bool ConsoleReadLine(char* buffer, int size, bool hidden) {
  HANDLE in = StreamHandle(kConsoleIn);
  DWORD saved = 0;
  const bool quiet = hidden && IsTerminal(kConsoleIn) && GetConsoleMode(in, &saved);
  if (quiet) SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  int used = 0;
  bool any = false;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    // Bytes past size - 1 are read and dropped, so the whole line is still consumed: with size 4,
    // "abcdef\n" gives "abc". size must be at least 1 for the terminator.
    if (used < size - 1) buffer[used++] = c;
  }
  buffer[used] = 0;
  if (quiet) {
    SetConsoleMode(in, saved);
    // The Enter key was not echoed either, so the line break is written here.
    ConsoleWrite(kConsoleErr, "\r\n");
  }
  // False only when nothing at all was read; an empty line still gives true with an empty buffer.
  return any;
}

}  // namespace vx

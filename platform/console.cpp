// The progress line of the console front-ends, drawn the same way on every
// system through the backend's terminal test and console writes.
#include "platform/console.h"

#include <cstdio>
#include <cstring>

namespace vx {

namespace {
// "[", the bar, "] ", then "100.0%".
constexpr int kBarWidth = 40;
constexpr int kLineWidth = 1 + kBarWidth + 2 + 6;
}  // namespace

void ProgressLine(ProgressBar& state, int64_t done, int64_t total) {
  // Asked once: the bar is drawn after every read of packed data, and the
  // error stream of a running program does not turn into a terminal.
  static const bool errorIsTerminal = IsTerminal(kConsoleErr);
  if (!errorIsTerminal || total <= 0) return;
  if (done > total) done = total;
  const int permille = static_cast<int>(done * 1000 / total);
  if (state.shown && permille == state.lastPermille) return;
  state.lastPermille = permille;
  char bar[kBarWidth + 1];
  const int filled = permille * kBarWidth / 1000;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = 0;
  char line[kLineWidth + 24];  // room the formatter cannot prove unused
  std::snprintf(line, sizeof line, "\r[%s] %3d.%d%%", bar, permille / 10, permille % 10);
  ConsoleWrite(kConsoleErr, line);
  state.shown = true;
}

void ProgressClear(ProgressBar& state) {
  if (!state.shown) return;
  // The whole drawn width, so that no "%" stays behind.
  char blank[kLineWidth + 3];
  blank[0] = '\r';
  std::memset(blank + 1, ' ', kLineWidth);
  blank[kLineWidth + 1] = '\r';
  blank[kLineWidth + 2] = 0;
  ConsoleWrite(kConsoleErr, blank);
  state.shown = false;
  state.lastPermille = -1;
}


}  // namespace vx

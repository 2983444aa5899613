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
// The UTF-8 length of a character at p that reorders or breaks the text
// shown around it, or 0: the direction marks, embeddings, overrides and
// isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// and the line and paragraph separators (U+2028, U+2029). Shown raw, they
// make a name read as another (an override turns "txt.exe" around) or
// start a line that is none.
int DirectionOrBreakLength(const uint8_t* p) {
  if (p[0] == 0xD8 && p[1] == 0x9C) return 2;  // U+061C
  if (p[0] != 0xE2) return 0;
  if (p[1] == 0x80 && (p[2] == 0x8E || p[2] == 0x8F || (p[2] >= 0xA8 && p[2] <= 0xAE))) return 3;
  if (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9) return 3;
  return 0;
}

}  // namespace

void ConsoleWriteText(int stream, const char* text) {
  char out[1024];
  size_t used = 0;
  auto flush = [&] {
    out[used] = 0;
    ConsoleWrite(stream, out);
    used = 0;
  };
  auto put = [&](uint8_t c) {
    if (used + 1 >= sizeof out) flush();
    out[used++] = static_cast<char>(c);
  };
  auto escape = [&](uint8_t c) {
    static const char hex[] = "0123456789abcdef";
    put('\\');
    put('x');
    put(static_cast<uint8_t>(hex[c >> 4]));
    put(static_cast<uint8_t>(hex[c & 15]));
  };
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    const uint8_t c = *p;
    if ((c < 32 && c != '\n' && c != '\t') || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && p[1] >= 0x80 && p[1] < 0xA0) {
      escape(c);
      escape(*++p);
    } else if (const int n = DirectionOrBreakLength(p)) {
      for (int i = 0; i < n; ++i) escape(p[i]);
      p += n - 1;
    } else {
      put(c);
    }
  }
  flush();
}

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

// Command-line reading of a module; see command_line.h.
#include "app/command_line.h"

#include <cstring>

#include "platform/strings.h"

namespace vx {

void ParseCommandLine(const char* commandLine, CommandLine& result) {
  result = CommandLine();
  const char* scan = commandLine;
  if (*commandLine == '"') {
    // The program name is quoted: look for switches after its closing quote.
    scan = std::strchr(commandLine + 1, '"');
    if (!scan) return;
  }
  const char* tail = std::strstr(scan, " /");
  if (!tail) return;
  CopyString(result.switches, tail, sizeof(result.switches));

  const char* s = result.switches;
  int quotes = 0;
  bool metNonSpace = false;
  for (size_t i = 0; s[i]; i++) {
    char c = s[i];
    if (c == '"') {
      quotes++;
      metNonSpace = true;
      continue;
    }
    if (quotes & 1) continue;  // inside quotes
    if (c != ' ') metNonSpace = true;
    bool switchStart = c == '/' || (c == '-' && (i == 0 || s[i - 1] == ' '));
    if (!switchStart || (s[i + 2] != 0 && s[i + 2] != ' ')) continue;
    const char letter = static_cast<char>(s[i + 1] | 0x20);
    if (letter == 's') result.silent = true;
    // The no-wait switch: silent, and nothing ever waits for a person.
    if (letter == 'u') result.silent = result.unattended = true;
  }
  if (!metNonSpace) result.switches[0] = 0;
}

void JoinArguments(int argc, const char* const* argv, char* out, int size) {
  if (size <= 0) return;
  int length = 0;
  auto put = [&](char c) {
    if (length + 1 < size) out[length++] = c;
  };
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    if (i > 0) put(' ');
    bool quote = (i == 0 || std::strpbrk(arg, " \t")) && !std::strchr(arg, '"') && *arg;
    if (quote) put('"');
    for (const char* p = arg; *p; p++) put(*p);
    if (quote) put('"');
  }
  out[length] = 0;
}

}  // namespace vx

// The command line of a module: only the silent switches are interpreted
// (/s, and /u which never waits for a person); the tail from the first " /"
// on is kept for Setup and Presetup programs.
#pragma once
#include "platform/base.h"

namespace vx {

struct CommandLine {
  char switches[kNameSize] = {};  // with its leading space, or empty
  bool silent = false;            // a /s or /u (or -s, -u within the tail) switch was found
  bool unattended = false;        // /u: silent, and no window or question waits for a person
};

// Reads a whole command line, program name first.
void ParseCommandLine(const char* commandLine, CommandLine& result);

// Rebuilds a command line from an argument vector: the program name and each
// argument that holds a space or a tab are enclosed in double quotes (unless
// they hold a double quote themselves); the rest are joined with spaces.
// Output is cut at size - 1 bytes.
void JoinArguments(int argc, const char* const* argv, char* out, int size);

}  // namespace vx

// Passwords given to a program without typing them at a question: the first
// line of a file (or of standard input), or the environment's TUK_PASSWORD.
// Shared by tuk and the installer modules, so that both take them alike.
#pragma once

namespace vx {

// The first line of the file `name` ("-" for standard input, read without
// echo on a terminal), without its line end, into the 128-byte password
// field. False with a reason (a constant text) when it cannot be read, is
// empty or does not fit.
bool ReadPasswordFile(const char* name, char* password, const char*& problem);

// TUK_PASSWORD into the 128-byte password field, when it is set, not empty
// and fits.
bool EnvironmentPassword(char* password);

}  // namespace vx

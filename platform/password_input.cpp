// Passwords from a file or the environment; see password_input.h.
#include "platform/password_input.h"

#include <cstdlib>
#include <cstring>

#include "platform/base.h"
#include "platform/console.h"
#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/strings.h"

namespace vx {

// Two bytes beyond the field let a line one byte too long, with its line end, arrive whole, so the
// length check below refuses it instead of cutting it.
bool ReadPasswordFile(const char* name, char* password, const char*& problem) {
  char line[kPasswordSize + 2] = {};
  bool read = false;
  if (std::strcmp(name, "-") == 0) {
    read = ConsoleReadLine(line, sizeof line, true);
  } else {
    DiskFile file;
    file.reportErrors = false;
    if (file.OpenExisting(name, nullptr)) {
      const int n = file.Read(line, sizeof line - 1);
      read = n >= 0;
      // On a failed read n is negative, and the terminator goes at the start.
      line[n > 0 ? n : 0] = 0;
    }
  }
  // Cuts at the first CR or LF: only the first line counts, and a Windows line end leaves no CR
  // behind.
  line[std::strcspn(line, "\r\n")] = 0;
  problem = nullptr;
  if (!read) problem = "cannot read the password file";
  else if (line[0] == 0) problem = "the password file holds no password";
  else if (std::strlen(line) >= size_t(kPasswordSize)) problem = "the password is longer than 127 bytes";
  if (!problem) CopyString(password, line, kPasswordSize);
  // The local copy is wiped on every path, whether or not the password was taken.
  SecureWipe(line, sizeof line);
  return problem == nullptr;
}

bool EnvironmentPassword(char* password) {
  const char* value = std::getenv("TUK_PASSWORD");
  if (!value || !*value || std::strlen(value) >= size_t(kPasswordSize)) return false;
  CopyString(password, value, kPasswordSize);
  return true;
}

}  // namespace vx

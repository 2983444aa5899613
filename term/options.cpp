// The option table's reader; see options.h.
#include "term/options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx::term {

// Formats into the fixed text buffer. vsnprintf cuts a longer message and still ends it with a
// zero, so text stays a valid string.
void OptionError::Set(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

namespace {

// Returns the first row whose shortNames holds the letter. Rows without short names are skipped,
// and if two rows share a letter, the earlier row wins.
const OptionRow* FindShort(const OptionRow* rows, size_t count, char letter) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].shortNames && std::strchr(rows[i].shortNames, letter)) return &rows[i];
  return nullptr;
}

// The row whose long name is the text up to '=' or its end.
const OptionRow* FindLong(const OptionRow* rows, size_t count, const char* name, size_t length) {
  // The length must match before the bytes are compared, so a prefix never matches: "lev" does not
  // find "level".
  for (size_t i = 0; i < count; ++i)
    if (rows[i].longName && std::strlen(rows[i].longName) == length &&
        std::strncmp(rows[i].longName, name, length) == 0)
      return &rows[i];
  return nullptr;
}

// An argument that starts an option: "-" followed by anything ("-" alone is
// a name).
bool IsOption(const char* argument) { return argument[0] == '-' && argument[1] != 0; }

}  // namespace

bool ParseOptionTable(int argc, char** argv, int at, const OptionRow* rows, size_t rowCount, OptionSink& sink,
                      OptionError& error) {
  for (; at < argc; ++at) {
    char* a = argv[at];
    // After "--", every remaining argument goes to OnName, even one that starts with '-'.
    if (std::strcmp(a, "--") == 0) {
      for (++at; at < argc; ++at)
        if (!sink.OnName(argv[at], error)) return false;
      return true;
    }
    if (!IsOption(a)) {
      if (!sink.OnName(a, error)) return false;
      continue;
    }
    // The letter stays 0 for a long name; only the short branch sets it.
    OptionHit hit{nullptr, nullptr, 0, a};
    // The option's name as the message shows it ("-v", "--ppm-order").
    char spelled[128];
    bool attached = false;
    if (a[1] == '-') {
      const char* name = a + 2;
      const char* equals = std::strchr(name, '=');
      const size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
      hit.row = FindLong(rows, rowCount, name, length);
      if (!hit.row) {
        // The message shows the argument only up to '=', so no value is echoed. For "--bogus=1",
        // equals - a is 7, which gives "--bogus".
        error.Set("unknown option %.*s", static_cast<int>(equals ? equals - a : std::strlen(a)), a);
        return false;
      }
      std::snprintf(spelled, sizeof spelled, "--%s", hit.row->longName);
      if (equals) {
        // The value starts just after '=' and may be empty: "--level=" gives an attached "".
        hit.value = a + (equals - a) + 1;
        attached = true;
      }
    } else {
      hit.letter = a[1];
      hit.row = FindShort(rows, rowCount, hit.letter);
      if (!hit.row) {
        error.Set("unknown option %s", a);
        return false;
      }
      std::snprintf(spelled, sizeof spelled, "-%c", hit.letter);
      // Anything after the letter is the value: "-v10m" gives "10m".
      if (a[2]) {
        // A flag's letter followed by more is no option of the table.
        if (hit.row->arg == OptionArg::kNone) {
          error.Set("unknown option %s", a);
          return false;
        }
        hit.value = a + 2;
        attached = true;
      }
    }
    switch (hit.row->arg) {
      case OptionArg::kNone:
        if (attached) {
          error.Set("%s takes no value", spelled);
          return false;
        }
        break;
      // Nothing is taken from the next argument here, so without '=' or an attached value the
      // value stays nullptr.
      case OptionArg::kAttached:
        break;
      case OptionArg::kRequired:
        if (!attached) {
          // A required value is the next argument whatever it is, even "-x" or "--". Incrementing
          // at here makes the loop's ++at skip the consumed value.
          if (at + 1 >= argc) {
            error.Set("%s needs %s", spelled, hit.row->valueName ? hit.row->valueName : "a value");
            return false;
          }
          hit.value = argv[++at];
        }
        break;
      case OptionArg::kOptional:
        // Here "-" alone counts as a value, because IsOption refuses it.
        if (!attached && at + 1 < argc && !IsOption(argv[at + 1])) hit.value = argv[++at];
        break;
    }
    if (!sink.OnOption(hit, error)) return false;
  }
  return true;
}

bool ParseDecimal(const char* text, long long low, long long high, long long& value) {
  // Requiring a digit first refuses the leading blanks and sign that strtoll would accept. errno
  // is cleared so that an overflow (ERANGE) can be told apart, and a nonzero *end refuses trailing
  // text: "12k" fails, "007" gives 7.
  if (!(*text >= '0' && *text <= '9')) return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text, &end, 10);
  if (*end != 0 || errno != 0 || n < low || n > high) return false;
  value = n;
  return true;
}

}  // namespace vx::term

// Command lines read from a table of options, for the command-line programs
// (tuk's commands, the console installer).
//
// A program describes each option once, as a row: its id, its short letters
// and long name, and whether it takes a value. ParseOptions walks the
// arguments in order and hands every option and every other argument to the
// caller, who decides what they mean; the syntax is the table's:
//   -y                  a flag
//   -v SIZE, -vSIZE     a short option with a value (next or attached)
//   --level N, --level=N  a long option with a value
//   --sfx, --sfx=MODULE   a value only when attached with '='
//   -p PASS, -pPASS, -p   the next argument unless it is an option
//   --                  ends the options: every argument after it is a name
//   -                   a name (standard input or output, for the program)
// Options and names may come in any order. Short options are not bundled
// ("-yn" is no pair of flags), and long names are not abbreviated.
//
// Values point into argv itself, so a password can be wiped where it lay.
// Nothing here allocates.
#pragma once
#include <cstddef>

namespace vx::term {

enum class OptionArg : unsigned char {
  kNone,      // no value: "--solid=1" is refused
  kRequired,  // a value, attached or the next argument (whatever it is)
  kAttached,  // a value only as "--name=VALUE" or "-xVALUE"; alone it has none
  kOptional,  // as kRequired, but the next argument only when it is no option
};

struct OptionRow {
  int id;
  // Letters after a single '-', each one a spelling of this option
  // ("0123456789": -0 to -9 are one row). nullptr: no short form.
  const char* shortNames;
  // The name after "--". nullptr: no long form.
  const char* longName;
  OptionArg arg;
  // What the value is, for the message when it is missing: "-v needs a
  // size". nullptr for options without a value.
  const char* valueName;
};

// One option as it was found.
struct OptionHit {
  const OptionRow* row;
  // The value; nullptr when none was given (kAttached, kOptional). Points
  // into argv.
  char* value;
  // The letter used, or 0 when the long name was.
  char letter;
  // The argument that named the option, as given ("-v", "-v10m",
  // "--level=3"); for messages.
  const char* argument;
};

// A message for the user, at most one line.
struct OptionError {
  char text[256] = {};
  void Set(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Receives what ParseOptions finds, in the order of the arguments. Either
// call may refuse with a message in `error` (then parsing stops).
class OptionSink {
 public:
  virtual bool OnOption(const OptionHit& hit, OptionError& error) = 0;
  virtual bool OnName(char* argument, OptionError& error) = 0;

 protected:
  ~OptionSink() = default;
};

// Reads argv[at..argc) with the table `rows` (of rowCount rows). False with a message in
// `error` at the first argument that does not fit the table ("unknown option
// -z", "-v needs a size", "--solid takes no value") or that the sink refused.
bool ParseOptionTable(int argc, char** argv, int at, const OptionRow* rows, size_t rowCount, OptionSink& sink,
                      OptionError& error);

// ParseOptionTable with a sink made of two callables: bool(const OptionHit&, OptionError&) and
// bool(char*, OptionError&).
template <typename OnOptionFn, typename OnNameFn>
class LambdaSink final : public OptionSink {
 public:
  LambdaSink(OnOptionFn& onOption, OnNameFn& onName) : onOption_(onOption), onName_(onName) {}
  bool OnOption(const OptionHit& hit, OptionError& error) override { return onOption_(hit, error); }
  bool OnName(char* argument, OptionError& error) override { return onName_(argument, error); }

 private:
  OnOptionFn& onOption_;
  OnNameFn& onName_;
};

template <size_t N, typename OnOptionFn, typename OnNameFn>
bool ParseOptions(int argc, char** argv, int at, const OptionRow (&rows)[N], OnOptionFn onOption, OnNameFn onName,
                  OptionError& error) {
  LambdaSink<OnOptionFn, OnNameFn> sink(onOption, onName);
  return ParseOptionTable(argc, argv, at, rows, N, sink, error);
}

// A decimal number from low to high and nothing else (no sign, no space).
bool ParseDecimal(const char* text, long long low, long long high, long long& value);

}  // namespace vx::term

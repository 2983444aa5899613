// The console front-end of `tuk`: the application hooks the engine calls,
// answered on the terminal when there is one and with safe defaults when
// there is none (no replacing without -y, no password without -p, no
// next-volume name).
#pragma once
#include "platform/base.h"
#include "platform/console.h"
#include "term/prompts.h"

namespace vx::cli {

struct ConsoleState {
  bool assumeYes = false;     // -y: replace existing files
  bool keepExisting = false;  // -n: keep existing files, asking nothing
  int keptUnasked = 0;        // existing files kept without a question (-n, no terminal)
  bool interactive = false;   // standard input and error are terminals
  bool quiet = false;         // log nothing (a silent probe of the archive)
  bool progress = false;      // the error stream is a terminal: show a bar
  bool replaceAll = false;    // answered "all"
  bool skipAll = false;       // answered "never"
  bool testing = false;       // t: entries are "Testing", not "Extracting"
  int runState = 0;           // 1 after a cancel
  int errorLines = 0;
  int announced = 0;          // entries selected so far
  char missingVolume[kNameSize] = {};  // the last volume that was not found
  bool passwordMissing = false;        // a password was needed and none came
  int wrongPassword = 0;               // entries whose data a wrong password spoilt
  char retryShown[kNameSize] = {};     // a write error just shown with its question
  ProgressBar bar;
};

ConsoleState& Console();

// Where tuk asks its questions: the error stream, the progress bar cleared.
term::PromptIo& Prompts();

// The break signals (CatchBreakSignals) call this: the run then stops as a
// cancelled one (RunState 1). Safe in a signal handler.
void RequestBreak();

}  // namespace vx::cli

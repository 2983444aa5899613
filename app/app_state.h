// The application's process-wide state, shared by start-up, the script, the
// actions, the prompts and the start dialog logic.
#pragma once
#include "platform/base.h"
#include "platform/errors.h"

namespace vx {

class SfxFrontEnd;
class SfxSystem;

// Exit code of an installation whose Setup or Presetup program, or a
// shortcut's target, was refused (not a file of this installation), or, in
// the console module, failed or could not be started. The extraction never
// ends with it.
constexpr int kExitProgramFailed = 10;

struct AppState {
  SfxFrontEnd* frontEnd = nullptr;  // the start dialog while it exists; owner of every prompt
  SfxSystem* system = nullptr;      // the platform actions of this module

  int runState = 0;         // 0 running, 1 cancel requested, 2 finished
  int skipExisting = 0;     // No to All in force
  int replaceExisting = 0;  // Yes to All in force
  int errorLines = 0;
  // The system's error code while an error line that has one is logged
  // (0 otherwise), and the entries announced for extraction so far.
  uint32_t loggedErrorCode = 0;
  int announcedEntries = 0;
  int closeMode = 0;        // Install now reads "Close"
  int extracting = 0;       // the Install action is running
  int fatalStop = 0;        // a fatal error ended the work
  bool logStarted = false;  // the information window shows the log

  char* commentText = nullptr;  // the script (MemAlloc), NUL-terminated
  int commentLength = 0;
  char* htmlText = nullptr;     // gathered from Text keywords (MemAlloc) or null
  char* licenseText = nullptr;  // from the License keyword (MemAlloc) or null

  int silent = 0;  // 0 interactive, 1 no questions, 2 shown but starts by itself
  bool silentFromCommandLine = false;
  // /u: silent, and nothing waits for a person (no message box, no
  // question, no dialog left open after an error).
  bool unattended = false;
  // The archive is walked header by header before anything is written
  // (app/install_check.h): always in the console module, under /u on Windows.
  bool checkFirst = false;
  bool tempMode = false;
  bool tempDeclined = false;
  bool savePath = false;
  // Set by the console module's options: the extraction only tests the
  // entries (--check); Setup and Presetup are not run (--noexec).
  bool testOnly = false;
  bool noPrograms = false;
  // The TempMode folder this run made (at the TempPass, held open from
  // then on); once Install has entered it, its name as the current
  // directory. RemoveTempFolder removes nothing else (empty: none made).
  char tempFolderMade[kNameSize] = {};
  intptr_t tempFolderHandle = -1;

  // What this run wrote: the name below the destination of every entry the
  // extraction announced and did not keep back (a file kept at the replace
  // question is not this run's), one after the other, each NUL-terminated.
  // Setup, Presetup and Shortcut targets in the destination must be among
  // them.
  GrowArray<char> extracted;
  size_t lastAnnounced = 0;     // where the last announced name begins
  bool lastAnnouncedHeld = false;
  char installFolder[kNameSize] = {};  // the destination Install entered
  bool programRefused = false;  // a program or shortcut target was refused

  char scriptPath[kNameSize] = {};  // the Path keyword's destination before a stored one
  char modulePath[kNameSize] = {};
  char switches[kNameSize] = {};    // command-line tail from the first " /", or empty
  char savedPassword[kPasswordSize] = {};
  const char* tempPrefix = "TukSFX";
};

// The one process-wide instance.
AppState& App();

// Back to the state at process start (frees the owned texts). For tests and
// for the front-ends' start.
void ResetAppState();

}  // namespace vx

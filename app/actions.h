// The actions of the script around the extraction: programs before and
// after it (Presetup, Setup), deletions in the destination (Delete), the
// temporary destination (TempMode), shortcuts (Shortcut) and the remembered
// destination (SavePath). The decisions are plain functions on texts; the
// effects go through App().system. Failing actions are skipped silently.
#pragma once
#include "app/sfx_frontend.h"
#include "platform/base.h"
#include "platform/random.h"

namespace vx {

// ---- programs ----
struct LaunchPlan {
  const char* file = nullptr;        // into the command buffer
  const char* parameters = nullptr;  // into the command buffer, or null
  bool installVerb = false;          // an ".inf" file: the "Install" verb
};
// Appends the module's switches to command (kLineSize bytes) and splits it
// in place into the file and its parameters.
void PlanLaunch(char* command, const char* switches, LaunchPlan& plan);
// Milliseconds to wait after starting a file that is not a direct program.
int LaunchGraceMs(bool directProgram, bool tempMode, bool presetup);
// Runs a Setup (presetup false) or Presetup command (kLineSize buffer).
// Only a file this run extracted, a program found along the system's path
// outside the destination, or a file named by its absolute path outside the
// destination is started (ResolveRunnable); any other is refused.
void LaunchProgram(char* command, bool presetup);
// The check of a Setup command at the end of Install, while the log is
// still shown: a program that would be refused is refused now, so that the
// log says why and no Setup runs after the installation.
void CheckSetupProgram(char* command);

// ---- what this run wrote ----
// The extraction announced an entry (relative to the destination, which is
// the current folder); a skipped one is not written.
void NoteAnnounced(const char* name, bool skipping);
// The answer to the replace question for the entry announced last: unless
// it is 'Y' the existing file stays, and it is not this run's.
void NoteReplaceAnswer(char answer);
// Whether a full path is one of the entries this run wrote.
bool WasExtracted(const char* fullPath);

enum class Runnable : int {
  kFile,     // resolved holds the full path to start (or to link to)
  kMissing,  // a Presetup that does not exist: nothing runs, nothing is said
  kRefused,  // not a file of this installation nor a program of the system
};
// Decides what a program or shortcut target named in the script may be.
// Inside the destination it must be an entry this run wrote (a file that
// was there before, or that someone put there, never is); outside it, a
// name without a folder found along the system's path, or an absolute
// path. A Presetup also takes the name with ".exe" appended, and one that
// exists in neither form is kMissing. resolved: kNameSize bytes.
Runnable ResolveRunnable(const char* written, bool presetup, char* resolved);

// Splits a parameter text into arguments for a program started without a
// shell: blanks separate, double quotes group (and are removed), two double
// quotes inside quotes give one. Returns the count (at most maxArgs); the
// arguments are written one after the other into storage (size bytes).
int SplitParameters(const char* parameters, char* storage, int size, const char** args, int maxArgs);

// ---- TempMode ----
// Fills size bytes with random ones; false when it cannot.
using RandomSource = bool (*)(void* dest, size_t size);
// Makes a "<temp><prefix><n>" folder as a private folder
// (CreatePrivateFolder), n a random 32-bit number, drawn again while the
// name is taken; its name goes to out (kNameSize bytes). Returns the hold,
// or -1 when no fresh folder can be made (nor a random number drawn).
intptr_t MakeTempFolder(const char* tempFolder, const char* prefix, char* out, RandomSource random = RandomBytes);
// Question and caption of the TempMode value (kLineSize buffers each).
void TempQuestion(const char* value, const char* arg1, const char* arg2, char* question,
                  char* caption);
void TempModeAction(const char* value, const char* arg1, const char* arg2);
void RemoveTempFolder();

// Whether a path from the script stays inside the folder it is taken in
// (the destination for Delete, the special folder for a Shortcut's
// sub-folder): not empty, relative, and no ".." component.
bool IsConfinedPath(const char* value);

// ---- Delete ----
// Whether a destination is a drive or file-system root.
bool IsRootFolder(const char* destination);
void DeleteFiles(const char* value);

// ---- Shortcut ----
struct ShortcutTarget {
  char target[kLineSize] = {};
  char arguments[kLineSize] = {};
};
// Splits the Shortcut's second argument into target and arguments; exists
// tells whether a path exists (relative to the destination).
void SplitShortcutTarget(const char* text, bool (*exists)(const char*), ShortcutTarget& out);
// The special folder of the first argument's first letter.
SpecialFolder ShortcutFolderKind(const char* kind);
// The folder value's ":terminal" (any case): a console program's shortcut.
bool ShortcutWantsTerminal(const char* kind);
// The link path: folder (with separator) + sub-folder + name, where the name
// is the name part of name (or of the target text as written when name is
// empty) with the link extension appended unless present. kNameSize output.
void ShortcutLinkPath(const char* folder, const char* subFolder, const char* name,
                      const char* targetText, const char* extension, char* linkPath);
// The six arguments: kind, target, sub-folder, description, name, icon.
void ShortcutAction(const char* const* args);

// ---- SavePath ----
// ':', '\' and '/' become '%' (kNameSize output).
void PathToValueName(const char* path, char* valueName);
void SaveDestination(const char* destination);
void LoadSavedDestination(char* path);

}  // namespace vx

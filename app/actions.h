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
void LaunchProgram(char* command, bool presetup);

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

// The two seams between the installer logic and a concrete module:
//
//  SfxFrontEnd — what the dialogs do: the start dialog's fields and buttons,
//  the information window, the licence dialog, message boxes and the prompts.
//  The Windows module implements it with dialog resources, the console module
//  with terminal forms. The logic (app/*.cpp) decides; a front-end only shows
//  and asks.
//
//  SfxSystem — the platform effects of the script's actions: environment,
//  the stored destinations, starting programs, removing folder trees,
//  special folders and shortcuts.
//
// Texts. Every text crossing these seams is a NUL-terminated byte string in
// the system's ANSI code page (on Windows the active ANSI page, which may be
// a double-byte one; on POSIX UTF-8), the same encoding as the names of the
// engine. Line breaks inside a text are '\n'. Two calls receive a text as the
// script wrote it, HTML or plain (LooksLikeHtml tells them apart, htmlview/
// converts): ShowInfoText and ShowLicense. Every other text is plain: titles,
// destinations, log lines (one line, no line break), questions, error
// messages and the names shown in prompts.
//
// Buffers. Paths and names are kNameSize (1024) bytes, the password
// kPasswordSize (128). Each call that writes into a buffer names its size
// below and always terminates what it writes.
#pragma once
#include "platform/base.h"

namespace vx {

// Answers of the replace question, in the numbering of the replace dialog.
enum ReplaceAnswer : int {
  kReplaceFailed = 0,  // the question could not be shown
  kReplaceYes = 1,
  kReplaceNo = 2,
  kReplaceYesToAll = 3,
  kReplaceRename = 4,
  kReplaceCancel = 5,
  kReplaceNoToAll = 6,
};

class SfxFrontEnd {
 public:
  virtual ~SfxFrontEnd() = default;

  // ---- start dialog ----
  // Runs the start dialog until it ends. It calls StartDialogInit first and
  // StartDialogInstall / StartDialogCancel for the buttons (start_dialog.h).
  // false when the dialog could not be created at all (no desktop, no
  // resources): nothing ran, and the run ends with a fatal exit code.
  virtual bool RunStartDialog() = 0;
  virtual void SetTitle(const char* title) = 0;
  virtual void SetDestination(const char* path) = 0;
  virtual void AddDestinationChoice(const char* path) = 0;
  // The destination field's text, at most size - 1 bytes (size is kNameSize).
  virtual void GetDestination(char* path, int size) = 0;
  // Formatted text for the information window (default help or Text).
  virtual void ShowInfoText(const char* text) = 0;
  virtual void DisableDestination(bool browseToo) = 0;
  // The information window turns into the log (first log line).
  virtual void StartLog() = 0;
  virtual void AppendLog(bool error, const char* text) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void SetWorking(bool working) = 0;  // Install/Browse disabled while true
  virtual void SetCloseMode() = 0;            // Install reads "Close"
  // Ends the start dialog with a result (0 cancelled, 1 done); the dialog
  // closes once the action that is running returns.
  virtual void EndStartDialog(int result) = 0;
  // The fatal path: the start dialog in close mode is shown, also when it
  // was never shown (silent mode 1), so that the user can read the log.
  virtual void ShowForClose() = 0;
  // Blocks until one event (a window message, a key) has been handled; the
  // fatal path calls it until the user has closed the dialog (run state 2).
  virtual void WaitForEvent() = 0;

  // ---- licence dialog ----
  // The License keyword's title for the licence dialog (kept until shown).
  virtual void SetLicenseTitle(const char* title) = 0;
  // Shows the licence text and waits: true for Accept, false for Decline.
  virtual bool ShowLicense(const char* text) = 0;

  // ---- message boxes ----
  virtual bool AskYesNo(const char* question, const char* caption) = 0;
  virtual void ShowError(const char* text, const char* caption) = 0;

  // ---- prompts ----
  // The password dialog for the file or archive name: true on OK with the
  // text in password (size bytes, kPasswordSize: at most 127 characters).
  virtual bool PasswordDialog(const char* name, char* password, int size) = 0;
  // The next-volume dialog: 1 OK (the name edited in place, kNameSize
  // bytes), 0 Cancel.
  virtual int NextVolumeDialog(char* volumeName) = 0;
  // The replace question for an existing file; the new file's size and its
  // MS-DOS date (high 16 bits) and time (low 16 bits), local time.
  virtual ReplaceAnswer ReplaceDialog(const char* name, uint64_t newSize, uint32_t newDosTime) = 0;
  // The rename dialog: the new name (at most 79 characters) in place in the
  // kNameSize buffer; false on Cancel.
  virtual bool RenameDialog(char* name) = 0;
  // Retry question after a failed write; message is the formatted write
  // error. true = Retry.
  virtual bool RetryDialog(const char* message) = 0;
  // An existing file was kept: the replace question was answered No, or No
  // to All is in force. The console reports it instead of the extraction.
  virtual void FileKept(const char* name) {}

  // Whether a person can answer a question now: false on a console without
  // a terminal or in silent mode 1, and under the Windows no-wait switch.
  virtual bool CanAsk() const { return true; }
  // Whether the destination is one the user chose (typed, browsed or
  // confirmed), which SavePath may remember for the next run; a destination
  // given on the command line or taken unattended is not.
  virtual bool DestinationChosen() const { return true; }

  // Hides the front-end while a launched program is waited for.
  virtual void HideWhileWaiting(bool hide) = 0;
  // Dispatches one waiting event, if any, without blocking (mouse click on
  // Cancel, Ctrl-C, ...).
  virtual void PumpOneEvent() = 0;
};

// Special folders of the Shortcut action, by the shell's folder ids.
enum SpecialFolder : int {
  kFolderPrograms = 2,
  kFolderStartup = 7,
  kFolderStartMenu = 11,
  kFolderDesktop = 16,
};

struct ShortcutRequest {
  const char* target;       // full path
  const char* description;  // or null
  const char* linkPath;
  const char* arguments;    // or null
  const char* icon;         // or null
  // The folder value ends with ":terminal": a console program, started in a
  // terminal where shortcuts can say so (a desktop entry's Terminal=true).
  bool terminal = false;
};

class SfxSystem {
 public:
  virtual ~SfxSystem() = default;

  // The module's own full path; false when it cannot be read.
  virtual bool ModulePath(char* path, int size) = 0;
  virtual void SetEnvironment(const char* name, const char* value) = 0;
  // %NAME% references replaced by the environment; at most size - 1 bytes.
  virtual void ExpandEnvironment(const char* text, char* out, int size) = 0;
  // The program files folder; false when it cannot be read.
  virtual bool ProgramFilesFolder(char* path, int size) = 0;
  // The stored destinations, by value name.
  virtual bool ReadStoredValue(const char* valueName, char* value, int size) = 0;
  virtual bool WriteStoredValue(const char* valueName, const char* value) = 0;

  // Starts file with parameters (either may be null or empty); verb is null
  // for the default. *process receives a handle to wait for (0 when there is
  // none). false when nothing was started.
  virtual bool StartProgram(const char* file, const char* parameters, const char* verb,
                            bool showErrors, intptr_t* process) = 0;
  // Waits for a started program to end. Events that arrive meanwhile are
  // taken off the queue and discarded, not handled (the front-end is hidden).
  virtual void WaitForProgram(intptr_t process) = 0;
  virtual void CloseProgram(intptr_t process) = 0;
  // Waits without doing anything (the grace time after a document was opened).
  virtual void Pause(int milliseconds) = 0;
  // Whether a file that was started is known to be a program that was
  // waited for or needs no grace time (".exe" on Windows).
  virtual bool IsDirectProgram(const char* file) = 0;
  // A program named without a folder, looked for along the system's
  // search path for programs (never in the current folder, which is the
  // destination): its full path, at most size - 1 bytes. false when none.
  virtual bool FindCommand(const char* name, char* path, int size) = 0;

  // Deletes a folder with everything in it, never following links.
  virtual bool RemoveTree(const char* path) = 0;
  virtual bool IsSymbolicLink(const char* path) = 0;
  // Whether path lies inside folder (links resolved).
  virtual bool IsInsideFolder(const char* path, const char* folder) = 0;
  virtual bool ScheduleDeleteAtReboot(const char* path) = 0;

  virtual bool GetSpecialFolder(SpecialFolder kind, char* path, int size) = 0;
  virtual const char* ShortcutExtension() = 0;  // with its dot
  virtual bool CreateShortcut(const ShortcutRequest& request) = 0;
  virtual void NotifyFolderChanged(const char* folder) = 0;
};

}  // namespace vx

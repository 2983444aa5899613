// The installer's flow shared by every front-end: start-up and exit
// (AppMain), reading the module's comment, the start dialog's actions, the
// log, the prompts' decisions and the fatal-error shutdown. A front-end shows
// and asks through SfxFrontEnd; these functions decide.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/base.h"

namespace vx {

class SfxFrontEnd;
class SfxSystem;

// ---- start-up and exit ----
// The whole run: command line, module path and "sfxname", message table,
// the start dialog, the SetupPass, clean-up. Returns the exit code, which
// the caller passes to the process exit. A start dialog that cannot be
// created records the fatal code 2 and runs no setup program.
int AppMain(const char* commandLine, SfxFrontEnd& frontEnd, SfxSystem& system);
// The module's comment into commentText/commentLength (0 when none).
void ReadModuleComment(const char* modulePath);
// Extracts the whole module archive into the current folder.
void RunExtraction(const char* modulePath);

// ---- start dialog ----
// Result of StartDialogInit: what the front-end does next.
enum class StartNext : int {
  kWait,         // wait for Install or Cancel
  kAutoInstall,  // start Install by itself once the dialog is shown
  kDone,         // the dialog has ended (EndStartDialog was called) or Install ran
};
StartNext StartDialogInit();
void StartDialogInstall();
void StartDialogCancel();
// The licence dialog: runs the LicensePass and shows the text. true when
// accepted (or when there is no licence text).
bool RunLicenseDialog();
// The default help text: a space and each text kMsgHelp1..kMsgHelp6
// (kLineSize buffer).
void BuildDefaultHelp(char* out, int size);
// The summary message id for an exit code: kMsgSummaryCreate (9),
// kMsgSummaryCorrupt (3) or kMsgSummaryErrors.
int SummaryMessageId(int exitCode);

// ---- log and progress ----
void AppendLogLine(bool error, const char* text);
void AppLogLineV(const char* format, va_list args);
void AppLogErrorLineV(const char* format, va_list args);
void AppLogErrorV(const char* format, va_list args);
// An error line of the application's own (a refused program).
void AppErrorLine(const char* text);
bool AppAnnounceFile(const char* name, bool skipping);
void AppShowProgress(int64_t total, int64_t done);
int Percent(uint32_t done, uint32_t total);
void AppShutdownLogic();
void AppPumpOneMessage();

// ---- prompts ----
bool AppAskPassword(int kind, const char* name, char* password, int size);
bool AppAskNextVolume(char* volumeName);
void AppAskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime);
bool AppPromptRetryWrite(const char* message);

}  // namespace vx

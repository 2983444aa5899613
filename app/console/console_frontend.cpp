// The console module's front-end; see console_frontend.h.
#include "app/console/console_frontend.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/msgtable.h"
#include "app/start_dialog.h"
#include "htmlview/html_text.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/strings.h"
#include "platform/timestamp.h"
#include "resources/dialogs.h"
#include "resources/text_ids.h"

namespace vx {
namespace {

// Set by the break signals, taken by PumpOneEvent and the prompts;
// everInterrupted stays.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t everInterrupted = 0;

void OnInterrupt() {
  interrupted = 1;
  everInterrupted = 1;
}

bool TakeInterrupt() {
  if (!interrupted) return false;
  interrupted = 0;
  return true;
}

// A dialog template's text, translated for that dialog, without its '&'.
const char* DialogText(const char* dialog, const char* text, char* out, int size) {
  TranslateText(out, size, text, dialog, kKindDialog);
  char* w = out;
  for (const char* r = out; *r; r++)
    if (*r != '&') *w++ = *r;
  *w = 0;
  return out;
}

void FormatStamp(const TimeStamp& t, char* out) {
  if (t.year == 0) {
    out[0] = 0;
    return;
  }
  FormatText(out, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd() : interactive_(IsTerminal(kConsoleIn)) {
  title_[0] = licenseTitle_[0] = destination_[0] = 0;
  DialogText(kStartDialog, VX_START_CAPTION, title_, sizeof(title_));
  DialogText(kLicenseDialog, VX_LICENSE_CAPTION, licenseTitle_, sizeof(licenseTitle_));
}

void ConsoleFrontEnd::InstallInterruptHandler() { CatchBreakSignals(OnInterrupt); }

bool ConsoleFrontEnd::WasInterrupted() { return everInterrupted != 0; }

// Texts come from the archive's script and names: shown, never obeyed.
void ConsoleFrontEnd::Print(const char* text) {
  ProgressClear(bar_);
  ConsoleWriteText(kConsoleOut, text);
}

void ConsoleFrontEnd::PrintDialogText(const char* text) {
  char* plain = HtmlToPlainText(text);
  if (!plain) return;
  // Line breaks of the rendering are CR LF; a terminal wants LF.
  char* w = plain;
  for (const char* r = plain; *r; r++)
    if (*r != '\r') *w++ = *r;
  *w = 0;
  Print(plain);
  size_t n = std::strlen(plain);
  if (n == 0 || plain[n - 1] != '\n') Print("\n");
  MemFree(plain);
}

bool ConsoleFrontEnd::CanPrompt() const { return interactive_ && App().silent != 1; }

bool ConsoleFrontEnd::ReadAnswer(char* buffer, int size, bool hidden) {
  buffer[0] = 0;
  if (!interactive_ || interrupted) return false;
  bool got = ConsoleReadLine(buffer, size, hidden);
  if (interrupted) {
    Print("\n");
    return false;
  }
  return got;
}

bool ConsoleFrontEnd::RunStartDialog() {
  StartNext next = StartDialogInit();
  if (ended_ || next == StartNext::kDone) {
    MemFree(infoText_);
    infoText_ = nullptr;
    return true;
  }
  // The dialog appears: title and information text.
  char line[2048];
  FormatText(line, "%s\n\n", title_);
  Print(line);
  if (infoText_) {
    PrintDialogText(infoText_);
    Print("\n");
    MemFree(infoText_);
    infoText_ = nullptr;
  }
  char label[256];
  DialogText(kStartDialog, VX_START_DESTINATION, label, sizeof(label));
  if (next == StartNext::kWait && interactive_) {
    if (!destinationFixed_) {
      FormatText(line, "%s [%s]: ", label, destination_);
      Print(line);
      char answer[kNameSize];
      if (!ReadAnswer(answer, sizeof(answer))) {
        StartDialogCancel();
        return true;
      }
      if (answer[0]) CopyString(destination_, answer, sizeof(destination_));
    } else {
      FormatText(line, "%s: %s\n", label, destination_);
      Print(line);
    }
    char install[256], cancel[256];
    DialogText(kStartDialog, VX_START_INSTALL, install, sizeof(install));
    DialogText(kStartDialog, VX_TEXT_CANCEL, cancel, sizeof(cancel));
    FormatText(line, "%s (i) / %s (c) [i]: ", install, cancel);
    for (;;) {
      Print(line);
      char answer[64];
      if (!ReadAnswer(answer, sizeof(answer))) {
        StartDialogCancel();
        return true;
      }
      if (answer[0] == 0 || answer[0] == 'i' || answer[0] == 'I') break;
      if (answer[0] == 'c' || answer[0] == 'C') {
        StartDialogCancel();
        return true;
      }
    }
  } else {
    FormatText(line, "%s: %s\n", label, destination_);
    Print(line);
  }
  if (TakeInterrupt()) {
    StartDialogCancel();
    return true;
  }
  StartDialogInstall();
  return true;
}

void ConsoleFrontEnd::SetTitle(const char* title) { CopyString(title_, title, sizeof(title_)); }

void ConsoleFrontEnd::SetDestination(const char* path) {
  CopyString(destination_, path, sizeof(destination_));
}

void ConsoleFrontEnd::AddDestinationChoice(const char*) {}

void ConsoleFrontEnd::GetDestination(char* path, int size) { CopyString(path, destination_, size); }

void ConsoleFrontEnd::ShowInfoText(const char* text) {
  // The latest text replaces an earlier one, as in the dialog.
  MemFree(infoText_);
  size_t n = std::strlen(text);
  infoText_ = static_cast<char*>(MemAllocOrFail(n + 1));
  std::memcpy(infoText_, text, n + 1);
}

void ConsoleFrontEnd::DisableDestination(bool) { destinationFixed_ = true; }

void ConsoleFrontEnd::StartLog() {}

void ConsoleFrontEnd::AppendLog(bool error, const char* text) {
  ProgressClear(bar_);
  ConsoleWriteText(error ? kConsoleErr : kConsoleOut, text);
  ConsoleWrite(error ? kConsoleErr : kConsoleOut, "\n");
}

void ConsoleFrontEnd::SetProgress(int percent) { ProgressLine(bar_, percent, 100); }

void ConsoleFrontEnd::SetWorking(bool working) {
  if (!working) ProgressClear(bar_);
}

void ConsoleFrontEnd::SetCloseMode() { ProgressClear(bar_); }

void ConsoleFrontEnd::EndStartDialog(int) { ended_ = true; }

void ConsoleFrontEnd::ShowForClose() { ProgressClear(bar_); }

// On a console nothing keeps the log open after a fatal error: it has been
// written already. The wait ends at once, as if Close had been pressed.
void ConsoleFrontEnd::WaitForEvent() { App().runState = 2; }

void ConsoleFrontEnd::SetLicenseTitle(const char* title) {
  CopyString(licenseTitle_, title, sizeof(licenseTitle_));
}

bool ConsoleFrontEnd::ShowLicense(const char* text) {
  char line[2048];
  FormatText(line, "%s\n\n", licenseTitle_);
  Print(line);
  PrintDialogText(text);
  Print("\n");
  char accept[256], decline[256];
  DialogText(kLicenseDialog, VX_LICENSE_ACCEPT, accept, sizeof(accept));
  DialogText(kLicenseDialog, VX_LICENSE_DECLINE, decline, sizeof(decline));
  if (!interactive_) {
    ConsoleWrite(kConsoleErr,
                 "The licence must be accepted: run the installer on a terminal to answer.\n");
    return false;
  }
  FormatText(line, "%s (a) / %s (d) [d]: ", accept, decline);
  for (;;) {
    Print(line);
    char answer[64];
    if (!ReadAnswer(answer, sizeof(answer))) return false;
    if (answer[0] == 'a' || answer[0] == 'A') return true;
    if (answer[0] == 0 || answer[0] == 'd' || answer[0] == 'D') return false;
  }
}

bool ConsoleFrontEnd::AskYesNo(const char* question, const char* caption) {
  char line[2048];
  if (caption[0]) {
    FormatText(line, "%s\n", caption);
    Print(line);
  }
  Print(question);
  if (!interactive_) {
    Print(" [Y/n]: y\n");  // the default button
    return true;
  }
  for (;;) {
    Print(" [Y/n]: ");
    char answer[64];
    if (!ReadAnswer(answer, sizeof(answer))) return false;
    if (answer[0] == 0 || answer[0] == 'y' || answer[0] == 'Y') return true;
    if (answer[0] == 'n' || answer[0] == 'N') return false;
  }
}

void ConsoleFrontEnd::ShowError(const char* text, const char* caption) {
  ProgressClear(bar_);
  char line[2048];
  FormatText(line, "%s: %s\n", caption, text);
  ConsoleWriteText(kConsoleErr, line);
}

bool ConsoleFrontEnd::PasswordDialog(const char* name, char* password, int size) {
  if (!CanPrompt()) return false;
  char prompt[256], line[2048];
  DialogText(kPasswordDialog, VX_PASSWORD_PROMPT, prompt, sizeof(prompt));
  FormatText(line, "%s\n%s\n> ", prompt, name);
  Print(line);
  char answer[kPasswordSize];
  bool ok = ReadAnswer(answer, sizeof(answer), true);
  if (ok) CopyString(password, answer, size);
  SecureWipe(answer, sizeof(answer));
  return ok;
}

int ConsoleFrontEnd::NextVolumeDialog(char* volumeName) {
  if (!CanPrompt()) return 0;
  char text[256], line[2048];
  DialogText(kVolumeDialog, VX_VOLUME_NEEDED, text,
             sizeof(text));
  FormatText(line, "%s\n%s\n(Enter: try again, another name: use it, Ctrl-D: cancel)\n> ", text,
             volumeName);
  Print(line);
  char answer[kNameSize];
  if (!ReadAnswer(answer, sizeof(answer))) return 0;
  if (answer[0]) CopyString(volumeName, answer, kNameSize);
  return 1;
}

ReplaceAnswer ConsoleFrontEnd::ReplaceDialog(const char* name, uint64_t newSize, uint32_t newDosTime) {
  if (!CanPrompt()) return kReplaceNo;
  char line[2048], t1[256], t2[256], t3[256], when[64];
  DialogText(kReplaceDialog, VX_REPLACE_EXISTS, t1, sizeof(t1));
  DialogText(kReplaceDialog, VX_REPLACE_QUESTION, t2, sizeof(t2));
  DialogText(kReplaceDialog, VX_REPLACE_WITH, t3, sizeof(t3));
  FormatText(line, "%s\n  %s\n%s\n", t1, name, t2);
  Print(line);
  FoundFile* found = static_cast<FoundFile*>(MemAllocOrFail(sizeof(FoundFile)));
  if (FindOne(name, *found, nullptr)) {
    FormatStamp(found->modified, when);
    if (!found->isDirectory)
      FormatText(line, "  %llu %s, %s %s\n", static_cast<unsigned long long>(found->size),
                 LoadText(kMsgBytes), LoadText(kMsgModifiedOn), when);
    else
      FormatText(line, "  %s %s\n", LoadText(kMsgModifiedOn), when);
    Print(line);
  }
  MemFree(found);
  TimeStamp stamp;
  FromDosTime(stamp, newDosTime);
  FormatStamp(stamp, when);
  FormatText(line, "%s\n  %llu %s, %s %s\n", t3, static_cast<unsigned long long>(newSize),
             LoadText(kMsgBytes), LoadText(kMsgModifiedOn), when);
  Print(line);
  for (;;) {
    Print("[y]es, [n]o, [a]ll, n[e]ver, [r]ename, [c]ancel: ");
    char answer[64];
    if (!ReadAnswer(answer, sizeof(answer))) return kReplaceCancel;
    switch (answer[0]) {
      case 'y': case 'Y': return kReplaceYes;
      case 'n': case 'N': return kReplaceNo;
      case 'a': case 'A': return kReplaceYesToAll;
      case 'e': case 'E': return kReplaceNoToAll;
      case 'r': case 'R': return kReplaceRename;
      case 'c': case 'C': return kReplaceCancel;
      default: break;
    }
  }
}

bool ConsoleFrontEnd::RenameDialog(char* name) {
  if (!CanPrompt()) return false;
  char t1[256], t2[256], line[2048];
  DialogText(kRenameDialog, VX_RENAME_FILE, t1, sizeof(t1));
  DialogText(kRenameDialog, VX_RENAME_TO, t2, sizeof(t2));
  FormatText(line, "%s %s %s (empty: back): ", t1, name, t2);
  Print(line);
  char answer[80];  // the rename field holds 79 characters
  if (!ReadAnswer(answer, sizeof(answer)) || !answer[0]) return false;
  CopyString(name, answer, kNameSize);
  return true;
}

bool ConsoleFrontEnd::RetryDialog(const char* message) {
  ShowError(message, LoadText(kMsgErrorCaption));
  if (!CanPrompt()) return false;
  Print("Retry? [y/N]: ");
  char answer[64];
  return ReadAnswer(answer, sizeof(answer)) && (answer[0] == 'y' || answer[0] == 'Y');
}

void ConsoleFrontEnd::HideWhileWaiting(bool) { ProgressClear(bar_); }

void ConsoleFrontEnd::PumpOneEvent() {
  if (TakeInterrupt()) StartDialogCancel();
}

}  // namespace vx

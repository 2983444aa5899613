// The start dialog's actions, the log hooks and the prompts' decisions; see
// start_dialog.h.
#include "app/start_dialog.h"

#include <cstring>

#include "app/actions.h"
#include "app/app_state.h"
#include "app/script.h"
#include "app/sfx_frontend.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/strings.h"
#include "resources/text_ids.h"

namespace vx {

// ---- start dialog ----

void BuildDefaultHelp(char* out, int size) {
  out[0] = 0;
  size_t used = 0;
  for (int id = kMsgHelp1; id <= kMsgHelp6; id++) {
    const char* piece = LoadText(id);
    size_t add = std::strlen(piece);
    if (used + 1 + add + 1 > static_cast<size_t>(size)) break;
    out[used++] = ' ';
    std::memcpy(out + used, piece, add + 1);
    used += add;
  }
}

int SummaryMessageId(int exitCode) {
  if (exitCode == kExitCreate) return kMsgSummaryCreate;
  if (exitCode == kExitDamaged) return kMsgSummaryCorrupt;
  return kMsgSummaryErrors;
}

bool RunLicenseDialog() {
  AppState& app = App();
  RunScript(ScriptPass::kLicense, app.commentText);
  if (!app.licenseText) return true;
  bool accepted = app.frontEnd ? app.frontEnd->ShowLicense(app.licenseText) : false;
  MemFree(app.licenseText);
  app.licenseText = nullptr;
  return accepted;
}

StartNext StartDialogInit() {
  AppState& app = App();
  SfxFrontEnd& ui = *app.frontEnd;
  char current[kNameSize];
  if (!GetCurrentFolder(current, kNameSize)) current[0] = 0;
  ui.SetDestination(current);

  app.logStarted = false;
  ReadModuleComment(app.modulePath);
  if (app.commentLength > 0) RunScript(ScriptPass::kPre, app.commentText);
  if (!app.logStarted) {
    char* help = static_cast<char*>(MemAllocOrFail(kLineSize));
    BuildDefaultHelp(help, kLineSize);
    if (app.silent == 0) ui.ShowInfoText(help);
    MemFree(help);
  }
  if (app.commentLength > 0) {
    RunScript(ScriptPass::kMain, app.commentText);
    if (app.htmlText) {
      if (app.silent == 0) ui.ShowInfoText(app.htmlText);
      MemFree(app.htmlText);
      app.htmlText = nullptr;
    }
    if (app.silent != 1 && !RunLicenseDialog()) {
      app.runState = 1;
      ui.EndStartDialog(1);
      return StartNext::kDone;
    }
    RunScript(ScriptPass::kTemp, app.commentText);
  }
  if (app.silent == 2) ui.DisableDestination(false);
  if (app.tempMode) ui.DisableDestination(true);
  if (app.silent != 0 && app.runState == 0) {
    if (app.silent == 1) {
      StartDialogInstall();
      return StartNext::kDone;
    }
    return StartNext::kAutoInstall;
  }
  return app.runState == 0 ? StartNext::kWait : StartNext::kDone;
}

void StartDialogInstall() {
  AppState& app = App();
  SfxFrontEnd& ui = *app.frontEnd;
  char destination[kNameSize];
  ui.GetDestination(destination, kNameSize);
  if (app.closeMode) {
    if (app.fatalStop) app.runState = 2;
    ui.EndStartDialog(1);
    return;
  }
  char fullDestination[kNameSize];
  FullPathOf(destination, fullDestination);
  // The TempMode folder was made and held at the TempPass: it is entered
  // through the hold, whatever has happened to its name since.
  const bool tempFolder = app.tempFolderHandle != -1 && std::strcmp(destination, app.tempFolderMade) == 0;
  bool entered;
  if (tempFolder) {
    entered = EnterPrivateFolder(app.tempFolderHandle, destination);
  } else {
    CreateFolderChain(destination, nullptr, false);
    entered = destination[0] && SetCurrentFolder(destination);
  }
  if (!entered) {
    const uint32_t why = sys::LastErrorCode();
    char message[kNameSize + kTextSize + 8];
    FormatText(message, "\"%s\"\n%s", destination, LoadText(kMsgFolderNotAccessible));
    SetExitCode(kExitWarning);
    app.loggedErrorCode = why;  // for a front-end that tells the reason
    ui.ShowError(message, LoadText(kMsgErrorCaption));
    app.loggedErrorCode = 0;
    app.errorLines++;
    ui.EndStartDialog(0);
    return;
  }
  // From now on RemoveTempFolder knows the folder as the current directory,
  // and the programs and shortcut targets of the script are judged by it.
  char current[kNameSize];
  if (GetCurrentFolder(current, kNameSize)) {
    CopyString(app.installFolder, current, kNameSize);
    if (tempFolder) CopyString(app.tempFolderMade, current, kNameSize);
  }

  app.extracting = 1;
  ui.SetWorking(true);
  RunScript(ScriptPass::kPresetup, app.commentText);
  RunScript(ScriptPass::kDelete, app.commentText);
  RunExtraction(app.modulePath);
  // Shortcuts and the remembered destination belong to a complete
  // installation: after an error line or a cancel they would point at files
  // that are not there. The destination is remembered as a full path, so
  // that a relative answer means the same folder on the next run.
  if (app.errorLines == 0 && app.runState == 0) {
    RunScript(ScriptPass::kShortcut, app.commentText);
    if (ui.DestinationChosen()) SaveDestination(fullDestination);
    // Setup runs after the dialog; a program it would refuse is refused
    // here, where the log is still shown.
    RunScript(ScriptPass::kSetupCheck, app.commentText);
  }
  ui.SetWorking(false);
  app.extracting = 0;

  if (app.errorLines > 0) {
    app.closeMode = 1;
    ui.SetCloseMode();
    ui.ShowError(LoadText(SummaryMessageId(Reporter().exitCode)), LoadText(kMsgErrorCaption));
  } else {
    ui.EndStartDialog(1);
  }
}

void StartDialogCancel() {
  AppState& app = App();
  if (app.extracting) app.runState = 1;
  if (!app.extracting || app.errorLines == 0) {
    app.runState = 2;
    if (app.frontEnd) app.frontEnd->EndStartDialog(0);
  }
}

// ---- log and progress ----

void AppendLogLine(bool error, const char* text) {
  AppState& app = App();
  SfxFrontEnd* ui = app.frontEnd;
  if (!ui) return;
  if (!app.logStarted) {
    ui->StartLog();
    app.logStarted = true;
  }
  ui->AppendLog(error, text);
}

void AppLogLineV(const char* format, va_list args) {
  char line[kNameSize];
  FormatTextV(line, format, args);
  AppendLogLine(false, line);
}

void AppLogErrorLineV(const char* format, va_list args) {
  AppState& app = App();
  if (!format) {
    app.errorLines++;
    return;
  }
  if (!*format) return;
  char line[kNameSize];
  FormatTextV(line, format, args);
  AppendLogLine(true, line);
  app.errorLines++;
}

void AppErrorLine(const char* text) {
  AppendLogLine(true, text);
  App().errorLines++;
}

namespace {
void LogErrorLineOf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppLogErrorLineV(format, args);
  va_end(args);
}
}  // namespace

void AppLogErrorV(const char* format, va_list args) {
  if (!ErrorShown(format, App().runState)) return;
  uint32_t lastError = sys::LastErrorCode();
  // The formatter writes at most 1023 characters; the buffer is the larger
  // one of the error path all the same.
  char* text = static_cast<char*>(MemAllocOrFail(kLineSize));
  FormatTextV(text, format, args);
  App().loggedErrorCode = lastError;  // for a front-end that tells the reason
  LogErrorLineOf("%s", text);
  App().loggedErrorCode = 0;
  MemFree(text);
  if (lastError != 0) sys::RestoreLastErrorCode(lastError);
}

bool AppAnnounceFile(const char* name, bool skipping) {
  NoteAnnounced(name, skipping);
  char line[kNameSize];
  if (!skipping) App().announcedEntries++;
  if (App().testOnly && !skipping)
    FormatText(line, "Testing %s", name);  // the console module's --check
  else
    FormatText(line, LoadText(skipping ? kMsgSkipping : kMsgExtracting), name);
  AppendLogLine(false, line);
  AppPumpOneMessage();
  return App().runState == 0;
}

int Percent(uint32_t done, uint32_t total) {
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return static_cast<int>(static_cast<uint64_t>(done) * 100 / total);
}

void AppShowProgress(int64_t total, int64_t done) {
  int position = Percent(static_cast<uint32_t>(done), static_cast<uint32_t>(total));
  if (SfxFrontEnd* ui = App().frontEnd) ui->SetProgress(position);
  AppPumpOneMessage();
}

void AppPumpOneMessage() {
  if (SfxFrontEnd* ui = App().frontEnd) ui->PumpOneEvent();
}

void AppShutdownLogic() {
  AppState& app = App();
  SfxFrontEnd* ui = app.frontEnd;
  app.closeMode = 1;
  if (ui) ui->SetCloseMode();
  app.extracting = 0;
  app.fatalStop = 1;
  if (ui) {
    ui->ShowForClose();
    if (app.commentLength == 0 && !app.logStarted) StartDialogInstall();
    // The user reads the log and closes; each event may be the Close click.
    while (app.runState != 2) ui->WaitForEvent();
  }
  if (app.tempMode) RemoveTempFolder();
}

// ---- prompts ----

bool AppAskPassword(int kind, const char* name, char* password, int size) {
  AppState& app = App();
  if (!app.savedPassword[0]) {
    bool ok = app.frontEnd && app.frontEnd->PasswordDialog(name, app.savedPassword, kPasswordSize);
    if (!ok) {
      SecureWipe(app.savedPassword, sizeof(app.savedPassword));
      password[0] = 0;
      app.runState = 1;
      return false;
    }
  }
  CopyString(password, app.savedPassword, kPasswordSize);
  return password[0] != 0;
}

bool AppAskNextVolume(char* volumeName) {
  SfxFrontEnd* ui = App().frontEnd;
  return ui && ui->NextVolumeDialog(volumeName) != 0;
}

namespace {

void AskReplaceQuestion(char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  AppState& app = App();
  SfxFrontEnd* ui = app.frontEnd;
  for (;;) {
    ReplaceAnswer result = app.replaceExisting ? kReplaceYes
                           : app.skipExisting  ? kReplaceNo
                           : ui                ? ui->ReplaceDialog(name, newSize, newDosTime)
                                               : kReplaceFailed;
    switch (result) {
      case kReplaceYesToAll:
        app.replaceExisting = 1;
        [[fallthrough]];
      case kReplaceYes:
        *answer = 'Y';
        // Cleared so that it can be overwritten; a link's target is left alone.
        if (!app.system || !app.system->IsSymbolicLink(name)) ClearAttributes(name, nullptr);
        return;
      case kReplaceNoToAll:
        app.skipExisting = 1;
        [[fallthrough]];
      case kReplaceNo:
        *answer = 'N';
        if (ui) ui->FileKept(name);
        return;
      case kReplaceRename:
        if (ui->RenameDialog(name)) {
          name[79] = 0;  // the rename field holds 79 characters
          *answer = 'R';
          return;
        }
        break;  // ask the replace question again
      case kReplaceCancel:
        app.runState = 1;
        *answer = 'C';
        return;
      default:
        return;  // the question could not be shown: the caller's default
    }
  }
}

}  // namespace

void AppAskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  AskReplaceQuestion(answer, name, newSize, newDosTime);
  NoteReplaceAnswer(*answer);
}

bool AppPromptRetryWrite(const char* message) {
  SfxFrontEnd* ui = App().frontEnd;
  return ui && ui->RetryDialog(message);
}

}  // namespace vx

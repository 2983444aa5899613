// Start-up, exit and the two readings of the module's own archive.
#include <cstring>

#include "app/actions.h"
#include "app/app_state.h"
#include "app/command_line.h"
#include "app/install_check.h"
#include "app/script.h"
#include "app/sfx_frontend.h"
#include "app/start_dialog.h"
#include "archive/comment.h"
#include "archive/extract.h"
#include "archive/reader.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/msgtable.h"
#include "platform/password_input.h"
#include "platform/strings.h"

namespace vx {

int AppMain(const char* commandLine, SfxFrontEnd& frontEnd, SfxSystem& system) {
  AppState& app = App();
  InitDbcsTable();
  CommandLine line;
  ParseCommandLine(commandLine, line);
  CopyString(app.switches, line.switches, kNameSize);
  if (line.silent) {
    app.silent = 1;
    app.silentFromCommandLine = true;
  }
  if (line.unattended) {
    app.unattended = app.checkFirst = true;
    if (!app.savedPassword[0]) EnvironmentPassword(app.savedPassword);
  }
  app.system = &system;
  if (!system.ModulePath(app.modulePath, kNameSize)) app.modulePath[0] = 0;
  system.SetEnvironment("sfxname", app.modulePath);
  LoadMessageTable(app.modulePath);

  app.frontEnd = &frontEnd;
  if (app.checkFirst) {
    // A cut or damaged installer, or one without its password, ends here:
    // before any folder is made and any script action runs.
    const int refused = CheckInstallerFirst();
    if (refused != 0) {
      app.frontEnd = nullptr;
      SecureWipe(app.savedPassword, sizeof(app.savedPassword));
      return refused;
    }
  }
  // A dialog that cannot even be created has run nothing: that is a fatal
  // failure, not a clean run, and no setup program may follow it.
  const bool shown = frontEnd.RunStartDialog();
  app.frontEnd = nullptr;
  if (!shown) SetExitCode(kExitFatal);

  if (shown && app.runState == 0 && app.errorLines == 0) RunScript(ScriptPass::kSetup, app.commentText);
  if (app.tempMode) RemoveTempFolder();
  SecureWipe(app.savedPassword, sizeof(app.savedPassword));
  if (app.commentLength > 0) {
    MemFree(app.commentText);
    app.commentText = nullptr;
    app.commentLength = 0;
  }
  if (Reporter().exitCode == 0 && app.runState != 0) SetExitCode(kExitUserBreak);
  // A refused program (or shortcut target) makes a successful run fail,
  // but hides no error of the installation.
  const int code = Reporter().exitCode;
  if (app.programRefused && (code == kExitSuccess || code == kExitWarning)) SetExitCode(kExitProgramFailed);
  app.runState = 2;
  return Reporter().exitCode;
}

void ReadModuleComment(const char* modulePath) {
  AppState& app = App();
  CrcInitTable();
  ResetReporter();
  ArchiveReader* reader = new (MemAllocOrFail(sizeof(ArchiveReader))) ArchiveReader();
  if (reader->OpenArchive(modulePath, nullptr)) {
    GrowArray<uint8_t> text;
    if (FetchComment(*reader, text) && text.Count() > 0) {
      char* copy = static_cast<char*>(MemAlloc(text.Count() + 1));
      if (copy) {  // without memory the script counts as absent
        std::memcpy(copy, text.Data(), text.Count());
        copy[text.Count()] = 0;
        MemFree(app.commentText);
        app.commentText = copy;
        app.commentLength = static_cast<int>(text.Count());
      }
    }
  }
  reader->~ArchiveReader();
  MemFree(reader);
}

void RunExtraction(const char* modulePath) {
  CrcInitTable();
  ResetReporter();
  ExtractSettings* settings = new (MemAllocOrFail(sizeof(ExtractSettings))) ExtractSettings();
  settings->archiveNames.AddName(modulePath, nullptr);
  settings->fileMasks.AddName("*", nullptr);
  settings->restoreSecurity = true;
  settings->testOnly = App().testOnly;
  ExtractState* state = new (MemAllocOrFail(sizeof(ExtractState))) ExtractState();
  ExtractArchives(*state, *settings);
  state->~ExtractState();
  MemFree(state);
  settings->~ExtractSettings();
  MemFree(settings);
}

}  // namespace vx

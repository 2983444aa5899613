// Fuzz target of the installation script: the input is an archive comment,
// run through all eight passes with a front-end that answers every question
// and a system that records nothing and starts nothing. The script and its
// actions must stay inside their fixed buffers on any text. The actions
// that touch files (Delete, TempMode, the shortcut folders) work in the
// scratch folder, which is the current folder and TMPDIR, and is emptied
// after every input.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/actions.h"
#include "app/app_state.h"
#include "app/script.h"
#include "app/sfx_frontend.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace {

using namespace vx;

// Copies a text into a caller's buffer of size bytes.
void Put(char* out, int size, const char* text) { CopyString(out, text, static_cast<size_t>(size)); }

class QuietFrontEnd : public SfxFrontEnd {
 public:
  bool RunStartDialog() override { return true; }
  void SetTitle(const char*) override {}
  void SetDestination(const char* p) override { Put(destination_, kNameSize, p); }
  void AddDestinationChoice(const char*) override {}
  void GetDestination(char* p, int size) override { Put(p, size, destination_); }
  void ShowInfoText(const char*) override {}
  void DisableDestination(bool) override {}
  void StartLog() override {}
  void AppendLog(bool, const char*) override {}
  void SetProgress(int) override {}
  void SetWorking(bool) override {}
  void SetCloseMode() override {}
  void EndStartDialog(int) override {}
  void ShowForClose() override {}
  void WaitForEvent() override {}
  void SetLicenseTitle(const char*) override {}
  bool ShowLicense(const char*) override { return true; }
  bool AskYesNo(const char*, const char*) override { return true; }
  void ShowError(const char*, const char*) override {}
  bool PasswordDialog(const char*, char* password, int size) override {
    Put(password, size, "fuzz");
    return true;
  }
  int NextVolumeDialog(char*) override { return 0; }
  ReplaceAnswer ReplaceDialog(const char*, uint64_t, uint32_t) override { return kReplaceNo; }
  bool RenameDialog(char*) override { return false; }
  bool RetryDialog(const char*) override { return false; }
  void HideWhileWaiting(bool) override {}
  void PumpOneEvent() override {}

 private:
  char destination_[kNameSize] = {};
};

class QuietSystem : public SfxSystem {
 public:
  bool ModulePath(char* path, int size) override {
    Put(path, size, "/nonexistent/module");
    return true;
  }
  void SetEnvironment(const char*, const char*) override {}
  void ExpandEnvironment(const char* text, char* out, int size) override {
    // %A% stands for a long value, so that expansion can fill a line.
    static const std::string longValue(3000, 'v');
    std::string result;
    for (const char* p = text; *p; ++p) {
      if (p[0] == '%' && p[1] == 'A' && p[2] == '%') result += longValue, p += 2;
      else result += *p;
    }
    Put(out, size, result.c_str());
  }
  bool ProgramFilesFolder(char* path, int size) override {
    Put(path, size, (fuzz::Scratch() + "pf").c_str());
    return true;
  }
  bool ReadStoredValue(const char*, char* value, int size) override {
    Put(value, size, (fuzz::Scratch() + "stored").c_str());
    return true;
  }
  bool WriteStoredValue(const char*, const char*) override { return true; }
  bool StartProgram(const char*, const char*, const char*, bool, intptr_t* process) override {
    *process = 0;
    return false;
  }
  void WaitForProgram(intptr_t) override {}
  void CloseProgram(intptr_t) override {}
  void Pause(int) override {}
  bool IsDirectProgram(const char*) override { return true; }
  bool FindCommand(const char* name, char* path, int size) override {
    Put(path, size, (fuzz::Scratch() + "path/" + name).c_str());
    return true;
  }
  bool RemoveTree(const char*) override { return false; }
  bool IsSymbolicLink(const char*) override { return false; }
  bool IsInsideFolder(const char*, const char*) override { return true; }
  bool ScheduleDeleteAtReboot(const char*) override { return false; }
  bool GetSpecialFolder(SpecialFolder, char* path, int size) override {
    Put(path, size, (fuzz::Scratch() + "special").c_str());
    return true;
  }
  const char* ShortcutExtension() override { return ".desktop"; }
  bool CreateShortcut(const ShortcutRequest&) override { return true; }
  void NotifyFolderChanged(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitDbcsTable();
  static QuietFrontEnd ui;
  static QuietSystem system;
  const std::string& scratch = fuzz::Scratch();
  fuzz::KeepCurrentFolder keep;
  SetCurrentFolder(scratch.c_str());
  fuzz::StartInput();
  ResetAppState();
  AppState& app = App();
  app.frontEnd = &ui;
  app.system = &system;
  // The comment as the reader hands it over: NUL-terminated, cut at a NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  try {
    for (ScriptPass pass : {ScriptPass::kPre, ScriptPass::kMain, ScriptPass::kLicense, ScriptPass::kTemp,
                            ScriptPass::kPresetup, ScriptPass::kDelete, ScriptPass::kShortcut,
                            ScriptPass::kSetup})
      RunScript(pass, text.c_str());
  } catch (const fuzz::FatalExit&) {
  }
  SetCurrentFolder(scratch.c_str());
  if (app.tempMode) RemoveTempFolder();
  ResetAppState();
  fuzz::ClearScratch();
  return 0;
}

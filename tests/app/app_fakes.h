// Recording stand-ins for the two seams of the installer logic, so that the
// flow can run in a test: a front-end that answers from queues and a system
// that records started programs, shortcuts and stored values.
#pragma once
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/script.h"
#include "app/sfx_frontend.h"

namespace vx::test {

// Events of both fakes in the order they happened, when a test asks for them.
using EventLog = std::vector<std::string>;

// Each override stores its argument in a public field or answers from a preset queue or flag. A
// test therefore fills these fields in first and inspects them afterwards. When events is set, it
// shares one ordered log with FakeSystem.
struct FakeFrontEnd : SfxFrontEnd {
  EventLog* events = nullptr;
  // What RunStartDialog does after StartDialogInit when it waits for the user.
  enum class Button { kNone, kInstall, kCancel } button = Button::kNone;
  std::string title, destination, licenseTitle;
  std::vector<std::string> choices, infoTexts, licenses, questions, errors;
  // One entry per AppendLog call: the error flag and the text.
  std::vector<std::pair<bool, std::string>> log;
  std::vector<int> progress;
  // Stays -1 until EndStartDialog is called.
  int endedWith = -1;
  int logStarts = 0;
  bool destinationDisabled = false, browseDisabled = false, closeMode = false;
  bool acceptLicense = true;
  std::deque<bool> yesNo;                 // default: yes
  std::deque<std::string> passwords;      // empty queue: Cancel
  std::deque<ReplaceAnswer> replaces;     // empty queue: kReplaceFailed
  std::deque<std::string> renames;        // empty queue: Cancel
  int replaceAsked = 0, passwordAsked = 0, renameAsked = 0;
  int pumps = 0;
  // Lets a test act in the middle of the flow, for example by changing state while the code pumps
  // events.
  void (*onPump)() = nullptr;
  bool dialogCreated = true;  // false: the dialog cannot be created at all
  int shownForClose = 0, waitedEvents = 0;
  void (*onWait)() = nullptr;  // the event that WaitForEvent handles

  bool RunStartDialog() override;
  void SetTitle(const char* t) override { title = t; }
  void SetDestination(const char* p) override { destination = p; }
  void AddDestinationChoice(const char* p) override { choices.push_back(p); }
  // Copies at most size-1 characters and then terminates. A destination of "/abc" with size 3
  // gives "/a".
  void GetDestination(char* p, int size) override {
    std::string d = destination.substr(0, size - 1);
    std::copy(d.begin(), d.end(), p);
    p[d.size()] = 0;
  }
  void ShowInfoText(const char* t) override { infoTexts.push_back(t); }
  // Once browseDisabled is true it stays true; a later call with false does not clear it.
  void DisableDestination(bool browseToo) override {
    destinationDisabled = true;
    browseDisabled = browseDisabled || browseToo;
  }
  void StartLog() override { logStarts++; }
  void AppendLog(bool error, const char* t) override {
    log.emplace_back(error, t);
    if (events) events->push_back(std::string("log:") + t);
  }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void SetWorking(bool) override {}
  void SetCloseMode() override { closeMode = true; }
  void EndStartDialog(int result) override { endedWith = result; }
  void ShowForClose() override { shownForClose++; }
  void WaitForEvent() override {
    waitedEvents++;
    if (onWait) onWait();
  }
  void SetLicenseTitle(const char* t) override { licenseTitle = t; }
  bool ShowLicense(const char* text) override {
    licenses.push_back(text);
    return acceptLicense;
  }
  // Records question and caption as "q|c". Each call uses up one queued answer.
  bool AskYesNo(const char* q, const char* c) override {
    questions.push_back(std::string(q) + "|" + c);
    if (yesNo.empty()) return true;
    bool a = yesNo.front();
    yesNo.pop_front();
    return a;
  }
  void ShowError(const char* text, const char* caption) override {
    errors.push_back(std::string(caption) + ": " + text);
  }
  // The prompt is ignored. passwordAsked also counts cancelled calls. A queued password is cut to
  // size-1 characters.
  bool PasswordDialog(const char*, char* out, int size) override {
    passwordAsked++;
    if (passwords.empty()) return false;
    std::string p = passwords.front().substr(0, size - 1);
    passwords.pop_front();
    std::copy(p.begin(), p.end(), out);
    out[p.size()] = 0;
    return true;
  }
  int NextVolumeDialog(char*) override { return 0; }
  // The arguments are ignored; only the call count and the queue decide the answer.
  ReplaceAnswer ReplaceDialog(const char*, uint64_t, uint32_t) override {
    replaceAsked++;
    if (replaces.empty()) return kReplaceFailed;
    ReplaceAnswer a = replaces.front();
    replaces.pop_front();
    return a;
  }
  // Copies the whole queued name with no length limit, so the caller's buffer must be large enough
  // for it.
  bool RenameDialog(char* name) override {
    renameAsked++;
    if (renames.empty()) return false;
    std::string n = renames.front();
    renames.pop_front();
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
    return true;
  }
  bool RetryDialog(const char*) override { return false; }
  void HideWhileWaiting(bool) override {}
  void PumpOneEvent() override {
    pumps++;
    if (onPump) onPump();
  }
};

struct StartedProgram {
  std::string file, parameters, verb;
  bool showErrors = false;
};

// Records calls in public fields and answers from values the test presets, such as programFiles,
// stored and environment. The path queries and RemoveTree act on the real disk.
struct FakeSystem : SfxSystem {
  EventLog* events = nullptr;
  // When set, each event notes whether this path exists at that moment ("+"/"-").
  std::string probe;
  // Appended to event strings, so "start:x" becomes "start:x +" when probe exists at that moment.
  std::string Probe() const {
    std::error_code ec;
    return probe.empty() ? "" : std::filesystem::exists(probe, ec) ? " +" : " -";
  }
  std::string programFiles = "/pf";
  bool programFilesReadable = true;
  std::map<std::string, std::string> stored;
  std::map<std::string, std::string> environment;
  std::vector<StartedProgram> started;
  int startFailures = 0;  // the first n StartProgram calls fail
  std::vector<int> sleeps;
  int waits = 0;
  std::vector<ShortcutRequest> shortcuts;
  std::vector<std::string> shortcutStrings;  // target|description|link|arguments|icon
  std::vector<std::string> removedTrees;
  std::string specialFolder = "/special";
  std::string modulePath = "/mod/installer";

  bool ModulePath(char* path, int size) override {
    std::string p = modulePath.substr(0, size - 1);
    std::copy(p.begin(), p.end(), path);
    path[p.size()] = 0;
    return true;
  }
  void SetEnvironment(const char* n, const char* v) override { environment[n] = v; }
  void ExpandEnvironment(const char* text, char* out, int size) override;
  // Returns false without touching the buffer when programFilesReadable is false.
  bool ProgramFilesFolder(char* path, int size) override {
    if (!programFilesReadable) return false;
    std::string p = programFiles.substr(0, size - 1);
    std::copy(p.begin(), p.end(), path);
    path[p.size()] = 0;
    return true;
  }
  // An unknown name returns false and leaves value untouched. A known one is cut to size-1
  // characters.
  bool ReadStoredValue(const char* name, char* value, int size) override {
    auto it = stored.find(name);
    if (it == stored.end()) return false;
    std::string v = it->second.substr(0, size - 1);
    std::copy(v.begin(), v.end(), value);
    value[v.size()] = 0;
    return true;
  }
  bool WriteStoredValue(const char* name, const char* value) override {
    stored[name] = value;
    return true;
  }
  // Records every call, failing ones included, and stores null parameters or verb as empty.
  // process is set to 1 before the failure check, so it also holds a handle when false is
  // returned.
  bool StartProgram(const char* file, const char* parameters, const char* verb, bool showErrors,
                    intptr_t* process) override {
    started.push_back({file, parameters ? parameters : "", verb ? verb : "", showErrors});
    if (events)
      events->push_back(std::string("start:") + file + " " + (parameters ? parameters : "") + Probe());
    *process = 1;
    if (startFailures > 0) {
      startFailures--;
      return false;
    }
    return true;
  }
  void WaitForProgram(intptr_t) override { waits++; }
  void CloseProgram(intptr_t) override {}
  void Pause(int ms) override { sleeps.push_back(ms); }
  bool IsDirectProgram(const char* file) override;
  // Programs of the system's path: name -> full path.
  std::map<std::string, std::string> commands;
  bool FindCommand(const char* name, char* path, int size) override {
    auto it = commands.find(name);
    // A path that does not fit is reported as not found instead of being cut, unlike the other
    // getters.
    if (it == commands.end() || it->second.size() + 1 > static_cast<size_t>(size)) return false;
    std::copy(it->second.begin(), it->second.end(), path);
    path[it->second.size()] = 0;
    return true;
  }
  // Records the path before deleting, even if the removal then fails. Returns false only when
  // remove_all reports an error.
  bool RemoveTree(const char* path) override {
    removedTrees.push_back(path);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
  }
  bool IsSymbolicLink(const char* path) override {
    std::error_code ec;
    return std::filesystem::is_symlink(path, ec);
  }
  bool IsInsideFolder(const char* path, const char* folder) override;
  bool ScheduleDeleteAtReboot(const char*) override { return false; }
  bool GetSpecialFolder(SpecialFolder kind, char* path, int size) override {
    // Builds specialFolder, then the separator, then the numeric value of kind, for example
    // "/special" and 3 giving "/special/3" when the separator is "/". An empty specialFolder
    // yields "" and false.
    std::string p = specialFolder.empty() ? "" : specialFolder + kPathSeparator + std::to_string(kind);
    std::copy(p.begin(), p.end(), path);
    path[p.size()] = 0;
    return !p.empty();
  }
  const char* ShortcutExtension() override { return ".lnk"; }
  bool CreateShortcut(const ShortcutRequest& r) override {
    // Null fields are written as "(none)", so a test can tell null apart from empty.
    auto s = [](const char* t) { return std::string(t ? t : "(none)"); };
    shortcutStrings.push_back(s(r.target) + "|" + s(r.description) + "|" + s(r.linkPath) + "|" +
                              s(r.arguments) + "|" + s(r.icon));
    if (events) events->push_back(std::string("shortcut:") + r.linkPath + Probe());
    return true;
  }
  void NotifyFolderChanged(const char*) override {}
};

// Fresh application state wired to the two fakes.
void UseFakes(FakeFrontEnd& ui, FakeSystem& system);

// A private temporary folder that is removed again; the test runs with it
// as the current folder.
class TempDir {
 public:
  // Creates a uniquely named folder and makes it current. The destructor returns to previous_ and
  // deletes the folder, ignoring any errors.
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // The relative path is taken under the folder; missing parent folders are created.
  void Write(const std::string& relative, const std::string& content = "x");

 private:
  std::string path_;
  // The current folder at construction, restored by the destructor.
  std::filesystem::path previous_;
};

// The system's temporary folder (TMPDIR, TMP, TEMP) pointed at a test
// folder while it lives.
class TempFolderOverride {
 public:
  // Sets TMPDIR, TMP and TEMP all to folder. Copying is deleted so that the restore runs only
  // once.
  explicit TempFolderOverride(const std::string& folder);
  ~TempFolderOverride();
  TempFolderOverride(const TempFolderOverride&) = delete;
  TempFolderOverride& operator=(const TempFolderOverride&) = delete;

 private:
  // Copies the old value, because the pointer from getenv may no longer be valid after the
  // variable is changed. name points at a string literal.
  struct Saved {
    const char* name;
    std::string value;
    bool present;
  };
  std::vector<Saved> saved_;
};

}  // namespace vx::test

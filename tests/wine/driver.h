// A driver for GUI programs under Wine: starts a program, finds its windows
// by process id (tests run in parallel, so titles prove nothing), presses
// buttons and types as a user would, reads what the windows show, and takes
// screenshots for people to look at. Every wait has a generous time-out and
// fails the current test instead of hanging.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vx::winetest {

constexpr DWORD kWindowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 60000;
// A control without its own id ("static" texts, group boxes; the text of a
// message box).
constexpr int kUnnamedId = 0xFFFF;

// ---- paths and files (Windows names; the Linux side is reached through Z:) ----

// The Windows name of a Linux path.
std::string WinPath(const std::string& unixPath);
// A file of the build folder (a program, the module) by its Windows name.
std::string BuildFile(const std::string& relative);
// A fresh, empty folder D:\<name> on the scratch drive of the session.
std::string ScratchFolder(const std::string& name);
bool WriteFileText(const std::string& path, const std::string& data);
// The whole file; false when it cannot be read.
bool ReadFileText(const std::string& path, std::string& data);
bool PathExists(const std::string& path);
// Removes a folder and all it holds.
void RemoveTree(const std::string& path);

// ---- processes ----

// Whether an environment variable holds a text: the systems other than the
// default one are set up by the ctest that runs their suites (see
// tests/wine/CMakeLists.txt); elsewhere those suites are skipped.
bool EnvironmentHas(const char* variable, const char* text);

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // a program still running is ended

  // Starts a command line in a folder; false (and a test failure) when the
  // program cannot be started.
  bool Start(const std::string& commandLine, const std::string& folder);
  // Waits for the end; false when the time-out passed (the program is then
  // ended, with its windows described in the test output).
  bool Wait(DWORD& exitCode, DWORD timeoutMs = kExitTimeoutMs);
  bool Running() const;
  DWORD Pid() const { return pid_; }
  HANDLE Handle() const { return process_; }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// Runs a console program to its end; its exit code, or -1 when it could not
// run. What it printed goes to the test output when it ends with another
// code than expected.
int RunProgram(const std::string& commandLine, const std::string& folder, int expected = 0);

// ---- windows ----

// The dialogs and boxes of the self-extractor, told apart by their controls
// (texts may be translated, ids are not).
enum class DialogKind {
  Start, License, Password, NextVolume, Replace, Rename, MessageBox, FileOpen, Other
};
const char* DialogKindName(DialogKind kind);
DialogKind KindOf(HWND dialog);

// Visible top-level windows of a process, in z-order.
std::vector<HWND> WindowsOf(DWORD pid);
// Waits for a visible top-level dialog of the process that satisfies the
// test; null after the time-out (a test failure names what was there).
HWND WaitWindow(const Child& child, const std::function<bool(HWND)>& test, const char* what,
                DWORD timeoutMs = kWindowTimeoutMs);
// The dialog of a kind, optionally owned by a given window.
HWND WaitDialog(const Child& child, DialogKind kind, HWND owner = nullptr,
                DWORD timeoutMs = kWindowTimeoutMs);
// Waits until a window is gone (or hidden).
bool WaitGone(HWND window, DWORD timeoutMs = kWindowTimeoutMs);
// Waits until the process has no visible window left at all.
bool WaitNoWindow(const Child& child, DWORD timeoutMs = kWindowTimeoutMs);
// Waits for a condition, polling; false after the time-out.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = kWindowTimeoutMs);

// Presses a button the way a user can: only once it is visible and enabled
// (a disabled button would still act on a synthetic click). The click is
// posted, so a modal box it opens does not block the driver.
bool Click(HWND dialog, int id, DWORD timeoutMs = kWindowTimeoutMs);
bool IsControlEnabled(HWND dialog, int id);
bool IsControlVisible(HWND dialog, int id);
// Chooses a file in the system's file-open dialog owned by `owner`, the way
// a user types a name into it and presses Open.
bool PickFile(const Child& child, HWND owner, const std::string& path);
// Replaces the text of a field (edit or combo box).
bool TypeText(HWND dialog, int id, const std::string& text);
std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
std::string ClassOf(HWND window);
int ProgressPosition(HWND dialog, int id);

// One line of a rich edit log with its character format.
struct LogLine {
  std::string text;
  bool bold = false;
  bool autoColor = true;
  COLORREF color = 0;
};
// The lines of a rich edit control of the child, each with its format. The
// selection of the control is moved; read it when the program is idle.
std::vector<LogLine> ReadLog(const Child& child, HWND dialog, int id);
std::vector<std::string> SplitLines(const std::string& text);

// Saves a picture of the visible windows of the process (a prompt over its
// dialog) as <name>.bmp in the screenshot folder; the session turns them into
// PNG files at its end.
void Screenshot(const Child& child, const std::string& name);
// Every window of the process, described for a failure message.
std::string DescribeWindows(DWORD pid);

// One line of a message table (tuk a --messages): the translation of a text
// under its key, the CRC-32 over kind, context and text, written out here
// from its definition.
std::string MessageRecord(char kind, const std::string& context, const std::string& text,
                          const std::string& translation);

// ---- registry and shortcuts ----

// A string value under HKEY_CURRENT_USER; false when absent.
bool ReadUserValue(const std::string& key, const std::string& name, std::string& value);
void DeleteUserKey(const std::string& key);

// The screen resolution of programs started from now on, for the whole
// prefix (tests that change it run alone); the default 96 dpi comes back at
// the end of the scope.
class DpiSetting {
 public:
  explicit DpiSetting(DWORD dpi);
  ~DpiSetting();
  DpiSetting(const DpiSetting&) = delete;
  DpiSetting& operator=(const DpiSetting&) = delete;
};

struct Shortcut {
  std::string target, arguments, folder, description, icon;
};
bool ReadShortcut(const std::string& linkPath, Shortcut& link);
// The folder of a shell special folder (CSIDL_DESKTOPDIRECTORY...).
std::string SpecialFolder(int csidl);

}  // namespace vx::winetest

/*
 * Drives Windows programs under Wine for the tests: it starts child processes, finds their visible
 * top-level windows, tells dialog kinds apart by the controls they hold, and reads or operates
 * those controls through window messages. Every wait polls a condition every kPollMs until it
 * holds or a timeout passes. When a wait fails, it records a gtest failure with a listing of the
 * child's windows and, while the child still runs, a screenshot. Messages to other processes go
 * through Send, which has a timeout, and RemoteBuffer places the data in the child for messages
 * whose pointers the system does not carry across. Path, file, registry and shortcut helpers map
 * Unix paths onto Wine's Z: drive.
 */
#include "tests/wine/driver.h"

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx::winetest {

namespace {

// Interval between checks in WaitFor, so a condition is noticed up to this long after it becomes
// true.
constexpr DWORD kPollMs = 50;
// The file name field of the system's file-open dialog.
constexpr int kFileNameId = 1148;
// Messages sent to another process wait at most this long: a program that
// is busy or stuck must fail the test, not hang the driver.
constexpr UINT kSendTimeoutMs = 10000;

// Returns 0 both when the call times out or the target is hung and when the window itself answers
// 0, so callers cannot tell these apart; WindowText, for one, yields an empty string for a hung
// window.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                           &result))
    return 0;
  return static_cast<LRESULT>(result);
}

// Memory inside another process, for the messages whose pointers are not
// carried across processes (those from WM_USER on, such as EM_GETCHARFORMAT).
class RemoteBuffer {
 public:
  // If the allocation fails, address_ stays null and operator bool is false, so callers must check
  // before use; size_ lets Write and Read refuse transfers larger than the allocation.
  RemoteBuffer(HANDLE process, size_t size) : process_(process), size_(size) {
    address_ = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  // The process handle is not closed here, so it must stay open for as long as the buffer lives.
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  explicit operator bool() const { return address_ != nullptr; }
  // The address is only meaningful inside the target process, as the pointer argument of a message
  // sent there.
  LPARAM Address() const { return reinterpret_cast<LPARAM>(address_); }
  bool Write(const void* data, size_t size) {
    return size <= size_ && WriteProcessMemory(process_, address_, data, size, nullptr);
  }
  bool Read(void* data, size_t size) {
    return size <= size_ && ReadProcessMemory(process_, address_, data, size, nullptr);
  }

 private:
  HANDLE process_;
  size_t size_;
  void* address_;
};

// True when the dialog has a control with this id and, if className is given, that control's class
// name matches exactly; a null className checks the id alone.
bool HasChild(HWND dialog, int id, const char* className) {
  HWND control = GetDlgItem(dialog, id);
  return control && (!className || ClassOf(control) == className);
}

// Used in screenshot file names; slashes in parameterised test names would otherwise become
// subfolders. Outside a test, "driver" is used.
std::string CurrentTestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "driver";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name;
}

std::string ScreenshotFolder() { return WinPath(VX_WINE_SCREENSHOT_DIR); }

// Under load Wine's process creation has failed with an internal error
// (ERROR_INTERNAL_ERROR, before the program ran a single instruction), once
// in a full test run; that error is retried a few times. Any other failure
// is the test's.
bool CreateChild(const std::string& commandLine, const std::string& folder,
                 bool inheritHandles, STARTUPINFOA& startup, PROCESS_INFORMATION& info) {
  // Waits of 200, 400, 600 and 800 ms lie between the five attempts, about two seconds in all.
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    // A fresh copy on each attempt, because CreateProcessA needs a writable command line and may
    // change it.
    std::string line = commandLine;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &info))
      return true;
    // On the last failure the error code is left as CreateProcessA set it, and Child::Start then
    // reports it.
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kAttempts) return false;
    Sleep(200 * attempt);
  }
}

}  // namespace

// ---- paths and files ----

std::string WinPath(const std::string& unixPath) {
  // An absolute Unix path maps onto drive Z:, so "/tmp/a" becomes "Z:\tmp\a".
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string BuildFile(const std::string& relative) {
  return WinPath(std::string(VX_WINE_BINARY_DIR) + "/" + relative);
}

std::string ScratchFolder(const std::string& name) {
  // Removing any earlier folder first makes each test start empty; a failed creation is recorded,
  // but the path is still returned.
  const std::string path = "D:\\" + name;
  RemoveTree(path);
  if (!CreateDirectoryA(path.c_str(), nullptr))
    ADD_FAILURE() << "cannot create " << path << " (error " << GetLastError() << ")";
  return path;
}

bool WriteFileText(const std::string& path, const std::string& data) {
  // CREATE_ALWAYS truncates an existing file. The bytes are written unchanged, and a short write
  // also returns false.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                  written == data.size();
  CloseHandle(file);
  return ok;
}

bool ReadFileText(const std::string& path, std::string& data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  data.clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  // The loop ends when ReadFile reports zero bytes at the end of the file; ok is false only on a
  // read error, and data may then hold a part of the file.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
    data.append(buffer, got);
  CloseHandle(file);
  return ok;
}

bool PathExists(const std::string& path) {
  // True for files and folders alike.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& path) {
  if (!PathExists(path)) return;
  std::string from = path;
  from.push_back(0);  // the list ends with a second NUL
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // These flags keep the deletion from showing progress, confirmation or error windows, which
  // would block the test. The result is ignored, so a failed delete shows up later when
  // ScratchFolder cannot create the folder.
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  SHFileOperationA(&op);
}

// ---- processes ----

bool EnvironmentHas(const char* variable, const char* text) {
  const char* value = std::getenv(variable);
  // A case-sensitive substring test; an unset variable counts as not containing the text.
  return value && std::strstr(value, text);
}

// A child still running is ended with exit code 1, and the destructor waits up to five seconds for
// it before closing the handle.
Child::~Child() {
  if (!process_) return;
  if (Running()) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

// No handles are inherited. The thread handle is closed at once, so only the process handle and id
// are kept.
bool Child::Start(const std::string& commandLine, const std::string& folder) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateChild(commandLine, folder, false, startup, info)) {
    ADD_FAILURE() << "cannot start " << commandLine << " (error " << GetLastError() << ")";
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
  return true;
}

bool Child::Running() const {
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// exitCode stays STILL_ACTIVE on every failure path. On a timeout, the windows and a screenshot
// are recorded before the child is ended, so the failure shows what was on screen.
bool Child::Wait(DWORD& exitCode, DWORD timeoutMs) {
  exitCode = STILL_ACTIVE;
  if (!process_) return false;
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms; its windows:\n"
                  << DescribeWindows(pid_);
    Screenshot(*this, "timeout-" + CurrentTestName());
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
    return false;
  }
  GetExitCodeProcess(process_, &exitCode);
  return true;
}

// The child's standard output and error go to a temporary file. That file is read and reported
// only when the exit code differs from expected. The result is -1 when the program did not start
// or ran past kExitTimeoutMs.
int RunProgram(const std::string& commandLine, const std::string& folder, int expected) {
  char outputName[MAX_PATH], tempFolder[MAX_PATH];
  GetTempPathA(MAX_PATH, tempFolder);
  GetTempFileNameA(tempFolder, "vxo", 0, outputName);
  // The handle must be inheritable, since the child gets it through STARTF_USESTDHANDLES with
  // inheritHandles true.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputName, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = startup.hStdError = output;
  PROCESS_INFORMATION info{};
  const bool started = CreateChild(commandLine, folder, true, startup, info);
  // This copy is closed right after creation, so only the child holds the file open for writing.
  CloseHandle(output);
  int result = -1;
  if (started) {
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, kExitTimeoutMs) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(info.hProcess, &code);
      result = static_cast<int>(code);
    } else {
      TerminateProcess(info.hProcess, 1);
    }
    CloseHandle(info.hProcess);
  }
  if (result != expected) {
    std::string printed;
    ReadFileText(outputName, printed);
    ADD_FAILURE() << commandLine << " ended with " << result << ":\n" << printed;
  }
  DeleteFileA(outputName);
  return result;
}

// ---- windows ----

const char* DialogKindName(DialogKind kind) {
  switch (kind) {
    case DialogKind::Start: return "start dialog";
    case DialogKind::License: return "licence dialog";
    case DialogKind::Password: return "password prompt";
    case DialogKind::NextVolume: return "next volume prompt";
    case DialogKind::Replace: return "replace prompt";
    case DialogKind::Rename: return "rename prompt";
    case DialogKind::MessageBox: return "message box";
    case DialogKind::FileOpen: return "file-open dialog";
    case DialogKind::Other: break;
  }
  return "other window";
}

// The checks run in order and the first match wins. A #32770 dialog with a progress bar 104 is
// Start even if it also has Edit 101. A dialog with Edit 101 is Rename with Edit 102, NextVolume
// with Button 102, Password if 101 has ES_PASSWORD, and License otherwise.
DialogKind KindOf(HWND dialog) {
  // #32770 is the system dialog class; every other window is Other.
  if (ClassOf(dialog) != "#32770") return DialogKind::Other;
  if (HasChild(dialog, kFileNameId, nullptr)) return DialogKind::FileOpen;
  if (HasChild(dialog, 104, PROGRESS_CLASSA)) return DialogKind::Start;
  if (HasChild(dialog, 108, "Button")) return DialogKind::Replace;
  if (HasChild(dialog, 101, "Edit")) {
    if (HasChild(dialog, 102, "Edit")) return DialogKind::Rename;
    if (HasChild(dialog, 102, "Button")) return DialogKind::NextVolume;
    if (GetWindowLongA(GetDlgItem(dialog, 101), GWL_STYLE) & ES_PASSWORD) return DialogKind::Password;
    return DialogKind::License;
  }
  if (HasChild(dialog, kUnnamedId, "Static")) return DialogKind::MessageBox;
  return DialogKind::Other;
}

// EnumWindows visits top-level windows only. Hidden ones are skipped, so a dialog that is not yet
// shown, or is already hidden, is not found.
std::vector<HWND> WindowsOf(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->pid && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The condition is checked before the deadline, so a zero timeout still checks once.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(kPollMs);
  }
}

// The wait also ends when the child has exited, so a program that ended fails at once instead of
// running out the timeout. found then stays null, and a screenshot is taken only while the child
// still runs.
HWND WaitWindow(const Child& child, const std::function<bool(HWND)>& test, const char* what,
                DWORD timeoutMs) {
  HWND found = nullptr;
  const bool ok = WaitFor(
      [&] {
        for (HWND w : WindowsOf(child.Pid()))
          if (test(w)) return found = w, true;
        return !child.Running();
      },
      timeoutMs);
  if (!ok || !found) {
    ADD_FAILURE() << "no " << what << " appeared"
                  << (child.Running() ? "" : " (the program has ended)") << "; windows:\n"
                  << DescribeWindows(child.Pid());
    if (child.Running()) Screenshot(child, "missing-" + CurrentTestName());
    return nullptr;
  }
  return found;
}

// A null owner matches any owner.
HWND WaitDialog(const Child& child, DialogKind kind, HWND owner, DWORD timeoutMs) {
  return WaitWindow(
      child,
      [&](HWND w) { return KindOf(w) == kind && (!owner || GetWindow(w, GW_OWNER) == owner); },
      DialogKindName(kind), timeoutMs);
}

bool WaitGone(HWND window, DWORD timeoutMs) {
  // A window that is destroyed and one that is merely hidden both count as gone.
  return WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

bool WaitNoWindow(const Child& child, DWORD timeoutMs) {
  return WaitFor([&] { return WindowsOf(child.Pid()).empty(); }, timeoutMs);
}

bool IsControlEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control);
}

bool IsControlVisible(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowVisible(control);
}

// The dialog and control must be visible and enabled first. WM_COMMAND is posted rather than sent,
// so the driver is not blocked when the click opens a modal loop. The result tells only whether
// the message was queued.
bool Click(HWND dialog, int id, DWORD timeoutMs) {
  const bool ready = WaitFor(
      [&] { return IsWindowVisible(dialog) && IsControlVisible(dialog, id) && IsControlEnabled(dialog, id); },
      timeoutMs);
  if (!ready) {
    ADD_FAILURE() << "control " << id << " of \"" << WindowText(dialog)
                  << "\" is not there, not visible or not enabled";
    return false;
  }
  // The notification a real click sends to the dialog.
  return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool PickFile(const Child& child, HWND owner, const std::string& path) {
  HWND open = WaitDialog(child, DialogKind::FileOpen, owner);
  // The chain stops at the first step that fails and ends by waiting for the file dialog to close.
  return open && TypeText(open, kFileNameId, path) && Click(open, IDOK) && WaitGone(open);
}

bool TypeText(HWND dialog, int id, const std::string& text) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    ADD_FAILURE() << "no field " << id << " in \"" << WindowText(dialog) << "\"";
    return false;
  }
  // WM_SETTEXT answers nonzero on success; a timeout also gives 0.
  return Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

std::string WindowText(HWND window) {
  // WM_GETTEXT itself: GetWindowText does not ask windows of other processes.
  const LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  // One extra byte for the NUL that WM_GETTEXT writes; the string is then cut to the count it
  // copied. A 0 from a timeout gives "".
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT got = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? WindowText(control) : std::string();
}

std::string ClassOf(HWND window) {
  char name[128] = "";
  // Names longer than 127 characters are cut off, and a failed call leaves "".
  GetClassNameA(window, name, sizeof name);
  return name;
}

int ProgressPosition(HWND dialog, int id) {
  // Gives 0 when the control is missing or the call times out.
  return static_cast<int>(Send(GetDlgItem(dialog, id), PBM_GETPOS, 0, 0));
}

// Splits at "\r\n", a lone "\r" or a lone "\n"; "a\r\n\r\nb" gives "a", "", "b". A final break
// adds no empty line, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// Reads a rich edit log line by line, with each line's format taken by selecting it. The selection
// is cleared at the end. The remote buffer only has to hold one CHARFORMATA.
std::vector<LogLine> ReadLog(const Child& child, HWND dialog, int id) {
  std::vector<LogLine> lines;
  HWND edit = GetDlgItem(dialog, id);
  RemoteBuffer remote(child.Handle(), 8192);
  if (!edit || !remote) {
    ADD_FAILURE() << "cannot read the log control " << id;
    return lines;
  }
  // Display lines, joined into the lines written: a wrapped line continues
  // right where the previous display line ends, a written one after a break.
  const int count = static_cast<int>(Send(edit, EM_GETLINECOUNT, 0, 0));
  bool continues = false;
  for (int i = 0; i < count; ++i) {
    const int start = static_cast<int>(Send(edit, EM_LINEINDEX, i, 0));
    // EM_LINELENGTH takes a character index, not a line number, hence start.
    const int length = static_cast<int>(Send(edit, EM_LINELENGTH, start, 0));
    // EM_GETLINE is a system message: its buffer is carried across.
    char text[4096] = "";
    // EM_GETLINE reads the buffer size from the first WORD and adds no NUL, so one byte is kept
    // free for it.
    const WORD capacity = sizeof text - 1;
    std::memcpy(text, &capacity, sizeof capacity);
    const int got = static_cast<int>(Send(edit, EM_GETLINE, i, reinterpret_cast<LPARAM>(text)));
    // The text is cut to the line's length and kept within 0 and the capacity, whatever count the
    // message returned.
    text[std::clamp(std::min(got, length), 0, static_cast<int>(capacity))] = 0;

    CHARFORMATA format{};
    format.cbSize = sizeof format;
    Send(edit, EM_SETSEL, start, start + length);
    // EM_GETCHARFORMAT is in the WM_USER range, so its pointer is not carried across. The
    // structure is written into the child first so cbSize is seen there, then read back.
    remote.Write(&format, sizeof format);
    Send(edit, EM_GETCHARFORMAT, SCF_SELECTION, remote.Address());
    remote.Read(&format, sizeof format);
    // A bit set in dwMask means the selection is uniform for that attribute: bold needs uniform
    // bold, and a mixed or automatic colour counts as autoColor.
    const bool bold = (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
    const bool autoColor = !(format.dwMask & CFM_COLOR) || (format.dwEffects & CFE_AUTOCOLOR);

    if (continues && !lines.empty()) {
      LogLine& line = lines.back();
      line.text += text;
      // A joined line is bold only if every part is, autoColor if any part is, and it keeps the
      // first part's colour.
      line.bold = line.bold && bold;
      line.autoColor = line.autoColor || autoColor;
    } else {
      lines.push_back({text, bold, autoColor, format.crTextColor});
    }
    const int next = i + 1 < count ? static_cast<int>(Send(edit, EM_LINEINDEX, i + 1, 0)) : -1;
    // A wrapped line starts exactly where the last one ended. A line of 80 characters at index 0
    // followed by one at 80 is wrapped; one at 81 or 82 follows a written break. An empty display
    // line never continues.
    continues = next == start + length && length > 0;
  }
  while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  Send(edit, EM_SETSEL, -1, -1);
  return lines;
}

// Copies from the screen the rectangle that covers all the child's visible windows, so overlapping
// windows appear as shown. Nothing is written when the child has no visible window.
void Screenshot(const Child& child, const std::string& name) {
  Sleep(300);  // time to paint
  RECT area{};
  bool any = false;
  for (HWND w : WindowsOf(child.Pid())) {
    RECT r;
    if (!GetWindowRect(w, &r)) continue;
    if (!any) area = r, any = true;
    UnionRect(&area, &area, &r);
  }
  if (!any) return;
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    // Each BMP row is padded to four bytes: a width of 101 gives 303 bytes, stored as 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // A 24-bit image has no palette, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + stride * height;
    std::string data(reinterpret_cast<const char*>(&file), sizeof file);
    data.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    data.append(static_cast<const char*>(bits), stride * height);
    // Fails harmlessly when the folder already exists.
    CreateDirectoryA(ScreenshotFolder().c_str(), nullptr);
    if (!WriteFileText(ScreenshotFolder() + "\\" + name + ".bmp", data))
      ADD_FAILURE() << "cannot write the screenshot " << name;
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Lists each visible top-level window, then its direct children with id, class, text of up to 200
// characters and hidden or disabled markers. Each line is cut at 512 bytes.
std::string DescribeWindows(DWORD pid) {
  std::string out;
  for (HWND w : WindowsOf(pid)) {
    char line[512];
    std::snprintf(line, sizeof line, "  %s \"%s\" (%s, owner %p)\n", ClassOf(w).c_str(),
                  WindowText(w).c_str(), DialogKindName(KindOf(w)),
                  static_cast<void*>(GetWindow(w, GW_OWNER)));
    out += line;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      std::snprintf(line, sizeof line, "    %d %s \"%.200s\"%s%s\n", GetDlgCtrlID(c),
                    ClassOf(c).c_str(), WindowText(c).c_str(), IsWindowVisible(c) ? "" : " hidden",
                    IsWindowEnabled(c) ? "" : " disabled");
      out += line;
    }
  }
  return out.empty() ? "  (none)\n" : out;
}

// Gives a line of the form key="translation" ending in CRLF. The key is the CRC-32 of the kind
// character followed by context and text, written as eight lowercase hex digits.
std::string MessageRecord(char kind, const std::string& context, const std::string& text,
                          const std::string& translation) {
  const std::string data = kind + context + text;
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : data) {
    crc ^= byte;
    // Bitwise reflected CRC-32. 0 - (crc & 1) is all ones when the low bit is set, which selects
    // the polynomial without a branch.
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  char key[16];
  // The final inversion of CRC-32.
  std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>(~crc));
  return std::string(key) + "=\"" + translation + "\"\r\n";
}

// ---- registry and shortcuts ----

bool ReadUserValue(const std::string& key, const std::string& name, std::string& value) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
    return false;
  char data[2048];
  // One byte is kept back so the value can be ended with a NUL even when it is stored without one.
  // Only REG_SZ is accepted, and longer values make the query fail.
  DWORD size = sizeof data - 1, type = 0;
  const bool ok = RegQueryValueExA(handle, name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
                  type == REG_SZ;
  RegCloseKey(handle);
  if (!ok) return false;
  data[size] = 0;
  value = data;
  return true;
}

// Deletes the key with all its subkeys; the result is ignored, so a missing key is no error.
void DeleteUserKey(const std::string& key) { RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str()); }

namespace {
void SetLogPixels(DWORD dpi) {
  if (RegSetKeyValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels", REG_DWORD, &dpi,
                      sizeof dpi) != ERROR_SUCCESS)
    ADD_FAILURE() << "cannot set LogPixels to " << dpi;
}
}  // namespace

// On destruction the setting goes back to 96, not to the value it had before.
DpiSetting::DpiSetting(DWORD dpi) { SetLogPixels(dpi); }
DpiSetting::~DpiSetting() { SetLogPixels(96); }

// COM is set up and torn down on each call. SLGP_RAWPATH returns the target as stored, without
// expanding environment strings. link is written only when the file loads.
bool ReadShortcut(const std::string& linkPath, Shortcut& link) {
  CoInitialize(nullptr);
  IShellLinkA* shell = nullptr;
  bool ok = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&shell)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t wide[MAX_PATH];
      // The path is converted through the ANSI code page, at most MAX_PATH wide characters.
      MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, STGM_READ))) {
        char text[MAX_PATH * 2];
        int index = 0;
        shell->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        link.target = text;
        // The buffer is emptied before each getter, so a getter that fails gives an empty field
        // rather than the one before it.
        text[0] = 0, shell->GetArguments(text, sizeof text), link.arguments = text;
        text[0] = 0, shell->GetWorkingDirectory(text, sizeof text), link.folder = text;
        text[0] = 0, shell->GetDescription(text, sizeof text), link.description = text;
        text[0] = 0, shell->GetIconLocation(text, sizeof text, &index), link.icon = text;
        ok = true;
      }
      file->Release();
    }
    shell->Release();
  }
  CoUninitialize();
  return ok;
}

// The result is ignored, so a failed lookup gives "".
std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
  return path;
}

}  // namespace vx::winetest

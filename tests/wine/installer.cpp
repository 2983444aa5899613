#include "tests/wine/installer.h"

#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <set>

namespace vx::winetest {

std::vector<PayloadFile> SmallPayload() {
  return {{"readme.txt", "Read me first.\r\n"}, {"docs\\guide.txt", "A guide of two lines.\r\nThe end.\r\n"}};
}

std::string FillerText(size_t size) {
  static const char* const kWords[] = {"archive ", "volume ", "setup ", "extract ", "folder ",
                                       "install ", "module ", "table\r\n"};
  std::string text;
  text.reserve(size + 16);
  // The seed is fixed, so every call yields the same text. The longest word is 8 bytes, so the
  // loop overshoots by at most 7, and the extra 16 reserved bytes cover that before resize cuts
  // the last word.
  uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    // Takes high bits of the linear congruential state, because its low bits repeat with a short
    // period.
    text += kWords[(state >> 16) % 8];
  }
  text.resize(size);
  return text;
}

namespace {

std::string RecordProgram() { return BuildFile("tests/wine/vx_wine_record.exe"); }

// Where the folder separators of a name are, in the ANSI code page: the
// second byte of a double-byte character may be the backslash byte.
std::vector<size_t> Separators(const std::string& name) {
  std::vector<size_t> found;
  // CharNextA steps over whole characters, so a trail byte equal to '\\' is not counted as a
  // separator.
  for (const char* p = name.c_str(); *p; p = CharNextA(p))
    if (*p == '\\') found.push_back(static_cast<size_t>(p - name.c_str()));
  return found;
}

void CreateParents(const std::string& root, const std::string& relative) {
  // Separators come in order, so each parent is made before its child; failures on folders that
  // already exist are ignored.
  for (size_t at : Separators(relative)) CreateDirectoryA((root + "\\" + relative.substr(0, at)).c_str(), nullptr);
}

}  // namespace

Installer MakeInstaller(const std::string& name, const std::string& script,
                        const std::vector<PayloadFile>& files, const std::string& options, int packed) {
  Installer installer;
  installer.folder = ScratchFolder(name);
  installer.exe = installer.folder + "\\setup.exe";
  installer.run = installer.folder + "\\run";
  installer.setupLog = installer.folder + "\\setup.log";
  installer.files = files;
  const std::string payload = installer.folder + "\\payload";
  EXPECT_TRUE(CreateDirectoryA(payload.c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryA(installer.run.c_str(), nullptr));
  std::set<std::string> tops;  // what tuk is given: the first component of each name
  std::string arguments;
  for (const PayloadFile& file : files) {
    CreateParents(payload, file.name);
    EXPECT_TRUE(WriteFileText(payload + "\\" + file.name, file.data)) << file.name;
    const std::vector<size_t> separators = Separators(file.name);
    const std::string top = separators.empty() ? file.name : file.name.substr(0, separators[0]);
    // The set passes each top-level name to tuk once: readme.txt and docs\guide.txt give the
    // arguments "readme.txt" "docs".
    if (tops.insert(top).second) arguments += " \"" + top + "\"";
  }
  // The setup stand-in is copied next to the installer: a short path without
  // spaces, whatever the build folder is called.
  const std::string record = installer.folder + "\\record.exe";
  EXPECT_TRUE(CopyFileA(RecordProgram().c_str(), record.c_str(), FALSE));
  std::string text = script;
  // Replaces every occurrence, for example "@SETUP@" becomes "<folder>\record.exe
  // <folder>\setup.log".
  for (size_t at; (at = text.find(kSetupPlaceholder)) != std::string::npos;)
    text.replace(at, std::string(kSetupPlaceholder).size(), record + " " + installer.setupLog);
  EXPECT_TRUE(WriteFileText(installer.folder + "\\script.txt", text));
  // Runs in the payload folder so the names are relative; the exit code must equal packed (0, or 1
  // when tuk warned about the script).
  EXPECT_EQ(RunProgram("\"" + BuildFile("tuk.exe") + "\" a " + options + " --sfx=windows \"--script=" +
                           installer.folder + "\\script.txt\" \"" + installer.exe + "\"" + arguments,
                       payload, packed),
            packed);
  return installer;
}

bool StartInstaller(Child& child, const Installer& installer, const std::string& switches) {
  return child.Start("\"" + installer.exe + "\"" + (switches.empty() ? "" : " " + switches), installer.run);
}

int SeenDialogs::Count(DialogKind kind) const {
  int count = 0;
  for (const auto& [window, k] : dialogs) count += k == kind;
  return count;
}

bool WaitWatching(Child& child, DWORD& exitCode, SeenDialogs& seen, DWORD timeoutMs) {
  // The result of WaitFor is not used; the final Wait with a zero timeout decides whether the
  // child ended.
  WaitFor(
      [&] {
        for (HWND w : WindowsOf(child.Pid())) {
          bool known = false;
          for (const auto& entry : seen.dialogs) known = known || entry.first == w;
          // The kind is taken when the window is first seen, and later polls skip it.
          if (!known) seen.dialogs.emplace_back(w, KindOf(w));
        }
        return !child.Running();
      },
      timeoutMs);
  return child.Wait(exitCode, 0);
}

void ExpectFile(const std::string& path, const std::string& data) {
  std::string found;
  ASSERT_TRUE(ReadFileText(path, found)) << path << " is missing";
  EXPECT_TRUE(found == data) << path << " differs (" << found.size() << " bytes, expected " << data.size() << ")";
}

void ExpectPayload(const Installer& installer, const std::string& destination) {
  for (const PayloadFile& file : installer.files) ExpectFile(destination + "\\" + file.name, file.data);
}

void ExpectNoPayload(const Installer& installer, const std::string& destination) {
  for (const PayloadFile& file : installer.files)
    EXPECT_FALSE(PathExists(destination + "\\" + file.name)) << file.name << " was extracted";
}

std::vector<std::string> SetupRecord(const Installer& installer) {
  std::string text;
  // Waits for a newline so a partly written first line is not read.
  if (!WaitFor([&] { return ReadFileText(installer.setupLog, text) && text.find('\n') != std::string::npos; }))
    ADD_FAILURE() << "the setup program did not run";
  return SplitLines(text);
}

bool SetupNeverRan(const Installer& installer) {
  bool running = false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (bool more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    running = running || lstrcmpiA(entry.szExeFile, "record.exe") == 0;
  CloseHandle(snapshot);
  return !running && !PathExists(installer.setupLog);
}

}  // namespace vx::winetest

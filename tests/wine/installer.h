// Test installers for the flow tests: a payload written into a scratch
// folder, packed by tuk.exe of this build with the Windows module in front,
// run from a folder of its own, with a stand-in setup program that records
// when and where it ran.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/wine/driver.h"

namespace vx::winetest {

struct PayloadFile {
  std::string name;  // relative, with '\' between folders
  std::string data;
};

// readme.txt and docs\guide.txt, a few bytes each.
std::vector<PayloadFile> SmallPayload();
// Text that compresses, of the given size (the same bytes for every call).
std::string FillerText(size_t size);

struct Installer {
  std::string folder;    // D:\<name>: everything of the case
  std::string exe;       // the installer, <folder>\setup.exe
  std::string run;       // <folder>\run, where it is started (its default destination)
  std::string setupLog;  // what the stand-in setup program records
  std::vector<PayloadFile> files;
};

// In a script, "@SETUP@" stands for the command line of the stand-in setup
// program (it writes to Installer::setupLog).
constexpr const char* kSetupPlaceholder = "@SETUP@";

// Packs the files with the script (CR LF line ends are the caller's) and the
// further options of `tuk a` (such as "-0", "-p secret", "-v 100k"). Test
// failures are added when tuk ends with another code than packed (1: it
// warned about the script, and made the installer all the same).
Installer MakeInstaller(const std::string& name, const std::string& script,
                        const std::vector<PayloadFile>& files, const std::string& options = "", int packed = 0);

// Starts the installer in Installer::run with the given switches ("/s").
bool StartInstaller(Child& child, const Installer& installer, const std::string& switches = "");

// Waits for the end of the program; meanwhile notes every distinct dialog
// that it shows, by kind.
struct SeenDialogs {
  std::vector<std::pair<HWND, DialogKind>> dialogs;
  int Count(DialogKind kind) const;
};
bool WaitWatching(Child& child, DWORD& exitCode, SeenDialogs& seen, DWORD timeoutMs = kExitTimeoutMs);

// Every file of the payload is in the folder with its bytes; or none of
// them is there.
void ExpectPayload(const Installer& installer, const std::string& destination);
void ExpectNoPayload(const Installer& installer, const std::string& destination);
void ExpectFile(const std::string& path, const std::string& data);

// The lines the stand-in setup program wrote: waits for the first one.
std::vector<std::string> SetupRecord(const Installer& installer);
// True when the setup program has not run (call after the installer ended:
// a setup it started is then running or has written its line).
bool SetupNeverRan(const Installer& installer);

}  // namespace vx::winetest

// The Windows module itself under Wine: installers made by tuk.exe of this
// build (--sfx=windows, the module found beside it), run silently and through
// the start dialog, judged by their exit codes and the files they leave.
#include <gtest/gtest.h>

#include <string>

#include "tests/wine/driver.h"

namespace vx::winetest {
namespace {

// A payload of two files in a subfolder structure, packed with a script into
// D:\<name>\setup.exe; the payload stays in D:\<name>\payload for comparison.
std::string MakeInstaller(const std::string& name, const std::string& script) {
  const std::string folder = ScratchFolder(name);
  const std::string payload = folder + "\\payload";
  std::string big;
  for (int i = 0; i < 300000; i++) big += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  EXPECT_TRUE(CreateDirectoryA(payload.c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryA((payload + "\\docs").c_str(), nullptr));
  EXPECT_TRUE(WriteFileText(payload + "\\readme.txt", "Read me first.\r\n"));
  EXPECT_TRUE(WriteFileText(payload + "\\docs\\big.txt", big));
  EXPECT_TRUE(WriteFileText(folder + "\\script.txt", script));
  const std::string setup = folder + "\\setup.exe";
  EXPECT_EQ(RunProgram("\"" + BuildFile("tuk.exe") + "\" a -3 --sfx=windows \"--script=" + folder +
                           "\\script.txt\" \"" + setup + "\" readme.txt docs",
                       payload),
            0);
  EXPECT_TRUE(PathExists(setup));
  return folder;
}

void ExpectPayloadIn(const std::string& folder, const std::string& destination) {
  for (const char* file : {"readme.txt", "docs\\big.txt"}) {
    std::string original, extracted;
    ASSERT_TRUE(ReadFileText(folder + "\\payload\\" + file, original));
    EXPECT_TRUE(ReadFileText(destination + "\\" + file, extracted)) << destination << "\\" << file;
    EXPECT_TRUE(extracted == original) << file << " differs";
  }
}

TEST(Module, SilentInstallExtractsEverything) {
  const std::string folder = MakeInstaller("module-silent", "Path=D:\\module-silent\\out\r\n");
  Child setup;
  ASSERT_TRUE(setup.Start("\"" + folder + "\\setup.exe\" /s", folder));
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 0u);
  ExpectPayloadIn(folder, folder + "\\out");
}

// The start dialog shows the default help, takes a destination whose folders
// do not exist yet, installs on Install and ends by itself.
TEST(Module, InstallButtonExtractsIntoTypedDestination) {
  const std::string folder = MakeInstaller("module-install", "Title=Module test\r\n");
  const std::string destination = folder + "\\new\\nested";
  Child setup;
  ASSERT_TRUE(setup.Start("\"" + folder + "\\setup.exe\"", folder));
  HWND dialog = WaitDialog(setup, DialogKind::Start);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(WindowText(dialog), "Module test");
  EXPECT_EQ(ControlText(dialog, 101), folder);
  EXPECT_NE(ControlText(dialog, 103).find("Press Install button to start extraction."), std::string::npos)
      << ControlText(dialog, 103);
  Screenshot(setup, "module-start-dialog");
  ASSERT_TRUE(TypeText(dialog, 101, destination));
  ASSERT_TRUE(Click(dialog, 1));
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 0u);
  ExpectPayloadIn(folder, destination);
}

}  // namespace
}  // namespace vx::winetest

// The Windows module itself under Wine: installers made by tuk.exe of this
// build (--sfx=windows, the module found beside it), run silently and through
// the start dialog, judged by their exit codes and the files they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/driver.h"
#include "tests/wine/installer.h"

namespace vx::winetest {
namespace {

// A payload of two files in a subfolder structure, packed with a script (and
// a message table, when given) into D:\<name>\setup.exe; the payload stays in
// D:\<name>\payload for comparison.
std::string MakeInstaller(const std::string& name, const std::string& script,
                          const std::string& messages = "") {
  const std::string folder = ScratchFolder(name);
  const std::string payload = folder + "\\payload";
  std::string big;
  for (int i = 0; i < 300000; i++) big += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  EXPECT_TRUE(CreateDirectoryA(payload.c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryA((payload + "\\docs").c_str(), nullptr));
  EXPECT_TRUE(WriteFileText(payload + "\\readme.txt", "Read me first.\r\n"));
  EXPECT_TRUE(WriteFileText(payload + "\\docs\\big.txt", big));
  EXPECT_TRUE(WriteFileText(folder + "\\script.txt", script));
  std::string table;
  if (!messages.empty()) {
    EXPECT_TRUE(WriteFileText(folder + "\\messages.txt", messages));
    table = " \"--messages=" + folder + "\\messages.txt\"";
  }
  const std::string setup = folder + "\\setup.exe";
  EXPECT_EQ(RunProgram("\"" + BuildFile("tuk.exe") + "\" a -3 --sfx=windows \"--script=" + folder +
                           "\\script.txt\"" + table + " \"" + setup + "\" readme.txt docs",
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

// CRC-32 of the archive format, bit by bit (the low 16 bits check a header).
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A main block with the old-style comment flag (0x0002) is read as its first
// 13 bytes, the rest of its length skipped: there is no comment and nothing
// to report, whatever those bytes hold. Here they would read as a block that
// runs past the end of the archive.
TEST(Module, OldStyleCommentFlagIsNoCommentAndNoMessage) {
  const std::string folder = MakeInstaller("module-old-comment", "Path=D:\\module-old-comment\\out\r\n");
  const std::string exe = folder + "\\setup.exe";
  std::string image;
  ASSERT_TRUE(ReadFileText(exe, image));
  const size_t marker = image.find(std::string("Tuk!\x1a\x07", 6) + std::string(1, '\0'));
  ASSERT_NE(marker, std::string::npos);
  const size_t main = marker + 7;
  ASSERT_EQ(static_cast<unsigned char>(image[main + 2]), 0x73);
  const std::string skipped(9, 'A');
  image[main + 3] = static_cast<char>(image[main + 3] | 0x02);
  image[main + 5] = static_cast<char>(13 + skipped.size());
  image[main + 6] = 0;
  const uint32_t crc = Crc32(image.substr(main + 2, 11));
  image[main] = static_cast<char>(crc & 0xFF);
  image[main + 1] = static_cast<char>((crc >> 8) & 0xFF);
  image.insert(main + 13, skipped);
  ASSERT_TRUE(WriteFileText(exe, image));

  Child setup;
  ASSERT_TRUE(setup.Start("\"" + exe + "\" /s", folder));
  DWORD exitCode = 0;
  SeenDialogs seen;
  ASSERT_TRUE(WaitWatching(setup, exitCode, seen, kWindowTimeoutMs)) << "the install did not end by itself";
  EXPECT_TRUE(seen.dialogs.empty()) << "a silent install showed a window";
  EXPECT_EQ(exitCode, 0u);
  // Without the script the destination is the folder it was started in.
  ExpectPayloadIn(folder, folder);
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

// The start dialog at 120*110 percent, left to right and right to left: the
// mirrored dialog is the mirror image of the other, control by control, and
// both are the template scaled.
TEST(Module, ScaledDialogMirrorsForRightToLeft) {
  struct Box {
    LONG fromLeft, fromRight, top, width, height;
  };
  struct Layout {
    SIZE client{};
    std::vector<Box> boxes;
    std::string install;
  };
  const int ids[] = {101, 102, 103, 104, 1, 2};
  auto layoutOf = [&](const char* name, const std::string& messages) {
    Layout layout;
    const std::string folder = MakeInstaller(name, "Title=Layout\r\n", messages);
    Child setup;
    if (!setup.Start("\"" + folder + "\\setup.exe\"", folder)) return layout;
    HWND dialog = WaitDialog(setup, DialogKind::Start);
    if (!dialog) return layout;
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    layout.client = {client.right, client.bottom};
    for (int id : ids) {
      RECT r;
      GetWindowRect(GetDlgItem(dialog, id), &r);
      layout.boxes.push_back({r.left - window.left, window.right - r.right, r.top - window.top,
                              r.right - r.left, r.bottom - r.top});
    }
    layout.install = ControlText(dialog, 1);
    Screenshot(setup, name);
    Click(dialog, 2);
    DWORD exitCode = 0;
    EXPECT_TRUE(setup.Wait(exitCode));
    EXPECT_EQ(exitCode, 255u);
    return layout;
  };
  const std::string scaled = MessageRecord('$', "STARTDLG", "", "120*110") +
                             MessageRecord('$', "STARTDLG", "Install", "Installieren");
  const Layout plain = layoutOf("module-layout-plain", "");
  const Layout ltr = layoutOf("module-layout-scaled", scaled);
  const Layout rtl = layoutOf("module-layout-rtl", scaled + MessageRecord('$', "LTR", "LTR", "RTL"));
  ASSERT_EQ(plain.boxes.size(), std::size(ids));
  ASSERT_EQ(ltr.boxes.size(), std::size(ids));
  ASSERT_EQ(rtl.boxes.size(), std::size(ids));
  EXPECT_EQ(plain.install, "Install");
  EXPECT_EQ(ltr.install, "Installieren");
  EXPECT_NEAR(ltr.client.cx, plain.client.cx * 120 / 100, 2);
  EXPECT_NEAR(ltr.client.cy, plain.client.cy * 110 / 100, 2);
  EXPECT_EQ(rtl.client.cx, ltr.client.cx);
  for (size_t i = 0; i < std::size(ids); i++) {
    SCOPED_TRACE(ids[i]);
    EXPECT_NEAR(ltr.boxes[i].width, plain.boxes[i].width * 120 / 100, 3);
    EXPECT_NEAR(rtl.boxes[i].fromRight, ltr.boxes[i].fromLeft, 2);
    EXPECT_EQ(rtl.boxes[i].top, ltr.boxes[i].top);
    EXPECT_EQ(rtl.boxes[i].width, ltr.boxes[i].width);
  }
}

}  // namespace
}  // namespace vx::winetest


// The installer's --list and --check; see module_commands.h.
#include "app/console/module_commands.h"

#include <cstdio>
#include <new>

#include "app/app_state.h"
#include "app/start_dialog.h"
#include "archive/header_walk.h"
#include "archive/reader.h"
#include "platform/console.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/hooks.h"
#include "platform/strings.h"
#include "resources/text_ids.h"

namespace vx {
namespace {

// The name of an entry as this system writes it: '/' between folders.
void EntryName(const FileEntry& e, char* out) {
  // A wide name is used when it converts; otherwise, or if the conversion fails, the OEM name is
  // converted instead.
  char wide[kNameSize * 4];
  if (e.HasWideName() && WideToAnsi(e.wideName, wide, sizeof(wide)))
    CopyString(out, wide, kNameSize);
  else
    ConvertOemToAnsi(e.name, out);
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
}

int ListEntries(const char* modulePath) {
  // Built in place in MemAllocOrFail memory, so the destructor and MemFree below must both run on
  // every path.
  ArchiveReader* reader = new (MemAllocOrFail(sizeof(ArchiveReader))) ArchiveReader();
  if (!reader->file.OpenOrReport(modulePath, nullptr)) {
    SetExitCode(kExitOpen);
  } else if (!reader->CheckArchive(false)) {
    // The bad-archive message is logged only when the header was not found damaged.
    if (!reader->damagedHeader) LogMessage(kMsgBadArchive);
    SetExitCode(kExitFatal);
  } else {
    ConsoleWrite(kConsoleOut, "        Size  Modified          Name\n");
    uint64_t total = 0;
    int files = 0;
    char name[kNameSize], line[kNameSize + 64];
    // Headers are read one after another until none is left or the end header is met.
    while (reader->ReadNextBlock() != 0 && reader->currentType != kHeadEnd) {
      const FileEntry& e = reader->fileEntry;
      // An entry continued from an earlier part (kFileSplitBefore) is not listed again.
      if (reader->currentType == kHeadFile && !(e.flags & kFileSplitBefore)) {
        EntryName(e, name);
        const TimeStamp& t = e.modTime;
        std::snprintf(line, sizeof(line), "%12llu  %04d-%02d-%02d %02d:%02d  %s%s%s\n",
                      static_cast<unsigned long long>(e.unpackedSize), t.year, t.month, t.day, t.hour,
                      t.minute, name, e.IsDirectory() ? "/" : "", (e.flags & kFileEncrypted) ? " *" : "");
        // The name is the archive's: shown, never obeyed by the terminal.
        ConsoleWriteText(kConsoleOut, line);
        // Folders are listed but not counted: two files of 100 and 50 bytes and one folder give a
        // total of 150 and "2 files".
        if (!e.IsDirectory()) {
          total += e.unpackedSize;
          files++;
        }
      }
      // Moves past the entry's packed data to the next header, so nothing is unpacked.
      reader->SkipToNextBlock();
    }
    std::snprintf(line, sizeof(line), "%12llu  %d file%s\n", static_cast<unsigned long long>(total), files,
                  files == 1 ? "" : "s");
    ConsoleWrite(kConsoleOut, line);
  }
  reader->~ArchiveReader();
  MemFree(reader);
  // Errors met while reading end up in the reporter's exit code, not in a return value of this
  // function.
  return Reporter().exitCode;
}

int CheckEntries(ConsoleFrontEnd& ui, const char* modulePath) {
  AppState& app = App();
  // Set before RunExtraction so the extraction only tests the entries.
  app.testOnly = true;
  RunExtraction(modulePath);
  ui.Flush();
  int code = Reporter().exitCode;
  // Errors that were logged without raising the exit code still make the run a warning (1).
  if (code == kExitSuccess && app.errorLines > 0) code = kExitWarning;
  if (code == kExitSuccess)
    ConsoleWrite(kConsoleOut, "All OK\n");
  else
    ui.ShowError(LoadText(SummaryMessageId(code)), LoadText(kMsgErrorCaption));
  return code;
}

}  // namespace

int RunModuleCommand(ModuleCommand command, ConsoleFrontEnd& ui, SfxSystem& system) {
  AppState& app = App();
  InitDbcsTable();
  CrcInitTable();
  ResetReporter();
  app.system = &system;
  app.frontEnd = &ui;
  // Without a known path the name is left empty.
  if (!system.ModulePath(app.modulePath, kNameSize)) app.modulePath[0] = 0;
  // A module without an archive has nothing to list or test: the code of an
  // archive that cannot be opened, as for an installation.
  WalkFacts facts;
  // Refused before any listing or testing, with the same code as an archive that cannot be opened.
  if (WalkHeaders(app.modulePath, "", facts) == WalkResult::kNotArchive) {
    ui.ShowError(LoadText(kMsgBadArchive), LoadText(kMsgErrorCaption));
    app.frontEnd = nullptr;
    return kExitOpen;
  }
  const int code = command == ModuleCommand::kList ? ListEntries(app.modulePath) : CheckEntries(ui, app.modulePath);
  app.frontEnd = nullptr;
  // The password that was given beforehand is wiped once the command is over, on success and on
  // failure.
  SecureWipe(app.savedPassword, sizeof(app.savedPassword));
  return code;
}

}  // namespace vx

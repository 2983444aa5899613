// The script's actions around the extraction; see actions.h.
#include "app/actions.h"

#include <cstring>

#include "app/app_state.h"
#include "app/script.h"
#include "app/start_dialog.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/nodes.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/strings.h"
#include "resources/text_ids.h"

namespace vx {
namespace {

// A name without any folder (nor a drive): one the system may look up
// along its path.
bool IsBareName(const char* name) {
  if (!name[0]) return false;
  for (const char* p = name; *p; p = NextChar(p))
    if (IsSeparator(*p) || *p == ':') return false;
  return true;
}

bool ExistsHere(const char* path) { return *path && Exists(path, nullptr); }

// For a shortcut's target: in the destination, or a program of the system.
bool ExistsHereOrOnPath(const char* path) {
  if (ExistsHere(path)) return true;
  char found[kNameSize];
  SfxSystem* system = App().system;
  return system && IsBareName(path) && system->FindCommand(path, found, kNameSize);
}

// Appends text to a buffer of size bytes; false (buffer unchanged) when it does not fit.
bool AppendFits(char* buffer, const char* text, size_t size) {
  size_t used = std::strlen(buffer), add = std::strlen(text);
  if (used + add + 1 > size) return false;
  std::memcpy(buffer + used, text, add + 1);
  return true;
}

// Two full paths name the same entry: byte for byte where names are byte
// strings, without regard to case where the system ignores it.
bool SamePath(const char* a, const char* b) {
  return kUnixFiles ? std::strcmp(a, b) == 0 : CompareNoCase(a, b) == 0;
}

bool IsAbsolutePath(const char* path) {
  if (path[0] == kPathSeparator) return true;
  if (kPathSeparator == '/') return false;  // '\' is a character of names there
  return IsSeparator(path[0]) || (path[0] && path[1] == ':' && IsSeparator(path[2]));
}

// The destination that Install entered; before Install, the current folder.
void DestinationFolder(char* out) {
  const AppState& app = App();
  if (app.installFolder[0]) CopyString(out, app.installFolder, kNameSize);
  else if (!GetCurrentFolder(out, kNameSize)) out[0] = 0;
}

// The part of a full path after the destination and a separator, or null
// when the path does not begin so.
const char* InsideName(const char* full, const char* destination) {
  auto separator = [](char c) { return c == kPathSeparator || (kPathSeparator != '/' && c == '/'); };
  const size_t n = std::strlen(destination);
  if (n == 0 || std::strlen(full) <= n) return nullptr;
  if (kUnixFiles ? std::strncmp(full, destination, n) != 0 : CompareNoCaseN(full, destination, n) != 0) return nullptr;
  if (separator(destination[n - 1])) return full + n;  // a root
  return separator(full[n]) ? full + n + 1 : nullptr;
}

// Whether a full path lies in the destination (links of its folders
// followed). Without a known destination everything counts as inside it.
bool InDestination(SfxSystem& system, const char* full, const char* destination) {
  return !destination[0] || SamePath(full, destination) || system.IsInsideFolder(full, destination);
}

// Whether the destination is the TempMode folder, which goes at the end of
// the run. (The console module's --target may install elsewhere.)
bool InstallsIntoTemporaryFolder() {
  const AppState& app = App();
  if (!app.tempMode) return false;
  return !app.installFolder[0] || !app.tempFolderMade[0] || SamePath(app.installFolder, app.tempFolderMade);
}

// Control characters have no place in a file name: they become '_', as in
// the names of extracted entries. Where names are UTF-8, that holds for the
// C1 controls (U+0080 to U+009F) too.
void ReplaceNameControls(char* name) {
  char* out = name;
  for (const char* p = name; *p; p++) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c < 32 || c == 0x7F) {
      *out++ = '_';
    } else if (kUnixFiles && c == 0xC2 && static_cast<uint8_t>(p[1]) >= 0x80 && static_cast<uint8_t>(p[1]) < 0xA0) {
      *out++ = '_';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

// A program or shortcut target refused: the log says why (an error line,
// so that no Setup follows), and the run ends with kExitProgramFailed.
void Refuse(int messageId, const char* name) {
  App().programRefused = true;
  char line[kNameSize];
  FormatText(line, LoadText(messageId), name);
  AppErrorLine(line);
}

}  // namespace

// ---- what this run wrote ----

void NoteAnnounced(const char* name, bool skipping) {
  AppState& app = App();
  app.lastAnnouncedHeld = false;
  if (skipping || app.testOnly || !name[0]) return;
  // Kept as the full path says it (the same folding of "." and ".." as for
  // the programs looked up later), without the destination in front.
  char destination[kNameSize], full[kNameSize];
  DestinationFolder(destination);
  FullPathOf(name, full);
  const char* relative = InsideName(full, destination);
  if (!relative) return;
  app.lastAnnounced = app.extracted.Count();
  app.extracted.Append(relative, std::strlen(relative) + 1);
  app.lastAnnouncedHeld = true;
}

void NoteReplaceAnswer(char answer) {
  AppState& app = App();
  // Kept, or written under another name: the name stays someone else's.
  if (answer != 'Y' && app.lastAnnouncedHeld) app.extracted.Resize(app.lastAnnounced);
  app.lastAnnouncedHeld = false;
}

bool WasExtracted(const char* fullPath) {
  char destination[kNameSize];
  DestinationFolder(destination);
  const char* relative = InsideName(fullPath, destination);
  const GrowArray<char>& names = App().extracted;
  for (size_t at = 0; relative && at < names.Count();) {
    const char* name = names.Data() + at;
    if (SamePath(name, relative)) return true;
    at += std::strlen(name) + 1;
  }
  return false;
}

Runnable ResolveRunnable(const char* written, bool presetup, char* resolved) {
  AppState& app = App();
  resolved[0] = 0;
  SfxSystem* system = app.system;
  if (!system || !written[0]) return Runnable::kRefused;
  char destination[kNameSize];
  DestinationFolder(destination);
  const char* name = written;
  char withExe[kNameSize];
  if (!ExistsHere(written)) {
    if (presetup) {
      CopyString(withExe, written, kNameSize);
      if (!AppendFits(withExe, ".exe", kNameSize) || !ExistsHere(withExe)) return Runnable::kMissing;
      name = withExe;
    } else {
      // Not in the destination: a program of the system, found by us along
      // its path, so that the system never looks in the current folder.
      if (IsBareName(written) && system->FindCommand(written, resolved, kNameSize) &&
          !InDestination(*system, resolved, destination))
        return Runnable::kFile;
      resolved[0] = 0;
      return Runnable::kRefused;
    }
  }
  FullPathOf(name, resolved);
  // In the destination only what this run wrote: a file that was kept at
  // the replace question, or that someone else put there, is not started.
  if (InDestination(*system, resolved, destination)) return WasExtracted(resolved) ? Runnable::kFile : Runnable::kRefused;
  // Outside it, a path the script spells out in full (not one that climbs
  // out of the destination by "..").
  return IsAbsolutePath(name) ? Runnable::kFile : Runnable::kRefused;
}

// ---- programs ----

void PlanLaunch(char* command, const char* switches, LaunchPlan& plan) {
  plan = LaunchPlan();
  if (switches[0]) {
    size_t used = std::strlen(command);
    if (switches[0] != ' ' && used + 1 < static_cast<size_t>(kLineSize)) command[used++] = ' ', command[used] = 0;
    CopyString(command + used, switches, kLineSize - used);
  }
  plan.file = command[0] == '"' ? command + 1 : command;
  for (char* p = command; *p; p++) {
    if (*p == '"') {
      char* closing = std::strchr(p + 1, '"');
      if (!closing) break;  // no parameters
      *closing = ' ';
      p = closing;  // the walk goes on at the former quote, now a space
    }
    if (*p == ' ') {
      *p = 0;
      plan.parameters = p + 1;
      break;
    }
    if (p[1] == '/' && kPathSeparator != '/') {
      // The file keeps its '/' part: a path or address with forward slashes
      // stays whole; the text from the '/' on is given as parameters too.
      // Where '/' separates folders it only ever belongs to the file.
      plan.parameters = p + 1;
      break;
    }
  }
  const char* extension = ExtensionOf(NamePart(plan.file));
  plan.installVerb = extension && CompareNoCase(extension, ".inf") == 0;
}

int LaunchGraceMs(bool directProgram, bool tempMode, bool presetup) {
  if (directProgram) return 0;
  if (presetup) return 200;
  return tempMode ? 7000 : 1000;
}

void LaunchProgram(char* command, bool presetup) {
  AppState& app = App();
  SfxSystem* system = app.system;
  if (!system || app.noPrograms) return;
  LaunchPlan plan;
  PlanLaunch(command, app.switches, plan);
  const char* verb = plan.installVerb ? "Install" : nullptr;

  char file[kNameSize];
  switch (ResolveRunnable(plan.file, presetup, file)) {
    case Runnable::kMissing:
      return;  // a Presetup that is not there runs nothing
    case Runnable::kRefused:
      Refuse(kMsgProgramRefused, plan.file);
      return;
    case Runnable::kFile:
      break;
  }

  intptr_t process = 0;
  // The second attempt lets the system show its own error. It is given the
  // file as found too: a name the system looked up by itself could be
  // found in the current folder, the destination.
  if (!system->StartProgram(file, plan.parameters, verb, false, &process) &&
      !system->StartProgram(file, plan.parameters, verb, true, &process))
    return;
  if (app.tempMode || presetup) {
    SfxFrontEnd* ui = app.frontEnd;
    if (ui) ui->HideWhileWaiting(true);
    system->WaitForProgram(process);
    if (ui) ui->HideWhileWaiting(false);
  }
  system->CloseProgram(process);
  int grace = LaunchGraceMs(system->IsDirectProgram(file), app.tempMode, presetup);
  if (grace > 0) system->Pause(grace);
}

void CheckSetupProgram(char* command) {
  AppState& app = App();
  if (!app.system || app.noPrograms) return;
  LaunchPlan plan;
  PlanLaunch(command, app.switches, plan);
  char file[kNameSize];
  if (ResolveRunnable(plan.file, false, file) == Runnable::kRefused) Refuse(kMsgProgramRefused, plan.file);
}

int SplitParameters(const char* parameters, char* storage, int size, const char** args, int maxArgs) {
  int count = 0;
  int used = 0;
  if (!parameters || size <= 0) return 0;
  const char* p = parameters;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p || count >= maxArgs || used >= size - 1) break;
    char* out = storage + used;
    int length = 0;
    bool inQuotes = false;
    while (*p && (inQuotes || (*p != ' ' && *p != '\t'))) {
      if (*p == '"') {
        if (inQuotes && p[1] == '"') {
          p++;  // two quotes inside quotes: one literal quote
        } else {
          inQuotes = !inQuotes;
          p++;
          continue;
        }
      }
      if (used + length < size - 1) out[length++] = *p;
      p++;
    }
    out[length] = 0;
    args[count++] = out;
    used += length + 1;
  }
  return count;
}

// ---- TempMode ----

intptr_t MakeTempFolder(const char* tempFolder, const char* prefix, char* out, RandomSource random) {
  // The number is drawn at random: a name nobody can know before the run
  // makes it, and so cannot make in its place, neither before nor after.
  for (int attempt = 0; attempt < 100; attempt++) {
    uint32_t number = 0;
    if (!random(&number, sizeof number)) break;
    FormatText(out, "%s%s%u", tempFolder, prefix, static_cast<unsigned>(number));
    if (Exists(out, nullptr)) continue;
    // Made at once, so that nobody else can make it in between: a folder
    // that someone else made, or a link, is never used.
    const intptr_t held = CreatePrivateFolder(out);
    if (held != -1) return held;
    if (!Exists(out, nullptr)) break;  // the temporary folder takes no folders at all
  }
  out[0] = 0;
  return -1;
}

void TempQuestion(const char* value, const char* arg1, const char* arg2, char* question,
                  char* caption) {
  question[0] = caption[0] = 0;
  if (!std::strchr(value, ',')) {
    if (const char* at = std::strchr(value, '@')) {
      size_t n = static_cast<size_t>(at - value);
      if (n >= static_cast<size_t>(kLineSize)) n = kLineSize - 1;
      std::memcpy(question, value, n);
      question[n] = 0;
      CopyString(caption, at + 1, kLineSize);
    }
  }
  if (!caption[0]) {
    CopyString(question, arg1, kLineSize);
    CopyString(caption, arg2, kLineSize);
  }
  UnescapeText(question);
}

void TempModeAction(const char* value, const char* arg1, const char* arg2) {
  AppState& app = App();
  char temp[kNameSize];
  GetTempFolder(temp, kNameSize);
  AddTrailingBackslash(temp);
  SfxFrontEnd* ui = app.frontEnd;
  if (app.tempFolderHandle == -1) {
    app.tempFolderHandle = MakeTempFolder(temp, app.tempPrefix, app.tempFolderMade);
    if (app.tempFolderHandle == -1) {
      // Without a fresh folder of its own the run stops here: it never
      // installs into a folder that someone else could have prepared.
      SetExitCode(kExitCreate);
      app.tempDeclined = true;
      app.runState = 1;
      if (ui) {
        char message[kNameSize + kTextSize];
        FormatText(message, LoadText(kMsgCannotCreateFolder), temp);
        ui->ShowError(message, LoadText(kMsgErrorCaption));
        ui->EndStartDialog(0);
      }
      return;
    }
  }
  if (ui) ui->SetDestination(app.tempFolderMade);
  if (!value[0] || app.silentFromCommandLine || !ui) return;
  char* question = static_cast<char*>(MemAllocOrFail(2 * kLineSize));
  char* caption = question + kLineSize;
  TempQuestion(value, arg1, arg2, question, caption);
  if (!ui->AskYesNo(question, caption)) {
    app.tempDeclined = true;
    app.runState = 1;
    ui->EndStartDialog(1);
  }
  MemFree(question);
}

void RemoveTempFolder() {
  AppState& app = App();
  if (!app.tempFolderMade[0]) return;
  char current[kNameSize];
  const bool entered = GetCurrentFolder(current, kNameSize) && std::strcmp(current, app.tempFolderMade) == 0;
  ReleasePrivateFolder(app.tempFolderHandle);
  app.tempFolderHandle = -1;
  if (!entered) {
    // Install never entered it (declined or cancelled before): it is still
    // empty, and only an empty folder is removed.
    RemoveFolder(app.tempFolderMade, nullptr);
  } else {
    if (CompareNoCaseN(NamePart(current), app.tempPrefix, 6) != 0) return;
    if (!SetCurrentFolder("..")) return;
    if (app.system) app.system->RemoveTree(current);
  }
  app.tempFolderMade[0] = 0;
}

// ---- Delete ----

bool IsConfinedPath(const char* value) {
  if (!value[0] || IsSeparator(value[0]) || (value[0] && value[1] == ':')) return false;
  const char* component = value;
  for (const char* p = value;; p++) {
    if (*p == 0 || IsSeparator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == 0) break;
      component = p + 1;
    }
  }
  return true;
}

bool IsRootFolder(const char* destination) {
  size_t length = std::strlen(destination);
  if (length < 4) return true;
  char root[kNameSize];
  RootOf(destination, root);
  AddTrailingBackslash(root);
  return std::strlen(root) >= length;
}

void DeleteFiles(const char* value) {
  AppState& app = App();
  SfxSystem* system = app.system;
  if (!system || !IsConfinedPath(value)) return;
  char destination[kNameSize];
  if (!GetCurrentFolder(destination, kNameSize)) return;
  char mask[kNameSize];
  CopyString(mask, destination, kNameSize);
  AddTrailingBackslash(mask);
  if (!AppendFits(mask, value, kNameSize)) return;
  char folder[kNameSize];
  CopyString(folder, mask, kNameSize);
  StripNamePart(folder);

  bool root = IsRootFolder(destination);
  bool wildcards = ContainsWildcards(value, nullptr);
  DirScanner scanner;
  scanner.SetMask(mask);
  FoundFile* found = static_cast<FoundFile*>(MemAllocOrFail(sizeof(FoundFile)));
  char match[kNameSize];
  char aside[kNameSize];
  while (scanner.Next(*found)) {
    CopyString(match, folder, kNameSize);
    AddTrailingBackslash(match);
    if (!AppendFits(match, NamePart(found->name), kNameSize)) continue;
    if (!system->IsInsideFolder(match, destination)) continue;
    bool link = system->IsSymbolicLink(match);
    if (!link) ClearAttributes(match, nullptr);
    if (found->isDirectory && !link && NtMajorVersion() != 4) {
      if (root && wildcards) break;  // never a wildcard delete of folders in a root
      system->RemoveTree(match);
    }
    if ((link || Exists(match, nullptr)) && !DeleteByName(match, nullptr)) {
      // Locked: move it aside and let the system delete it at the next start.
      bool free = false;
      for (int n = 0; n < 1000000 && !free; n++) {
        FormatText(aside, "%s.%d.tmp", match, n);
        free = !Exists(aside, nullptr);
      }
      if (free && RenameByName(match, aside) && NtMajorVersion() != 0)
        system->ScheduleDeleteAtReboot(aside);
    }
  }
  MemFree(found);
}

// ---- Shortcut ----

bool ShortcutWantsTerminal(const char* kind) {
  const char* colon = std::strchr(kind, ':');
  return colon && CompareNoCase(colon + 1, "terminal") == 0;
}

SpecialFolder ShortcutFolderKind(const char* kind) {
  switch (kind[0]) {
    case 'P': case 'p': return kFolderPrograms;
    case 'S': case 's': return kFolderStartMenu;
    case 'T': case 't': return kFolderStartup;
    default: return kFolderDesktop;
  }
}

void SplitShortcutTarget(const char* text, bool (*exists)(const char*), ShortcutTarget& out) {
  out = ShortcutTarget();
  if (text[0] == '"') {
    const char* closing = text[1] ? FindCharDbcs(text + 2, '"') : nullptr;
    if (!closing) {
      CopyString(out.target, text + 1, kLineSize);
      return;
    }
    size_t n = static_cast<size_t>(closing - (text + 1));
    std::memcpy(out.target, text + 1, n);
    out.target[n] = 0;
    CopyString(out.arguments, closing + 1, kLineSize);
    return;
  }
  if (exists(text)) {
    CopyString(out.target, text, kLineSize);
    return;
  }
  size_t cut = 0;
  const char* arguments = nullptr;
  char prefix[kLineSize];
  for (size_t i = 0; text[i]; i++) {
    // A '/' may start arguments, except where it separates folders.
    if (text[i] != ' ' && (text[i] != '/' || kPathSeparator == '/')) continue;
    std::memcpy(prefix, text, i);
    prefix[i] = 0;
    if (!exists(prefix)) continue;
    cut = i;
    if (text[i] == '/') {
      arguments = text + i;
    } else {
      arguments = text + i;
      while (*arguments == ' ') arguments++;
    }
  }
  if (!arguments) {
    CopyString(out.target, text, kLineSize);
    return;
  }
  std::memcpy(out.target, text, cut);
  out.target[cut] = 0;
  CopyString(out.arguments, arguments, kLineSize);
}

void ShortcutLinkPath(const char* folder, const char* subFolder, const char* name,
                      const char* targetText, const char* extension, char* linkPath) {
  CopyString(linkPath, folder, kNameSize);
  AddTrailingBackslash(linkPath);
  if (subFolder[0]) {
    AppendFits(linkPath, subFolder, kNameSize);
    AddTrailingBackslash(linkPath);
  }
  const char* linkName = NamePart(name[0] ? name : targetText);
  AppendFits(linkPath, linkName, kNameSize);
  // The sub-folder and the name come from the script; the folder is the user's.
  ReplaceNameControls(linkPath + std::strlen(folder));
  const char* present = ExtensionOf(NamePart(linkPath));
  if (!present || CompareNoCase(present, extension) != 0) AppendFits(linkPath, extension, kNameSize);
}

void ShortcutAction(const char* const* args) {
  SfxSystem* system = App().system;
  if (!system) return;
  char line[kNameSize];
  if (InstallsIntoTemporaryFolder()) {
    // The folder is removed after Setup, and its name could then be made
    // again by anyone: a shortcut into it would start what they put there.
    FormatText(line, LoadText(kMsgShortcutTemporary), args[1]);
    AppendLogLine(false, line);
    return;
  }
  SpecialFolder kind = ShortcutFolderKind(args[0]);
  ShortcutTarget* target = static_cast<ShortcutTarget*>(MemAllocOrFail(sizeof(ShortcutTarget)));
  new (target) ShortcutTarget();
  SplitShortcutTarget(args[1], ExistsHereOrOnPath, *target);
  char fullTarget[kNameSize];
  if (ResolveRunnable(target->target, false, fullTarget) != Runnable::kFile) {
    Refuse(kMsgShortcutRefused, target->target);
    MemFree(target);
    return;
  }

  // Without the special folder the shortcut is not made: an empty folder
  // would put it in the file-system root or the current folder. Nor is it
  // made outside the special folder.
  char folder[kNameSize] = {};
  const bool confined = !args[2][0] || IsConfinedPath(args[2]);
  if (confined && system->GetSpecialFolder(kind, folder, kNameSize) && folder[0]) {
    char linkPath[kNameSize];
    ShortcutLinkPath(folder, args[2], args[4], args[1], system->ShortcutExtension(), linkPath);
    CreateFolderChain(linkPath, nullptr, true);
    ShortcutRequest request{fullTarget, args[3][0] ? args[3] : nullptr, linkPath,
                            target->arguments[0] ? target->arguments : nullptr,
                            args[5][0] ? args[5] : nullptr};
    request.terminal = ShortcutWantsTerminal(args[0]);
    system->CreateShortcut(request);
    char linkFolder[kNameSize];
    CopyString(linkFolder, linkPath, kNameSize);
    StripNamePart(linkFolder);
    system->NotifyFolderChanged(linkFolder);
  }
  MemFree(target);
}

// ---- SavePath ----

void PathToValueName(const char* path, char* valueName) {
  CopyString(valueName, path, kNameSize);
  for (char* p = valueName; *p; p++)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

void SaveDestination(const char* destination) {
  AppState& app = App();
  if (!app.savePath || !app.scriptPath[0] || !app.system) return;
  char valueName[kNameSize];
  PathToValueName(app.scriptPath, valueName);
  app.system->WriteStoredValue(valueName, destination);
}

void LoadSavedDestination(char* path) {
  AppState& app = App();
  if (!app.savePath || !app.system) return;
  char valueName[kNameSize];
  PathToValueName(path, valueName);
  char stored[kNameSize];
  if (app.system->ReadStoredValue(valueName, stored, kNameSize)) CopyString(path, stored, kNameSize);
}

}  // namespace vx

// The console module's platform actions; see posix_system.h.
#include "app/console/posix_system.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/actions.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"

extern char** environ;

namespace vx {
namespace {

constexpr int kMaxProgramArgs = 256;

// $VAR or $HOME/fallback, with a trailing part appended (kNameSize output).
bool XdgFolder(const char* variable, const char* fallback, const char* tail, char* out, int size) {
  const char* base = std::getenv(variable);
  if (base && base[0] == '/') {
    std::snprintf(out, size, "%s%s", base, tail);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return false;
    std::snprintf(out, size, "%s/%s%s", home, fallback, tail);
  }
  return std::strlen(out) + 1 < static_cast<size_t>(size);
}

bool StoreFile(char* path, int size) {
  return XdgFolder("XDG_CONFIG_HOME", ".config", "/vexlor-sfx/destinations", path, size);
}

bool IsExecutableFile(const char* file) {
  struct stat st;
  return stat(file, &st) == 0 && S_ISREG(st.st_mode) && access(file, X_OK) == 0;
}

// The full path of a program started as `name` (kNameSize output). With
// fromRoot only the absolute folders of PATH are searched (not the current
// folder, which an empty or relative element names).
bool FindProgram(const char* name, char* out, int size, bool fromRoot = false) {
  char resolved[PATH_MAX];
  if (std::strchr(name, '/')) {
    if (fromRoot || !realpath(name, resolved)) return false;
  } else {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    bool found = false;
    for (const char* dir = path; !found;) {
      const char* end = std::strchr(dir, ':');
      size_t length = end ? static_cast<size_t>(end - dir) : std::strlen(dir);
      char candidate[PATH_MAX];
      // An empty element is the current folder.
      int n = length ? std::snprintf(candidate, sizeof(candidate), "%.*s/%s", static_cast<int>(length), dir, name)
                     : std::snprintf(candidate, sizeof(candidate), "%s", name);
      found = n > 0 && n < static_cast<int>(sizeof(candidate)) && (!fromRoot || dir[0] == '/') &&
              IsExecutableFile(candidate) && realpath(candidate, resolved);
      if (!end) break;
      dir = end + 1;
    }
    if (!found) return false;
  }
  if (std::strlen(resolved) + 1 > static_cast<size_t>(size)) return false;
  CopyString(out, resolved, size);
  return true;
}

// The desktop folder as the user's folder settings name it, else ~/Desktop.
bool DesktopFolder(char* out, int size) {
  char config[kNameSize];
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return false;
  if (XdgFolder("XDG_CONFIG_HOME", ".config", "/user-dirs.dirs", config, sizeof(config))) {
    if (FILE* f = std::fopen(config, "r")) {
      char line[kNameSize];
      bool found = false;
      while (!found && std::fgets(line, sizeof(line), f)) {
        const char* key = "XDG_DESKTOP_DIR=\"";
        if (std::strncmp(line, key, std::strlen(key)) != 0) continue;
        char* value = line + std::strlen(key);
        char* end = std::strchr(value, '"');
        if (!end) continue;
        *end = 0;
        if (std::strncmp(value, "$HOME", 5) == 0) std::snprintf(out, size, "%s%s", home, value + 5);
        else if (value[0] == '/') CopyString(out, value, size);
        else continue;
        found = true;
      }
      std::fclose(f);
      if (found) return true;
    }
  }
  std::snprintf(out, size, "%s/Desktop", home);
  return true;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);  // files, links and (emptied) folders alike
  return 0;
}

// Desktop-entry values: a backslash is escaped; line breaks cannot occur.
void PutValue(FILE* f, const char* text) {
  for (const char* p = text; *p; p++) {
    if (*p == '\\') std::fputs("\\\\", f);
    else if (*p == '\n') std::fputs("\\n", f);
    else if (*p == '\r') std::fputs("\\r", f);
    else if (*p == '\t') std::fputs("\\t", f);
    else std::fputc(*p, f);
  }
}

// Values shown to the user (Name, Comment): no control character at all,
// C1 controls in UTF-8 included; each becomes '_', as in file names.
void PutShownValue(FILE* f, const char* text) {
  for (const char* p = text; *p; p++) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c == '\\') {
      std::fputs("\\\\", f);
    } else if (c < 32 || c == 0x7F) {
      std::fputc('_', f);
    } else if (c == 0xC2 && static_cast<uint8_t>(p[1]) >= 0x80 && static_cast<uint8_t>(p[1]) < 0xA0) {
      std::fputc('_', f);
      p++;
    } else {
      std::fputc(c, f);
    }
  }
}

// One argument of an Exec line: quoted, with its reserved characters
// escaped and '%' doubled, so that no text becomes a field code. The value
// is read as a string first (where a backslash is written twice), then as
// arguments (where '"', '`', '$' and '\\' take a backslash): '"' is written
// \\" and '\\' four times.
void PutExecArgument(FILE* f, const char* arg) {
  std::fputc('"', f);
  for (const char* p = arg; *p; p++) {
    if (*p == '\\') std::fputs("\\\\\\\\", f);
    else if (*p == '"' || *p == '`' || *p == '$') std::fputs("\\\\", f), std::fputc(*p, f);
    else if (*p == '%') std::fputs("%%", f);
    else if (*p == '\n' || *p == '\r') std::fputc(' ', f);
    else std::fputc(*p, f);
  }
  std::fputc('"', f);
}

// A regular file (not a link) that begins as a desktop entry does.
bool IsDesktopEntry(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char head[16] = {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read = regular && ::read(fd, head, 15) == 15;
  close(fd);
  return read && std::memcmp(head, "[Desktop Entry]", 15) == 0;
}

}  // namespace

bool PosixSystem::ModulePath(char* path, int size) {
  if (vx::ModulePath(path, size)) return true;
  // Without /proc (an empty root, a small container) the program is looked
  // for as the shell found it: a name with a slash from the current folder,
  // a bare name along PATH.
  return program_ && program_[0] && FindProgram(program_, path, size);
}

void PosixSystem::SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void PosixSystem::ExpandEnvironment(const char* text, char* out, int size) {
  int length = 0;
  auto put = [&](const char* s, size_t n) {
    for (size_t i = 0; i < n && length + 1 < size; i++) out[length++] = s[i];
  };
  for (const char* p = text; *p;) {
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    if (close && close > p + 1 && close - p < 256) {
      char name[256];
      std::memcpy(name, p + 1, close - p - 1);
      name[close - p - 1] = 0;
      if (const char* value = std::getenv(name)) {
        put(value, std::strlen(value));
        p = close + 1;
        continue;
      }
    }
    put(p, 1);
    p++;
  }
  out[length] = 0;
}

bool PosixSystem::ProgramFilesFolder(char* path, int size) {
  // Programs of the system live below /opt, those of one user below
  // ~/.local/opt; VEXLOR_SFX_PROGRAMS names another folder for both (a
  // packager's staging tree, a test).
  const char* chosen = std::getenv("VEXLOR_SFX_PROGRAMS");
  if (chosen && chosen[0] == '/') {
    CopyString(path, chosen, size);
    return true;
  }
  if (geteuid() == 0) {
    CopyString(path, "/opt", size);
    return true;
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return false;
  // Created with the destination when Install runs.
  std::snprintf(path, size, "%s/.local/opt", home);
  return true;
}

bool PosixSystem::ReadStoredValue(const char* valueName, char* value, int size) {
  char store[kNameSize];
  if (!StoreFile(store, sizeof(store))) return false;
  FILE* f = std::fopen(store, "r");
  if (!f) return false;
  char* line = static_cast<char*>(MemAllocOrFail(2 * kNameSize + 4));
  bool found = false;
  size_t nameLength = std::strlen(valueName);
  while (std::fgets(line, 2 * kNameSize + 4, f)) {
    line[std::strcspn(line, "\n")] = 0;
    if (std::strncmp(line, valueName, nameLength) == 0 && line[nameLength] == '\t') {
      CopyString(value, line + nameLength + 1, size);
      found = true;  // the last record of a name wins
    }
  }
  std::fclose(f);
  MemFree(line);
  return found;
}

bool PosixSystem::WriteStoredValue(const char* valueName, const char* value) {
  // Records are "name<TAB>value" lines: neither part may hold a line break
  // or a tab.
  if (std::strpbrk(valueName, "\t\r\n") || std::strpbrk(value, "\t\r\n") || !valueName[0]) return false;
  char store[kNameSize], temp[kNameSize + 8];
  if (!StoreFile(store, sizeof(store))) return false;
  CreateFolderChain(store, nullptr, true);
  std::snprintf(temp, sizeof(temp), "%s.new", store);
  FILE* out = std::fopen(temp, "w");
  if (!out) return false;
  size_t nameLength = std::strlen(valueName);
  if (FILE* in = std::fopen(store, "r")) {
    char* line = static_cast<char*>(MemAllocOrFail(2 * kNameSize + 4));
    while (std::fgets(line, 2 * kNameSize + 4, in)) {
      if (std::strncmp(line, valueName, nameLength) == 0 && line[nameLength] == '\t') continue;
      std::fputs(line, out);
    }
    MemFree(line);
    std::fclose(in);
  }
  std::fprintf(out, "%s\t%s\n", valueName, value);
  const bool written = !std::ferror(out);
  // The new store replaces the old one only whole; one that could not be
  // written (a full disk) goes, and the old one stays as it was.
  if (std::fclose(out) == 0 && written && std::rename(temp, store) == 0) return true;
  std::remove(temp);
  return false;
}

bool PosixSystem::StartProgram(const char* file, const char* parameters, const char* verb,
                               bool showErrors, intptr_t* process) {
  *process = 0;
  // The "Install" verb of setup information files exists on Windows only.
  bool started = false;
  pid_t pid = 0;
  // Why nothing started, for the line that says so.
  char reason[160] = "the \"Install\" verb of setup information files exists on Windows only";
  if (!verb) {
    if (IsExecutableFile(file)) {
      char* storage = static_cast<char*>(MemAllocOrFail(kLineSize));
      const char* args[kMaxProgramArgs + 2];
      args[0] = file;
      int n = SplitParameters(parameters, storage, kLineSize, args + 1, kMaxProgramArgs);
      args[n + 1] = nullptr;
      const int error = posix_spawn(&pid, file, nullptr, nullptr, const_cast<char* const*>(args), environ);
      started = error == 0;
      if (!started) CopyString(reason, std::strerror(error), sizeof(reason));
      MemFree(storage);
    } else if (access(file, F_OK) == 0) {
      // A document or folder: opened by the desktop's default application,
      // where the desktop has the program that finds it.
      char opener[kNameSize];
      const char* args[] = {"xdg-open", file, nullptr};
      if (!FindProgram("xdg-open", opener, sizeof(opener))) {
        CopyString(reason, "it is not a program, and xdg-open (which opens documents) is not installed",
                   sizeof(reason));
      } else {
        const int error = posix_spawn(&pid, opener, nullptr, nullptr, const_cast<char* const*>(args), environ);
        started = error == 0;
        if (!started) std::snprintf(reason, sizeof(reason), "xdg-open: %s", std::strerror(error));
      }
    } else {
      CopyString(reason, std::strerror(ENOENT), sizeof(reason));
    }
  }
  char line[kNameSize + 256];
  if (!started) {
    if (showErrors) {
      FormatText(line, "Cannot start %s: %s\n", file, reason);
      ConsoleWrite(kConsoleErr, line);
      if (!detach_) programFailed_ = true;
    }
    return false;
  }
  if (detach_) {
    *process = pid;
    return true;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return true;  // gone: nothing to report
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    FormatText(line, "%s ended with exit code %d\n", file, WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    FormatText(line, "%s ended by signal %d\n", file, WTERMSIG(status));
  } else {
    return true;
  }
  ConsoleWrite(kConsoleErr, line);
  programFailed_ = true;
  return true;
}

void PosixSystem::WaitForProgram(intptr_t process) {
  if (process <= 0) return;
  int status;
  while (waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
  }
}

void PosixSystem::CloseProgram(intptr_t) {}

void PosixSystem::Pause(int milliseconds) {
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) < 0 && errno == EINTR) {
  }
}

bool PosixSystem::IsDirectProgram(const char* file) { return IsExecutableFile(file); }

bool PosixSystem::FindCommand(const char* name, char* path, int size) {
  return FindProgram(name, path, size, true);
}

bool PosixSystem::RemoveTree(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return std::remove(path) == 0;
  nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  return lstat(path, &st) != 0;
}

bool PosixSystem::IsSymbolicLink(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool PosixSystem::IsInsideFolder(const char* path, const char* folder) {
  // The entry's own name is not resolved (a link inside the folder is
  // inside); its parent folder is.
  char parent[kNameSize];
  CopyString(parent, path, sizeof(parent));
  char* slash = std::strrchr(parent, '/');
  if (!slash) return false;
  const char* name = slash + 1;
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  *slash = 0;
  char realParent[PATH_MAX], realFolder[PATH_MAX];
  if (!realpath(parent[0] ? parent : "/", realParent) || !realpath(folder, realFolder)) return false;
  size_t n = std::strlen(realFolder);
  if (std::strcmp(realParent, realFolder) == 0) return true;
  if (n == 1) return true;  // the folder is the root
  return std::strncmp(realParent, realFolder, n) == 0 && realParent[n] == '/';
}

bool PosixSystem::ScheduleDeleteAtReboot(const char*) { return false; }

bool PosixSystem::GetSpecialFolder(SpecialFolder kind, char* path, int size) {
  switch (kind) {
    case kFolderPrograms:
    case kFolderStartMenu:
      return XdgFolder("XDG_DATA_HOME", ".local/share", "/applications", path, size);
    case kFolderStartup:
      return XdgFolder("XDG_CONFIG_HOME", ".config", "/autostart", path, size);
    default:
      return DesktopFolder(path, size);
  }
}

const char* PosixSystem::ShortcutExtension() { return ".desktop"; }

bool PosixSystem::CreateShortcut(const ShortcutRequest& request) {
  // Made anew, never written through a link or into another file: an
  // existing desktop entry (from an earlier install) is replaced, anything
  // else under the name stays and no shortcut is made.
  int fd = open(request.linkPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST && IsDesktopEntry(request.linkPath) && unlink(request.linkPath) == 0)
    fd = open(request.linkPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    return false;
  }
  char name[kNameSize];
  const char* base = std::strrchr(request.linkPath, '/');
  CopyString(name, base ? base + 1 : request.linkPath, sizeof(name));
  if (char* dot = std::strrchr(name, '.')) *dot = 0;
  struct stat st;
  bool program = IsExecutableFile(request.target);
  std::fputs("[Desktop Entry]\n", f);
  std::fputs(program ? "Type=Application\n" : "Type=Link\n", f);
  std::fputs("Name=", f), PutShownValue(f, name), std::fputc('\n', f);
  if (request.description) std::fputs("Comment=", f), PutShownValue(f, request.description), std::fputc('\n', f);
  if (program) {
    // Exec arguments are quoted one by one (PutExecArgument).
    char* storage = static_cast<char*>(MemAllocOrFail(kLineSize));
    const char* args[kMaxProgramArgs];
    int n = SplitParameters(request.arguments, storage, kLineSize, args, kMaxProgramArgs);
    std::fputs("Exec=", f);
    PutExecArgument(f, request.target);
    for (int i = 0; i < n; i++) std::fputc(' ', f), PutExecArgument(f, args[i]);
    std::fputc('\n', f);
    MemFree(storage);
    char folder[kNameSize];
    CopyString(folder, request.target, sizeof(folder));
    if (char* slash = std::strrchr(folder, '/')) *slash = 0;
    if (folder[0]) std::fputs("Path=", f), PutValue(f, folder), std::fputc('\n', f);
    if (request.terminal) std::fputs("Terminal=true\n", f);
  } else {
    std::fputs("URL=file://", f), PutValue(f, request.target), std::fputc('\n', f);
  }
  if (request.icon) std::fputs("Icon=", f), PutValue(f, request.icon), std::fputc('\n', f);
  if (fstat(fileno(f), &st) == 0) fchmod(fileno(f), st.st_mode | S_IXUSR);
  return std::fclose(f) == 0;
}

void PosixSystem::NotifyFolderChanged(const char*) {}

}  // namespace vx

// tuksfx: the self-extracting installer module for Linux consoles. An
// archive appended to this program is extracted by the same script, rules
// and exit codes as the Windows module; its dialogs become terminal forms.
//
// Options of this module come first, each beginning with "--"; the first
// other argument starts the switch tail, which is read as on Windows (a /s
// selects silent mode) and passed on to Setup and Presetup programs.
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/console/console_frontend.h"
#include "app/console/module_commands.h"
#include "app/console/posix_system.h"
#include "app/start_dialog.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/password_input.h"
#include "platform/strings.h"

namespace {

// Scripts can tell a mistyped command line from an installation that failed.
constexpr int kExitUsage = 7;

const char kHelp[] =
    "Usage: %s [--OPTION...] [/s] [/SWITCH...]\n"
    "\n"
    "A self-extracting installer: it extracts the archive appended to this\n"
    "program and runs the installation script in the archive comment.\n"
    "\n"
    "  --list        list the files inside; nothing is installed\n"
    "  --check       test every file inside; nothing is written\n"
    "  --target DIR  install into DIR (instead of the script's folder or a\n"
    "                remembered or temporary one; also with /s)\n"
    "  --noexec      do not run the script's Setup and Presetup programs\n"
    "  --detach      start Setup without waiting for it to end\n"
    "  --quiet       print only questions and errors\n"
    "  --help        this text;  --version  the module's version\n"
    "  /s            silent: no question at all; the destination, licence and\n"
    "                TempMode question of the script are taken as given,\n"
    "                existing files are kept (unless the script says\n"
    "                Overwrite), no password\n"
    "\n"
    "The switches from the first one that begins with \"/\" on are passed to\n"
    "the script's Setup and Presetup programs; the environment variable\n"
    "sfxname holds this program's path for them. The installer waits for\n"
    "both. Ctrl-C, SIGTERM and SIGHUP cancel (exit code 255): the file being\n"
    "written is deleted and a temporary destination removed.\n"
    "\n"
    "Without a terminal on standard input, and without /s, the installer runs\n"
    "unattended: it installs to the default destination and answers a\n"
    "TempMode question Yes, but it never accepts a licence for you (it stops\n"
    "with exit code 255), never replaces existing files and asks for no\n"
    "password.\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write\n"
    "error, 6 archive not opened, 7 wrong command line, 8 out of memory, 9\n"
    "file or folder not created, 10 a Setup or Presetup program failed or\n"
    "could not be started, 255 cancelled or licence declined.\n"
    "\n"
    "Remembered destinations: $XDG_CONFIG_HOME/vexlor-sfx/destinations.\n"
    "Program folder for relative Path values: $HOME/.local/opt.\n";

int UsageError(const char* program, const char* problem, const char* what) {
  char line[vx::kLineSize];
  std::snprintf(line, sizeof(line), "%s: %s%s\nsee %s --help\n", program, problem, what, program);
  vx::ConsoleWrite(vx::kConsoleErr, line);
  return kExitUsage;
}

// The value of an option NAME given as "NAME=VALUE" or as "NAME VALUE"
// (the next argument, taken); null when `a` is another option. An empty
// text when the value is missing.
const char* OptionValue(const char* a, const char* name, int argc, char** argv, int& at) {
  const size_t n = std::strlen(name);
  if (std::strncmp(a, name, n) != 0) return nullptr;
  if (a[n] == '=') return a + n + 1;
  if (a[n] != 0) return nullptr;
  return at + 1 < argc ? argv[++at] : "";
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "tuksfx";
  vx::ModuleCommand command = vx::ModuleCommand::kInstall;
  const char* target = nullptr;
  const char* passwordFile = nullptr;
  bool noexec = false, detach = false, quiet = false;
  // The program name and the switch tail, joined as a Windows command line:
  // every argument that is not an option of this module, in order, and all
  // that follows "--" unchanged.
  static const char* tail[vx::kLineSize / 2];
  constexpr int kTailMax = static_cast<int>(sizeof(tail) / sizeof(tail[0]));
  int count = 0;
  tail[count++] = program;
  bool optionsEnded = false;
  for (int at = 1; at < argc; at++) {
    const char* a = argv[at];
    if (optionsEnded || std::strncmp(a, "--", 2) != 0) {
      if (count < kTailMax) tail[count++] = a;
      continue;
    }
    if (a[2] == 0) {  // "--": the rest is for Setup and Presetup
      optionsEnded = true;
      continue;
    }
    if (std::strcmp(a, "--help") == 0) {
      char text[sizeof(kHelp) + vx::kNameSize];
      std::snprintf(text, sizeof(text), kHelp, program);
      vx::ConsoleWrite(vx::kConsoleOut, text);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      vx::ConsoleWrite(vx::kConsoleOut, "tuksfx " VX_VERSION ", Vexlor SFX installer module for Linux\n");
      return 0;
    }
    if (std::strcmp(a, "--list") == 0 || std::strcmp(a, "--check") == 0) {
      if (command != vx::ModuleCommand::kInstall) return UsageError(program, "choose one of --list and --check", "");
      command = a[2] == 'l' ? vx::ModuleCommand::kList : vx::ModuleCommand::kCheck;
    } else if (const char* value = OptionValue(a, "--target", argc, argv, at)) {
      if (!value[0]) return UsageError(program, "--target needs a folder", "");
      target = value;
    } else if (const char* file = OptionValue(a, "--password-file", argc, argv, at)) {
      if (!file[0]) return UsageError(program, "--password-file needs a file name (- for standard input)", "");
      passwordFile = file;
    } else if (std::strcmp(a, "--noexec") == 0) {
      noexec = true;
    } else if (std::strcmp(a, "--detach") == 0) {
      detach = true;
    } else if (std::strcmp(a, "--quiet") == 0) {
      quiet = true;
    } else {
      return UsageError(program, "unknown option ", a);
    }
  }
  if (target && std::strlen(target) >= static_cast<size_t>(vx::kNameSize))
    return UsageError(program, "the --target folder name is too long", "");
  static char commandLine[vx::kLineSize];
  vx::JoinArguments(count, tail, commandLine, sizeof(commandLine));

  vx::AppState& app = vx::App();
  // A password given before the run: a file (or standard input), else the
  // environment. The check before the installation tries it.
  if (passwordFile) {
    const char* problem = nullptr;
    if (!vx::ReadPasswordFile(passwordFile, app.savedPassword, problem)) return UsageError(program, problem, "");
  } else {
    vx::EnvironmentPassword(app.savedPassword);
  }

  vx::ConsoleFrontEnd::InstallInterruptHandler();
  static vx::ConsoleFrontEnd frontEnd;
  static vx::PosixSystem system(program);
  frontEnd.SetQuiet(quiet);
  system.SetDetach(detach);
  app.noPrograms = noexec;
  app.checkFirst = true;
  if (target) {
    char full[vx::kNameSize];
    vx::FullPathOf(target, full);
    frontEnd.SetFixedDestination(full);
  }
  int code = command == vx::ModuleCommand::kInstall ? vx::AppMain(commandLine, frontEnd, system)
                                                     : vx::RunModuleCommand(command, frontEnd, system);
  if (code == 0 && vx::ConsoleFrontEnd::WasInterrupted()) code = vx::kExitUserBreak;
  // A Setup or Presetup program that failed does not hide an error of the
  // installation, but it makes a successful one fail.
  if (system.ProgramFailed() && (code == vx::kExitSuccess || code == vx::kExitWarning))
    code = vx::kExitProgramFailed;
  vx::ExitProcessNow(code);
}

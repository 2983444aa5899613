// tuksfx: the self-extracting installer module for Linux consoles. An
// archive appended to this program is extracted by the same script, rules
// and exit codes as the Windows module; its dialogs become terminal forms.
//
// Options of this module begin with "--" and may stand anywhere before a
// "--"; the other arguments (and all after "--") form the switch tail, which
// is read as on Windows (a /s selects silent mode) and passed on to Setup
// and Presetup programs.
#include <cstdio>
#include <cstring>
#include <ctime>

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
    "Usage: %s [--OPTION...] [/s] [/SWITCH...] [-- ARGUMENT...]\n"
    "\n"
    "A self-extracting installer: it extracts the archive appended to this\n"
    "program and runs the installation script in the archive comment.\n"
    "\n"
    "  --list        list the files inside; nothing is installed\n"
    "  --check       test every file inside; nothing is written\n"
    "  --target DIR  install into DIR (instead of the script's folder or a\n"
    "                remembered or temporary one; also with /s); DIR is not\n"
    "                remembered for the next run\n"
    "  --password-file FILE  the password of an encrypted installer: the\n"
    "                first line of FILE (- for standard input); without it\n"
    "                the environment's TUK_PASSWORD, else it is asked for on a\n"
    "                terminal (three tries)\n"
    "  --noexec      do not run the script's Setup and Presetup programs\n"
    "  --detach      start Setup without waiting for it to end\n"
    "  --quiet       print only questions and errors\n"
    "  --help        this text;  --version  the module's version\n"
    "  /s            silent: no question at all; the destination, licence and\n"
    "                TempMode question of the script are taken as given,\n"
    "                existing files are kept (unless the script says\n"
    "                Overwrite), a password only from --password-file or\n"
    "                TUK_PASSWORD. /u is the same (on Windows it also keeps\n"
    "                every window from waiting for a person)\n"
    "\n"
    "Options may stand anywhere before \"--\". The other arguments, from the\n"
    "first one that begins with \"/\" on, and all after \"--\", are passed to\n"
    "the script's Setup and Presetup programs; the environment variable\n"
    "sfxname holds this program's path for them. The installer waits for\n"
    "both. Ctrl-C, SIGTERM and SIGHUP cancel (exit code 255): the file being\n"
    "written is deleted and a temporary destination removed.\n"
    "\n"
    "Before anything is written the installer reads the headers of its\n"
    "archive to the end: a download that was cut short, extended or damaged\n"
    "is refused (exit code 3) before a folder is made or a script action\n"
    "runs. --check tests the packed data as well.\n"
    "\n"
    "Without a terminal on standard input, and without /s, the installer runs\n"
    "unattended: it installs to the default destination and answers a\n"
    "TempMode question Yes, but it never accepts a licence for you (it stops\n"
    "with exit code 255), never replaces existing files and asks for no\n"
    "password.\n"
    "\n"
    "Exit codes: 0 success; 1 warning (also: the destination folder cannot\n"
    "be made or entered); 2 fatal error, or an encrypted installer without\n"
    "its password or with a wrong one; 3 damaged data, or an installer cut\n"
    "short or damaged; 5 write error; 6 no archive in this file; 7 wrong\n"
    "command line; 8 out of memory; 9 a file or folder inside the\n"
    "destination not created; 10 a Setup or Presetup program failed or\n"
    "could not be started (a document for Setup needs xdg-open), or a\n"
    "program or shortcut target was refused (not a file of this\n"
    "installation nor a program on PATH); 255 cancelled or licence declined.\n"
    "\n"
    "Remembered destinations: $XDG_CONFIG_HOME/vexlor-sfx/destinations (only\n"
    "a destination answered at the question is remembered).\n"
    "Program folder for relative Path values: /opt when run by root,\n"
    "$HOME/.local/opt otherwise, or $VEXLOR_SFX_PROGRAMS when it is set.\n";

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
  vx::ConsoleFrontEnd::InstallInterruptHandler();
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
    const bool given = vx::ReadPasswordFile(passwordFile, app.savedPassword, problem);
    // Ctrl-C while the password is typed: the run is cancelled, not mistyped.
    if (vx::ConsoleFrontEnd::WasInterrupted()) {
      vx::SecureWipe(app.savedPassword, sizeof(app.savedPassword));
      return vx::kExitUserBreak;
    }
    if (!given) return UsageError(program, problem, "");
  } else {
    vx::EnvironmentPassword(app.savedPassword);
  }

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
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);
  int code = command == vx::ModuleCommand::kInstall ? vx::AppMain(commandLine, frontEnd, system)
                                                     : vx::RunModuleCommand(command, frontEnd, system);
  if (code == 0 && vx::ConsoleFrontEnd::WasInterrupted()) code = vx::kExitUserBreak;
  // A Setup or Presetup program that failed does not hide an error of the
  // installation, but it makes a successful one fail.
  if (system.ProgramFailed() && (code == vx::kExitSuccess || code == vx::kExitWarning))
    code = vx::kExitProgramFailed;
  if (command == vx::ModuleCommand::kInstall && code == vx::kExitSuccess && app.errorLines == 0) {
    timespec ended{};
    clock_gettime(CLOCK_MONOTONIC, &ended);
    frontEnd.PrintClosingLine(double(ended.tv_sec - started.tv_sec) + (ended.tv_nsec - started.tv_nsec) / 1e9);
  }
  vx::ExitProcessNow(code);
}

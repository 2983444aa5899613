// tuksfx: the self-extracting installer module for Linux consoles. An
// archive appended to this program is extracted by the same script, rules
// and exit codes as the Windows module; its dialogs become terminal forms.
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/console/console_frontend.h"
#include "app/console/posix_system.h"
#include "app/start_dialog.h"
#include "platform/console.h"
#include "platform/errors.h"

namespace {

const char kHelp[] =
    "Usage: %s [/s] [switches...]\n"
    "\n"
    "A self-extracting installer: it extracts the archive appended to this\n"
    "program and runs the installation script in the archive comment.\n"
    "\n"
    "  /s      silent: no question at all; the destination, licence and\n"
    "          TempMode question of the script are taken as given, existing\n"
    "          files are kept (unless the script says Overwrite), no password.\n"
    "  --help  this text.\n"
    "\n"
    "The switches from the first \" /\" on are passed to the script's Setup and\n"
    "Presetup programs. The environment variable sfxname holds this program's\n"
    "path for them. Ctrl-C cancels (exit code 255).\n"
    "\n"
    "Without a terminal on standard input, and without /s, the installer runs\n"
    "unattended: it installs to the default destination and answers a TempMode\n"
    "question Yes, but it never accepts a licence for you (it stops with exit\n"
    "code 255), never replaces existing files and asks for no password.\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write\n"
    "error, 6 archive not opened, 8 out of memory, 9 file or folder not\n"
    "created, 255 cancelled or licence declined.\n"
    "\n"
    "Remembered destinations: $XDG_CONFIG_HOME/vexlor-sfx/destinations.\n"
    "Program folder for relative Path values: $HOME/.local/opt.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    char text[sizeof(kHelp) + 1100];
    std::snprintf(text, sizeof(text), kHelp, argv[0]);
    vx::ConsoleWrite(vx::kConsoleOut, text);
    return 0;
  }
  static char commandLine[vx::kLineSize];
  vx::JoinArguments(argc, argv, commandLine, sizeof(commandLine));
  vx::ConsoleFrontEnd::InstallInterruptHandler();
  static vx::ConsoleFrontEnd frontEnd;
  static vx::PosixSystem system(argv[0]);
  int code = vx::AppMain(commandLine, frontEnd, system);
  vx::ExitProcessNow(code);
}

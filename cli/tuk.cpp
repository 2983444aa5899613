// tuk: makes, lists, tests and extracts TUK archives and self-extractors.
// Extraction and testing run the same extraction driver as the modules, with
// the console hooks of console_hooks.cpp; the exit code is the error
// reporter's.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/comment.h"
#include "archive/extract.h"
#include "archive/reader.h"
#include "cli/console_hooks.h"
#include "cli/script_check.h"
#include "crypto/keys.h"
#include "pack/archive_update.h"
#include "pack/archive_writer.h"
#include "pack/packer.h"
#include "pack/ppm_encoder.h"
#include "platform/crc32.h"
#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/nodes.h"
#include "platform/password_input.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "resources/text_ids.h"
#include "term/options.h"

namespace vx::cli {

namespace {

// Extraction never ends with this code, so scripts can tell a usage error.
constexpr int kExitUsage = 7;

// The modules by platform: --sfx alone takes the one of the system tuk runs
// on, --sfx=windows and --sfx=linux name one, so that either system makes
// installers for both.
constexpr const char* kWindowsModule = "tuksfx.exe";
constexpr const char* kLinuxModule = "tuksfx";
#ifdef _WIN32
constexpr const char* kModuleFile = kWindowsModule;
#else
constexpr const char* kModuleFile = kLinuxModule;
#endif
// Where an installed tuk keeps the modules, relative to its own folder.
constexpr const char* kInstalledModules = "../lib/vexlor-sfx/";

// The module file next to tuk, else in the install location; the first
// place when neither holds it (the error then names that place).
std::string FindModule(const char* program, const char* file) {
  char self[kNameSize], folder[kNameSize];
  if (!ModulePath(self, kNameSize)) CopyString(self, program, kNameSize);
  FolderPartOf(self, folder);
  const std::string beside = std::string(folder) + file;
  if (Exists(beside.c_str(), nullptr)) return beside;
  std::string installed = std::string(folder) + kInstalledModules + file;
  for (char& c : installed)
    if (c == '/') c = sys::kPathSeparator;
  return Exists(installed.c_str(), nullptr) ? installed : beside;
}

const char kUsage[] =
    "Usage:\n"
    "  tuk a [OPTION...] ARCHIVE PATH...               create\n"
    "  tuk l [PASSWORD OPTION] ARCHIVE [NAME|MASK...]  list\n"
    "  tuk t [PASSWORD OPTION] ARCHIVE [NAME|MASK...]  test\n"
    "  tuk x [PASSWORD OPTION] [-y|-n] [-C DIR] [--acl] [--threads=N] ARCHIVE\n"
    "        [NAME|MASK...]                            extract\n"
    "  tuk d [PASSWORD OPTION] ARCHIVE NAME|MASK...    delete entries\n"
    "  tuk c [PASSWORD OPTION] ARCHIVE [--comment=FILE] [--sfx[=MODULE|none]]\n"
    "        [--messages=FILE]                         change comment, module\n"
    "  tuk --help | --version\n"
    "\n"
    "tuk a stores the files and folders PATH (folders with all they hold) in\n"
    "ARCHIVE. A folder is stored under its own name; \"DIR/\" stores only what\n"
    "the folder holds. Symbolic links are stored as links (tuk x makes them\n"
    "again), except on Windows and for a Windows installer (--sfx=windows),\n"
    "which follow them; -L (--follow) follows them everywhere.\n"
    "What cannot be stored is skipped with a warning and the run ends with 1:\n"
    "a file that cannot be read, a link that leads nowhere or to a folder that\n"
    "holds it, a folder stored already, a pipe, socket or device, a name that\n"
    "is not UTF-8 or holds a backslash.\n"
    "  -0 ... -5, --level=N  -0 stores; -1 (fastest) to -5 (smallest)\n"
    "                        compress where the data shrinks; default -3\n"
    "  -v SIZE[k|m|g]        volumes of at most SIZE bytes (KiB, MiB, GiB):\n"
    "                        NAME.part1.tuk, NAME.part2.tuk, ...\n"
    "  --solid               one stream for all files, ordered by extension,\n"
    "                        then by name\n"
    "  --threads=N           N threads code the files of an archive that is\n"
    "                        not solid (default: TUK_THREADS, else one per\n"
    "                        processor; not on Windows); the archive is the\n"
    "                        same for any N\n"
    "  --no-filters          no filters before compression (executables,\n"
    "                        24-bit images, 8/16-bit audio, fixed records)\n"
    "  --ppm-order N         at -4 and -5 text is also tried with PPMd: the\n"
    "                        model order, 2 to 64 (default 6)\n"
    "  --ppm-mem MB          PPMd memory, 1 to 256 (default 16); extraction\n"
    "                        needs as much\n"
    "  --reproducible        the same tree gives the same bytes: times later\n"
    "                        than SOURCE_DATE_EPOCH (default 1980-01-01) become\n"
    "                        it, and are stored as UTC. SOURCE_DATE_EPOCH set\n"
    "                        turns this on as well. Without -p nothing random\n"
    "                        is stored, and names are always taken in order\n"
    "  --script=FILE         the text of FILE is the archive comment (the\n"
    "                        installation script of a self-extractor)\n"
    "  --sfx[=MODULE]        a self-extractor: MODULE in front; without one\n"
    "                        the module of this system, --sfx=windows or\n"
    "                        --sfx=linux that of either, found next to tuk\n"
    "                        or in ../lib/vexlor-sfx. The script is looked\n"
    "                        through first: lines the module would ignore or\n"
    "                        misread are warned about and the run ends with 1\n"
    "  --messages=FILE       with --sfx: translations of the module's texts\n"
    "                        (lines key=\"text\")\n"
    "  -p PASSWORD           encrypt the data of every entry (AES-128); -p\n"
    "                        without a value takes TUK_PASSWORD or asks\n"
    "                        twice on the terminal, without echo\n"
    "  --password-file=FILE  the password is the first line of FILE (- for\n"
    "                        standard input)\n"
    "  --encrypt-headers     with -p: the names and the comment too\n"
    "  --acl                 on Windows (NT family): the security descriptor\n"
    "                        of every file and folder\n"
    "  --no-streams          on Windows: no named NTFS data streams (stored\n"
    "                        by default)\n"
    "  -L, --follow          store what symbolic links lead to, not the links\n"
    "  --symlinks            store symbolic links as links (their text) also\n"
    "                        for a Windows installer. tuk x makes them only\n"
    "                        where the text leads to a place inside the\n"
    "                        destination (relative, not climbing out); on\n"
    "                        Windows such an\n"
    "                        entry is a file holding the link's text\n"
    "  -u, --update          on an existing archive: replace entries only with\n"
    "                        newer files\n"
    "  --new                 make a new archive over an existing one\n"
    "An existing ARCHIVE is added to: entries of the names added are replaced,\n"
    "the others copied as they are (a self-extractor stays one; a solid archive\n"
    "is coded anew from its first replaced entry on; volume sets are refused).\n"
    "ARCHIVE may be an archive (or self-extractor), never any other file; it is\n"
    "written under a temporary name and renamed when complete. tuk d deletes\n"
    "the entries that match; tuk c replaces the comment (--comment or --script),\n"
    "puts a module in front or swaps it (--sfx), strips it (--sfx=none) or\n"
    "replaces the message table, changing nothing else.\n"
    "\n"
    "tuk l shows each entry (size, packed size, ratio, time, attributes,\n"
    "method, CRC32, flags, name) and the comment; tuk t decodes and checks\n"
    "every entry, writing nothing; tuk x extracts with full paths into the\n"
    "folder DIR of -C DIR (or -d DIR, --directory=DIR; made when missing;\n"
    "default: the current folder). NAME|MASK (* and ? as wildcards; a folder\n"
    "with all it holds) chooses entries. Existing files are replaced with -y\n"
    "(--overwrite), kept with -n (--keep), else asked about on a terminal.\n"
    "Without a terminal nothing is asked: existing files are kept and counted\n"
    "(the run ends with 1), and encrypted data needs -p. On Windows tuk x\n"
    "restores the stored named streams, and with --acl the security\n"
    "descriptors too. tuk x writes the files on a second thread while it\n"
    "decodes the next ones, and a third one\n"
    "decodes ahead in archives that are not solid (not on Windows);\n"
    "--threads=1, or TUK_THREADS=1 in the environment, does all on one.\n"
    "\n"
    "PASSWORD OPTION is -p PASSWORD or --password-file=FILE; without either,\n"
    "TUK_PASSWORD is used. A password given with -p can be read by other users\n"
    "of this system while tuk runs (it is in the command line); the other two\n"
    "keep it out of sight. Ctrl-C, SIGTERM and SIGHUP cancel (255): a file\n"
    "being extracted is deleted.\n"
    "\n"
    "Exit codes: 0 success, 1 warning (a skipped entry), 2 fatal error, 3\n"
    "damaged data, 5 write error, 6 the archive cannot be opened, 7 wrong\n"
    "command line, 8 out of memory, 9 a file or folder could not be created,\n"
    "255 cancelled.\n";

// The short form for a command line that names no command.
const char kBriefUsage[] =
    "Usage: tuk a|l|t|x|d|c [OPTION...] ARCHIVE ...  (add, list, test, extract,\n"
    "       delete, comment)\n"
    "see tuk --help\n";

// A wrong command line: one line that says what, and where to read more.
int Usage(const std::string& problem) {
  ConsoleWrite(kConsoleErr, ("tuk: " + problem + "\nsee tuk --help\n").c_str());
  return kExitUsage;
}

// "1 file", "2 files".
std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool ParseSize(const char* text, uint64_t& size) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return false;
  uint64_t unit = 1;
  if (*end == 'k' || *end == 'K') unit = 1024, ++end;
  else if (*end == 'm' || *end == 'M') unit = 1024 * 1024, ++end;
  else if (*end == 'g' || *end == 'G') unit = 1024ull * 1024 * 1024, ++end;
  if (*end != 0 || value == 0 || value > UINT64_MAX / unit) return false;
  size = value * unit;
  return true;
}

// A decimal number from low to high, nothing else.
template <typename Number>
bool ParseNumber(const char* text, Number low, Number high, Number& value) {
  if (!(*text >= '0' && *text <= '9')) return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text, &end, 10);
  if (*end != 0 || errno != 0 || n < low || n > high) return false;
  value = static_cast<Number>(n);
  return true;
}

// The times an archive's entries can hold, in seconds since 1970-01-01 UTC:
// 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
constexpr int64_t kEarliestEpoch = 315532800;
constexpr int64_t kLatestEpoch = 4354819198;

// The password given with -p, taken out of the argument so that it does
// not stay readable in the process's command line for longer than needed.
// False when it does not fit the 128-byte password field.
bool TakePassword(char* argument, char* password) {
  const size_t length = std::strlen(argument);
  const bool fits = length < size_t(kPasswordSize);
  if (fits) CopyString(password, argument, kPasswordSize);
  SecureWipe(argument, length);
  return fits;
}

// Asks twice on the terminal without echo; false (with a reason) when there
// is no terminal, the answers differ or nothing was entered.
bool AskNewPassword(char* password, const char*& problem) {
  if (!Console().interactive) {
    problem = "-p without a password needs a terminal to ask on";
    return false;
  }
  return term::AskNewPassword(Prompts(), password, kPasswordSize, problem);
}

// Wipes a password field when the command ends, whichever way.
struct PasswordWipe {
  char* password;
  ~PasswordWipe() { SecureWipe(password, kPasswordSize); }
};

// ---- options ----

// Every option of every command; each command's table names those it takes.
enum OptionId : int {
  kOptPassword,
  kOptPasswordFile,
  kOptLevel,
  kOptVolumeSize,
  kOptSolid,
  kOptNoFilters,
  kOptPpmOrder,
  kOptPpmMemory,
  kOptScript,
  kOptReproducible,
  kOptAcl,
  kOptNoStreams,
  kOptSymlinks,
  kOptFollow,
  kOptEncryptHeaders,
  kOptTestCryptV29,
  kOptMessages,
  kOptSfx,
  kOptNew,
  kOptNewerOnly,
  kOptYes,
  kOptKeep,
  kOptDestination,
  kOptThreads,
};

using term::OptionArg;
using term::OptionRow;

// The password options, the same in every command that reads an archive.
constexpr OptionRow kPasswordRow{kOptPassword, "p", nullptr, OptionArg::kRequired, "a password"};
constexpr OptionRow kPasswordFileRow{kOptPasswordFile, nullptr, "password-file", OptionArg::kRequired, "a file"};
// tuk a: -p alone (or before another option) asks on the terminal.
constexpr OptionRow kNewPasswordRow{kOptPassword, "p", nullptr, OptionArg::kOptional, nullptr};

constexpr OptionRow kAddOptions[] = {
    {kOptLevel, "0123456789", nullptr, OptionArg::kNone, nullptr},
    {kOptLevel, nullptr, "level", OptionArg::kRequired, "a level from 0 to 5"},
    {kOptVolumeSize, "v", nullptr, OptionArg::kRequired, "a size"},
    {kOptSolid, nullptr, "solid", OptionArg::kNone, nullptr},
    {kOptThreads, nullptr, "threads", OptionArg::kRequired, "a number from 1 to 64"},
    {kOptNoFilters, nullptr, "no-filters", OptionArg::kNone, nullptr},
    {kOptPpmOrder, nullptr, "ppm-order", OptionArg::kRequired, "a number from 2 to 64"},
    {kOptPpmMemory, nullptr, "ppm-mem", OptionArg::kRequired, "a number of MB from 1 to 256"},
    {kOptScript, nullptr, "script", OptionArg::kRequired, "a file"},
    {kOptReproducible, nullptr, "reproducible", OptionArg::kNone, nullptr},
    {kOptAcl, nullptr, "acl", OptionArg::kNone, nullptr},
    {kOptNoStreams, nullptr, "no-streams", OptionArg::kNone, nullptr},
    {kOptSymlinks, nullptr, "symlinks", OptionArg::kNone, nullptr},
    {kOptFollow, "L", "follow", OptionArg::kNone, nullptr},
    {kOptEncryptHeaders, nullptr, "encrypt-headers", OptionArg::kNone, nullptr},
    {kOptTestCryptV29, nullptr, "test-crypt-v29", OptionArg::kNone, nullptr},
    {kOptMessages, nullptr, "messages", OptionArg::kRequired, "a file"},
    {kOptSfx, nullptr, "sfx", OptionArg::kAttached, nullptr},
    {kOptNew, nullptr, "new", OptionArg::kNone, nullptr},
    {kOptNewerOnly, "u", "update", OptionArg::kNone, nullptr},
    kNewPasswordRow,
    kPasswordFileRow,
};
constexpr OptionRow kCommentOptions[] = {
    {kOptScript, nullptr, "script", OptionArg::kRequired, "a file"},
    {kOptScript, nullptr, "comment", OptionArg::kRequired, "a file"},
    {kOptSfx, nullptr, "sfx", OptionArg::kAttached, nullptr},
    {kOptMessages, nullptr, "messages", OptionArg::kRequired, "a file"},
    kPasswordRow,
    kPasswordFileRow,
};
constexpr OptionRow kTestOptions[] = {kPasswordRow, kPasswordFileRow};
constexpr OptionRow kExtractOptions[] = {
    {kOptDestination, "Cd", "directory", OptionArg::kRequired, "a folder"},
    {kOptYes, "y", "overwrite", OptionArg::kNone, nullptr},
    {kOptKeep, "n", "keep", OptionArg::kNone, nullptr},
    {kOptAcl, nullptr, "acl", OptionArg::kNone, nullptr},
    {kOptThreads, nullptr, "threads", OptionArg::kRequired, "a number from 1 to 64"},
    kPasswordRow,
    kPasswordFileRow,
};

// Refuses an option with a message; false, for `return Fail(...)`.
bool Fail(term::OptionError& error, const char* text) {
  error.Set("%s", text);
  return false;
}

// -p and --password-file, for every command. `ask` is set for -p without a
// value (tuk a asks on the terminal) and cleared by a given password.
bool ApplyPasswordOption(const term::OptionHit& hit, char* password, bool& ask, term::OptionError& error) {
  if (hit.row->id == kOptPasswordFile) {
    const char* problem;
    if (!ReadPasswordFile(hit.value, password, problem)) return Fail(error, problem);
    ask = false;
    return true;
  }
  if (hit.row->id != kOptPassword) return Fail(error, "unknown option");
  if (!hit.value) {
    ask = true;
    return true;
  }
  if (!TakePassword(hit.value, password)) return Fail(error, "the password is longer than 127 bytes");
  ask = false;
  return true;
}

// The system of a module file, from its first bytes.
ScriptTarget ModuleTarget(const std::string& module) {
  DiskFile file;
  file.reportErrors = false;
  char head[4] = {};
  if (!file.OpenExisting(module.c_str(), nullptr) || file.Read(head, 4) < 2) return ScriptTarget::kUnknown;
  if (head[0] == 'M' && head[1] == 'Z') return ScriptTarget::kWindows;
  if (std::memcmp(head, "\x7f" "ELF", 4) == 0) return ScriptTarget::kLinux;
  return ScriptTarget::kUnknown;
}

// What the packer tells while it works: the names it stored (for the
// script's content check) and how many it skipped.
struct PackReport {
  int skipped = 0;
  std::vector<std::string> names;  // '/' between folders
};

void OnEntryAdded(const char* name, void* context) {
  std::string stored = name;
  std::replace(stored.begin(), stored.end(), '\\', '/');
  static_cast<PackReport*>(context)->names.push_back(stored);
  std::string line = std::string("Adding ") + name + "\n";
  for (char& c : line)
    if (c == '\\') c = sys::kPathSeparator;
  ProgressClear(Console().bar);
  ConsoleWriteText(kConsoleOut, line.c_str());
}

// What the packer left out: said at once, and the run ends with 1.
void OnPackWarning(const char* text, void* context) {
  ProgressClear(Console().bar);
  ConsoleWrite(kConsoleErr, ("tuk: skipped " + std::string(text) + "\n").c_str());
  ++static_cast<PackReport*>(context)->skipped;
}

void OnPackProgress(uint64_t done, uint64_t total, void*) {
  if (Console().progress) ProgressLine(Console().bar, static_cast<int64_t>(done), static_cast<int64_t>(total));
}

std::vector<std::string> ArchiveMasks(const std::vector<std::string>& masks);
void ReportNoMatch(const std::vector<std::string>& masks);

// The command line of a command whose only options are the password
// options: the password (else TUK_PASSWORD) and the other arguments.
bool ParsePasswordOnly(int argc, char** argv, int at, char* password, std::vector<std::string>& positional,
                       term::OptionError& problem) {
  static constexpr OptionRow kRows[] = {kPasswordRow, kPasswordFileRow};
  bool ask = false;
  auto onOption = [&](const term::OptionHit& hit, term::OptionError& error) {
    return ApplyPasswordOption(hit, password, ask, error);
  };
  auto onName = [&](char* name, term::OptionError&) {
    positional.push_back(name);
    return true;
  };
  if (!term::ParseOptions(argc, argv, at, kRows, onOption, onName, problem)) return false;
  if (!password[0]) EnvironmentPassword(password);
  return true;
}

// A fatal error: one line, exit code 2.
int Fatal(const std::string& text) {
  ProgressClear(Console().bar);
  ConsoleWrite(kConsoleErr, ("tuk: " + text + "\n").c_str());
  return kExitFatal;
}

// The module --sfx names: a file, or the one of this system, of Windows or
// of Linux found next to tuk or where it is installed. False when there is
// no such file (`name` then tells the place looked at).
bool ResolveModule(const char* program, std::string& name) {
  if (name.empty()) name = FindModule(program, kModuleFile);
  else if (name == "windows") name = FindModule(program, kWindowsModule);
  else if (name == "linux") name = FindModule(program, kLinuxModule);
  return Exists(name.c_str(), nullptr);
}

// A module that is not there: the places looked in, and how to get it.
int ModuleNotFound(const char* program, const std::string& looked) {
  std::string text = "module not found: " + looked;
  const std::string file(NamePart(looked.c_str()));
  if (file == kWindowsModule || file == kLinuxModule) {
    char self[kNameSize], folder[kNameSize];
    if (!ModulePath(self, kNameSize)) CopyString(self, program, kNameSize);
    FolderPartOf(self, folder);
    text += " (also looked for " + std::string(folder) + kInstalledModules + file + "); build it with cmake --build " +
            (file == kWindowsModule ? "build/win64" : "build/native") + " --target tuksfx and install it with cmake " +
            "--install " + (file == kWindowsModule ? "build/win64" : "build/native") + " --component modules";
  }
  return Usage(text);
}

// Looks through the script a self-extractor will run: each line the module
// would ignore or misread is a warning. False when the script cannot be read.
bool CheckModuleScript(const std::string& scriptFile, int& warnings) {
  if (scriptFile.empty()) return true;
  std::string text;
  if (!ReadWholeFile(scriptFile, text)) {
    ConsoleWrite(kConsoleErr, ("tuk: cannot read the script " + scriptFile + "\n").c_str());
    return false;
  }
  for (const std::string& warning : CheckScript(text)) {
    ConsoleWrite(kConsoleErr, ("tuk: " + scriptFile + ", " + warning + "\n").c_str());
    ++warnings;
  }
  return true;
}

// Reads an archive to be changed; kExitSuccess, or the exit code after its
// message: 7 for a volume set, 2 for what is no archive, needs a password
// or cannot be changed, 3 for a wrong password.
int OpenForChange(const std::string& archive, const UpdateOptions& change, ArchiveUpdate& update) {
  std::string error;
  Console().quiet = true;
  const bool opened = update.Open(archive, change, error);
  Console().quiet = false;
  ResetReporter();
  if (opened) return kExitSuccess;
  switch (update.refusal()) {
    case UpdateRefusal::kVolumeSet:
      return Usage(error);
    case UpdateRefusal::kPassword:
      Fatal(error);
      return change.password[0] ? kExitDamaged : kExitFatal;
    default:
      return Fatal(error);
  }
}

// The options of a change that adds nothing (d, c): the level and the
// stream of what is coded anew are the archive's, its password the given one.
void PreparePackOptions(PackOptions& options, const ArchiveUpdate& update, const char* password) {
  options.level = update.Level() > 0 ? update.Level() : 3;
  options.solid = update.Solid();
  CopyString(options.password, password, kPasswordSize);
  options.base = const_cast<ArchiveUpdate*>(&update);
}

// Writes the archive (new, or `update` changed) under a temporary name and
// renames it into place; the exit code.
int RunPack(const std::string& archive, const std::vector<std::string>& paths, PackOptions& options,
            int scriptWarnings, ArchiveUpdate* update, const std::string& contentScript = std::string()) {
  PasswordWipe wiper{options.password};
  options.onEntry = OnEntryAdded;
  options.onProgress = OnPackProgress;
  options.onWarning = OnPackWarning;
  PackReport report;
  options.context = &report;
  const int& skipped = report.skipped;
  // A break removes what has been written and leaves an old archive as it was.
  CatchBreakSignals([] {
    if (RemoveUnfinishedVolumes()) ExitProcessNow(kExitUserBreak);
  });
  std::string error;
  std::vector<std::string> volumes;
  const bool packed = PackArchive(archive, paths, options, error, &volumes);
  WipeKeyCache();
  ProgressClear(Console().bar);
  if (!packed) return Fatal(error);
  for (const std::string& v : volumes)
    ConsoleWrite(kConsoleOut, ((update ? "Updated " : "Created ") + v + "\n").c_str());
  if (PackingBroken()) return kExitUserBreak;
  // What the installer's script names is looked for in what it now holds,
  // for the system of its module.
  if (!contentScript.empty()) {
    std::string text;
    std::vector<std::string> names = report.names;
    if (update)
      for (const std::string& kept : update->KeptNames()) names.push_back(kept);
    if (ReadWholeFile(contentScript, text)) {
      for (const std::string& warning : CheckScriptContent(text, ModuleTarget(volumes.empty() ? archive : volumes[0]), names)) {
        ConsoleWrite(kConsoleErr, ("tuk: " + contentScript + ", " + warning + "\n").c_str());
        ++scriptWarnings;
      }
    }
  }
  if (skipped > 0) ConsoleWrite(kConsoleErr, (Count(skipped, "name", "names") + " skipped\n").c_str());
  if (scriptWarnings > 0)
    ConsoleWrite(kConsoleErr, (Count(scriptWarnings, "warning", "warnings") + " about the script\n").c_str());
  return skipped > 0 || scriptWarnings > 0 ? kExitWarning : kExitSuccess;
}

int CommandAdd(int argc, char** argv, int at, const char* program) {
  PackOptions options;
  options.level = 3;  // the default compression level of `tuk a`
  PasswordWipe wiper{options.password};
  bool sfx = false;
  bool askPassword = false;
  bool reproducible = false;
  bool makeNew = false, newerOnly = false, levelGiven = false;
  enum class LinkChoice { kDefault, kStore, kFollow } links = LinkChoice::kDefault;
  std::vector<std::string> positional;
  term::OptionError problem;
  auto onOption = [&](const term::OptionHit& hit, term::OptionError& error) {
    const char* v = hit.value;
    long long n = 0;
    switch (hit.row->id) {
      case kOptLevel:
        levelGiven = true;
        if (hit.letter) {
          options.level = hit.letter - '0';
          if (options.level > 5) return Fail(error, "levels are -0 to -5");
        } else {
          if (!term::ParseDecimal(v, 0, 5, n) || v[1] != 0) return Fail(error, "levels are 0 to 5");
          options.level = static_cast<int>(n);
        }
        return true;
      case kOptVolumeSize:
        return ParseSize(v, options.volumeSize) || Fail(error, "-v needs a size");
      case kOptSolid:
        options.solid = true;
        return true;
      case kOptThreads:
        if (!term::ParseDecimal(v, 1, 64, n)) return Fail(error, "--threads needs a number from 1 to 64");
        options.threads = static_cast<int>(n);
        return true;
      case kOptNoFilters:
        options.filters = false;
        return true;
      case kOptPpmOrder:
        if (!term::ParseDecimal(v, kPpmMinOrder, kPpmMaxOrderOption, n))
          return Fail(error, "--ppm-order needs a number from 2 to 64");
        options.ppm.order = static_cast<int>(n);
        return true;
      case kOptPpmMemory:
        if (!term::ParseDecimal(v, kPpmMinMemoryMb, kPpmMaxMemoryMb, n))
          return Fail(error, "--ppm-mem needs a number of MB from 1 to 256");
        options.ppm.memoryMb = static_cast<int>(n);
        return true;
      case kOptScript:
        options.scriptFile = v;
        return true;
      case kOptReproducible:
        reproducible = true;
        return true;
      case kOptAcl:
        options.securityDescriptors = true;
        return true;
      case kOptNoStreams:
        options.streams = false;
        return true;
      case kOptSymlinks:
        links = LinkChoice::kStore;
        return true;
      case kOptFollow:
        links = LinkChoice::kFollow;
        return true;
      case kOptEncryptHeaders:
        options.encryptHeaders = true;
        return true;
      case kOptTestCryptV29:
        // Test only: the older key derivation (version 29), not for new archives.
        options.cryptVersion = 29;
        return true;
      case kOptMessages:
        options.messagesFile = v;
        return true;
      case kOptSfx:
        sfx = true;
        if (v) options.moduleName = v;
        return true;
      case kOptNew:
        makeNew = true;
        return true;
      case kOptNewerOnly:
        newerOnly = true;
        return true;
      default:
        return ApplyPasswordOption(hit, options.password, askPassword, error);
    }
  };
  auto onName = [&](char* name, term::OptionError&) {
    positional.push_back(name);
    return true;
  };
  if (!term::ParseOptions(argc, argv, at, kAddOptions, onOption, onName, problem)) return Usage(problem.text);
  if (positional.size() < 2) return Usage("a needs an archive name and at least one path");
  // The convention of reproducible builds: a time that no stored time may
  // pass. --reproducible alone takes the earliest time an archive holds.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    if (!ParseNumber<int64_t>(epoch, 0, kLatestEpoch, options.latestTime))
      return Usage("SOURCE_DATE_EPOCH is not a number of seconds up to the year 2107");
    if (options.latestTime < kEarliestEpoch) options.latestTime = kEarliestEpoch;
  } else if (reproducible) {
    options.latestTime = kEarliestEpoch;
  }
  if (!options.messagesFile.empty() && !sfx) return Usage("--messages needs --sfx: the table is read by the module");
  if (askPassword && EnvironmentPassword(options.password)) askPassword = false;
  if (askPassword) {
    const char* problem = nullptr;
    if (!AskNewPassword(options.password, problem)) {
      if (!Console().interactive) return Usage(problem);
      ConsoleWrite(kConsoleErr, (std::string("tuk: ") + problem + "\n").c_str());
      return kExitFatal;
    }
  }
  if (options.encryptHeaders && options.password[0] == 0) return Usage("--encrypt-headers needs -p");
  // Links are stored as links where the system has them, as tar does;
  // followed on Windows and for a Windows installer, which cannot make
  // them (said when there were any).
  const bool windowsTarget = !kUnixFiles || (sfx && (options.moduleName == "windows" ||
                                                     HasExtension(options.moduleName.c_str(), "exe")));
  options.symlinks = links == LinkChoice::kStore || (links == LinkChoice::kDefault && !windowsTarget);
  int linksFollowed = 0;
  if (windowsTarget && links == LinkChoice::kDefault) options.linksFollowed = &linksFollowed;
  if (sfx && !ResolveModule(program, options.moduleName)) return ModuleNotFound(program, options.moduleName);
  // The script of a self-extractor is looked through before anything is
  // written: what the module would ignore or misread is said, the archive
  // made all the same.
  int scriptWarnings = 0;
  if (sfx && !CheckModuleScript(options.scriptFile, scriptWarnings)) return kExitFatal;
  options.onEntry = OnEntryAdded;
  options.onProgress = OnPackProgress;
  options.onWarning = OnPackWarning;
  int skipped = 0;
  options.context = &skipped;

  const std::string archive = positional[0];
  positional.erase(positional.begin());
  // An archive of that name is changed: its entries stay, those of the
  // names added are replaced. With --new it is replaced (said before the
  // work); any other file is left alone, and the packer refuses to go on.
  ArchiveUpdate update;
  const bool exists = Exists(archive.c_str(), nullptr) && HoldsArchive(archive.c_str());
  if (exists && !makeNew) {
    if (options.volumeSize) return Usage("-v makes a volume set anew: add --new to replace " + archive);
    UpdateOptions change;
    CopyString(change.password, options.password, kPasswordSize);
    change.newerOnly = newerOnly;
    if (sfx) {
      change.replaceModule = true;
      change.moduleName = options.moduleName;
      options.moduleName.clear();
    }
    if (const int code = OpenForChange(archive, change, update); code != kExitSuccess) return code;
    if (options.encryptHeaders && !update.EncryptedHeaders())
      return Usage("--encrypt-headers applies to a new archive: add --new to replace " + archive);
    if (update.HasEncryptedEntries() && !options.password[0])
      return Fatal(archive + " holds encrypted entries: give their password with -p (new entries are encrypted "
                             "with it)");
    if (!levelGiven && update.Level() > 0) options.level = update.Level();
    options.solid = options.solid || update.Solid();
    options.base = &update;
    ConsoleWrite(kConsoleOut, ("Updating " + archive + "\n").c_str());
  } else if (exists) {
    ConsoleWrite(kConsoleOut, ("Replacing " + archive + "\n").c_str());
  }
  const int code = RunPack(archive, positional, options, scriptWarnings, options.base ? &update : nullptr,
                           sfx ? options.scriptFile : std::string());
  if (linksFollowed > 0 && kUnixFiles)
    ConsoleWrite(kConsoleErr, ("tuk: " + Count(linksFollowed, "link was", "links were") +
                               " followed: a Windows installer cannot make links, so it holds what they lead to\n")
                                  .c_str());
  return code;
}

// ---- changing an archive: d, c ----

int CommandDelete(int argc, char** argv, int at) {
  std::vector<std::string> positional;
  UpdateOptions change;
  PasswordWipe wiper{change.password};
  term::OptionError problem;
  if (!ParsePasswordOnly(argc, argv, at, change.password, positional, problem)) return Usage(problem.text);
  if (positional.size() < 2) return Usage("d needs an archive name and at least one name or mask");
  const std::string archive = positional[0];
  positional.erase(positional.begin());
  change.deleteMasks = ArchiveMasks(positional);
  ArchiveUpdate update;
  if (const int code = OpenForChange(archive, change, update); code != kExitSuccess) return code;
  update.Replacing({});
  if (update.Dropped() == 0) {
    ReportNoMatch(positional);
    return kExitWarning;
  }
  for (const std::string& name : update.DroppedNames()) {
    std::string line = "Deleting " + name + "\n";
    for (char& c : line)
      if (c == '\\') c = sys::kPathSeparator;
    ConsoleWriteText(kConsoleOut, line.c_str());
  }
  if (update.Solid() && update.HasEncryptedEntries() && !change.password[0])
    return Fatal("the solid stream of " + archive + " is coded anew from the first deleted entry on: "
                 "that needs its password (-p)");
  PackOptions options;
  PreparePackOptions(options, update, change.password);
  return RunPack(archive, {}, options, 0, &update);
}

int CommandComment(int argc, char** argv, int at, const char* program) {
  std::vector<std::string> positional;
  UpdateOptions change;
  PasswordWipe wiper{change.password};
  std::string script, module, messages;
  bool sfx = false, ask = false;
  term::OptionError problem;
  auto onOption = [&](const term::OptionHit& hit, term::OptionError& error) {
    switch (hit.row->id) {
      case kOptScript:
        if (!script.empty()) return Fail(error, "give one of --script and --comment");
        script = hit.value;
        return true;
      case kOptSfx:
        sfx = true;
        module = hit.value ? hit.value : "";
        return true;
      case kOptMessages:
        messages = hit.value;
        return true;
      default:
        return ApplyPasswordOption(hit, change.password, ask, error);
    }
  };
  auto onName = [&](char* name, term::OptionError&) {
    positional.push_back(name);
    return true;
  };
  if (!term::ParseOptions(argc, argv, at, kCommentOptions, onOption, onName, problem)) return Usage(problem.text);
  if (positional.empty()) return Usage("c needs an archive name");
  if (positional.size() > 1) return Usage("c takes one archive and no other names");
  if (script.empty() && !sfx && messages.empty())
    return Usage("c needs --comment=FILE (or --script=FILE), --sfx[=MODULE] or --messages=FILE");
  if (!change.password[0]) EnvironmentPassword(change.password);
  const std::string archive = positional[0];
  if (sfx && module == "none") {
    if (!messages.empty()) return Usage("--messages needs a module: the table is read by it");
    change.replaceModule = true;
  } else if (sfx) {
    if (!ResolveModule(program, module)) return ModuleNotFound(program, module);
    change.replaceModule = true;
    change.moduleName = module;
  }
  if (!messages.empty()) {
    std::string text, error;
    if (!ReadWholeFile(messages, text)) return Fatal("cannot read the message table " + messages);
    if (!MakeMessageBlock(text, change.messageBlock, error)) return Fatal(error);
    change.replaceMessages = true;
  }
  ArchiveUpdate update;
  if (const int code = OpenForChange(archive, change, update); code != kExitSuccess) return code;
  if (!messages.empty() && !update.HasModule() && !(sfx && change.replaceModule && !change.moduleName.empty()))
    return Usage("--messages needs a module: the table is read by it (--sfx)");
  int scriptWarnings = 0;
  const bool willHaveModule = change.replaceModule ? !change.moduleName.empty() : update.HasModule();
  if (willHaveModule && !CheckModuleScript(script, scriptWarnings)) return kExitFatal;
  PackOptions options;
  PreparePackOptions(options, update, change.password);
  options.scriptFile = script;
  return RunPack(archive, {}, options, scriptWarnings, &update, willHaveModule ? script : std::string());
}

// "The archive is either in unknown format or damaged", naming it; fatal.
void LogBadArchive(const char* name) {
  LogError(nullptr, "%s: %s", name, LoadText(kMsgBadArchive));
  SetExitCode(kExitFatal);
}

std::string VolumeSetName(const std::string& name);

// ---- listing ----

void FormatAttributes(const FileEntry& e, char* out) {
  if (e.hostSystem == kHostUnix) {
    const uint32_t m = e.attributes;
    const char* bits = "rwxrwxrwx";
    out[0] = e.IsDirectory() ? 'd' : (m & kUnixTypeMask) == kUnixLinkType ? 'l' : '-';
    for (int i = 0; i < 9; ++i) out[1 + i] = (m & (0400 >> i)) ? bits[i] : '-';
    out[10] = 0;
    return;
  }
  const uint32_t a = e.attributes;
  out[0] = (a & kAttrDirectory) || e.IsDirectory() ? 'D' : '.';
  out[1] = (a & kAttrReadOnly) ? 'R' : '.';
  out[2] = (a & kAttrHidden) ? 'H' : '.';
  out[3] = (a & kAttrSystem) ? 'S' : '.';
  out[4] = (a & kAttrArchive) ? 'A' : '.';
  out[5] = 0;
  std::snprintf(out + 5, 6, "     ");
}

// An entry's name as this system writes paths (its own separator).
void DisplayName(const FileEntry& e, char* out) {
  char ansi[kNameSize * 4];
  if (e.HasWideName() && WideToAnsi(e.wideName, ansi, sizeof ansi)) CopyString(out, ansi, kNameSize);
  else ConvertOemToAnsi(e.name, out);
  for (char* p = out; *p; p = NextChar(p))
    if (*p == '\\') *p = sys::kPathSeparator;
}

// A symbolic link stored plainly in one piece is shown with its text, as
// "NAME -> TEXT".
void ShowLinkText(ArchiveReader& reader, char* name) {
  const FileEntry& e = reader.fileEntry;
  if (e.hostSystem != kHostUnix || (e.attributes & kUnixTypeMask) != kUnixLinkType || e.method != kMethodStored ||
      (e.flags & (kFileEncrypted | kFileSplitBefore | kFileSplitAfter)) || e.packedSize == 0 ||
      e.packedSize != e.unpackedSize || e.packedSize >= uint64_t(kNameSize))
    return;
  char text[kNameSize];
  reader.file.Seek(reader.nextBlockOffset - static_cast<int64_t>(e.packedSize), kFileBegin);
  const int n = static_cast<int>(e.packedSize);
  if (reader.file.Read(text, n) != n || std::memchr(text, 0, n)) return;
  text[n] = 0;
  CopyString(name, (std::string(name) + " -> " + text).c_str(), kNameSize);
}

// NAME|MASK arguments as the archive writes names: '\' between folders.
std::vector<std::string> ArchiveMasks(const std::vector<std::string>& masks) {
  std::vector<std::string> result;
  for (std::string m : masks) {
    for (char& c : m)
      if (c == '/') c = '\\';
    while (m.size() > 1 && m.back() == '\\') m.pop_back();
    result.push_back(m);
  }
  return result;
}

bool MatchesAny(const std::vector<std::string>& masks, const char* name) {
  if (masks.empty()) return true;
  for (const std::string& m : masks)
    if (MaskMatchesName(m.c_str(), name)) return true;
  return false;
}

// What a run that selected nothing says.
void ReportNoMatch(const std::vector<std::string>& masks) {
  std::string line = "tuk: no entry matches";
  for (const std::string& m : masks) line += " " + m;
  ConsoleWrite(kConsoleErr, (line + "\n").c_str());
}

int ListArchive(const char* archive, ExtractSettings& settings, const std::vector<std::string>& masks) {
  ArchiveReader reader(&settings);
  if (!reader.file.OpenOrReport(archive, nullptr)) {
    SetExitCode(kExitOpen);
    return Reporter().exitCode;
  }
  if (!reader.CheckArchive(false)) {
    // A wrong header password has been reported (exit code 3) and closed
    // the file; anything else is no archive.
    if (!(reader.encryptedHeaders && reader.damagedHeader)) LogBadArchive(archive);
    return Reporter().exitCode;
  }
  GrowArray<uint8_t> comment;
  if (FetchComment(reader, comment)) {
    std::string text(reinterpret_cast<const char*>(comment.Data()), comment.Count());
    // The comment and the names are the archive's: shown, never obeyed.
    ConsoleWriteText(kConsoleOut, ("Comment:\n" + text + (text.empty() || text.back() != '\n' ? "\n" : "") + "\n").c_str());
  }
  ConsoleWrite(kConsoleOut,
               "        Size       Packed Ratio Modified             Attributes Method CRC32    Flags Name\n");
  uint64_t totalSize = 0, totalPacked = 0;
  int files = 0, listed = 0;
  for (;;) {
    if (RunState() != 0) {
      SetExitCode(kExitUserBreak);
      return Reporter().exitCode;
    }
    if (reader.ReadNextBlock() == 0) break;
    if (reader.currentType == kHeadEnd) {
      if (!(reader.endHeader.flags & kEndNextVolume) || !reader.OpenNextVolume(nullptr)) break;
      reader.file.Seek(reader.blockOffset, kFileBegin);
      continue;
    }
    if (reader.currentType != kHeadFile) {
      reader.SkipToNextBlock();
      continue;
    }
    const FileEntry& e = reader.fileEntry;
    char name[kNameSize], attrs[16], line[kNameSize + 256], flags[8];
    char stored[kNameSize];
    ConvertOemToAnsi(e.name, stored);
    if (!MatchesAny(masks, stored)) {
      reader.SkipToNextBlock();
      continue;
    }
    ++listed;
    DisplayName(e, name);
    ShowLinkText(reader, name);
    FormatAttributes(e, attrs);
    int f = 0;
    if (e.IsDirectory()) flags[f++] = 'D';
    if (e.flags & kFileEncrypted) flags[f++] = '*';
    if (e.flags & kFileSolid) flags[f++] = 'S';
    if (e.flags & kFileSplitBefore) flags[f++] = '<';
    if (e.flags & kFileSplitAfter) flags[f++] = '>';
    if (f == 0) flags[f++] = '-';
    flags[f] = 0;
    const int ratio = e.unpackedSize ? static_cast<int>(e.packedSize * 100 / e.unpackedSize) : 0;
    const TimeStamp& t = e.modTime;
    std::snprintf(line, sizeof line,
                  "%12llu %12llu %4d%% %04d-%02d-%02d %02d:%02d:%02d.%07d %-10s m%d/%-3d %08X %-5s %s\n",
                  static_cast<unsigned long long>(e.unpackedSize),
                  static_cast<unsigned long long>(e.packedSize), ratio, t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.remainder, attrs, e.method - kMethodStored, e.unpackVersion,
                  e.dataCrc, flags, name);
    ConsoleWriteText(kConsoleOut, line);
    if (!(e.flags & kFileSplitBefore)) {
      totalSize += e.unpackedSize;
      if (!e.IsDirectory()) ++files;
    }
    totalPacked += e.packedSize;
    reader.SkipToNextBlock();
  }
  char line[256];
  std::snprintf(line, sizeof line, "%12llu %12llu       %s\n", static_cast<unsigned long long>(totalSize),
                static_cast<unsigned long long>(totalPacked), Count(files, "file", "files").c_str());
  ConsoleWrite(kConsoleOut, line);
  if (listed == 0 && !masks.empty()) {
    ReportNoMatch(masks);
    SetExitCode(kExitWarning);
  }
  return Reporter().exitCode;
}

int CommandList(int argc, char** argv, int at) {
  ExtractSettings settings;
  std::vector<std::string> positional;
  term::OptionError problem;
  if (!ParsePasswordOnly(argc, argv, at, settings.password, positional, problem)) return Usage(problem.text);
  if (positional.empty()) return Usage("l needs an archive name");
  const std::string archive = VolumeSetName(positional[0]);
  positional.erase(positional.begin());
  const int code = ListArchive(archive.c_str(), settings, ArchiveMasks(positional));
  SecureWipe(settings.password, sizeof settings.password);
  WipeKeyCache();
  return code;
}

// An archive named as the set it began: "vol.tuk" opens "vol.part1.tuk"
// when only that exists. A later volume opens as it is, with a note that
// the set starts with part 1.
std::string VolumeSetName(const std::string& name) {
  if (Exists(name.c_str(), nullptr)) {
    const std::string first = FirstVolumeOf(name);
    const size_t part = first.rfind(".part");
    if (first == name && part != std::string::npos && name.compare(part, 7, ".part1.") != 0) {
      const size_t dot = name.find('.', part + 5);
      const std::string number = name.substr(part + 5, dot - part - 5);
      if (number.find_first_not_of('0') != std::string::npos && std::stoul(number) > 1)
        ConsoleWrite(kConsoleErr, ("tuk: " + name + " is volume " + number + " of a set; the set starts with " +
                                   name.substr(0, part) + ".part1" + name.substr(dot) + "\n").c_str());
    }
    return name;
  }
  const std::string first = FirstVolumeOf(name);
  return first != name && Exists(first.c_str(), nullptr) ? first : name;
}

// ---- testing and extraction ----

int CommandExtract(int argc, char** argv, int at, bool testOnly) {
  ExtractSettings settings;
  std::vector<std::string> positional;
  std::string destination;
  bool destinationGiven = false;
  bool ask = false;
  term::OptionError problem;
  auto onOption = [&](const term::OptionHit& hit, term::OptionError& error) {
    long long n = 0;
    switch (hit.row->id) {
      case kOptDestination:
        if (!hit.value[0]) return Fail(error, "-C needs a folder");
        destination = hit.value;
        destinationGiven = true;
        return true;
      case kOptYes:
        Console().assumeYes = true;
        return true;
      case kOptKeep:
        Console().keepExisting = true;
        return true;
      case kOptAcl:
        settings.restoreSecurity = true;
        return true;
      case kOptThreads:
        if (!term::ParseDecimal(hit.value, 1, 64, n)) return Fail(error, "--threads needs a number from 1 to 64");
        settings.threads = static_cast<int>(n);
        return true;
      default:
        return ApplyPasswordOption(hit, settings.password, ask, error);
    }
  };
  auto onName = [&](char* name, term::OptionError&) {
    positional.push_back(name);
    return true;
  };
  const bool parsed = testOnly ? term::ParseOptions(argc, argv, at, kTestOptions, onOption, onName, problem)
                               : term::ParseOptions(argc, argv, at, kExtractOptions, onOption, onName, problem);
  if (!parsed) return Usage(problem.text);
  if (Console().assumeYes && Console().keepExisting) return Usage("-y and -n exclude each other");
  if (positional.empty()) return Usage(testOnly ? "t needs an archive name" : "x needs an archive name");
  if (positional[0].size() >= size_t(kNameSize)) return Usage("archive name too long");
  if (!settings.password[0]) EnvironmentPassword(settings.password);
  // x ARCHIVE [NAME|MASK...] [-C DIR]. The earlier form, x ARCHIVE DIR
  // [NAME|MASK...], is still read where DIR is an existing folder and no
  // destination option was given, with a warning that shows the new form.
  if (!testOnly && !destinationGiven && positional.size() >= 2 &&
      positional[1].size() < size_t(kNameSize) && IsDirectoryAttr(GetAttributes(positional[1].c_str(), nullptr))) {
    destination = positional[1];
    positional.erase(positional.begin() + 1);
    ConsoleWrite(kConsoleErr, ("tuk: warning: the folder " + destination +
                               " after the archive is taken as the destination; write -C " + destination +
                               " (names after the archive will choose entries)\n").c_str());
    destinationGiven = true;
  }
  std::vector<std::string> masks(positional.begin() + 1, positional.end());
  masks = ArchiveMasks(masks);
  for (const std::string& m : masks)
    if (m.empty() || m.size() >= size_t(kNameSize)) return Usage("a name or mask is empty or too long");

  char archive[kNameSize];
  FullPathOf(VolumeSetName(positional[0]).c_str(), archive);

  // A quiet look first, so that a file that is no archive at all gets its
  // message and a fatal code rather than a silent warning.
  {
    Console().quiet = true;
    ExtractSettings probeSettings;
    CopyString(probeSettings.password, settings.password, kPasswordSize);
    ArchiveReader probe(&probeSettings);
    const bool opened = probe.file.OpenExisting(archive, nullptr);
    // Encrypted headers are read by the probe already: a password asked
    // for here is kept for the run, and a wrong one is the run's to report.
    const bool isArchive = opened && (probe.CheckArchive(true) || probe.encryptedHeaders);
    probe.file.Close();
    CopyString(settings.password, probeSettings.password, kPasswordSize);
    SecureWipe(probeSettings.password, sizeof probeSettings.password);
    Console().quiet = false;
    ResetReporter();
    Console().errorLines = 0;
    if (opened && !isArchive) {
      LogBadArchive(positional[0].c_str());
      return Reporter().exitCode;
    }
  }

  if (!testOnly && destinationGiven) {
    const char* dest = destination.c_str();
    if (destination.size() >= size_t(kNameSize)) return Usage("folder name too long");
    const bool existed = IsDirectoryAttr(GetAttributes(dest, nullptr));
    uint32_t error = 0;
    if (!existed) {
      CreateFolderChain(dest, nullptr, false);
      error = sys::LastErrorCode();
    }
    if (!SetCurrentFolder(dest)) {
      // A folder that is there but cannot be entered, or one that could
      // not be made: both leave nothing to extract into.
      if (existed || IsDirectoryAttr(GetAttributes(dest, nullptr))) {
        char full[kNameSize];
        FullPathOf(dest, full);
        ConsoleWrite(kConsoleErr, ("\"" + std::string(full) + "\" " + LoadText(kMsgFolderNotAccessible) + "\n").c_str());
      } else {
        if (error) sys::RestoreLastErrorCode(error);
        LogMessage(kMsgCannotCreateFolder, dest);
      }
      SetExitCode(kExitCreate);
      return Reporter().exitCode;
    }
  }

  settings.archiveNames.AddName(archive, nullptr);
  if (masks.empty()) settings.fileMasks.AddName("*", nullptr);
  for (const std::string& m : masks) settings.fileMasks.AddName(m.c_str(), nullptr);
  settings.testOnly = testOnly;
  Console().testing = testOnly;
  ExtractState* state = new ExtractState();
  ExtractArchives(*state, settings);
  SecureWipe(state->password, sizeof state->password);
  delete state;
  SecureWipe(settings.password, sizeof settings.password);
  WipeKeyCache();
  ProgressClear(Console().bar);
  // A break that came when nothing was left to stop still ends the run as
  // one. A run that logged an error line (such as a refused password,
  // which records no code of its own) does not end as a plain success.
  // A password that did not come: the one line has been said.
  if (Console().passwordMissing) return kExitFatal;
  if (RunState() != 0) SetExitCode(kExitUserBreak);
  if (Reporter().exitCode == kExitSuccess && Console().errorLines > 0) SetExitCode(kExitWarning);
  // A volume that is not there ends the run as an error: entries are lost.
  if (Console().missingVolume[0] && Reporter().exitCode == kExitWarning) SetExitCode(kExitFatal);
  if (Console().announced == 0 && !masks.empty()) {
    ReportNoMatch(masks);
    // The earlier form named the destination after the archive.
    if (!testOnly && !destinationGiven)
      ConsoleWrite(kConsoleErr, "tuk: names after the archive choose entries; -C DIR extracts into DIR\n");
  }
  // Existing files kept without a question: counted, and the run does not
  // end as a plain success unless keeping them was asked for (-n).
  if (Console().keptUnasked > 0) {
    const int kept = Console().keptUnasked;
    std::string line = "kept " + Count(kept, "existing file", "existing files");
    if (!Console().keepExisting) {
      line += kept == 1 ? "; -y replaces it" : "; -y replaces them";
      if (Reporter().exitCode == kExitSuccess) SetExitCode(kExitWarning);
    }
    ProgressClear(Console().bar);
    ConsoleWrite(kConsoleErr, (line + "\n").c_str());
  }
  if (Console().wrongPassword > 1 && Console().wrongPassword == Console().errorLines) {
    ConsoleWrite(kConsoleErr, (Count(Console().wrongPassword, "entry", "entries") +
                               (testOnly ? " not tested: wrong password\n" : " not extracted: wrong password\n"))
                                  .c_str());
  } else if (testOnly) {
    if (Reporter().exitCode == kExitSuccess)
      ConsoleWrite(kConsoleOut, "All OK\n");
    else
      ConsoleWrite(kConsoleErr, (Count(Console().errorLines, "error", "errors") + " in " +
                                 Count(Console().announced, "file", "files") + " tested\n").c_str());
  }
  return Reporter().exitCode;
}

}  // namespace

int Main(int argc, char** argv) {
  RouteAllocationFailures();
  InitDbcsTable();
  CrcInitTable();
  Console().interactive = IsTerminal(kConsoleIn) && IsTerminal(kConsoleErr);
  Console().progress = IsTerminal(kConsoleErr);
  if (argc < 2) {
    ConsoleWrite(kConsoleErr, kBriefUsage);
    return kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    ConsoleWrite(kConsoleOut, kUsage);
    return kExitSuccess;
  }
  if (command == "--version") {
    ConsoleWrite(kConsoleOut, "tuk " VX_VERSION ", Vexlor SFX archiver\n");
    return kExitSuccess;
  }
  if (command == "a") return CommandAdd(argc, argv, 2, argv[0]);
  if (command == "d") return CommandDelete(argc, argv, 2);
  if (command == "c") return CommandComment(argc, argv, 2, argv[0]);
  // A signal from outside stops l, t and x as a cancel: what is being
  // written is deleted, and the run ends with 255.
  if (command == "l" || command == "t" || command == "x") CatchBreakSignals(RequestBreak);
  if (command == "l") return CommandList(argc, argv, 2);
  if (command == "t") return CommandExtract(argc, argv, 2, true);
  if (command == "x") return CommandExtract(argc, argv, 2, false);
  return Usage("unknown command " + command);
}

}  // namespace vx::cli

int main(int argc, char** argv) { return vx::cli::Main(argc, argv); }

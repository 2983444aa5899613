// The console module's front-end; see console_frontend.h.
#include "app/console/console_frontend.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/start_dialog.h"
#include "htmlview/html_text.h"
#include "platform/error_reason.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/msgtable.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/timestamp.h"
#include "resources/dialogs.h"
#include "resources/text_ids.h"

namespace vx {
namespace {

// Set by the break signals, taken by PumpOneEvent and the prompts;
// everInterrupted stays.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t everInterrupted = 0;

// The handler given to CatchBreakSignals only sets the two volatile sig_atomic_t flags and touches
// nothing else.
void OnInterrupt() {
  interrupted = 1;
  everInterrupted = 1;
}

// Takes a pending break: true once per break, clearing the flag so that one Ctrl-C cancels once,
// while everInterrupted keeps the fact for WasInterrupted.
bool TakeInterrupt() {
  if (!interrupted) return false;
  interrupted = 0;
  return true;
}

// A dialog template's text, translated for that dialog, without its '&'.
const char* DialogText(const char* dialog, const char* text, char* out, int size) {
  // The translation is written into out first, then the '&' marks are dropped in place, the write
  // pointer never ahead of the read: "&Install" becomes "Install".
  TranslateText(out, size, text, dialog, kKindDialog);
  char* w = out;
  for (const char* r = out; *r; r++)
    if (*r != '&') *w++ = *r;
  *w = 0;
  return out;
}

// The summaries of the message table speak of Windows and of the dialog's
// information window; on a console the lines above say what happened. A
// translated summary is left as the translation says it.
const char* LinuxWording(const char* text) {
  struct Wording {
    int id;
    const char* text;
  };
  static const Wording kWordings[] = {
      {kMsgSummaryErrors, "Errors occurred: the lines above tell what went wrong."},
      {kMsgSummaryCreate,
       "Some files could not be created (the lines above say why): check that the destination is "
       "writable and has room, then run the installer again."},
  };
  for (const Wording& w : kWordings) {
    char builtIn[kTextSize];
    // Both tests are needed: the text must equal the built-in resource, and LoadText must still
    // return that resource; when a translation is loaded, LoadText differs and the translated
    // summary is kept.
    if (sys::LoadStringResource(w.id, builtIn, sizeof(builtIn)) > 0 && std::strcmp(text, builtIn) == 0 &&
        std::strcmp(LoadText(w.id), builtIn) == 0)
      return w.text;
  }
  return text;
}

// The console's own help, in place of the dialog's (which speaks of buttons).
const char kConsoleHelp[] =
    "The files are installed into the destination folder asked for below:\n"
    "press Enter to take the folder shown, or type another one (it is created\n"
    "if it does not exist). Ctrl-C cancels.";

// A typed destination as a shell would read it: a leading "~" is the home
// folder, $NAME and ${NAME} are environment variables (left as typed when
// unset). At most size - 1 bytes.
void ExpandTypedPath(const char* typed, char* out, int size) {
  int length = 0;
  auto put = [&](const char* text, size_t n) {
    // Copying stops when length reaches size - 1, so the terminator written at the end always has
    // room and a long expansion is cut short.
    for (size_t i = 0; i < n && length + 1 < size; i++) out[length++] = text[i];
  };
  const char* p = typed;
  const char* home = std::getenv("HOME");
  // The tilde is expanded only when it stands alone or before a slash and HOME is set and
  // non-empty: with HOME=/home/a, "~/apps" becomes "/home/a/apps", while "~user" stays as typed.
  if (p[0] == '~' && (p[1] == 0 || p[1] == '/') && home && home[0]) {
    put(home, std::strlen(home));
    p++;
  }
  while (*p) {
    if (*p == '$') {
      const bool braced = p[1] == '{';
      const char* name = p + (braced ? 2 : 1);
      const char* end = name;
      // A name starts with a letter or an underscore and may go on with digits, so in "$1x" the
      // name is empty and the '$' is copied as typed.
      while ((*end >= 'A' && *end <= 'Z') || (*end >= 'a' && *end <= 'z') || *end == '_' ||
             (end > name && *end >= '0' && *end <= '9'))
        end++;
      char variable[256];
      const size_t n = static_cast<size_t>(end - name);
      // The name must be non-empty, fit in variable, and, when braced, end at '}'; otherwise the
      // '$' is copied literally and the scan goes on, so "${HOME" stays as typed.
      if (n > 0 && n < sizeof(variable) && (!braced || *end == '}')) {
        std::memcpy(variable, name, n);
        variable[n] = 0;
        if (const char* value = std::getenv(variable)) {
          put(value, std::strlen(value));
          // Skips the name and, when braced, its closing brace; an unset variable falls through,
          // and the '$' and the name are copied one character at a time.
          p = end + (braced ? 1 : 0);
          continue;
        }
      }
    }
    put(p, 1);
    p++;
  }
  out[length] = 0;
}

// Rows of the terminal on the output (0 when it is none): its window size,
// else $LINES, else 24.
int TerminalRows() {
  // A zero result means the output is no terminal, and PrintDialogText then never pages.
  if (!isatty(STDOUT_FILENO)) return 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  const char* lines = std::getenv("LINES");
  const int n = lines ? std::atoi(lines) : 0;
  return n > 0 ? n : 24;
}

// There is no terminal test here: when the ioctl fails, COLUMNS or 80 is used, and only the row
// estimate of paging depends on it.
int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int n = columns ? std::atoi(columns) : 0;
  return n > 0 ? n : 80;
}

// An answer that means yes: y, yes, or the first letter or the whole of the
// dialog's own word for it (a, accept), in any case.
bool IsAnswer(const char* answer, const char* word, const char* english) {
  if (!answer[0]) return false;
  if (CompareNoCase(answer, english) == 0 || CompareNoCase(answer, word) == 0) return true;
  // A one-letter answer is compared only with the first letter of english: with english "accept",
  // "a" and "A" match.
  return !answer[1] && (answer[0] | 0x20) == (english[0] | 0x20);
}

void FormatStamp(const TimeStamp& t, char* out) {
  // A zero year means no stamp, so the date is left empty.
  if (t.year == 0) {
    out[0] = 0;
    return;
  }
  // Gives "YYYY-MM-DD HH:MM" with no seconds, 16 characters, well within the callers' 64-byte
  // buffers.
  FormatText(out, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace

// Whether questions can be answered is decided once, from console input being a terminal; the
// captions start from the dialog templates and SetTitle or SetLicenseTitle may replace them.
ConsoleFrontEnd::ConsoleFrontEnd() : interactive_(IsTerminal(kConsoleIn)) {
  title_[0] = licenseTitle_[0] = destination_[0] = 0;
  DialogText(kStartDialog, VX_START_CAPTION, title_, sizeof(title_));
  DialogText(kLicenseDialog, VX_LICENSE_CAPTION, licenseTitle_, sizeof(licenseTitle_));
}

void ConsoleFrontEnd::InstallInterruptHandler() { CatchBreakSignals(OnInterrupt); }

// everInterrupted is never cleared, so this stays true even after TakeInterrupt has consumed the
// break.
bool ConsoleFrontEnd::WasInterrupted() { return everInterrupted != 0; }

// Texts come from the archive's script and names: shown, never obeyed.
void ConsoleFrontEnd::Print(const char* text) {
  // A held-back log line is written and the progress bar erased first, so the new text starts on a
  // clean line below them.
  Flush();
  ProgressClear(bar_);
  ConsoleWriteText(kConsoleOut, text);
}

void ConsoleFrontEnd::Flush() {
  if (!pending_[0]) return;
  ProgressClear(bar_);
  // The line and its end in one write: a run logs a line per entry.
  const size_t length = std::strlen(pending_);
  // The newline and the terminator fit when the line is at most 1022 bytes, and the line then goes
  // out in one write; a longer one gets its newline in a second write.
  if (length + 1 < sizeof(pending_)) {
    pending_[length] = '\n';
    pending_[length + 1] = 0;
    ConsoleWriteText(kConsoleOut, pending_);
  } else {
    ConsoleWriteText(kConsoleOut, pending_);
    ConsoleWrite(kConsoleOut, "\n");
  }
  pending_[0] = 0;
}

void ConsoleFrontEnd::PrintDialogText(const char* text, bool paged) {
  // The plain text is allocated by HtmlToPlainText and freed with MemFree at the end; a null
  // result shows nothing.
  char* plain = HtmlToPlainText(text);
  if (!plain) return;
  // Line breaks of the rendering are CR LF; a terminal wants LF.
  char* w = plain;
  for (const char* r = plain; *r; r++)
    if (*r != '\r') *w++ = *r;
  *w = 0;
  size_t n = std::strlen(plain);
  // One trailing newline is dropped because every caller prints its own "\n" after the text.
  if (n > 0 && plain[n - 1] == '\n') plain[--n] = 0;
  // A text longer than the terminal is shown a page at a time.
  const int rows = paged && interactive_ ? TerminalRows() : 0;
  const int columns = TerminalColumns();
  int used = 0;
  for (char* line = plain; *line;) {
    char* end = std::strchr(line, '\n');
    const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    // Estimated rows of a wrapped line: 170 characters at 80 columns take 1 + 169 / 80 = 3 rows,
    // and an empty line takes 1.
    const int lineRows = 1 + (length > 0 ? static_cast<int>((length - 1) / columns) : 0);
    // With 24 rows, a pause comes once used + lineRows would pass 22, leaving two rows for the
    // prompt; the first line of a page never pauses, even when it is taller.
    if (rows > 4 && used > 0 && used + lineRows > rows - 2) {
      Print("-- more: Enter shows the next page, q goes to the question -- ");
      char answer[16];
      // The end of input, Ctrl-C or q stops the text, and the caller goes on to its question.
      if (!ReadAnswer(answer, sizeof(answer)) || answer[0] == 'q' || answer[0] == 'Q') break;
      used = 0;
    }
    // The line is ended in place by a temporary NUL and restored, so the scan goes on over the
    // same buffer.
    const char kept = line[length];
    line[length] = 0;
    Print(line);
    Print("\n");
    line[length] = kept;
    used += lineRows;
    line += length + (end ? 1 : 0);
  }
  MemFree(plain);
}

void ConsoleFrontEnd::ShowStart() {
  // The welcome is printed once per front-end; with --quiet the information text is dropped
  // unshown.
  if (startShown_) return;
  startShown_ = true;
  if (quiet_) {
    MemFree(infoText_);
    infoText_ = nullptr;
    return;
  }
  char line[2048];
  FormatText(line, "%s\n\n", title_);
  Print(line);
  if (infoText_) {
    PrintDialogText(infoText_);
    Print("\n");
    MemFree(infoText_);
    infoText_ = nullptr;
  }
}

// Silent mode 2 still asks on a terminal; only mode 1 stops the prompts.
bool ConsoleFrontEnd::CanPrompt() const { return interactive_ && App().silent != 1; }

bool ConsoleFrontEnd::ReadAnswer(char* buffer, int size, bool hidden) {
  buffer[0] = 0;
  // A break that was not yet taken makes each read fail at once, so a series of questions ends
  // instead of waiting; the flag stays for PumpOneEvent or RunStartDialog to take.
  if (!interactive_ || interrupted) return false;
  bool got = ConsoleReadLine(buffer, size, hidden);
  // The user's line was not ended by Enter, so a newline is printed before giving up.
  if (interrupted) {
    Print("\n");
    return false;
  }
  return got;
}

bool ConsoleFrontEnd::RunStartDialog() {
  // Cancelled while the installer started: nothing is done at all.
  if (TakeInterrupt()) {
    StartDialogCancel();
    return true;
  }
  // When StartDialogInit ends the dialog (ended_) or has nothing left to do, nothing is asked and
  // the pending information text is freed unshown.
  StartNext next = StartDialogInit();
  if (ended_ || next == StartNext::kDone) {
    MemFree(infoText_);
    infoText_ = nullptr;
    return true;
  }
  ShowStart();
  char line[2048];
  char label[256];
  DialogText(kStartDialog, VX_START_DESTINATION, label, sizeof(label));
  // Only an interactive wait asks questions; otherwise the destination is printed unless --quiet,
  // and installation starts at once.
  if (next == StartNext::kWait && interactive_) {
    if (!destinationFixed_) {
      FormatText(line, "%s [%s]: ", label, destination_);
      Print(line);
      char answer[kNameSize];
      if (!ReadAnswer(answer, sizeof(answer))) {
        StartDialogCancel();
        return true;
      }
      // An empty answer keeps the folder shown; a typed one is expanded as a shell would read it
      // and made a full path.
      if (answer[0]) {
        char expanded[kNameSize];
        ExpandTypedPath(answer, expanded, sizeof(expanded));
        FullPathOf(expanded, destination_);
      }
      // Set for an empty answer too: taking the shown folder with Enter counts as a destination
      // chosen at the terminal.
      destinationAnswered_ = true;
    } else {
      FormatText(line, "%s: %s\n", label, destination_);
      Print(line);
    }
    char install[256], cancel[256];
    DialogText(kStartDialog, VX_START_INSTALL, install, sizeof(install));
    DialogText(kStartDialog, VX_TEXT_CANCEL, cancel, sizeof(cancel));
    FormatText(line, "%s (i) / %s (c) [i]: ", install, cancel);
    for (;;) {
      Print(line);
      char answer[64];
      if (!ReadAnswer(answer, sizeof(answer))) {
        StartDialogCancel();
        return true;
      }
      // An empty answer is the default, Install; any answer other than i or c asks again.
      if (answer[0] == 0 || answer[0] == 'i' || answer[0] == 'I') break;
      if (answer[0] == 'c' || answer[0] == 'C') {
        StartDialogCancel();
        return true;
      }
    }
  } else if (!quiet_) {
    FormatText(line, "%s: %s\n", label, destination_);
    Print(line);
  }
  // A break that came during the questions still cancels before anything is written.
  if (TakeInterrupt()) {
    StartDialogCancel();
    return true;
  }
  StartDialogInstall();
  return true;
}

void ConsoleFrontEnd::SetTitle(const char* title) { CopyString(title_, title, sizeof(title_)); }

void ConsoleFrontEnd::SetDestination(const char* path) {
  // Once --target has set the destination, the script's or a remembered destination cannot replace
  // it.
  if (!destinationGiven_) CopyString(destination_, path, sizeof(destination_));
}

void ConsoleFrontEnd::SetFixedDestination(const char* path) {
  CopyString(destination_, path, sizeof(destination_));
  destinationGiven_ = destinationFixed_ = true;
}

// A console offers no list of choices, so nothing is kept.
void ConsoleFrontEnd::AddDestinationChoice(const char*) {}

void ConsoleFrontEnd::GetDestination(char* path, int size) { CopyString(path, destination_, size); }

void ConsoleFrontEnd::ShowInfoText(const char* text) {
  char* help = static_cast<char*>(MemAllocOrFail(kLineSize));
  BuildDefaultHelp(help, kLineSize);
  // Only the built-in help, matched exactly, is replaced by the console's; any other text is kept
  // as given.
  if (std::strcmp(help, text) == 0) text = kConsoleHelp;
  MemFree(help);
  // The latest text replaces an earlier one, as in the dialog.
  MemFree(infoText_);
  size_t n = std::strlen(text);
  // The copy is owned here until ShowStart or RunStartDialog frees it; a later call frees the
  // earlier copy first.
  infoText_ = static_cast<char*>(MemAllocOrFail(n + 1));
  std::memcpy(infoText_, text, n + 1);
}

// Fixes the destination, so RunStartDialog prints it rather than asking; the argument is not used.
void ConsoleFrontEnd::DisableDestination(bool) { destinationFixed_ = true; }

void ConsoleFrontEnd::StartLog() {}

void ConsoleFrontEnd::AppendLog(bool error, const char* text) {
  Flush();
  if (!error) {
    // Normal lines are held back, not written, so that FileKept or ReplaceDialog can change them;
    // each new line first writes the one before, and --quiet drops them all.
    if (!quiet_) CopyString(pending_, text, sizeof(pending_));
    return;
  }
  // An error equal to the one RetryDialog just showed is skipped once; retryShown_ is cleared
  // either way, so a later repeat of it is printed.
  const bool shown = std::strcmp(text, retryShown_) == 0;
  retryShown_[0] = 0;
  if (shown) return;
  // What could not be opened or created is named with its full path and
  // the system's reason.
  char line[kLineSize];
  CopyString(line, text, sizeof(line));
  if (App().loggedErrorCode) AddSystemReason(line, sizeof(line), App().loggedErrorCode);
  ProgressClear(bar_);
  ConsoleWriteText(kConsoleErr, line);
  ConsoleWrite(kConsoleErr, "\n");
}

void ConsoleFrontEnd::FileKept(const char* name) {
  // Counted even with --quiet, because PrintClosingLine subtracts kept files from the announced
  // entries.
  kept_++;
  if (quiet_) return;
  char line[sizeof(pending_)];
  FormatText(line, LoadText(kMsgSkipping), name);
  // The held-back "Extracting" line is replaced by the kMsgSkipping text for the name, followed by
  // " (exists)".
  FormatText(pending_, "%s (exists)", line);
}

void ConsoleFrontEnd::SetProgress(int percent) {
  if (quiet_) return;
  Flush();
  // The bar is drawn as percent out of 100 after any held-back line is written.
  ProgressLine(bar_, percent, 100);
}

void ConsoleFrontEnd::SetWorking(bool working) {
  // Starting work draws nothing; only its end writes the held-back line and erases the bar.
  if (working) return;
  Flush();
  ProgressClear(bar_);
}

void ConsoleFrontEnd::SetCloseMode() {
  Flush();
  ProgressClear(bar_);
}

void ConsoleFrontEnd::EndStartDialog(int) {
  Flush();
  // RunStartDialog checks ended_ right after StartDialogInit, so ending the dialog then means
  // nothing is asked.
  ended_ = true;
}

void ConsoleFrontEnd::ShowForClose() {
  Flush();
  ProgressClear(bar_);
}

// On a console nothing keeps the log open after a fatal error: it has been
// written already. The wait ends at once, as if Close had been pressed.
void ConsoleFrontEnd::WaitForEvent() { App().runState = 2; }

void ConsoleFrontEnd::SetLicenseTitle(const char* title) {
  CopyString(licenseTitle_, title, sizeof(licenseTitle_));
}

bool ConsoleFrontEnd::ShowLicense(const char* text) {
  ShowStart();  // the welcome comes before the licence
  char line[2048];
  FormatText(line, "%s\n\n", licenseTitle_);
  Print(line);
  PrintDialogText(text, true);
  Print("\n");
  char accept[256], decline[256];
  DialogText(kLicenseDialog, VX_LICENSE_ACCEPT, accept, sizeof(accept));
  DialogText(kLicenseDialog, VX_LICENSE_DECLINE, decline, sizeof(decline));
  // Without a terminal on input the licence is printed but never accepted: a message goes to
  // standard error and false is returned.
  if (!interactive_) {
    ConsoleWrite(kConsoleErr,
                 "The licence must be accepted: run the installer on a terminal to answer, or with /s "
                 "to accept it. Nothing was installed.\n");
    return false;
  }
  FormatText(line, "%s (yes) / %s (no) [no]: ", accept, decline);
  for (;;) {
    Print(line);
    char answer[64];
    if (!ReadAnswer(answer, sizeof(answer))) return false;
    // Acceptance is checked first: "y", "yes", "a", "accept" or the translated accept word; an
    // empty answer is the default "no", and any other answer asks again.
    if (IsAnswer(answer, accept, "yes") || IsAnswer(answer, accept, "accept")) return true;
    if (!answer[0] || IsAnswer(answer, decline, "no") || IsAnswer(answer, decline, "decline")) {
      ConsoleWrite(kConsoleErr, "The licence was declined: nothing was installed.\n");
      return false;
    }
  }
}

bool ConsoleFrontEnd::AskYesNo(const char* question, const char* caption) {
  char line[2048];
  if (caption[0]) {
    FormatText(line, "%s\n", caption);
    Print(line);
  }
  Print(question);
  // Without a terminal the default button, Yes, is printed as the answer and taken.
  if (!interactive_) {
    Print(" [Y/n]: y\n");  // the default button
    return true;
  }
  for (;;) {
    Print(" [Y/n]: ");
    char answer[64];
    if (!ReadAnswer(answer, sizeof(answer))) return false;
    // An empty answer is Yes; the end of input or Ctrl-C returns false.
    if (answer[0] == 0 || answer[0] == 'y' || answer[0] == 'Y') return true;
    if (answer[0] == 'n' || answer[0] == 'N') return false;
  }
}

void ConsoleFrontEnd::ShowError(const char* text, const char* caption) {
  Flush();
  ProgressClear(bar_);
  text = LinuxWording(text);
  // One line: the dialog's line breaks become spaces, and the system's
  // reason follows where there is one.
  char line[2048];
  // Newlines become spaces so the error stays on one line; with a logged error code, the system's
  // reason is appended after ": " when it is not empty.
  FormatText(line, "%s: %s", caption, text);
  for (char* p = line; *p; p++)
    if (*p == '\n') *p = ' ';
  if (App().loggedErrorCode) {
    char reason[256];
    sys::ErrorText(App().loggedErrorCode, reason, sizeof(reason));
    const size_t n = std::strlen(line);
    if (reason[0]) std::snprintf(line + n, sizeof(line) - n, ": %s", reason);
  }
  const size_t n = std::strlen(line);
  // The newline is added only if it fits, so a line that fills all 2048 bytes is written without
  // it.
  if (n + 1 < sizeof(line)) line[n] = '\n', line[n + 1] = 0;
  ConsoleWriteText(kConsoleErr, line);
}

void ConsoleFrontEnd::PrintClosingLine(double seconds) {
  if (quiet_) return;
  Flush();
  ProgressClear(bar_);
  // With 12 entries announced and 2 kept, the line reads "Done: 10 files and folders installed in
  // DEST, 2 existing kept, in ..."; the plural s is dropped only when installed is 1.
  const int installed = App().announcedEntries - kept_;
  char kept[64] = "";
  if (kept_ > 0) FormatText(kept, ", %d existing kept", kept_);
  char line[kNameSize + 160];
  // A temporary run names no destination, because that folder is removed.
  if (App().tempMode)
    FormatText(line, "Done: %d file%s and folder%s run from a temporary folder (removed)%s, in %.1f s.\n",
               installed, installed == 1 ? "" : "s", installed == 1 ? "" : "s", kept, seconds);
  else
    FormatText(line, "Done: %d file%s and folder%s installed in %s%s, in %.1f s.\n", installed,
               installed == 1 ? "" : "s", installed == 1 ? "" : "s", destination_, kept, seconds);
  ConsoleWriteText(kConsoleOut, line);
}

bool ConsoleFrontEnd::PasswordDialog(const char* name, char* password, int size) {
  // When no question can be asked, no password is given: the reason goes to standard error and
  // false is returned.
  if (!CanPrompt()) {
    char line[kNameSize + 128];
    FormatText(line, "A password is needed for %s: it can be typed only on a terminal, without /s.\n",
               name);
    Flush();
    ConsoleWrite(kConsoleErr, line);
    return false;
  }
  char prompt[256], line[2048];
  DialogText(kPasswordDialog, VX_PASSWORD_PROMPT, prompt, sizeof(prompt));
  FormatText(line, "%s\n%s\n> ", prompt, name);
  // The question is asked through this object's PromptIo methods, Write and ReadLine, which go to
  // Print and ReadAnswer.
  return term::AskPassword(*this, line, password, size);
}

int ConsoleFrontEnd::NextVolumeDialog(char* volumeName) {
  if (!CanPrompt()) return 0;
  char text[256];
  DialogText(kVolumeDialog, VX_VOLUME_NEEDED, text, sizeof(text));
  // Giving up returns 0 and every other choice returns 1; without prompts the answer is 0.
  return term::AskNextVolume(*this, text, volumeName, kNameSize) == term::VolumeChoice::kGiveUp ? 0 : 1;
}

ReplaceAnswer ConsoleFrontEnd::ReplaceDialog(const char* name, uint64_t newSize, uint32_t newDosTime) {
  // Without prompts the existing file is kept.
  if (!CanPrompt()) return kReplaceNo;
  // The question names the file: the held-back "Extracting" line waits
  // for the answer.
  char announced[sizeof(pending_)];
  // The held "Extracting" line is set aside so the question comes first; it is put back only for
  // the answers that write the file (yes, yes to all, rename).
  CopyString(announced, pending_, sizeof(announced));
  pending_[0] = 0;
  const ReplaceAnswer answer = AskReplaceQuestion(name, newSize, newDosTime);
  if (answer == kReplaceYes || answer == kReplaceYesToAll || answer == kReplaceRename)
    CopyString(pending_, announced, sizeof(pending_));
  return answer;
}

ReplaceAnswer ConsoleFrontEnd::AskReplaceQuestion(const char* name, uint64_t newSize, uint32_t newDosTime) {
  char line[2048], t1[256], t2[256], t3[256], when[64];
  DialogText(kReplaceDialog, VX_REPLACE_EXISTS, t1, sizeof(t1));
  DialogText(kReplaceDialog, VX_REPLACE_QUESTION, t2, sizeof(t2));
  DialogText(kReplaceDialog, VX_REPLACE_WITH, t3, sizeof(t3));
  FormatText(line, "%s\n  %s\n%s\n", t1, name, t2);
  Print(line);
  FoundFile* found = static_cast<FoundFile*>(MemAllocOrFail(sizeof(FoundFile)));
  // When the existing file cannot be found, only the new file's details follow; a folder is shown
  // without a size.
  if (FindOne(name, *found, nullptr)) {
    FormatStamp(found->modified, when);
    if (!found->isDirectory)
      FormatText(line, "  %llu %s, %s %s\n", static_cast<unsigned long long>(found->size),
                 LoadText(kMsgBytes), LoadText(kMsgModifiedOn), when);
    else
      FormatText(line, "  %s %s\n", LoadText(kMsgModifiedOn), when);
    Print(line);
  }
  MemFree(found);
  TimeStamp stamp;
  // The new file's DOS time is converted, and a stamp with year 0 prints an empty date.
  FromDosTime(stamp, newDosTime);
  FormatStamp(stamp, when);
  FormatText(line, "%s\n  %llu %s, %s %s\n", t3, static_cast<unsigned long long>(newSize),
             LoadText(kMsgBytes), LoadText(kMsgModifiedOn), when);
  // Each choice maps to its answer; kCancel, and any value not listed, ends as kReplaceCancel.
  switch (term::AskReplace(*this, line)) {
    case term::ReplaceChoice::kYes: return kReplaceYes;
    case term::ReplaceChoice::kNo: return kReplaceNo;
    case term::ReplaceChoice::kAll: return kReplaceYesToAll;
    case term::ReplaceChoice::kNever: return kReplaceNoToAll;
    case term::ReplaceChoice::kRename: return kReplaceRename;
    case term::ReplaceChoice::kCancel: break;
  }
  return kReplaceCancel;
}

bool ConsoleFrontEnd::RenameDialog(char* name) {
  if (!CanPrompt()) return false;
  char t1[256], t2[256], line[2048];
  DialogText(kRenameDialog, VX_RENAME_FILE, t1, sizeof(t1));
  DialogText(kRenameDialog, VX_RENAME_TO, t2, sizeof(t2));
  FormatText(line, "%s %s %s (empty: back): ", t1, name, t2);
  char answer[80];  // the rename field holds 79 characters
  // answer holds 79 characters plus its terminator; when AskLine returns false, name is left
  // unchanged.
  if (!term::AskLine(*this, line, answer, sizeof(answer))) return false;
  CopyString(name, answer, kNameSize);
  return true;
}

// Without a question the log line that follows tells of the error; after a
// question it is not repeated.
bool ConsoleFrontEnd::RetryDialog(const char* message) {
  if (!CanPrompt()) return false;
  // The error is shown here and remembered, so AppendLog skips the same line once; without prompts
  // there is no retry, and that log line tells of the error.
  ShowError(message, LoadText(kMsgErrorCaption));
  CopyString(retryShown_, message, sizeof(retryShown_));
  return term::AskRetry(*this);
}

void ConsoleFrontEnd::HideWhileWaiting(bool) {
  // A console has no window to hide: the held line is written and the bar erased, and the argument
  // is not used.
  Flush();
  ProgressClear(bar_);
}

void ConsoleFrontEnd::PumpOneEvent() {
  // Each call takes at most one pending break and treats it as the Cancel button.
  if (TakeInterrupt()) StartDialogCancel();
}

}  // namespace vx

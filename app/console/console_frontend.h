// The console module's front-end: the start dialog, the licence dialog, the
// message boxes and the prompts as terminal forms with the same answers.
//
// Without a terminal on standard input no question can be answered; the
// module then behaves as an unattended installer: it installs to the default
// destination, answers a TempMode question with its default (Yes), never
// accepts a licence for the user (the run ends with 255), never replaces
// existing files, gives no password and does not retry failed writes.
// Silent mode 1 (/s) takes the same answers on a terminal too.
#pragma once
#include <csignal>

#include "app/sfx_frontend.h"
#include "platform/console.h"
#include "term/prompts.h"

namespace vx {

// The prompts of the work (password, volume, replace, retry) are the
// terminal questions tuk asks as well (term/prompts.h), with the same keys.
class ConsoleFrontEnd : public SfxFrontEnd, private term::PromptIo {
 public:
  ConsoleFrontEnd();

  bool RunStartDialog() override;
  void SetTitle(const char* title) override;
  void SetDestination(const char* path) override;
  void AddDestinationChoice(const char* path) override;
  void GetDestination(char* path, int size) override;
  void ShowInfoText(const char* text) override;
  void DisableDestination(bool browseToo) override;
  void StartLog() override;
  void AppendLog(bool error, const char* text) override;
  void SetProgress(int percent) override;
  void SetWorking(bool working) override;
  void SetCloseMode() override;
  void EndStartDialog(int result) override;
  void ShowForClose() override;
  void WaitForEvent() override;
  void SetLicenseTitle(const char* title) override;
  bool ShowLicense(const char* text) override;
  bool AskYesNo(const char* question, const char* caption) override;
  void ShowError(const char* text, const char* caption) override;
  bool PasswordDialog(const char* name, char* password, int size) override;
  int NextVolumeDialog(char* volumeName) override;
  ReplaceAnswer ReplaceDialog(const char* name, uint64_t newSize, uint32_t newDosTime) override;
  bool RenameDialog(char* name) override;
  bool RetryDialog(const char* message) override;
  void FileKept(const char* name) override;
  bool CanAsk() const override { return CanPrompt(); }
  // Only a destination answered at the terminal is remembered (SavePath):
  // not --target, nor one taken without a question.
  bool DestinationChosen() const override { return destinationAnswered_; }
  void HideWhileWaiting(bool hide) override;
  void PumpOneEvent() override;

  // Ctrl-C, SIGTERM and SIGHUP: the Cancel button. Installed by main.
  static void InstallInterruptHandler();
  // Whether one of them came during the run (a run it could no longer
  // stop still ends as cancelled).
  static bool WasInterrupted();

  // --quiet: only questions and errors are written.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // --target: the destination, whatever the script or a remembered
  // destination says; not asked for.
  void SetFixedDestination(const char* path);
  // Writes a log line that is still held back.
  void Flush();
  // The line that ends a successful installation: where, how many entries,
  // how long (nothing with --quiet).
  void PrintClosingLine(double seconds);

 private:
  bool interactive_;
  bool quiet_ = false;
  bool ended_ = false;
  bool destinationFixed_ = false;
  bool destinationGiven_ = false;
  bool destinationAnswered_ = false;
  bool startShown_ = false;
  int kept_ = 0;  // existing files kept
  char title_[1024];
  char licenseTitle_[1024];
  char destination_[1024];
  char* infoText_ = nullptr;  // last formatted text, shown when the dialog appears
  // The last "Extracting NAME" line, written with the next output, so that
  // a file that is kept can say so instead.
  char pending_[1024] = {};
  char retryShown_[1024] = {};  // a write error just shown with its question
  ProgressBar bar_;

  // The prompts of the work (password, volume, replace, retry) are asked on
  // a terminal, but never in silent mode 1: that mode asks no question.
  bool CanPrompt() const;
  // One answer line; false at the end of input or on Ctrl-C.
  bool ReadAnswer(char* buffer, int size, bool hidden = false);
  ReplaceAnswer AskReplaceQuestion(const char* name, uint64_t newSize, uint32_t newDosTime);
  // The prompts' questions and answers (term::PromptIo).
  void Write(const char* text) override { Print(text); }
  bool ReadLine(char* buffer, int size, bool hidden) override { return ReadAnswer(buffer, size, hidden); }
  void Print(const char* text);
  void PrintDialogText(const char* text, bool paged = false);
  // The title and the information text, once, when the dialog appears
  // (before a licence, which comes after the welcome).
  void ShowStart();
};

}  // namespace vx

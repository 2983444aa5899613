// The Windows module's front-end: the start dialog STARTDLG with its rich
// edit information window, the licence dialog, the message boxes, the
// prompts and the message pumping that keeps the dialog responsive while the
// work runs inside its command handler.
#pragma once
#include <windows.h>

#include "app/sfx_frontend.h"
#include "htmlview/win32/browser_host.h"
#include "platform/base.h"

namespace vx::win {

class Win32FrontEnd : public SfxFrontEnd {
 public:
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
  bool CanAsk() const override;
  // Under /u the destination was taken, not chosen: it is not remembered.
  bool DestinationChosen() const override;
  void HideWhileWaiting(bool hide) override;
  void PumpOneEvent() override;

 private:
  static INT_PTR CALLBACK StartProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK LicenseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void InitStartDialog(HWND window);
  void PutRichEdit();
  void Install();
  HWND Info() const;

  HWND dialog_ = nullptr;   // the start dialog while it exists
  bool richEdit_ = false;   // the information window is a rich edit control
  bool inInstall_ = false;  // the Install action is on the stack
  bool hiddenForWait_ = false;
  char licenseTitle_[kNameSize] = {};
  const char* licenseText_ = nullptr;
  BrowserHost startHost_;    // formatted text over the information window
  BrowserHost licenseHost_;  // and over the licence text
};

}  // namespace vx::win

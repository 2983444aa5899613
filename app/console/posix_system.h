// The platform effects of the installer's actions on a freedesktop system:
// programs through posix_spawn (never a shell), shortcuts as .desktop files,
// the remembered destinations in a small text store, folder trees removed
// without following links.
//
// A started program is waited for before StartProgram returns (unless
// detached): a console installer that ends before its Setup confuses the
// shell and the scripts that run it. A program that cannot be started or
// ends with a non-zero status is reported on the error stream and noted
// (ProgramFailed); the installation then ends with kExitProgramFailed.
#pragma once
#include "app/app_state.h"
#include "app/sfx_frontend.h"

namespace vx {

class PosixSystem : public SfxSystem {
 public:
  // program: the name the module was started by (argv[0]), for systems
  // without /proc.
  explicit PosixSystem(const char* program) : program_(program) {}

  // Programs are started and left running, as the Windows module does.
  void SetDetach(bool detach) { detach_ = detach; }
  bool ProgramFailed() const { return programFailed_; }

  bool ModulePath(char* path, int size) override;
  void SetEnvironment(const char* name, const char* value) override;
  void ExpandEnvironment(const char* text, char* out, int size) override;
  bool ProgramFilesFolder(char* path, int size) override;
  bool ReadStoredValue(const char* valueName, char* value, int size) override;
  bool WriteStoredValue(const char* valueName, const char* value) override;
  bool StartProgram(const char* file, const char* parameters, const char* verb, bool showErrors,
                    intptr_t* process) override;
  void WaitForProgram(intptr_t process) override;
  void CloseProgram(intptr_t process) override;
  void Pause(int milliseconds) override;
  bool IsDirectProgram(const char* file) override;
  bool FindCommand(const char* name, char* path, int size) override;
  bool RemoveTree(const char* path) override;
  bool IsSymbolicLink(const char* path) override;
  bool IsInsideFolder(const char* path, const char* folder) override;
  bool ScheduleDeleteAtReboot(const char* path) override;
  bool GetSpecialFolder(SpecialFolder kind, char* path, int size) override;
  const char* ShortcutExtension() override;
  bool CreateShortcut(const ShortcutRequest& request) override;
  void NotifyFolderChanged(const char* folder) override;

 private:
  const char* program_;
  bool detach_ = false;
  bool programFailed_ = false;
};

}  // namespace vx

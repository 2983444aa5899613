// The platform effects of the installer's actions on Windows: programs and
// documents started through the shell, folder trees removed by the shell,
// deletions at the next restart, shell shortcuts in the special folders, and
// the remembered destinations in the user's registry.
#pragma once
#include "app/sfx_frontend.h"

namespace vx::win {

class Win32System : public SfxSystem {
 public:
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
};

// The key of the remembered destinations under HKEY_CURRENT_USER.
constexpr const char kStoreKey[] = "Software\\Vexlor SFX";

}  // namespace vx::win

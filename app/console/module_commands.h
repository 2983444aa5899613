// What the installer does besides installing: list the files it carries
// (--list) or test them (--check), with the same reader, driver, messages
// and exit codes as an installation; nothing is written.
#pragma once
#include "app/console/console_frontend.h"
#include "app/sfx_frontend.h"

namespace vx {

enum class ModuleCommand : int { kInstall, kList, kCheck };

// Runs kList or kCheck over the module's own archive; returns the exit code.
int RunModuleCommand(ModuleCommand command, ConsoleFrontEnd& ui, SfxSystem& system);

}  // namespace vx

// A look through an installation script before it goes into a
// self-extractor, for lines the module would ignore or read otherwise than
// meant: keywords it does not know, text blocks without their closing '}',
// block lines that it runs as commands, Shortcut and Overwrite values that
// do not do what they seem to, lines cut or run together. The module reads
// the script with the same line and argument rules.
#pragma once
#include <string>
#include <vector>

namespace vx::cli {

// One warning per doubtful line, "line N: what", in the order of the lines.
std::vector<std::string> CheckScript(const std::string& text);

// The system whose module is in front of the archive.
enum class ScriptTarget { kUnknown, kLinux, kWindows };

// The script against what the installer holds, once the archive is made:
// Setup, Presetup and Shortcut targets that are neither in the archive nor
// a plain command of the system; paths written for the other system; a
// silent script without Overwrite. `names` are the archive's entries with
// '/' between folders. The same "line N: what" form.
std::vector<std::string> CheckScriptContent(const std::string& text, ScriptTarget target,
                                            const std::vector<std::string>& names);

}  // namespace vx::cli

// The installation script: the archive comment read again for each stage of
// the installation (a pass), one "Keyword=value" command per line.
//
// Lines end with CR LF, LF, or a lone CR, which also swallows the byte after
// it (the first byte of the next line disappears). No spaces are trimmed:
// the keyword is everything before the first '=', the value (with %NAME%
// environment references expanded) everything after it. Values split into
// up to six comma-separated arguments; double quotes group. Text and License
// collect the following lines up to a line beginning with '}' (an optional
// opening '{' line is skipped); the collected lines stay commands of their
// own, read again in every pass.
//
// Every line, expanded value and argument is bounded to kLineSize - 1 bytes;
// longer ones are cut.
#pragma once
#include "platform/base.h"

namespace vx {

enum class ScriptPass : int {
  kPre,       // settings: TempMode, SavePath
  kMain,      // Text, Title, Path
  kLicense,   // License
  kTemp,      // TempMode's folder and question
  kPresetup,  // Presetup programs
  kDelete,    // Delete
  kShortcut,  // Shortcut, after extraction
  kSetup,     // Setup programs, after the start dialog
  kSetupCheck,  // Setup programs checked, not run, at the end of Install
};

// The keywords, in table order.
enum ScriptKeyword : int {
  kKeyDelete, kKeyText, kKeyTitle, kKeyPath, kKeySilent, kKeyOverwrite, kKeySetup,
  kKeyTempMode, kKeyLicense, kKeyPresetup, kKeyExtSign, kKeyShortcut, kKeySavePath,
  kKeyCount,
};

constexpr int kScriptArguments = 6;
constexpr int kBlockSize = 65536;

// Table index of a keyword (case-insensitive), or -1.
int FindKeyword(const char* keyword);
// The keyword of a table index, as the table spells it.
const char* KeywordName(int index);

// Runs one pass over the script text (nothing when text is null).
void RunScript(ScriptPass pass, const char* text);

// Reads one line into keyword (kLineSize bytes). With a value buffer
// (kLineSize bytes) the line splits at its first '=' and the value is
// expanded. Returns the position after the line, or null at the end.
const char* ReadScriptLine(const char* position, char* keyword, char* value = nullptr,
                           bool* hadEquals = nullptr);

// Next comma-separated argument into out (kLineSize bytes). Returns the
// position of the following argument, or null when none is left.
const char* SplitArgument(const char* position, char* out);

// The text block that starts at position (a '{' line first is skipped, a '}'
// line ends it), each line followed by CR LF with trailing spaces removed,
// at most kBlockSize - 1 bytes. From MemAlloc; the caller frees it.
char* ReadScriptBlock(const char* position);

// In place: backslash-n becomes a line feed, a doubled backslash one backslash.
void UnescapeText(char* text);

// Appends the path separator when path is empty or does not end in one
// (the buffer holds kNameSize bytes).
void AddTrailingBackslash(char* path);

// The separator of this system's paths, and the test whether a script value
// byte separates folders (a backslash everywhere, the native one as well).
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
inline bool IsScriptSeparator(char c) { return c == '\\' || c == kPathSeparator; }

// The Path keyword's destination rule for a value: relative (".\"), absolute
// (a leading separator or a drive), or below the program files folder.
// Writes at most kNameSize - 1 bytes.
void DestinationFromPathValue(const char* value, const char* programFiles, char* destination);

}  // namespace vx

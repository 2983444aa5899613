#include "cli/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/script.h"
#include "platform/base.h"
#include "platform/filesys.h"

namespace vx::cli {

namespace {

// One line as the module reads it, with where it stands for the writer.
struct ScriptLine {
  int number = 0;       // as an editor counts lines (LF, CR LF or CR)
  std::string raw;      // the whole line
  std::string keyword;  // before the first '=' (the whole line without one)
  std::string value;
  bool hadEquals = false;
  bool tooLong = false;  // cut to the module's line buffer
  bool loneCr = false;   // ends with a CR that is no part of CR LF
};

std::vector<ScriptLine> ReadLines(const std::string& text) {
  std::vector<ScriptLine> lines;
  std::vector<char> keyword(kLineSize), value(kLineSize);
  const char* begin = text.c_str();
  const char* p = begin;
  int number = 1;
  while (p && *p) {
    ScriptLine line;
    line.number = number;
    const size_t length = std::strcspn(p, "\r\n");
    line.raw.assign(p, length);
    line.tooLong = length >= size_t(kLineSize);
    line.loneCr = p[length] == '\r' && p[length + 1] != '\n' && p[length + 1] != 0;
    const char* next = ReadScriptLine(p, keyword.data(), value.data(), &line.hadEquals);
    line.keyword = keyword.data();
    line.value = value.data();
    // Lines as an editor shows them: the byte a lone CR swallows may have
    // ended a line itself.
    for (const char* q = p + length; q < next; ++q)
      if (*q == '\n' || (*q == '\r' && q[1] != '\n')) ++number;
    lines.push_back(std::move(line));
    p = next;
  }
  return lines;
}

bool IsComment(const std::string& raw) { return raw.empty() || raw[0] == ';' || raw[0] == '#'; }

bool IsWord(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Edits (insert, delete, replace, ignoring case) from a to b.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The keyword a misspelt word most likely means, or null.
const char* NearestKeyword(const std::string& word) {
  const char* best = nullptr;
  size_t bestDistance = 3;  // at most two edits
  for (int k = 0; k < kKeyCount; ++k) {
    const size_t d = Distance(word, KeywordName(k));
    if (d < bestDistance) bestDistance = d, best = KeywordName(k);
  }
  return word.size() >= 3 ? best : nullptr;
}

// Warnings with the line they are about, put in line order at the end.
struct Warnings {
  std::vector<std::pair<int, std::string>> items;
  void Add(const ScriptLine& line, const std::string& what) { items.emplace_back(line.number, what); }
};

// A keyword that is no keyword: one word with an '=' after it, or a bare
// word close to a keyword. Other lines are taken for comments and text.
void CheckUnknown(const ScriptLine& line, Warnings& out) {
  const std::string word = Trimmed(line.keyword);
  if (line.hadEquals && word != line.keyword && FindKeyword(word.c_str()) >= 0) {
    out.Add(line, "\"" + line.keyword + "\" is not " + KeywordName(FindKeyword(word.c_str())) +
                      ": no spaces may stand around the keyword");
    return;
  }
  if (!IsWord(word)) return;
  const char* near = NearestKeyword(word);
  if (!line.hadEquals && !near) return;
  std::string text = "unknown keyword \"" + word + "\", the line is ignored";
  if (near) text += " (" + std::string(near) + "?)";
  out.Add(line, text);
}

bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = ignoreCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(a[i]))) : a[i];
    const char y = ignoreCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(b[i]))) : b[i];
    if (x != y) return false;
  }
  return true;
}

void CheckShortcut(const ScriptLine& line, Warnings& out) {
  std::vector<char> argument(kLineSize);
  std::vector<std::string> values;
  const char* p = line.value.c_str();
  for (int i = 0; i < kScriptArguments; ++i) {
    p = SplitArgument(p, argument.data());
    values.push_back(argument.data());
  }
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(values[0].empty() ? 0 : values[0][0])));
  if (std::strchr("DPST", kind) == nullptr || kind == 0)
    out.Add(
        line,
        "Shortcut folder \"" + values[0] +
            "\" is none of D (desktop), P (programs), S (start menu), T (startup): the shortcut goes on the desktop");
  const size_t colon = values[0].find(':');
  if (colon != std::string::npos && !SameName(values[0].substr(colon + 1), "terminal", true))
    out.Add(line, "Shortcut folder \"" + values[0] + "\": only \":terminal\" may follow the folder letter");
  if (values[1].empty()) out.Add(line, "Shortcut without a target (its second value)");
  if (p && *p) out.Add(line, "Shortcut takes six values; \"" + std::string(p) + "\" is ignored");
}

// ---- content ----

// Commands a Windows system always has (with or without ".exe").
const char* const kWindowsCommands[] = {"cmd",     "msiexec", "rundll32", "regedit",    "regsvr32", "notepad",
                                        "explorer", "control", "reg",      "powershell", "wscript",  "cscript",
                                        "start",   "sc",      "net",      "xcopy",      "robocopy", "write"};
// Environment variables only Windows sets.
const char* const kWindowsVariables[] = {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "CommonProgramFiles",
                                         "SystemRoot",   "SystemDrive",       "windir",       "APPDATA",
                                         "LOCALAPPDATA", "USERPROFILE",       "ALLUSERSPROFILE", "ProgramData",
                                         "PUBLIC",       "HOMEDRIVE",         "HOMEPATH"};

struct Content {
  ScriptTarget target;
  const std::vector<std::string>& names;

  bool Windows() const { return target == ScriptTarget::kWindows; }
  // A name as the archive holds it: '/' between folders, no leading "./".
  static std::string Normal(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    return name;
  }
  bool InArchive(const std::string& name) const {
    const std::string wanted = Normal(name);
    for (const std::string& n : names)
      if (SameName(n, wanted, Windows())) return true;
    return false;
  }
  // A command the target finds on its own: a name without a folder that is
  // a program of this system's path (Linux), or a Windows system command.
  bool PlainCommand(const std::string& name) const {
    if (name.find_first_of("/\\") != std::string::npos) return false;
    if (Windows() || target == ScriptTarget::kUnknown) {
      std::string stem = name;
      const size_t dot = stem.rfind('.');
      if (dot != std::string::npos && SameName(stem.substr(dot), ".exe", true)) stem.erase(dot);
      for (const char* command : kWindowsCommands)
        if (SameName(stem, command, true)) return true;
      if (Windows()) return false;
    }
    // On this system: its path's folders (the target is taken to be alike).
    if (sys::kPathSeparator != '/') return true;  // nothing to look in from here
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
      const size_t colon = rest.find(':');
      const std::string folder = rest.substr(0, colon);
      if (!folder.empty() && Exists((folder + "/" + name).c_str(), nullptr)) return true;
      if (colon == std::string::npos) break;
      rest.erase(0, colon + 1);
    }
    return false;
  }
};

bool Expanded(const std::string& s) { return s.find_first_of("%$") != std::string::npos; }

bool Absolute(const std::string& s) {
  return !s.empty() && (s[0] == '/' || s[0] == '\\' || (s.size() > 1 && s[1] == ':'));
}

// The file a Setup or Presetup value starts, as the module splits it.
std::string LaunchedFile(const std::string& value, bool windows) {
  const std::string v = Trimmed(value);
  if (!v.empty() && v[0] == '"') {
    const size_t closing = v.find('"', 1);
    return v.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
  }
  size_t end = v.find(' ');
  // On Windows a '/' after the first character starts the parameters.
  if (windows) end = std::min(end, v.find('/', 1));
  return v.substr(0, end);
}

// A path written for the other system, or empty.
std::string ForeignPath(const std::string& path, ScriptTarget target) {
  if (target == ScriptTarget::kLinux) {
    if (path.find('\\') != std::string::npos) return "a Windows-style path (with '\\') in an installer for Linux";
    if (path.size() > 1 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
      return "a Windows drive in an installer for Linux";
    for (const char* variable : kWindowsVariables)
      if (path.find("%" + std::string(variable) + "%") != std::string::npos)
        return std::string("%") + variable + "% is set on Windows only (an installer for Linux)";
  } else if (target == ScriptTarget::kWindows) {
    if (!path.empty() && (path[0] == '/' || path.rfind("~/", 0) == 0))
      return "a POSIX path in an installer for Windows";
  }
  return std::string();
}

std::vector<std::string> SplitValues(const std::string& value) {
  std::vector<char> argument(kLineSize);
  std::vector<std::string> values;
  const char* p = value.c_str();
  for (int i = 0; i < kScriptArguments; ++i) {
    p = SplitArgument(p, argument.data());
    values.push_back(argument.data());
  }
  return values;
}

// Whether a shortcut's target text names an entry: quoted, the text in the
// quotes; else the whole text or the part before a space (arguments follow).
bool ShortcutTargetFound(const Content& c, const std::string& text) {
  if (!text.empty() && text[0] == '"') {
    const size_t closing = text.find('"', 1);
    return c.InArchive(text.substr(1, closing == std::string::npos ? std::string::npos : closing - 1));
  }
  for (size_t at = 0; at != std::string::npos; at = text.find(' ', at + 1))
    if (c.InArchive(text.substr(0, at == 0 ? std::string::npos : at))) return true;
  return c.InArchive(text);
}

}  // namespace

std::vector<std::string> CheckScriptContent(const std::string& text, ScriptTarget target,
                                            const std::vector<std::string>& names) {
  Warnings out;
  const Content c{target, names};
  const std::vector<ScriptLine> lines = ReadLines(text);
  bool overwrite = false;
  for (const ScriptLine& line : lines)
    overwrite = overwrite || (!IsComment(line.raw) && FindKeyword(line.keyword.c_str()) == kKeyOverwrite);
  for (const ScriptLine& line : lines) {
    if (IsComment(line.raw)) continue;
    const int key = FindKeyword(line.keyword.c_str());
    const std::string value = Trimmed(line.value);
    // The Windows module asks before it replaces, also in silent mode; the
    // Linux module keeps the file without asking (and says so).
    if (key == kKeySilent && value == "1" && !overwrite && target != ScriptTarget::kLinux)
      out.Add(line, "Silent=1 and no Overwrite line: a silent run stops at the replace question when a file exists");
    std::string path;  // the path the line names, for the check of its form
    if (key == kKeySetup || key == kKeyPresetup) {
      const std::string file = LaunchedFile(value, c.Windows());
      path = file;
      const bool found = c.InArchive(file) || (c.Windows() && c.InArchive(file + ".exe")) ||
                         (key == kKeyPresetup && c.InArchive(file + ".exe")) || c.PlainCommand(file);
      if (!file.empty() && !Expanded(file) && !Absolute(file) && !found)
        out.Add(line, std::string(KeywordName(key)) + " runs \"" + file +
                          "\", which is neither in the installer nor a command of the system");
    } else if (key == kKeyShortcut) {
      const std::string target = SplitValues(line.value)[1];
      path = LaunchedFile(target, false);  // its arguments are no path
      if (!target.empty() && !Expanded(target) && !Absolute(target) && !ShortcutTargetFound(c, target))
        out.Add(line, "the Shortcut target \"" + target + "\" is not in the installer");
    } else if (key == kKeyPath || key == kKeyDelete) {
      path = value;
    }
    const std::string foreign = ForeignPath(path, target);
    if (!foreign.empty()) out.Add(line, "\"" + path + "\": " + foreign);
  }
  std::vector<std::string> texts;
  for (const auto& [number, what] : out.items) texts.push_back("line " + std::to_string(number) + ": " + what);
  return texts;
}

std::vector<std::string> CheckScript(const std::string& text) {
  Warnings out;
  const std::vector<ScriptLine> lines = ReadLines(text);
  for (const ScriptLine& line : lines) {
    if (line.tooLong) out.Add(line, "longer than " + std::to_string(kLineSize - 1) + " bytes; the rest is cut off");
    if (line.loneCr) out.Add(line, "ends with a CR alone, which takes the first character of the next line");
  }
  // Text blocks first: the lines after a Text or License keyword, from a
  // '{' line to a '}' line. Their lines are text, and commands as well.
  std::vector<const char*> blockOf(lines.size(), nullptr);
  for (size_t i = 0; i < lines.size(); ++i) {
    const ScriptLine& line = lines[i];
    const int key = FindKeyword(line.keyword.c_str());
    if (blockOf[i] || !(key == kKeyLicense || (key == kKeyText && !line.hadEquals))) continue;
    const char* name = KeywordName(key);
    if (i + 1 >= lines.size() || lines[i + 1].raw.empty() || lines[i + 1].raw[0] != '{') {
      out.Add(line, std::string("the ") + name +
                        " block has no '{' line after it, so it takes every line up to a '}' line or the end of the "
                        "script");
      continue;
    }
    size_t end = i + 2;
    while (end < lines.size() && (lines[end].raw.empty() || lines[end].raw[0] != '}')) blockOf[end++] = name;
    if (end == lines.size())
      out.Add(lines[i + 1], std::string("the ") + name +
                                " block is not closed by a '}' line, so it takes every line to the end of the script");
    i = end;
  }
  // TempMode installs into a temporary folder that is removed at the end.
  bool tempMode = false;
  for (const ScriptLine& line : lines)
    tempMode = tempMode || (!IsComment(line.raw) && FindKeyword(line.keyword.c_str()) == kKeyTempMode);
  for (size_t i = 0; i < lines.size(); ++i) {
    const ScriptLine& line = lines[i];
    if (IsComment(line.raw)) continue;
    const int key = FindKeyword(line.keyword.c_str());
    if (key == kKeyShortcut && tempMode)
      out.Add(line, "Shortcut with TempMode: the temporary folder is removed after the installation, so no shortcut "
                    "is made");
    if (key < 0) {
      if (!blockOf[i]) CheckUnknown(line, out);
      continue;
    }
    if (blockOf[i])
      out.Add(line, std::string("in the ") + blockOf[i] + " block, this line is also run as a command (" +
                        KeywordName(key) + ")");
    if (key == kKeyShortcut) CheckShortcut(line, out);
    if (key == kKeyOverwrite && !line.value.empty() && std::strchr("012", line.value[0]) == nullptr)
      out.Add(line, "Overwrite=" + line.value + " changes nothing (0 ask, 1 replace, 2 skip)");
  }
  std::stable_sort(out.items.begin(), out.items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  for (const auto& [number, what] : out.items) texts.push_back("line " + std::to_string(number) + ": " + what);
  return texts;
}

}  // namespace vx::cli

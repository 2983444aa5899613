#include "cli/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/script.h"
#include "platform/base.h"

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
  if (values[1].empty()) out.Add(line, "Shortcut without a target (its second value)");
  if (p && *p) out.Add(line, "Shortcut takes six values; \"" + std::string(p) + "\" is ignored");
}

}  // namespace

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
  for (size_t i = 0; i < lines.size(); ++i) {
    const ScriptLine& line = lines[i];
    if (IsComment(line.raw)) continue;
    const int key = FindKeyword(line.keyword.c_str());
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

// The installation script; see script.h.
#include "app/script.h"

#include <cstring>

#include "app/actions.h"
#include "app/app_state.h"
#include "app/sfx_frontend.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {
namespace {

// Indexed by ScriptKeyword, so the order here must stay the same as the enum's; FindKeyword's
// result is used directly as a case label in RunScript.
constexpr const char* kKeywords[kKeyCount] = {
    "Delete", "Text",    "Title",    "Path",    "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};

// Without a system object the value is copied unexpanded; in both cases out receives at most
// kLineSize - 1 bytes.
void Expand(const char* text, char* out) {
  SfxSystem* system = App().system;
  if (system) system->ExpandEnvironment(text, out, kLineSize);
  else CopyString(out, text, kLineSize);
}

// Appends a text to htmlText, "<br>" first when it already holds text.
void AddHtmlText(const char* text) {
  AppState& app = App();
  size_t old = app.htmlText ? std::strlen(app.htmlText) : 0;
  size_t add = std::strlen(text);
  // Five extra bytes: four for a possible "<br>" and one for the terminator. For example, "ab"
  // plus "cd" asks for 2 + 2 + 5 = 9 bytes, exactly "ab<br>cd" with its NUL.
  char* grown = static_cast<char*>(MemRealloc(app.htmlText, old + add + 5));
  if (!grown) ReportMemoryError();
  if (old > 0) std::memcpy(grown + old, "<br>", 4), old += 4;
  std::memcpy(grown + old, text, add + 1);
  app.htmlText = grown;
}

void SetSilent(const char* value) {
  AppState& app = App();
  // Silent mode 1, once set, is never changed by a later Silent line.
  if (app.silent == 1) return;
  // A leading digit gives its value ("3" gives 3); any other first byte, including an empty value,
  // gives 2.
  app.silent = value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 2;
}

void SetOverwrite(const char* value) {
  AppState& app = App();
  switch (value[0]) {
    case '0': app.replaceExisting = 0, app.skipExisting = 0; break;
    case '1':
    // An empty value counts as "1" (replace); a first byte other than 0, 1 or 2 leaves both flags
    // as they were.
    case 0: app.replaceExisting = 1, app.skipExisting = 0; break;
    case '2': app.skipExisting = 1, app.replaceExisting = 0; break;
    default: break;
  }
}

void SetPath(const char* value) {
  AppState& app = App();
  char programFiles[kNameSize] = {};
  SfxSystem* system = app.system;
  // Leaving programFiles empty makes DestinationFromPathValue copy a plain relative value
  // unchanged.
  if (!system || !system->ProgramFilesFolder(programFiles, kNameSize)) programFiles[0] = 0;
  char destination[kNameSize];
  DestinationFromPathValue(value, programFiles, destination);
  // scriptPath keeps the script's own destination; the comparison below adds a second choice only
  // when LoadSavedDestination leaves destination different from it.
  CopyString(app.scriptPath, destination, kNameSize);
  LoadSavedDestination(destination);
  if (SfxFrontEnd* ui = app.frontEnd) {
    ui->SetDestination(destination);
    ui->AddDestinationChoice(app.scriptPath);
    if (std::strcmp(destination, app.scriptPath) != 0) ui->AddDestinationChoice(destination);
  }
}

}  // namespace

int FindKeyword(const char* keyword) {
  // A linear, case-insensitive search; an unknown keyword gives -1, which RunScript's switch
  // ignores.
  for (int i = 0; i < kKeyCount; i++)
    if (CompareNoCase(keyword, kKeywords[i]) == 0) return i;
  return -1;
}

// index must be in 0 .. kKeyCount - 1.
const char* KeywordName(int index) { return kKeywords[index]; }

void DestinationFromPathValue(const char* value, const char* programFiles, char* destination) {
  if (*value == '"') value++;
  if (value[0] == '.' && IsScriptSeparator(value[1])) {
    CopyString(destination, value + 2, kNameSize);
  } else if (IsScriptSeparator(value[0]) || (value[0] && value[1] == ':')) {
    CopyString(destination, value, kNameSize);
  } else if (programFiles && *programFiles) {
    CopyString(destination, programFiles, kNameSize);
    AddTrailingBackslash(destination);
    size_t used = std::strlen(destination);
    CopyString(destination + used, value, kNameSize - used);
  } else {
    CopyString(destination, value, kNameSize);
  }
  char* lastQuote = std::strrchr(destination, '"');
  // Only a quote that ends the text is removed, so a value wrapped in quotes loses both of them.
  if (lastQuote && lastQuote[1] == 0) *lastQuote = 0;
}

void AddTrailingBackslash(char* path) {
  size_t n = std::strlen(path);
  if (n > 0 && IsScriptSeparator(path[n - 1])) return;
  // An empty path becomes the separator alone; when there is no room for the separator plus NUL,
  // the path stays unchanged.
  if (n + 1 < static_cast<size_t>(kNameSize)) path[n] = kPathSeparator, path[n + 1] = 0;
}

const char* ReadScriptLine(const char* position, char* keyword, char* value, bool* hadEquals) {
  if (hadEquals) *hadEquals = false;
  if (!position || !*position) return nullptr;
  const char* p = position;
  size_t length = 0;
  long equalsAt = -1;
  while (*p && *p != '\r' && *p != '\n') {
    if (value && *p == '=' && equalsAt < 0) equalsAt = static_cast<long>(length);
    // Bytes beyond the limit are dropped, but the scan goes on, so the returned position still
    // lies past the whole line.
    if (length < static_cast<size_t>(kLineSize) - 1) keyword[length++] = *p;
    p++;
  }
  // A last line without a terminator returns the position of its NUL, and the next call then
  // returns null.
  if (*p == '\n') {
    p++;
  } else if (*p == '\r') {
    // A CR takes the next byte with it, whatever it is (the LF of a pair).
    p++;
    if (*p) p++;
  }
  keyword[length] = 0;
  if (value) {
    value[0] = 0;
    if (equalsAt >= 0) {
      if (hadEquals) *hadEquals = true;
      // The value is taken from after the first '=' before the keyword is cut there: "Title=My
      // %APP%" gives keyword "Title" and an expanded value.
      Expand(keyword + equalsAt + 1, value);
      keyword[equalsAt] = 0;
    }
  }
  return p;
}

const char* SplitArgument(const char* position, char* out) {
  out[0] = 0;
  if (!position || !*position) return nullptr;
  const char* start = position;
  const char* p = position;
  size_t length = 0;
  bool inQuotes = false;
  auto put = [&](char c) {
    if (length < static_cast<size_t>(kLineSize) - 1) out[length++] = c;
  };
  while (*p) {
    if (p[0] == '"' && p[1] == '"') {
      // A "" pair at the very start of an argument, followed by a comma or the end, is an empty
      // argument; anywhere else the pair gives one literal quote.
      bool emptyArgument = p == start && !inQuotes && (p[2] == ',' || p[2] == 0);
      if (!emptyArgument) {
        put('"');
        p += 2;
        continue;
      }
    }
    if (*p == '"') {
      if (inQuotes) {
        inQuotes = false;
      } else if (std::strchr(p + 1, '"')) {
        inQuotes = true;
      } else {
        put('"');  // opens nothing: an ordinary byte
      }
      p++;
      continue;
    }
    // For example, a,"b,c",d yields a, then b,c, then d; blanks after the comma are skipped.
    if (*p == ',' && !inQuotes) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      out[length] = 0;
      return p;
    }
    put(*p++);
  }
  // At the end of the text the returned position points at the NUL, so the next call clears out
  // and returns null.
  out[length] = 0;
  return p;
}

char* ReadScriptBlock(const char* position) {
  char* block = static_cast<char*>(MemAlloc(kBlockSize));
  if (!block) ReportMemoryError();
  block[0] = 0;
  size_t length = 0;
  char* line = static_cast<char*>(MemAlloc(kLineSize));
  if (!line) ReportMemoryError();
  const char* p = position;
  // Lines are read without a value buffer: no '=' split and no environment expansion happen here.
  while ((p = ReadScriptLine(p, line)) != nullptr) {
    // '{' is skipped only while nothing has been collected; an empty first line already adds CR
    // LF, after which '{' is kept.
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t add = std::strlen(line);
    // Two bytes for CR LF, and >= keeps one for the NUL. With length 65530 and a 4-byte line,
    // 65536 >= 65536 ends the block.
    if (length + add + 2 >= static_cast<size_t>(kBlockSize)) break;  // beyond the capacity
    std::memcpy(block + length, line, add);
    length += add;
    while (length > 0 && block[length - 1] == ' ') length--;
    block[length++] = '\r';
    block[length++] = '\n';
    block[length] = 0;
  }
  MemFree(line);
  return block;
}

void UnescapeText(char* text) {
  char* out = text;
  // Writing in place works because out never moves ahead of p; any other backslash sequence is
  // copied as it is.
  for (const char* p = text; *p;) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p += 2;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p += 2;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
}

void RunScript(ScriptPass pass, const char* text) {
  if (!text) return;
  AppState& app = App();
  // Three 4 KB buffers and six arguments: on the heap, not the stack.
  constexpr size_t kBuffers = 2 + kScriptArguments;
  // Eight kLineSize buffers: keyword, value and the six arguments.
  char* memory = static_cast<char*>(MemAlloc(kBuffers * kLineSize));
  if (!memory) ReportMemoryError();
  char* keyword = memory;
  char* value = memory + kLineSize;
  char* args[kScriptArguments];
  for (int i = 0; i < kScriptArguments; i++) args[i] = memory + (2 + i) * kLineSize;

  const char* position = text;
  bool hadEquals = false;
  while ((position = ReadScriptLine(position, keyword, value, &hadEquals)) != nullptr) {
    const char* next = value;
    // Once the value runs out, SplitArgument empties each remaining argument.
    for (int i = 0; i < kScriptArguments; i++) next = SplitArgument(next, args[i]);
    int index = FindKeyword(keyword);
    SfxFrontEnd* ui = app.frontEnd;
    switch (index) {
      case kKeyDelete:
        if (pass == ScriptPass::kDelete) DeleteFiles(value);
        break;
      case kKeyText:
        if (pass == ScriptPass::kMain) {
          if (hadEquals) {
            AddHtmlText(value);
          } else {
            char* block = ReadScriptBlock(position);
            AddHtmlText(block);
            MemFree(block);
          }
        }
        break;
      case kKeyTitle:
        if (pass == ScriptPass::kMain && ui) ui->SetTitle(value);
        break;
      case kKeyPath:
        if (pass == ScriptPass::kMain) SetPath(value);
        break;
      case kKeySilent:
        // Silent and Overwrite apply in every pass, not just one.
        SetSilent(value);
        break;
      case kKeyOverwrite:
        SetOverwrite(value);
        break;
      case kKeySetup:
        if (pass == ScriptPass::kSetup) LaunchProgram(value, false);
        else if (pass == ScriptPass::kSetupCheck) CheckSetupProgram(value);
        break;
      case kKeyTempMode:
        if (pass == ScriptPass::kPre) {
          app.tempMode = true;
          // TempMode raises the silent mode to 2 only if no Silent line has set it.
          if (app.silent == 0) app.silent = 2;
        } else if (pass == ScriptPass::kTemp) {
          TempModeAction(value, args[0], args[1]);
        }
        break;
      case kKeyLicense:
        if (pass == ScriptPass::kLicense) {
          if (value[0] && ui) ui->SetLicenseTitle(value);
          // The previous block is freed, so after several License lines only the last one's block
          // is kept.
          MemFree(app.licenseText);
          app.licenseText = ReadScriptBlock(position);
        }
        break;
      case kKeyPresetup:
        if (pass == ScriptPass::kPresetup) LaunchProgram(value, true);
        break;
      case kKeyShortcut:
        if (pass == ScriptPass::kShortcut) ShortcutAction(args);
        break;
      case kKeySavePath:
        if (pass == ScriptPass::kPre) app.savePath = true;
        break;
      default:  // ExtSign and unknown lines
        break;
    }
  }
  MemFree(memory);
}

}  // namespace vx

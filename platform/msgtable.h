// The optional message table stored in the module file in front of its
// archive: translated texts looked up by a key made from the text itself,
// right-to-left layout and dialog size records.
#pragma once
#include <cstdint>

namespace vx {

struct MessageTable {
  char* text = nullptr;  // decoded block, NUL-terminated; null when none was found
  int32_t length = 0;    // decoded length in bytes
  uint8_t rtl = 0;       // dialogs are laid out right to left
};

// The one process-wide table (empty until LoadMessageTable finds a block).
MessageTable& Messages();

// Kinds of key: string-table texts and dialog texts (context = dialog name).
constexpr char kKindString = 's';
constexpr char kKindDialog = '$';

// Finds and decodes the block. A name with a separator is the path of the
// file; otherwise it names a file beside the running module. Returns
// whether a table was loaded.
bool LoadMessageTable(const char* name);
void FreeMessageTable();

// Writes "%08x" of the CRC-32 over kind, context (may be null) and text into
// key (9 bytes).
void MessageKey(char* key, const char* text, const char* context, char kind);

// output (outputSize bytes) = the translation of text, or text itself when
// the table has none. output and text may be the same buffer. A translation
// of a string-table text (kind kKindString, a message format) whose printf
// conversions differ from the text's is not used.
void TranslateText(char* output, int outputSize, const char* text, const char* context, char kind);

// The right-to-left decision made after loading: a module resource named
// "RTL" decides alone; otherwise the translation of "LTR" (context "LTR",
// dialog kind) must read "RTL". Stores and returns the flag.
bool DecideRightToLeft(bool moduleHasRtlResource);

// Size record of a dialog: the translation of the empty text with the
// dialog's name as context, "x*y" in percent. Returns false (and 100, 100)
// when there is no record with a '*'.
bool DialogScale(const char* dialogName, int* x, int* y);

}  // namespace vx

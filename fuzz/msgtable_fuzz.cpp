// Fuzz target of the message table: the input is the table's records (the
// text after its marker line) in a module file. It is loaded, and every text
// of the string table is looked up and formatted with a name, as the
// messages are; dialog texts, size records and the right-to-left decision
// are looked up too. A translation must never make a message read more
// arguments than it is given, nor any lookup leave its buffers.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/base.h"
#include "platform/hooks.h"
#include "platform/msgtable.h"
#include "platform/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::InitDbcsTable();
  // The marker line, put together at run time as the module does.
  std::string image = "MZ module" + std::string(2, '*') + "*messages" + std::string(3, '*') + "\r\n";
  image.append(reinterpret_cast<const char*>(data), size);
  const std::string path =
      vx::fuzz::WriteInput("module.bin", reinterpret_cast<const uint8_t*>(image.data()), image.size());
  if (!vx::LoadMessageTable(path.c_str())) return 0;
  char line[vx::kNameSize];
  for (int id = 100; id <= 160; ++id) vx::FormatText(line, vx::LoadText(id), "name.txt");
  char text[vx::kTextSize];
  for (const char* dialog : {"STARTDLG", "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG"}) {
    vx::TranslateText(text, sizeof text, "Install", dialog, vx::kKindDialog);
    int x, y;
    vx::DialogScale(dialog, &x, &y);
  }
  vx::TranslateText(text, 4, "Cancel", "STARTDLG", vx::kKindDialog);
  vx::DecideRightToLeft(false);
  vx::FreeMessageTable();
  return 0;
}

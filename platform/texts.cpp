// LoadText: the string table of the module, through the message table.
#include <cstring>

#include "platform/hooks.h"
#include "platform/msgtable.h"
#include "platform/strings.h"

namespace vx {

const char* LoadText(int id) {
  // Eight buffers used in turn: a text stays valid for the next seven calls,
  // enough for a message and the texts formatted into it.
  static char ring[8][kTextSize];
  static int next = 0;
  char* buffer = ring[next];
  next = (next + 1) & 7;
  buffer[0] = 0;
  sys::LoadStringResource(id, buffer, kTextSize);
  if (Messages().text) TranslateText(buffer, kTextSize, buffer, nullptr, kKindString);
  return buffer;
}

}  // namespace vx

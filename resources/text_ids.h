// Named ids of the string table, generated from resources/strings.inc.
#pragma once

namespace vx {

#define VX_TEXT(name, id, text) constexpr int name = id;
#include "resources/strings.inc"
#undef VX_TEXT

// The seek failure has no text of its own: the id lies outside the table,
// so the lookup is empty and nothing is logged. The failure still ends the
// run with code 2, and a translator may give the id a text through the
// message table of the module.
constexpr int kMsgSeekError = 516;

}  // namespace vx

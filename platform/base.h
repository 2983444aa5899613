// Basic types shared by every layer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

// Wide strings are UTF-16 on every platform; the Win32 backend passes them to
// the W calls as wchar_t (same size and layout there).
using wchar = char16_t;

constexpr int kNameSize = 1024;      // path and name buffers: 1023 units + terminator
constexpr int kLineSize = 4096;      // script lines and arguments
constexpr int kTextSize = 256;       // loaded strings
constexpr int kPasswordSize = 128;   // password field

}  // namespace vx

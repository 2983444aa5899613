// The arithmetic of a dialog's size record: a dialog and its controls
// scaled to x percent horizontally and y percent vertically. Window
// rectangles are screen coordinates with inclusive-looking sizes (right -
// left + 1), as the dialog code measures them; all results are signed 32-bit
// values and every division truncates toward zero.
#pragma once
#include <cstdint>

namespace vx {

struct LayoutRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct LayoutBox {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// Frame widths: horizontal (W width + 1 - client right) and vertical.
void DialogFrames(const LayoutRect& window, const LayoutRect& client, int32_t* horizontal,
                  int32_t* vertical);

// New outer size of a scaled dialog (left and top of the result are 0).
LayoutBox ScaledDialogSize(const LayoutRect& client, int32_t horizontal, int32_t vertical, int32_t x,
                           int32_t y);

// New place of a child, relative to the dialog's client area. vertical is
// the dialog's vertical frame less the system's dialog frame height.
LayoutBox ScaledChildBox(const LayoutRect& child, const LayoutRect& window, int32_t horizontal,
                         int32_t vertical, int32_t x, int32_t y);

}  // namespace vx

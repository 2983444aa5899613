// Dialog scaling arithmetic; see dialog_layout.h.
#include "app/dialog_layout.h"

namespace vx {
namespace {

// value * percent / 100 on 32-bit values: the product is formed wide and
// wraps like the 32-bit original instead of overflowing.
int32_t Scale(int32_t value, int32_t percent) {
  return static_cast<int32_t>(static_cast<int32_t>(static_cast<int64_t>(value) * percent) / 100);
}

}  // namespace

void DialogFrames(const LayoutRect& window, const LayoutRect& client, int32_t* horizontal,
                  int32_t* vertical) {
  *horizontal = (window.right - window.left + 1) - client.right;
  *vertical = (window.bottom - window.top + 1) - client.bottom;
}

LayoutBox ScaledDialogSize(const LayoutRect& client, int32_t horizontal, int32_t vertical, int32_t x,
                           int32_t y) {
  LayoutBox box;
  box.width = Scale(client.right, x) + horizontal;
  box.height = Scale(client.bottom, y) + vertical;
  return box;
}

LayoutBox ScaledChildBox(const LayoutRect& child, const LayoutRect& window, int32_t horizontal,
                         int32_t vertical, int32_t x, int32_t y) {
  LayoutBox box;
  box.left = Scale(child.left - window.left - horizontal / 2, x);
  box.top = Scale(child.top - window.top - vertical, y);
  box.width = Scale(child.right - child.left + 1, x);
  box.height = Scale(child.bottom - child.top + 1, y);
  return box;
}

}  // namespace vx

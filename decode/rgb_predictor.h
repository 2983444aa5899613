// The picture filter's prediction of a byte, shared by the decoder and the
// packer's forward transform so that both predict the same way.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace vx {

// Of the byte to the left, the byte above and the byte above-left (all of
// the same channel), the one closest to left + above - above-left; on a tie
// the left one, then the one above.
inline uint32_t PredictRgb(uint32_t left, int above, int aboveLeft) {
  const int p = int(left) + above - aboveLeft;
  const int pa = std::abs(p - int(left)), pb = std::abs(p - above), pc = std::abs(p - aboveLeft);
  return pa <= pb && pa <= pc ? left : pb <= pc ? uint32_t(above) : uint32_t(aboveLeft);
}

}  // namespace vx

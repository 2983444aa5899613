// The adaptive predictor of the audio filter, shared by the decoder (which
// undoes the filter) and the packer (which applies it), so both sides adapt
// their coefficients identically. One predictor serves one channel.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace vx {

class AudioPredictor {
 public:
  // The byte predicted for the next sample of this channel.
  uint32_t Predict() {
    d3_ = d2_;
    d2_ = prevDelta_ - d1_;
    d1_ = prevDelta_;
    const uint32_t sum = 8 * prev_ + uint32_t(k1_ * d1_) + uint32_t(k2_ * d2_) + uint32_t(k3_ * d3_);
    return (sum >> 3) & 0xFF;
  }

  // Learns from one step: x the filtered byte, r the sample byte.
  void Update(uint32_t x, uint32_t r) {
    prevDelta_ = int8_t(uint8_t(r - prev_));
    prev_ = r;
    const int v = int(int8_t(uint8_t(x))) * 8;
    err_[0] += uint32_t(std::abs(v));
    err_[1] += uint32_t(std::abs(v - d1_));
    err_[2] += uint32_t(std::abs(v + d1_));
    err_[3] += uint32_t(std::abs(v - d2_));
    err_[4] += uint32_t(std::abs(v + d2_));
    err_[5] += uint32_t(std::abs(v - d3_));
    err_[6] += uint32_t(std::abs(v + d3_));
    // Every 32 steps (the first included) the coefficient whose change
    // would have erred least moves by one.
    if ((step_++ & 31) == 0) {
      uint32_t best = 0;
      for (uint32_t j = 1; j < 7; j++)
        if (err_[j] < err_[best]) best = j;
      for (uint32_t& e : err_) e = 0;
      switch (best) {
        case 1: if (k1_ >= -16) k1_--; break;
        case 2: if (k1_ < 16) k1_++; break;
        case 3: if (k2_ >= -16) k2_--; break;
        case 4: if (k2_ < 16) k2_++; break;
        case 5: if (k3_ >= -16) k3_--; break;
        case 6: if (k3_ < 16) k3_++; break;
        default: break;
      }
    }
  }

 private:
  uint32_t prev_ = 0;
  int prevDelta_ = 0, d1_ = 0, d2_ = 0, d3_ = 0, k1_ = 0, k2_ = 0, k3_ = 0;
  uint32_t err_[7] = {};
  uint32_t step_ = 0;
};

}  // namespace vx

// Placeholder so the decoder links while the PPMd model is written;
// replaced by the real implementation.
#include "decode/ppm_model.h"

namespace vx {

struct PpmModel::Impl {};
PpmModel::PpmModel() : impl_(nullptr) {}
PpmModel::~PpmModel() = default;
bool PpmModel::StartPpmBlock(LzDecoder&) { return false; }
int PpmModel::DecodePpmByte() { return -1; }
void PpmModel::FreePpmMemory() {}

}  // namespace vx

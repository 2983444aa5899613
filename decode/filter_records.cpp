// Placeholder so the decoder links while the filter records are written;
// replaced by the real implementation.
#include "decode/filter_records.h"

namespace vx {

FilterState::FilterState() = default;
FilterState::~FilterState() = default;
bool FilterState::ReadFilterRecordLz(LzDecoder&) { return false; }
bool FilterState::ReadFilterRecordPpm(LzDecoder&) { return false; }
bool FilterState::AddFilterRecord(LzDecoder&, uint8_t, const uint8_t*, uint32_t) { return false; }
void FilterState::ResetFilters() {}
bool FilterState::HasPending() const { return false; }
void FilterState::FlushWithFilters(LzDecoder&) {}

}  // namespace vx

// The byte table of CRC-32 (the CRC of each byte value from 0), read-only,
// for the CRC code and its tests: nothing else needs it. Filled by CrcInitTable,
// or by the first update that finds it empty (entry 1 still zero).
#pragma once
#include <cstdint>

namespace vx {

extern const uint32_t (&CrcTable)[256];

}  // namespace vx

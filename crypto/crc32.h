// CRC-32 (reflected polynomial 0xEDB88320). CrcUpdate applies neither the
// initial nor the final complement: callers start at 0xFFFFFFFF and
// complement the result.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

extern uint32_t CrcTable[256];

void CrcInitTable();
uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length);

// The standard form: CRC-32 of a whole buffer.
inline uint32_t Crc32(const void* data, size_t length) {
  return ~CrcUpdate(0xFFFFFFFFu, data, length);
}

}  // namespace vx

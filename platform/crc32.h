// CRC-32 (reflected polynomial 0xEDB88320). CrcUpdate applies neither the
// initial nor the final complement: callers start at 0xFFFFFFFF and
// complement the result.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

// Fills the tables; the first update that finds them empty does it too.
void CrcInitTable();
uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length);

// CrcUpdate folds with carry-less multiplication from 64 bytes on when the
// processor has it (CrcHasFolding), and is Portable otherwise. The plain
// forms, for tests and benchmarks, give the same results: Bytewise is the
// definition, Portable is slicing by eight.
uint32_t CrcUpdateBytewise(uint32_t crc, const void* data, size_t length);
uint32_t CrcUpdatePortable(uint32_t crc, const void* data, size_t length);
bool CrcHasFolding();

// The standard form: CRC-32 of a whole buffer.
inline uint32_t Crc32(const void* data, size_t length) {
  return ~CrcUpdate(0xFFFFFFFFu, data, length);
}

}  // namespace vx

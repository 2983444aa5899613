// Processor features that select the faster forms of CRC-32, SHA-1 and AES.
// Each is asked once (cpuid) and cached; every fast form has a portable twin
// giving identical results, used when the feature is missing or on other
// processors.
#pragma once
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VX_CPU_X86 1
#endif

namespace vx {

struct CpuFeatures {
  bool pclmul = false;  // carry-less multiplication (CRC folding)
  bool aes = false;     // AES round instructions
  bool sha = false;     // SHA-1 round and message instructions
};

inline CpuFeatures DetectCpuFeatures() {
  CpuFeatures f;
#ifdef VX_CPU_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    // All three fast forms also use SSSE3 / SSE4.1 shuffles and extracts.
    bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    f.pclmul = ((c >> 1) & 1) && ssse3 && sse41;
    f.aes = ((c >> 25) & 1) && ssse3 && sse41;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.sha = ((b >> 29) & 1) && ssse3 && sse41;
  }
#endif
  return f;
}

inline const CpuFeatures& Cpu() {
  static const CpuFeatures features = DetectCpuFeatures();
  return features;
}

}  // namespace vx

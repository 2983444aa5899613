// The few pieces of the C++ run-time library that the statically linked
// module needs. It is built without exceptions and without the C++ library
// (whose unwinder would bring half a megabyte and a dependence on the
// system's C library): allocation goes to the process heap, and what would
// throw is the memory error, as every other failed allocation.
#include <cstddef>
#include <new>

#include "platform/errors.h"

void* operator new(std::size_t size) { return vx::MemAllocOrFail(size ? size : 1); }
void* operator new[](std::size_t size) { return vx::MemAllocOrFail(size ? size : 1); }
void operator delete(void* block) noexcept { vx::MemFree(block); }
void operator delete[](void* block) noexcept { vx::MemFree(block); }
void operator delete(void* block, std::size_t) noexcept { vx::MemFree(block); }
void operator delete[](void* block, std::size_t) noexcept { vx::MemFree(block); }

namespace std {
// Containers call these when a size cannot be allocated.
void __throw_bad_alloc() { vx::ReportMemoryError(); }
void __throw_bad_array_new_length() { vx::ReportMemoryError(); }
void __throw_length_error(const char*) { vx::ReportMemoryError(); }
}  // namespace std

// A pure virtual function can only be reached through a broken object.
extern "C" void __cxa_pure_virtual() { vx::Fail(vx::kExitFatal); }

// The parts of the C++ runtime the Windows module uses, in its own terms.
//
// A module has one way to run out of memory: "Not enough memory" and exit
// code 8 (ReportMemoryError). The standard containers and make_unique of the
// decoders would throw std::bad_alloc or std::length_error instead, which
// nothing catches: the process would end through std::terminate with
// another code and without the message. Here allocation goes to the process
// heap and its failure is the memory error, like every other allocation.
//
// The rest keeps unused runtime out of the module image (its size is
// limited): no exception objects are ever made, std::terminate ends the
// process with the fatal code instead of printing a demangled type name,
// and the guards of function-local statics need no locking in a module that
// runs one thread.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/errors.h"

void* operator new(std::size_t size) { return vx::MemAllocOrFail(size); }
void* operator new[](std::size_t size) { return vx::MemAllocOrFail(size); }
void operator delete(void* block) noexcept { vx::MemFree(block); }
void operator delete[](void* block) noexcept { vx::MemFree(block); }
void operator delete(void* block, std::size_t) noexcept { vx::MemFree(block); }
void operator delete[](void* block, std::size_t) noexcept { vx::MemFree(block); }

namespace std {
// What the containers call for a size they cannot hold or allocate.
void __throw_length_error(const char*) { vx::ReportMemoryError(); }
void __throw_bad_alloc() { vx::ReportMemoryError(); }
void __throw_bad_array_new_length() { vx::ReportMemoryError(); }
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { vx::ExitProcessNow(vx::kExitFatal); }
}  // namespace __gnu_cxx

// The guard of a function-local static: its first byte tells whether the
// object has been made.
extern "C" int __cxa_guard_acquire(uint64_t* guard) { return *reinterpret_cast<uint8_t*>(guard) == 0; }
extern "C" void __cxa_guard_release(uint64_t* guard) { *reinterpret_cast<uint8_t*>(guard) = 1; }
extern "C" void __cxa_guard_abort(uint64_t*) {}

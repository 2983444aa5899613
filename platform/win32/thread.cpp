// Win32 backend of the thread, the lock and the condition: the module runs
// everything on its dialog's thread, so no second thread is made here and
// the lock and the condition have nothing to guard.
#include "platform/thread.h"

namespace vx {

Mutex::Mutex() = default;
Mutex::~Mutex() = default;
void Mutex::Lock() {}
void Mutex::Unlock() {}

Condition::Condition() = default;
Condition::~Condition() = default;
void Condition::Wait(Mutex&) {}
void Condition::Signal() {}

void* ThreadMain(void*) { return nullptr; }
bool Thread::Start(void (*)(void*), void*, size_t) { return false; }
int ProcessorCount() { return 1; }
void Thread::Join() {}

}  // namespace vx

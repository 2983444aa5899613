// POSIX backend of the thread, the lock and the condition: the pthread ones.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <new>

#include "platform/posix/posix_names.h"
#include "platform/thread.h"

namespace vx {

namespace {
static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16);
static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= 16);
}  // namespace

Mutex::Mutex() { ::pthread_mutex_init(new (storage_) pthread_mutex_t, nullptr); }
Mutex::~Mutex() { ::pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Mutex::Lock() { ::pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Mutex::Unlock() { ::pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

Condition::Condition() { ::pthread_cond_init(new (storage_) pthread_cond_t, nullptr); }
Condition::~Condition() { ::pthread_cond_destroy(reinterpret_cast<pthread_cond_t*>(storage_)); }
void Condition::Wait(Mutex& mutex) {
  ::pthread_cond_wait(reinterpret_cast<pthread_cond_t*>(storage_),
                      reinterpret_cast<pthread_mutex_t*>(mutex.storage_));
}
void Condition::Signal() { ::pthread_cond_signal(reinterpret_cast<pthread_cond_t*>(storage_)); }

void* ThreadMain(void* thread) {
  Thread* self = static_cast<Thread*>(thread);
  self->body_(self->context_);
  return nullptr;
}

bool Thread::Start(void (*body)(void*), void* context, size_t stackSize) {
  if (running_) return false;
  // Reading the umask means setting it for a moment: done while this is
  // still the only thread, so that no file is ever made under the wrong one.
  posix::CurrentUmask();
  body_ = body;
  context_ = context;
  // The new thread is born with every signal blocked: the mask is set here
  // around its creation and inherited.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, stackSize);
  const int result = ::pthread_create(&thread, &attributes, ThreadMain, this);
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (result != 0) return false;
  handle_ = static_cast<intptr_t>(thread);
  running_ = true;
  return true;
}

int ProcessorCount() {
#ifdef __linux__
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void Thread::Join() {
  if (!running_) return;
  ::pthread_join(static_cast<pthread_t>(handle_), nullptr);
  running_ = false;
}

}  // namespace vx

// A second thread for work that overlaps the main one (the extraction's
// output writer), with the lock and the condition it needs.
//
// Where everything runs on the one thread of the application (the Windows
// backend: the module's dialog owns all file work there, and the systems it
// must run on lack condition variables), Thread::Start fails and callers
// keep their one-thread path; the lock and the condition then do nothing.
#pragma once
#include "platform/base.h"

namespace vx {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock();
  void Unlock();

 private:
  friend class Condition;
  alignas(16) unsigned char storage_[64];
};

class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Releases the locked mutex while waiting; callers test their predicate
  // in a loop (a wake-up may come without a signal).
  void Wait(Mutex& mutex);
  void Signal();

 private:
  alignas(16) unsigned char storage_[64];
};

class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Runs body(context) on a new thread, which takes no signals (they stay
  // with the main thread, whose break handling expects them). False where
  // the system gives no second thread, or none could be made.
  static constexpr size_t kDefaultStack = 256 * 1024;
  bool Start(void (*body)(void*), void* context, size_t stackSize = kDefaultStack);
  // Waits for the thread to end; nothing when none runs.
  void Join();
  bool Running() const { return running_; }

 private:
  friend void* ThreadMain(void* thread);
  void (*body_)(void*) = nullptr;
  void* context_ = nullptr;
  intptr_t handle_ = 0;
  bool running_ = false;
};

// The backend's entry point of a started thread.
void* ThreadMain(void* thread);

// The processors this process may run on, at least 1; 1 where Thread::Start
// makes no thread.
int ProcessorCount();

}  // namespace vx

#include "pack/work_pool.h"

#include "platform/diskfile.h"

namespace vx {

namespace {
// Set on the pool's threads: the fatal path asks which thread it runs on.
thread_local bool onWorker = false;
}  // namespace

int WorkPool::Start(int workers, Work work, void* context) {
  Stop();
  work_ = work;
  context_ = context;
  stopping_ = false;
  nextNumber_ = 0;
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  for (started_ = 0; started_ < workers; ++started_)
    if (!threads_[started_].Start(Run, this, kWorkerStack)) break;
  if (started_ > 0) SetFileWorker(Settle, this);
  return started_;
}

void WorkPool::Submit(PoolJob& job) {
  MutexLock hold(lock_);
  job.next = nullptr;
  job.done = false;
  if (tail_) tail_->next = &job;
  else head_ = &job;
  tail_ = &job;
  forWorkers_.Signal();
}

void WorkPool::WaitFor(PoolJob& job, void (*onWake)(void*), void* context) {
  lock_.Lock();
  for (;;) {
    if (dying_) {
      // The worker on the fatal path may wait for the gate; the process
      // ends while this thread waits here.
      if (gateHeld_) {
        gateHeld_ = false;
        gate_.Unlock();
      }
      for (;;) forCaller_.Wait(lock_);
    }
    if (job.done) break;
    if (woken_ && onWake) {
      woken_ = false;
      lock_.Unlock();
      onWake(context);
      lock_.Lock();
      continue;
    }
    forCaller_.Wait(lock_);
  }
  lock_.Unlock();
}

void WorkPool::Wake() {
  MutexLock hold(lock_);
  woken_ = true;
  forCaller_.Signal();
}

PoolJob* WorkPool::Take() {
  MutexLock hold(lock_);
  while (!head_ && !stopping_) forWorkers_.Wait(lock_);
  if (stopping_) {
    forWorkers_.Signal();  // one signal wakes one thread: passed on
    return nullptr;
  }
  PoolJob* job = head_;
  head_ = job->next;
  if (!head_) tail_ = nullptr;
  return job;
}

void WorkPool::Run(void* self) {
  WorkPool& pool = *static_cast<WorkPool*>(self);
  onWorker = true;
  int number;
  {
    MutexLock hold(pool.lock_);
    number = pool.nextNumber_++;
  }
  while (PoolJob* job = pool.Take()) {
    pool.work_(*job, number, pool.context_);
    MutexLock hold(pool.lock_);
    job->done = true;
    pool.forCaller_.Signal();
  }
}

void WorkPool::Stop() {
  if (started_ == 0) return;
  SetFileWorker(nullptr, this);
  {
    MutexLock hold(lock_);
    stopping_ = true;
    head_ = tail_ = nullptr;
    forWorkers_.Signal();
  }
  for (int i = 0; i < started_; ++i) threads_[i].Join();
  started_ = 0;
}

// The fatal path, before it deletes what was being written. On a worker:
// the caller writes nothing more, and a write it is in ends first (the
// gate is never given back; the process ends). On the caller's thread: the
// workers touch no file, and the process ends around them.
void WorkPool::Settle(void* self) {
  if (!onWorker) return;
  WorkPool& pool = *static_cast<WorkPool*>(self);
  {
    MutexLock hold(pool.lock_);
    pool.dying_ = true;
    pool.forCaller_.Signal();
  }
  // A caller in WaitFor lets go of the gate and stays there.
  pool.gate_.Lock();
}

WorkPool::WriteGate::WriteGate(WorkPool& pool) : pool_(pool) {
  if (pool_.started_ == 0) return;
  pool_.gate_.Lock();
  pool_.gateHeld_ = true;
}
WorkPool::WriteGate::~WriteGate() {
  if (!pool_.gateHeld_) return;
  pool_.gateHeld_ = false;
  pool_.gate_.Unlock();
}

}  // namespace vx

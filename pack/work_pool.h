// Worker threads for the packer: jobs are taken in the order they are given,
// each by the first free worker, and the caller waits for each one's result
// in the order it needs them, so that what it writes does not depend on
// which worker did which job, nor on how many there are.
//
// Only the caller's thread touches files. Should a worker end the process
// on the fatal path (memory running out), the pool's part of that path
// waits until the caller is out of its current write (WriteGate) or
// waiting for a job, and the caller writes nothing more: the half-written
// archive is deleted whole, never while being written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/thread.h"

namespace vx {

struct PoolJob {
  PoolJob* next = nullptr;  // the queue's link
  bool done = false;        // under the pool's lock
};

class WorkPool {
 public:
  static constexpr int kMaxWorkers = 64;
  using Work = void (*)(PoolJob& job, int worker, void* context);

  WorkPool() = default;
  ~WorkPool() { Stop(); }
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Starts up to `workers` threads, each running work(job, its number,
  // context) for the jobs it takes. Returns how many started; with none
  // (a system without threads) the caller does the work itself.
  int Start(int workers, Work work, void* context);
  int Workers() const { return started_; }
  // Queues a job; it must stay alive until WaitFor has returned for it.
  void Submit(PoolJob& job);
  // Returns once the job has been done; meanwhile onWake(context) runs on
  // the caller's thread after each Wake.
  void WaitFor(PoolJob& job, void (*onWake)(void*) = nullptr, void* context = nullptr);
  // From a worker: lets the waiting caller run its onWake (to show progress).
  void Wake();
  // Lets the workers finish their current jobs, drops those not started
  // and ends the threads.
  void Stop();

  // Held by the caller around every write of the archive (WaitFor may be
  // called while it is held).
  class WriteGate {
   public:
    explicit WriteGate(WorkPool& pool);
    ~WriteGate();
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

   private:
    WorkPool& pool_;
  };

 private:
  // The coders' deepest calls need far less; the sanitizers' frames more.
  static constexpr size_t kWorkerStack = size_t(1) << 20;
  static void Run(void* self);
  static void Settle(void* self);
  PoolJob* Take();  // null when stopping

  Work work_ = nullptr;
  void* context_ = nullptr;
  Thread threads_[kMaxWorkers];
  int started_ = 0;
  int nextNumber_ = 0;  // the number the next thread to run takes
  Mutex lock_;
  Condition forWorkers_, forCaller_;
  PoolJob* head_ = nullptr;
  PoolJob* tail_ = nullptr;
  bool stopping_ = false;
  bool woken_ = false;          // a Wake not yet answered
  bool dying_ = false;          // a worker is on the fatal path
  Mutex gate_;
  bool gateHeld_ = false;       // by the caller (its thread alone reads it)
};

}  // namespace vx

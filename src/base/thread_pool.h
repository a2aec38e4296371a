#pragma once
// A small pool of threads for the independent work of one job: per-leaf normals, packing of
// records, decoding and checking. The calling thread always takes part as worker 0, so a pool
// of one thread starts no thread at all and runs everything on the caller, in order.
//
// One pool serves one owner (a build, a check) from one thread: ForEach and Ordered are not
// called from two threads at once, nor from inside their own callbacks. Each callback knows
// which worker runs it, so that per-worker scratch (a block coder, a buffer) needs no lock.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dunecast {

class ThreadPool {
 public:
  // |threads| counts the calling thread; 0 or less: one per processor. When the system
  // refuses a thread the pool goes on with those it has.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int Threads() const { return static_cast<int>(workers_.size()) + 1; }

  // The processors this process may run on (at least 1).
  static int Processors();

  // Calls body(begin, end, worker) for consecutive pieces of [0, count), at most |grain| items
  // each, and returns when all are done. Pieces start in order and may end in any order.
  using RangeBody = std::function<void(size_t begin, size_t end, int worker)>;
  void ForEach(size_t count, size_t grain, const RangeBody& body);

  // Makes items 0 to count - 1 with produce(i, worker) on any thread, and hands each to
  // consume(i) on the calling thread in order of i, as soon as it and all before it are made.
  // At most |window| items are made ahead of consumption (their buffers can be reused by
  // i % window). When consume returns false no further item is started and Ordered returns
  // false once those under way have ended.
  using ProduceBody = std::function<void(size_t index, int worker)>;
  using ConsumeBody = std::function<bool(size_t index)>;
  bool Ordered(size_t count, size_t window, const ProduceBody& produce, const ConsumeBody& consume);

  // What the workers run: Run(worker) returns when the task has no more work for that thread.
  class Task {
   public:
    virtual ~Task() = default;
    virtual void Run(int worker) = 0;
  };

 private:
  // Runs |task| on every worker and the calling thread (as worker 0); returns when all of
  // them have returned from it.
  void RunTask(Task& task);
  void WorkerLoop(std::stop_token stop, int worker);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  Task* task_ = nullptr;
  unsigned long long generation_ = 0;  // one step per task, so a worker joins each task once
  int running_ = 0;                    // workers inside task_
  std::vector<std::jthread> workers_;  // last: they stop and join before the rest goes
};

// The pool a piece of work runs on: the one it was given or, when none was, a pool of one
// thread, which starts no thread and runs everything on the caller, in order.
class PoolOrOneThread {
 public:
  explicit PoolOrOneThread(ThreadPool* pool) : pool_(pool != nullptr ? pool : &own_.emplace(1)) {}
  PoolOrOneThread(const PoolOrOneThread&) = delete;
  PoolOrOneThread& operator=(const PoolOrOneThread&) = delete;

  ThreadPool& operator*() const { return *pool_; }
  ThreadPool* operator->() const { return pool_; }

 private:
  std::optional<ThreadPool> own_;  // before pool_, which may point at it
  ThreadPool* pool_;
};

}  // namespace dunecast

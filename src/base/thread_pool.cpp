#include "base/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace dunecast {

namespace {

class RangeTask final : public ThreadPool::Task {
 public:
  RangeTask(size_t count, size_t grain, const ThreadPool::RangeBody& body)
      : count_(count), grain_(std::max<size_t>(grain, 1)), body_(body) {}

  void Run(int worker) override {
    for (;;) {
      const size_t begin = next_.fetch_add(grain_, std::memory_order_relaxed);
      if (begin >= count_) return;
      body_(begin, std::min(count_, begin + grain_), worker);
    }
  }

 private:
  const size_t count_;
  const size_t grain_;
  const ThreadPool::RangeBody& body_;
  std::atomic<size_t> next_{0};
};

// Items are claimed in order, a run of consecutive ones at a time, within a window past the
// last one consumed; the calling thread consumes whatever is next and ready, and otherwise
// makes items itself. Runs, and waking a thread only when it has something to do, keep the
// threads from handing the lock over for every item.
class OrderedTask final : public ThreadPool::Task {
 public:
  OrderedTask(size_t count, size_t window, int threads, const ThreadPool::ProduceBody& produce,
              const ThreadPool::ConsumeBody& consume)
      : count_(count),
        window_(std::max<size_t>(window, 1)),
        run_(std::max<size_t>(window_ / (4 * static_cast<size_t>(std::max(threads, 1))), 1)),
        produce_(produce),
        consume_(consume),
        made_(window_, kNone) {}

  void Run(int worker) override {
    if (worker == 0) {
      RunConsumer();
      return;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!finished_ && !CanClaim()) {
        ++idle_makers_;
        room_.wait(lock);
        --idle_makers_;
      }
      if (finished_) return;
      Make(lock, worker);
    }
  }

  bool stopped() const { return stopped_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  bool CanClaim() const { return !stopped_ && next_ < count_ && next_ < consumed_ + window_; }
  // A whole run, or the last items, can be claimed.
  bool RoomForRun() const {
    return CanClaim() && consumed_ + window_ >= std::min(next_ + run_, count_);
  }

  // Claims the next run of items and makes them without the lock, then marks them made.
  void Make(std::unique_lock<std::mutex>& lock, int worker) {
    const size_t first = next_;
    const size_t end = std::min({first + run_, count_, consumed_ + window_});
    next_ = end;
    lock.unlock();
    for (size_t index = first; index < end; ++index) produce_(index, worker);
    lock.lock();
    for (size_t index = first; index < end; ++index) made_[index % window_] = index;
    if (consumer_waiting_) ready_.notify_one();
  }

  void RunConsumer() {
    std::unique_lock lock(mutex_);
    while (consumed_ < count_ && !stopped_) {
      if (made_[consumed_ % window_] == consumed_) {
        lock.unlock();
        const bool go_on = consume_(consumed_);
        lock.lock();
        made_[consumed_ % window_] = kNone;
        ++consumed_;
        if (!go_on) stopped_ = true;
        if (idle_makers_ > 0 && RoomForRun()) room_.notify_all();
      } else if (CanClaim()) {
        Make(lock, 0);
      } else {
        consumer_waiting_ = true;
        ready_.wait(lock);
        consumer_waiting_ = false;
      }
    }
    finished_ = true;
    room_.notify_all();
  }

  const size_t count_;
  const size_t window_;
  const size_t run_;  // items claimed at a time
  const ThreadPool::ProduceBody& produce_;
  const ThreadPool::ConsumeBody& consume_;
  std::mutex mutex_;
  std::condition_variable ready_;  // the consumer waits here for the next item
  std::condition_variable room_;   // makers wait here for room in the window
  std::vector<size_t> made_;       // per window slot: the index of the item made there, or kNone
  size_t next_ = 0;                // the next item to claim
  size_t consumed_ = 0;
  int idle_makers_ = 0;
  bool consumer_waiting_ = false;
  bool stopped_ = false;
  bool finished_ = false;
};

}  // namespace

int ThreadPool::Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

ThreadPool::ThreadPool(int threads) {
  if (threads <= 0) threads = Processors();
  for (int worker = 1; worker < threads; ++worker) {
    try {
      workers_.emplace_back([this, worker](std::stop_token stop) { WorkerLoop(stop, worker); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the same work, only slower
    }
  }
}

ThreadPool::~ThreadPool() {
  for (std::jthread& worker : workers_) worker.request_stop();
  wake_.notify_all();
}

void ThreadPool::WorkerLoop(std::stop_token stop, int worker) {
  unsigned long long seen = 0;
  for (;;) {
    Task* task = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
      task = task_;
      if (task == nullptr) continue;
      ++running_;
    }
    task->Run(worker);
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
}

void ThreadPool::RunTask(Task& task) {
  if (!workers_.empty()) {
    std::lock_guard lock(mutex_);
    task_ = &task;
    ++generation_;
  }
  wake_.notify_all();
  task.Run(0);
  if (workers_.empty()) return;
  std::unique_lock lock(mutex_);
  // A worker that wakes from here on finds no task; those inside it are waited for.
  task_ = nullptr;
  idle_.wait(lock, [this] { return running_ == 0; });
}

void ThreadPool::ForEach(size_t count, size_t grain, const RangeBody& body) {
  if (count == 0) return;
  RangeTask task(count, grain, body);
  RunTask(task);
}

bool ThreadPool::Ordered(size_t count, size_t window, const ProduceBody& produce,
                         const ConsumeBody& consume) {
  OrderedTask task(count, window, Threads(), produce, consume);
  RunTask(task);
  return !task.stopped();
}

}  // namespace dunecast

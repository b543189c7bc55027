// orderedRun.cpp - the ordered parallel run.
#include "orderedRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pmbatch {

namespace {

// The works' queue and their ends, shared by the workers and the emitter.
class Board {
 public:
  Board(size_t n, const std::atomic<bool>* cancel) : finished_(n, 0), n_(n), cancel_(cancel) {}

  // The next work to run; false when none is left (or the run is cancelled:
  // the rest are then marked done unrun).
  bool take(size_t& i) {
    std::lock_guard<std::mutex> lock(mu_);
    if (next_ < n_ && cancel_ && cancel_->load()) {
      for (; next_ < n_; ++next_) markDone(next_);
      cv_.notify_one();
    }
    if (next_ >= n_) return false;
    i = next_++;
    return true;
  }
  void done(size_t i) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      markDone(i);
    }
    cv_.notify_one();
  }
  // Waits up to 100 ms for work `from` to end; returns the first index not
  // yet done from `from` on, and the number of works done.
  size_t readyFrom(size_t from, size_t& doneCount) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished_[from] != 0; });
    size_t ready = from;
    while (ready < n_ && finished_[ready]) ++ready;
    doneCount = doneCount_;
    return ready;
  }

 private:
  void markDone(size_t i) {
    finished_[i] = 1;
    ++doneCount_;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<char> finished_;
  size_t n_, next_ = 0, doneCount_ = 0;
  const std::atomic<bool>* cancel_;
};

}  // namespace

void runOrdered(size_t n, int jobs, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick) {
  runOrdered(
      n, jobs, [&work](size_t i, size_t) { work(i); }, emit, tick);
}

void runOrdered(size_t n, int jobs, const std::function<void(size_t, size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick,
                const std::atomic<bool>* cancel) {
  if (jobs < 1) jobs = 1;
  const size_t nthreads = std::min(size_t(jobs), n);
  Board board(n, cancel);
  auto worker = [&](size_t self) {
    for (size_t i; board.take(i);) {
      work(i, self);
      board.done(i);
    }
  };
  std::vector<std::thread> pool;
  // Short of memory or threads, fewer workers; with none, the calling
  // thread does the work before emitting.
  try {
    pool.reserve(nthreads);
    for (size_t k = 0; k < nthreads; ++k) pool.emplace_back(worker, k);
  } catch (const std::exception&) {
  }
  if (pool.empty()) worker(0);

  for (size_t emitted = 0; emitted < n;) {
    size_t done = 0;
    const size_t ready = board.readyFrom(emitted, done);
    for (; emitted < ready; ++emitted) emit(emitted);
    tick(done);
  }
  for (std::thread& th : pool) th.join();
}

int defaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

}  // namespace pmbatch

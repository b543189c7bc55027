// interrupt.cpp - running engine work without the GIL, and stopping it on
// Ctrl+C.
#include "interrupt.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace pmpy {

namespace py = pybind11;

namespace {

unsigned long mainThread = 0;

// How often the waiting thread lets Python run its signal handlers.
constexpr std::chrono::milliseconds kSignalPoll{5};

// The thread that runs the main thread's work, made once: a thread started
// for each search would cost more than a small search. The main thread
// hands it one job at a time and waits.
class Runner {
 public:
  Runner() {
    std::thread([this] { loop(); }).detach();
  }

  // Starts work; false when a job is running already (work called from a
  // signal handler while the main thread waits for another one).
  bool start(const std::function<void()>* work) {
    std::lock_guard<std::mutex> lock(mu_);
    if (job_ || !idle_) return false;
    job_ = work;
    idle_ = false;
    done_ = false;
    failure_ = nullptr;
    cv_.notify_all();
    return true;
  }

  // Waits up to kSignalPoll for the job's end; true when it has ended,
  // with its exception (or null) in failure.
  bool waitDone(std::exception_ptr& failure) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, kSignalPoll, [&] { return done_; })) return false;
    failure = failure_;
    idle_ = true;
    return true;
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return job_ != nullptr; });
      const std::function<void()>* work = job_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        (*work)();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      job_ = nullptr;
      failure_ = failure;
      done_ = true;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  bool idle_ = true;  // no job, or its end taken by waitDone
  bool done_ = false;
  std::exception_ptr failure_;
};

// Made on first use. A child made by fork() has no such thread: it makes
// its own (the parent's object, whose thread did not come along, is left).
Runner* runner = nullptr;

Runner& theRunner() {
  if (!runner) runner = new Runner;
  return *runner;
}

}  // namespace

void rememberMainThread() {
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  static bool once = false;
  if (!once) pthread_atfork(nullptr, nullptr, [] { runner = nullptr; });
  once = true;
}

void runReleased(std::atomic<bool>& cancel, const std::function<void()>& work) {
  if (PyThread_get_thread_ident() != mainThread || !theRunner().start(&work)) {
    py::gil_scoped_release release;
    work();
    return;
  }
  Runner& r = theRunner();
  std::exception_ptr failure;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    while (!r.waitDone(failure)) {
      if (interrupted) continue;  // cancelled: waiting for the work to stop
      py::gil_scoped_acquire gil;
      // A raising handler leaves its exception set on this thread.
      interrupted = PyErr_CheckSignals() != 0;
      if (interrupted) cancel.store(true);
    }
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pmpy

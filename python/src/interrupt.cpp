// interrupt.cpp - running engine work without the GIL, and stopping it on
// Ctrl+C.
#include "interrupt.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace pmpy {

namespace py = pybind11;

namespace {

unsigned long mainThread = 0;

// How often the waiting thread lets Python run its signal handlers.
constexpr std::chrono::milliseconds kSignalPoll{5};

}  // namespace

void rememberMainThread() {
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

void runReleased(std::atomic<bool>& cancel, const std::function<void()>& work) {
  if (PyThread_get_thread_ident() != mainThread) {
    py::gil_scoped_release release;
    work();
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr failure;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        done = true;
      }
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(mu);
    while (!cv.wait_for(lock, kSignalPoll, [&] { return done; })) {
      if (interrupted) continue;  // cancelled: waiting for the work to stop
      lock.unlock();
      {
        py::gil_scoped_acquire gil;
        // A raising handler leaves its exception set on this thread.
        interrupted = PyErr_CheckSignals() != 0;
      }
      if (interrupted) cancel.store(true);
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pmpy

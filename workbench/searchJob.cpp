// searchJob.cpp - the worker thread and its pipe.
#include "searchJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

PM_SearchJob::PM_SearchJob() {
  if (pipe(pipe_) != 0) {
    std::perror("search thread: pipe");
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  // FD_CLOEXEC keeps both pipe ends out of any program the process executes.
  for (int fd : pipe_) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

PM_SearchJob::~PM_SearchJob() {
  // Cancelling first keeps the destructor from waiting for a whole run.
  cancel();
  finish();
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

bool PM_SearchJob::start(std::function<void()> work) {
  if (busy() || pipe_[1] < 0) return false;
  cancel_.store(false, std::memory_order_relaxed);
  error_ = nullptr;
  try {
    // std::thread throws std::system_error when no thread can be created.
    worker_ = std::thread([this, w = std::move(work)] { run(w); });
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "search thread: %s\n", e.what());
    return false;
  }
  return true;
}

void PM_SearchJob::run(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    // Static texts: nothing is allocated on the way out of a full heap.
    error_ = "not enough memory for the search";
  } catch (const std::exception& e) {
    std::fprintf(stderr, "search failed: %s\n", e.what());
    error_ = "search failed";
  }
  const char done = 1;
  // One byte makes readyFd readable for the loop; the write is retried when a signal interrupts
  // it.
  while (write(pipe_[1], &done, 1) < 0 && errno == EINTR) {
  }
}

std::string PM_SearchJob::finish() {
  if (!worker_.joinable()) return std::string();
  // Joining first makes the worker's error_ visible here. Reading the byte then leaves readyFd
  // unreadable until the next run ends.
  worker_.join();
  char done;
  while (read(pipe_[0], &done, 1) < 0 && errno == EINTR) {
  }
  const char* e = error_;
  error_ = nullptr;
  return e ? e : "";
}

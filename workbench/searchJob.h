// searchJob.h - one piece of work on a thread beside the toolkit's loop.
//
// PM_SearchJob runs a function on its own std::thread and tells the loop
// when it has ended through a pipe: readyFd() becomes readable then, so the
// loop can watch it (fl_add_io_callback) and call finish() from its own
// thread. The work reads cancelRequested() (or hands cancelFlag() to the
// matcher) to stop early. An exception that leaves the work is caught on
// the worker thread and returned by finish() as an error text: running out
// of memory gives "not enough memory for the search", any other exception
// "search failed" (its own text goes to the standard error stream).
//
// Only one run at a time: start() refuses while a run has not been
// finished. Nothing here touches the toolkit or GL.
#ifndef PM_SEARCHJOB_H
#define PM_SEARCHJOB_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class PM_SearchJob {
 public:
  PM_SearchJob();
  // Cancels and waits for a run that was not finished.
  ~PM_SearchJob();
  PM_SearchJob(const PM_SearchJob&) = delete;
  PM_SearchJob& operator=(const PM_SearchJob&) = delete;

  // Starts work on a new thread with the cancel flag lowered. Returns false
  // (and does nothing) while an earlier run has not been finished, or when
  // the thread cannot be created.
  bool start(std::function<void()> work);

  // Between start() and finish(), whether or not the work has ended.
  bool busy() const { return worker_.joinable(); }

  // Asks the work to stop; it takes effect when the work next reads the
  // flag.
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  bool cancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
  const std::atomic<bool>* cancelFlag() const { return &cancel_; }

  // Readable from the moment the work has ended until finish().
  int readyFd() const { return pipe_[0]; }

  // Waits for the work to end, joins its thread and empties the pipe.
  // Returns the error text of an exception that left the work, or "" (also
  // when nothing was running).
  std::string finish();

 private:
  void run(const std::function<void()>& work);

  std::thread worker_;
  std::atomic<bool> cancel_{false};
  const char* error_ = nullptr;  // written by the worker, read after the join
  int pipe_[2] = {-1, -1};
};

#endif

// progress.h - a one-line progress bar on the error stream, drawn only when
// enabled (the stream is a terminal) and once the run has lasted a second.
#ifndef PMFIND_PROGRESS_H
#define PMFIND_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <ostream>

namespace pmfind {

class Progress {
 public:
  // after: how long the run lasts before the bar shows (a second).
  Progress(std::ostream& err, bool enabled, size_t total,
           std::chrono::milliseconds after = std::chrono::seconds(1))
      : err_(err),
        enabled_(enabled),
        total_(total),
        after_(after),
        start_(std::chrono::steady_clock::now()) {}

  // done of total finished: redraws the bar when it is due.
  void show(size_t done);
  // Removes the bar (before another line goes to the stream, and at the end).
  void clear();

  bool drawn() const { return drawn_; }

 private:
  std::ostream& err_;
  bool enabled_;
  size_t total_;
  std::chrono::milliseconds after_;
  std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
};

}  // namespace pmfind

#endif

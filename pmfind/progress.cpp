// progress.cpp - the progress bar.
#include "progress.h"

#include <string>

namespace pmfind {

namespace {
constexpr int kBarWidth = 30;
}

void Progress::show(size_t done) {
  if (!enabled_ || total_ == 0) return;
  if (std::chrono::steady_clock::now() - start_ < after_) return;
  // Rounded down: with total 12, done 5 fills 5 * 30 / 12 = 12 of the 30 places with '#' and
  // leaves 18 blank.
  const size_t filled = done * kBarWidth / total_;
  err_ << "\rpmfind [" << std::string(filled, '#') << std::string(kBarWidth - filled, ' ') << "] "
       << done << '/' << total_ << std::flush;
  drawn_ = true;
}

void Progress::clear() {
  if (!drawn_) return;
  // Blanks wide enough to cover the bar and the counts after it, then a return so the next line
  // starts at the left.
  err_ << '\r' << std::string(kBarWidth + 40, ' ') << '\r' << std::flush;
  drawn_ = false;
}

}  // namespace pmfind

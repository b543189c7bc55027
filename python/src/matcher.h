// matcher.h - one target searched for many patterns.
#ifndef PM_PYTHON_MATCHER_H
#define PM_PYTHON_MATCHER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "arrays.h"
#include "patternMatch.h"

namespace pmpy {

// An engine matcher over one target, whose prepared copies (the HSV
// target and its colour counts, the ABF search's work space) serve every
// pattern searched in it. The pattern is the matcher's own copy, taken
// again only when a pattern of other pixels comes: the witness table of a
// pattern searched again is kept, and so are the solution lists' nodes, so
// that searching again makes no fresh memory. Not for two threads at once.
class Matcher {
 public:
  // The target is read in place: its bytes must outlive the matcher and
  // not change.
  Matcher(const std::uint8_t* target, int w, int h);

  struct Found {
    Positions positions;  // when asked for
    std::size_t count = 0;
    long micros = 0;  // the engine's timed section
  };

  // Searches the pattern (pw x ph pixels, rows without padding) by method,
  // reading *cancel. Fills positions only when wantPositions (sorted by
  // row then column when sorted, at most limit). Returns false when
  // cancelled.
  bool search(const std::uint8_t* pattern, int pw, int ph, Method method, bool wantPositions,
              bool sorted, std::size_t limit, const std::atomic<bool>* cancel, Found& out);

  int width() const { return w_; }
  int height() const { return h_; }

 private:
  void setPattern(const std::uint8_t* pattern, int pw, int ph);

  int w_, h_;
  std::unique_ptr<ABFmatch> m_;
  std::vector<std::uint8_t> pattern_;
  int pw_ = 0, ph_ = 0;
};

}  // namespace pmpy

#endif

// openMatcher.h - the matcher with its inner state in reach, for the tests
// that check what a call leaves there: the witness table, the candidate
// lines, the region histogram, the colour counts' state.
#ifndef PM_TESTS_OPENMATCHER_H
#define PM_TESTS_OPENMATCHER_H

#include "patternMatch.h"

class OpenMatcher : public ABFmatch {
 public:
  using ABFmatch::ABFmatch;
  using ABFmatch::col;
  using ABFmatch::kodCountsMade;
  using ABFmatch::part;
  using ABFmatch::row;
  using ABFmatch::tarH;
  using ABFmatch::witness;
  using ABFmatch::wTh;
};

#endif  // PM_TESTS_OPENMATCHER_H

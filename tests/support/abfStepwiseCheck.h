// abfStepwiseCheck.h - the check every ABF stepwise test makes: the
// engine's last ABF search against the plain step-by-step run of the same
// pattern (abfStepwise.h) and, where asked, against the brute-force set.
// Header only: it asserts with GoogleTest, which the library's other users
// (the benchmark, the sample generator) do not link.
#ifndef PM_TESTSUPPORT_ABFSTEPWISECHECK_H
#define PM_TESTSUPPORT_ABFSTEPWISECHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "abfStepwise.h"
#include "openMatcher.h"
#include "patternMatch.h"
#include "raster.h"

namespace pmtest {

// Positions in the ABF list's order: largest y first, within a row in the
// order given (left to right for the brute-force set).
inline std::vector<Vect2D> inABFListOrder(std::vector<Vect2D> v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const Vect2D& a, const Vect2D& b) { return a.y() > b.y(); });
  return v;
}

// m has just searched, with Method::ABF, the pw x ph pattern at (sx, sy) of
// source in target. Runs the stepwise search of that pattern and checks:
// with `bruteForceToo`, that it finds exactly the brute-force set in the
// list's order; that it never read a label no step had written; that m's
// ABF list is its list; and, when m took the duels, that every column list
// of m is its column list. `stepwise` receives its list. Call it under
// ASSERT_NO_FATAL_FAILURE to stop the test at the first difference.
inline void expectSameAsStepwise(const OpenMatcher& m, const Raster& source, int sx, int sy, int pw,
                                 int ph, const Raster& target, bool bruteForceToo,
                                 std::vector<Vect2D>& stepwise) {
  StepwiseABF ref(source.at(sx, sy), source.w, pw, ph, target.px.data(), target.w, target.h);
  ref.run();
  stepwise.assign(ref.sol.begin(), ref.sol.end());
  if (bruteForceToo) {
    ASSERT_EQ(inABFListOrder(bruteForce(source, sx, sy, pw, ph, target)), stepwise)
        << "stepwise run";
  }
  ASSERT_FALSE(ref.readUnsetLabel);
  ASSERT_EQ(stepwise, contents(m.solutions(Method::ABF)));
  for (int x = 0; m.lastSearchDueled() && x <= target.w - pw; ++x)
    ASSERT_EQ(std::vector<Vect2D>(ref.col[x].begin(), ref.col[x].end()), contents(m.col[x]))
        << "column " << x;
}

}  // namespace pmtest

#endif  // PM_TESTSUPPORT_ABFSTEPWISECHECK_H

// abfChecks.cpp - checks of what the ABF search's phases rely on. They run
// in builds without NDEBUG (the Debug and sanitizer builds, so on every
// test there); a release build compiles them out.
#ifndef NDEBUG

#include "ZO_check.h"
#include "abfBits.h"
#include "abfScratch.h"
#include "patternMatch.h"

// After the column duels: in each column, two candidates standing one
// above the other with none between are out of each other's reach or have
// no witness (their shift is a period of the pattern's rows).
void ABFmatch::checkColumnStacks(int c0, int count) const {
  for (int c = c0; c < c0 + count; ++c) {
    int above = -1;
    abf::forEachSetUpTo(col.line(c), htar - hpat, [&](int y) {
      if (above >= 0) ZO_CHECK(y - above >= hpat || wit(0, above - y).x() == INT_MAX);
      above = y;
    });
  }
}

// Before column cc meets the rows: every row's head lies right of cc, and
// where the rows out of reach are passed over by bits, a row's bit is set
// exactly when its head is within reach of column cc.
void ABFmatch::checkReach(int cc) const {
  const int* const head = abfWork->rowHead.get();
  const ABFlines::Word* const reach = abfWork->reachBits.get();
  for (int y = 0; y <= htar - hpat; ++y) {
    ZO_CHECK(head[y] > cc && head[y] <= wtar);
    if (hpat > kFewRows) ZO_CHECK(abf::hasBit(reach, y) == (head[y] < cc + wpat));
  }
}

// After the duels: survivors agree wherever they overlap, so no two of them
// are separated by a witness. Checked pair by pair up to a budget, so that
// a target of many overlapping survivors stays quick to test.
void ABFmatch::checkSurvivorsAgree() const {
  long budget = 1L << 22;
  for (int y = 0; y <= htar - hpat && budget > 0; ++y)
    row[y].forEach([&](const Vect2D& a) {
      for (int dy = 1 - hpat; dy < hpat && budget > 0; ++dy) {
        const int y2 = a.y() + dy;
        if (y2 < 0 || y2 > htar - hpat) continue;
        for (int dx = dy > 0 ? 0 : 1; dx < wpat && a.x() + dx < row.lineLength(); ++dx) {
          --budget;
          if (row.has(y2, a.x() + dx)) ZO_CHECK(wit(dx, dy).x() == INT_MAX);
        }
      }
    });
}

#endif  // NDEBUG

// naiveSearch.cpp - position-by-position search.
#include "patternMatch.h"
#include "uchar.h"

#include <cstring>

// Tries every position, rows top to bottom and columns left to right, and
// compares the pattern with the target, stopping at the first unequal row.
// Each hit is prepended to sol_naiv, so the list reads in reverse scan
// order: largest y first, within a row largest x first. A raised cancel flag is read once per row.
long ABFmatch::NaiveSearch() {
  if (!ready()) return 0;
  const long start = ZO_threadCpuTime();

  const int lastX = wtar - wpat, lastY = htar - hpat;
  const size_t patStride = size_t(wimag) * 3, tarStride = size_t(wtar) * 3;
  const size_t rowBytes = size_t(wpat) * 3;
  const uchar p0 = pattern[0], p1 = pattern[1], p2 = pattern[2];
  for (int y = 0; y <= lastY; ++y) {
    if (stopRequested()) break;
    const uchar* trow = target + size_t(y) * tarStride;
    for (int x = 0; x <= lastX; ++x) {
      const uchar* t = trow + 3 * size_t(x);
      // Pixel (0, 0) first: most positions end here. Then whole rows, top
      // to bottom, until one differs.
      if (t[0] != p0 || t[1] != p1 || t[2] != p2) continue;
      int s = 0;
      while (s < hpat &&
             std::memcmp(pattern + size_t(s) * patStride, t + size_t(s) * tarStride, rowBytes) == 0)
        ++s;
      if (s == hpat) sol_naiv.prepend(Vect2D(x, y));
    }
  }

  return ZO_threadCpuTime() - start;
}

// naiveSearch.cpp - position-by-position search.
#include "patternMatch.h"

// Tries every position, rows top to bottom and columns left to right, and
// compares the pattern with the target pixel by pixel in row-major order,
// stopping at the first unequal pixel. Each hit is prepended to sol_naiv, so
// the list reads in reverse scan order: largest y first, within a row
// largest x first. A raised cancel flag is read once per row.
long ABFmatch::NaiveSearch() {
  if (!ready()) return 0;
  const long start = ZO_threadCpuTime();

  const int lastX = wtar - wpat, lastY = htar - hpat;
  const int patStride = wimag * 3, tarStride = wtar * 3;
  const uchar p0 = pattern[0], p1 = pattern[1], p2 = pattern[2];
  for (int y = 0; y <= lastY; ++y) {
    if (stopRequested()) break;
    const uchar* trow = target + size_t(y) * tarStride;
    for (int x = 0; x <= lastX; ++x) {
      const uchar* t = trow + 3 * size_t(x);
      // Pixel (0, 0) first: most positions end here.
      if (t[0] != p0 || t[1] != p1 || t[2] != p2) continue;
      bool equal = true;
      for (int s = 0; s < hpat && equal; ++s) {
        const uchar* pp = pattern + size_t(s) * patStride;
        const uchar* tp = t + size_t(s) * tarStride;
        for (int r = s == 0 ? 1 : 0; r < wpat; ++r) {
          if (!same(pp + 3 * size_t(r), tp + 3 * size_t(r))) {
            equal = false;
            break;
          }
        }
      }
      if (equal) sol_naiv.prepend(Vect2D(x, y));
    }
  }

  return ZO_threadCpuTime() - start;
}

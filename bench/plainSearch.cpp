// plainSearch.cpp - first pixel, then memcmp of the rows.
#include "plainSearch.h"
#include "uchar.h"

#include <cstring>

void plainSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                 int wtar, int htar, std::vector<Vect2D>& out) {
  // Empty patterns and patterns larger than the target yield nothing; this also keeps the loop
  // bounds from going negative.
  if (wpat <= 0 || hpat <= 0 || wpat > wtar || hpat > htar) return;
  const size_t tarRowBytes = size_t(wtar) * 3, rowBytes = size_t(wpat) * 3;
  // The first pixel is read once, so most positions are rejected before any memcmp.
  const uchar p0 = pat[0], p1 = pat[1], p2 = pat[2];
  for (int y = 0; y + hpat <= htar; ++y) {
    const uchar* trow = tar + size_t(y) * tarRowBytes;
    for (int x = 0; x + wpat <= wtar; ++x) {
      const uchar* t = trow + 3 * size_t(x);
      if (t[0] != p0 || t[1] != p1 || t[2] != p2) continue;
      int s = 0;
      // The pattern steps by patRowBytes, so it may be a window of a wider image. s stops at the
      // first differing row, so it equals hpat only when every row matched.
      while (s < hpat && std::memcmp(pat + s * patRowBytes, t + s * tarRowBytes, rowBytes) == 0)
        ++s;
      if (s == hpat) out.push_back(Vect2D(x, y));
    }
  }
}

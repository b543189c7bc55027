// memchrSearch.cpp - first pixel found with memchr, then memcmp of the rows.
#include "memchrSearch.h"
#include "uchar.h"

#include <cstring>

void memchrSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                  int wtar, int htar, std::vector<Vect2D>& out) {
  if (wpat <= 0 || hpat <= 0 || wpat > wtar || hpat > htar) return;
  const size_t tarRowBytes = size_t(wtar) * 3, rowBytes = size_t(wpat) * 3;
  // The red bytes of the positions of a row: [0, span), every third.
  const size_t span = size_t(wtar - wpat) * 3 + 1;
  for (int y = 0; y + hpat <= htar; ++y) {
    const uchar* const trow = tar + size_t(y) * tarRowBytes;
    const uchar* t = trow;
    const uchar* const end = trow + span;
    while (t < end) {
      t = static_cast<const uchar*>(std::memchr(t, pat[0], size_t(end - t)));
      if (!t) break;
      const size_t at = size_t(t - trow);
      if (at % 3 != 0 || t[1] != pat[1] || t[2] != pat[2]) {
        ++t;
        continue;
      }
      int s = 0;
      while (s < hpat && std::memcmp(pat + s * patRowBytes, t + s * tarRowBytes, rowBytes) == 0)
        ++s;
      if (s == hpat) out.push_back(Vect2D(int(at / 3), y));
      t += 3;
    }
  }
}

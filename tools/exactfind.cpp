// exactfind.cpp - see exactfind.h.
#include "exactfind.h"

#include <cstring>

std::vector<PixelPos> pm_find_exact(const unsigned char *src, int wsrc, int sx, int sy,
                                    int w, int h, const unsigned char *tar, int wtar,
                                    int htar) {
  std::vector<PixelPos> found;
  // The bounds keep each compared block inside the target, so x runs from 0 to wtar - w (0 to 320
  // for 360 and 40); a block wider or taller than the target gives an empty list.
  for (int y = 0; y + h <= htar; ++y)
    for (int x = 0; x + w <= wtar; ++x) {
      bool same = true;
      // Each pattern row is one memcmp of w * 3 bytes, and the loop stops at the first row that
      // differs.
      for (int r = 0; r < h && same; ++r)
        same = std::memcmp(src + ((sy + r) * wsrc + sx) * 3, tar + ((y + r) * wtar + x) * 3,
                           static_cast<size_t>(w) * 3) == 0;
      if (same) found.push_back({x, y});
    }
  return found;
}

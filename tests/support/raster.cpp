// raster.cpp - the reference search (see raster.h).
#include "raster.h"

#include <cstring>

namespace pmtest {

std::vector<Vect2D> bruteForce(const Raster& src, int sx, int sy, int pw, int ph,
                               const Raster& target) {
  std::vector<Vect2D> found;
  // The bounds keep the pw x ph block inside target, so a pattern wider or taller than target
  // yields no positions.
  for (int y = 0; y + ph <= target.h; ++y)
    for (int x = 0; x + pw <= target.w; ++x) {
      bool equal = true;
      // Each row is pw * 3 contiguous bytes, because rows have no padding, and the loop stops at
      // the first row that differs.
      for (int s = 0; s < ph && equal; ++s)
        equal = std::memcmp(src.at(sx, sy + s), target.at(x, y + s), size_t(pw) * 3) == 0;
      if (equal) found.push_back(Vect2D(x, y));
    }
  return found;
}

}  // namespace pmtest

// exactfind.h - reference search for exact occurrences, for the sample tools
// and the tests: every (x, y) of the target at which the w x h block of the
// source with top-left pixel (sx, sy) equals the target block, all three
// bytes of every pixel. Rasters are RGB, rows top first, no padding.
// Results are ordered by row, then column. Plain and slow on purpose.
#ifndef PM_EXACTFIND_H
#define PM_EXACTFIND_H

#include <vector>

struct PixelPos {
  int x, y;
  bool operator==(const PixelPos &o) const { return x == o.x && y == o.y; }
  bool operator<(const PixelPos &o) const { return y != o.y ? y < o.y : x < o.x; }
};

std::vector<PixelPos> pm_find_exact(const unsigned char *src, int wsrc, int sx, int sy,
                                    int w, int h, const unsigned char *tar, int wtar,
                                    int htar);

#endif

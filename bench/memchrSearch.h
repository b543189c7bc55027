// memchrSearch.h - the plain exact search with its candidates found by
// memchr, a reference row of the benchmark.
#ifndef PM_BENCH_MEMCHRSEARCH_H
#define PM_BENCH_MEMCHRSEARCH_H

#include "patternMatch.h"
#include "uchar.h"

#include <cstddef>
#include <vector>

// Every position of the wtar x htar target at which the wpat x hpat pattern
// (rows patRowBytes apart) equals the target block, appended to out in scan
// order (by row, then column). memchr finds the bytes of each target row
// equal to the pattern's first red byte; those on a pixel boundary whose
// pixel is the first pixel are compared row by row with memcmp.
void memchrSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                  int wtar, int htar, std::vector<Vect2D>& out);

#endif  // PM_BENCH_MEMCHRSEARCH_H

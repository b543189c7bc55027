// plainSearch.h - the plain exact search, a reference row of the benchmark.
#ifndef PM_BENCH_PLAINSEARCH_H
#define PM_BENCH_PLAINSEARCH_H

#include "patternMatch.h"
#include "uchar.h"

#include <cstddef>
#include <vector>

// Every position of the wtar x htar target at which the wpat x hpat pattern
// (rows patRowBytes apart) equals the target block, appended to out in scan
// order (by row, then column). Each position tests the pattern's first pixel
// and then compares whole rows with memcmp.
void plainSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                 int wtar, int htar, std::vector<Vect2D>& out);

#endif  // PM_BENCH_PLAINSEARCH_H

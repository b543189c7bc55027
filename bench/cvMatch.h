// cvMatch.h - OpenCV's template matcher as a reference row of the benchmark
// (built only when OpenCV is installed).
#ifndef PM_BENCH_CVMATCH_H
#define PM_BENCH_CVMATCH_H

#include "patternMatch.h"
#include "uchar.h"

#include <cstddef>
#include <vector>

// The positions where matchTemplate with squared differences scores
// exactly 0, in scan order. Not an exact search: the scores are computed in
// floating point, so an occurrence may score a little above 0 and be missed.
void cvMatchSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                   int wtar, int htar, std::vector<Vect2D>& out);

#endif  // PM_BENCH_CVMATCH_H

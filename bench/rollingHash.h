// rollingHash.h - the 2-D rolling-hash search, a reference row of the
// benchmark.
#ifndef PM_BENCH_ROLLINGHASH_H
#define PM_BENCH_ROLLINGHASH_H

#include "patternMatch.h"
#include "uchar.h"

#include <cstddef>
#include <vector>

// Same contract as plainSearch: every exact position, in scan order. Each
// row window of wpat pixels is hashed with a rolling polynomial, the row
// hashes of hpat consecutive rows are combined with a second rolling
// polynomial, and every position whose hash equals the pattern's is
// compared pixel for pixel, so a collision never reports a false position.
void rollingHashSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                       int wtar, int htar, std::vector<Vect2D>& out);

#endif  // PM_BENCH_ROLLINGHASH_H

// abfPixels.h - pixel helpers shared by the ABF duels (abfSearch.cpp) and
// the ABF verification (abfVerif.cpp). Internal to the engine.
#ifndef PM_ABFPIXELS_H
#define PM_ABFPIXELS_H

#include "patternMatch.h"

#include <cstdint>
#include <cstring>

namespace abf {

// Pixel equality, three bytes, read as two and one.
inline bool same3(const uchar* a, const uchar* b) {
  std::uint16_t a01, b01;
  std::memcpy(&a01, a, 2);
  std::memcpy(&b01, b, 2);
  return ((a01 ^ b01) | (a[2] ^ b[2])) == 0;
}

// The first position at or after `from` and before `to` set in a line of
// bits (ABFlines), or -1.
inline int firstSet(const ABFlines::Word* bits, int from, int to) {
  if (from >= to) return -1;
  int i = from >> 6;
  ABFlines::Word b = bits[i] & (~ABFlines::Word(0) << (from & 63));
  for (;;) {
    if (b) {
      const int k = i * 64 + __builtin_ctzll(b);
      return k < to ? k : -1;
    }
    if (++i * 64 >= to) return -1;
    b = bits[i];
  }
}

}  // namespace abf

#endif  // PM_ABFPIXELS_H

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

using Label = ABFarray::Label;

// The label of a covered pixel that agrees with its pattern pixel or not.
inline Label labelOf(bool agrees) {
  return agrees ? Label::Agrees : Label::Mismatch;
}

}  // namespace abf

#endif  // PM_ABFPIXELS_H

// abfPixels.h - pixel helpers shared by the ABF duels (abfSearch.cpp) and
// the ABF verification (abfVerif.cpp). Internal to the engine.
#ifndef PM_ABFPIXELS_H
#define PM_ABFPIXELS_H

#include "patternMatch.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One pixel laid over 16 pixels' bytes (48), for comparing 16 target pixels
// with it at once.
struct OnePixel {
  uchar rep[48];
  explicit OnePixel(const uchar* p) { lay(p, rep); }
  // Lays the pixel at p over the 48 bytes at out.
  static void lay(const uchar* p, uchar* out) {
    for (int i = 0; i < 48; ++i) out[i] = p[i % 3];
  }
};

#if defined(__SSE2__)
// By 12 bits, those at 0, 3, 6 and 9 as 4 bits.
struct EveryThirdBit {
  unsigned char of[4096];
  EveryThirdBit() : of() {
    for (int v = 0; v < 4096; ++v)
      for (int k = 0; k < 4; ++k)
        if ((v >> (3 * k)) & 1) of[v] |= static_cast<unsigned char>(1 << k);
  }
};
inline const EveryThirdBit kThird;

// Bit k set when pixel k of the 64 at t equals the pixel laid 16 times over
// the 48 bytes at rep: 48 bytes at a time, byte by byte, then each pixel's
// three bytes together.
inline ABFlines::Word samePixels64(const uchar* t, const uchar* rep) {
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + 16));
  const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + 32));
  ABFlines::Word eq = 0;
  for (int g = 0; g < 4; ++g) {
    const uchar* const b = t + 48 * size_t(g);
    typedef ABFlines::Word Word;
    const Word m = Word(unsigned(_mm_movemask_epi8(
                       _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), r0)))) |
                   Word(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)), r1))))
                       << 16 |
                   Word(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 32)), r2))))
                       << 32;
    const Word a = m & (m >> 1) & (m >> 2);  // bit 3k: pixel k's bytes all equal
    eq |= (Word(kThird.of[a & 0xFFF]) | Word(kThird.of[(a >> 12) & 0xFFF]) << 4 |
           Word(kThird.of[(a >> 24) & 0xFFF]) << 8 | Word(kThird.of[(a >> 36) & 0xFFF]) << 12)
          << (16 * g);
  }
  return eq;
}
#else
inline ABFlines::Word samePixels64(const uchar* t, const uchar* rep) {
  ABFlines::Word eq = 0;
  for (int k = 0; k < 64; ++k) eq |= ABFlines::Word(same3(t + 3 * size_t(k), rep)) << k;
  return eq;
}
#endif
inline ABFlines::Word samePixels64(const uchar* t, const OnePixel& one) {
  return samePixels64(t, one.rep);
}

}  // namespace abf

#endif  // PM_ABFPIXELS_H

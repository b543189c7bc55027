// abfBits.h - the bit helpers of the ABF search. Internal to the engine.
//
// Candidate positions are kept one bit a position in 64-bit words: position
// k of a line is bit k & 63 of word k >> 6 (see ABFlines). A line is either
// contiguous (word i at bits[i]) or strided: the rows' bits while the
// columns are worked lie in a band where word i of row y is at
// band[i * htar + y], so the words one column reads for all rows lie
// together; such a line is read with stride htar.
//
// Every helper reads only the words that hold the positions it is asked
// about, never a word past the one holding `to - 1`.
#ifndef PM_ABFBITS_H
#define PM_ABFBITS_H

#include <cstddef>

#include "patternMatch.h"

namespace abf {

typedef ABFlines::Word Word;

// Bits 0 .. k of a word (0 <= k <= 63).
inline Word bitsUpTo(int k) {
  return k == 63 ? ~Word(0) : (Word(2) << k) - 1;
}
// Bits k .. 63 of a word (0 <= k <= 63).
inline Word bitsFrom(int k) {
  return ~Word(0) << k;
}

inline bool hasBit(const Word* bits, int k, size_t stride = 1) {
  return (bits[size_t(k >> 6) * stride] >> (k & 63)) & 1;
}
inline void setBit(Word* bits, int k, size_t stride = 1) {
  bits[size_t(k >> 6) * stride] |= Word(1) << (k & 63);
}
inline void clearBit(Word* bits, int k, size_t stride = 1) {
  bits[size_t(k >> 6) * stride] &= ~(Word(1) << (k & 63));
}

// The first position at or after `from` and before `to` set in a line, or
// -1. In a candidate row's bits this is the next candidate standing.
inline int firstSet(const Word* bits, int from, int to, size_t stride = 1) {
  if (from >= to) return -1;
  int i = from >> 6;
  Word b = bits[size_t(i) * stride] & bitsFrom(from & 63);
  for (;;) {
    if (b) {
      const int k = i * 64 + __builtin_ctzll(b);
      return k < to ? k : -1;
    }
    if (++i * 64 >= to) return -1;
    b = bits[size_t(i) * stride];
  }
}

// The last position at or before `from` and at or after `to` set in a
// contiguous line, or to - 1.
inline int lastSetAtOrBefore(const Word* bits, int from, int to) {
  if (from < to) return to - 1;
  int i = from >> 6;
  Word b = bits[i] & bitsUpTo(from & 63);
  for (;;) {
    if (b) {
      const int k = i * 64 + 63 - __builtin_clzll(b);
      return k >= to ? k : to - 1;
    }
    if (--i < 0 || i * 64 + 63 < to) return to - 1;
    b = bits[i];
  }
}

// Calls f(position) for each position set among 0 .. last of a contiguous
// line, in ascending order.
template <class F>
inline void forEachSetUpTo(const Word* bits, int last, F f) {
  for (int i = 0; i <= last >> 6; ++i)
    for (Word b = bits[i] & (i < last >> 6 ? ~Word(0) : bitsUpTo(last & 63)); b; b &= b - 1)
      f(i * 64 + __builtin_ctzll(b));
}

// Transposes a 64 x 64 block of bits in place: bit j of a[k] goes to bit k
// of a[j]. Six passes, each swapping the off-diagonal halves of blocks of
// half the size of the last.
inline void transpose64(Word* a) {
  Word m = 0x00000000FFFFFFFFull;
  for (int j = 32; j != 0; j >>= 1, m ^= m << j)
    for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const Word t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k] ^= t << j;
      a[k | j] ^= t;
    }
}

}  // namespace abf

#endif  // PM_ABFBITS_H

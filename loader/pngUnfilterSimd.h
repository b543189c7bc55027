// pngUnfilterSimd.h: the per-pixel filters in SSE registers, shared by the
// kernels of pngUnfilter.cpp (SSE2) and pngUnfilterAvx2.cpp (built for
// AVX2). Internal linkage: each file gets code for its own instruction set.
#ifndef PMLOADER_PNGUNFILTERSIMD_H
#define PMLOADER_PNGUNFILTERSIMD_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The kernels, for one another's fallbacks.
void ZO_pngUnfilterScalar(int type, const unsigned char* in, const unsigned char* prev,
                          unsigned char* out, size_t n, int bpp);
void ZO_pngUnfilterAvx2(int type, const unsigned char* in, const unsigned char* prev,
                        unsigned char* out, size_t n, int bpp);
void ZO_pngUnpaethPairAvx2(const unsigned char* in0, const unsigned char* in1,
                           const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                           size_t n, int bpp);

namespace {

// One pixel of 3 or 4 bytes in the low lanes of a register, and back. A
// 3-byte pixel goes through a general register as a 2-byte and a 1-byte
// access: copied through memory instead, the bytes written one size and
// read back another stall the pixel-to-pixel chain on every pixel.
template <int bpp>
inline __m128i loadPixel(const unsigned char* p);
template <>
inline __m128i loadPixel<4>(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(int(v));
}
template <>
inline __m128i loadPixel<3>(const unsigned char* p) {
  uint16_t lo;
  std::memcpy(&lo, p, 2);
  return _mm_cvtsi32_si128(int(uint32_t(lo) | (uint32_t(p[2]) << 16)));
}

template <int bpp>
inline void storePixel(unsigned char* p, __m128i v);
template <>
inline void storePixel<4>(unsigned char* p, __m128i v) {
  const auto x = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &x, 4);
}
template <>
inline void storePixel<3>(unsigned char* p, __m128i v) {
  const auto x = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  const auto lo = static_cast<uint16_t>(x);
  std::memcpy(p, &lo, 2);
  p[2] = static_cast<unsigned char>(x >> 16);
}

// Absolute values of 16-bit lanes: one instruction from SSSE3 on.
inline __m128i abs16(__m128i v) {
#ifdef __SSSE3__
  return _mm_abs_epi16(v);
#else
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
#endif
}

// The Paeth choice in 16-bit lanes: a where |b - c| is smallest, then b
// where |a - c| is, else c.
inline __m128i paethPredict(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = abs16(_mm_sub_epi16(b, c));
  const __m128i pb = abs16(_mm_sub_epi16(a, c));
  const __m128i pc = abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
  const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
  const __m128i takeA = _mm_cmpeq_epi16(pa, least);
  const __m128i takeB = _mm_andnot_si128(takeA, _mm_cmpeq_epi16(pb, least));
  const __m128i takeC = _mm_andnot_si128(_mm_or_si128(takeA, takeB), _mm_set1_epi16(-1));
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(takeA, a), _mm_and_si128(takeB, b)),
                      _mm_and_si128(takeC, c));
}

// Sub, Average and Paeth, one pixel at a time; Up is left to the caller.
template <int bpp>
inline void unfilterPixelsOf(int type, const unsigned char* in, const unsigned char* prev,
                             unsigned char* out, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;  // the left pixel's output
  if (type == 1) {
    for (size_t i = 0; i < n; i += size_t(bpp)) {
      a = _mm_add_epi8(loadPixel<bpp>(in + i), a);
      storePixel<bpp>(out + i, a);
    }
  } else if (type == 3) {
    const __m128i one = _mm_set1_epi8(1);
    for (size_t i = 0; i < n; i += size_t(bpp)) {
      const __m128i b = loadPixel<bpp>(prev + i);
      // (a + b) >> 1 without overflow: the rounded-up average less the
      // carry of the low bits.
      const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
      a = _mm_add_epi8(loadPixel<bpp>(in + i), avg);
      storePixel<bpp>(out + i, a);
    }
  } else {
    __m128i c = zero;  // the upper-left pixel, 16-bit lanes
    __m128i a16 = zero;
    for (size_t i = 0; i < n; i += size_t(bpp)) {
      const __m128i b16 = _mm_unpacklo_epi8(loadPixel<bpp>(prev + i), zero);
      const __m128i pred = paethPredict(a16, b16, c);
      a = _mm_add_epi8(loadPixel<bpp>(in + i), _mm_packus_epi16(pred, zero));
      storePixel<bpp>(out + i, a);
      a16 = _mm_unpacklo_epi8(a, zero);
      c = b16;
    }
  }
}

// Two Paeth rows side by side. Row 1's prediction reads row 0's output, so
// pixel i of both rows is made in one step, row 1's "above" taken from the
// register row 0's pixel was just made in. The two pixel-to-pixel chains are
// independent of each other, and the processor works them at once: a row
// alone waits on its own chain, a dozen dependent instructions a pixel.
template <int bpp>
inline void unpaethPairOf(const unsigned char* in0, const unsigned char* in1,
                          const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                          size_t n) {
  const __m128i zero = _mm_setzero_si128();
  // 16-bit lanes: each row's left output and upper-left pixel.
  __m128i a0 = zero, c0 = zero, a1 = zero, c1 = zero;
  for (size_t i = 0; i < n; i += size_t(bpp)) {
    const __m128i b0 = _mm_unpacklo_epi8(loadPixel<bpp>(prev + i), zero);
    const __m128i o0 =
        _mm_add_epi8(loadPixel<bpp>(in0 + i), _mm_packus_epi16(paethPredict(a0, b0, c0), zero));
    storePixel<bpp>(out0 + i, o0);
    const __m128i b1 = _mm_unpacklo_epi8(o0, zero);
    const __m128i o1 =
        _mm_add_epi8(loadPixel<bpp>(in1 + i), _mm_packus_epi16(paethPredict(a1, b1, c1), zero));
    storePixel<bpp>(out1 + i, o1);
    a0 = b1;
    c0 = b0;
    a1 = _mm_unpacklo_epi8(o1, zero);
    c1 = b1;
  }
}

inline void unpaethPair(const unsigned char* in0, const unsigned char* in1,
                        const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                        size_t n, int bpp) {
  if (bpp == 3)
    unpaethPairOf<3>(in0, in1, prev, out0, out1, n);
  else
    unpaethPairOf<4>(in0, in1, prev, out0, out1, n);
}

inline void unfilterPixels(int type, const unsigned char* in, const unsigned char* prev,
                           unsigned char* out, size_t n, int bpp) {
  if (bpp == 3)
    unfilterPixelsOf<3>(type, in, prev, out, n);
  else
    unfilterPixelsOf<4>(type, in, prev, out, n);
}

}  // namespace

#endif

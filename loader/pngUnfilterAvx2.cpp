// pngUnfilterAvx2.cpp: the AVX2 kernel of pngUnfilter.cpp, in a file of
// its own built for AVX2 (run only where the processor has it): Up 32 bytes
// at a time, Sub and Average a pixel at a time, Paeth in 16-bit lanes with
// SSE4.1's blends, one row or two side by side.
#include "pngUnfilterSimd.h"

namespace {

// A pixel of bpp bytes as four 16-bit lanes, and back; load4/store4 move
// four bytes whatever bpp is (one instruction each: for 3-byte pixels the
// fourth byte belongs to the next pixel), loadExact/storeExact only the
// pixel's own.
inline __m128i load4(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(int(v)));
}
inline void store4(unsigned char* p, __m128i v16) {
  const auto x = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v16, v16)));
  std::memcpy(p, &x, 4);
}
template <int bpp>
inline __m128i loadExact(const unsigned char* p) {
  return _mm_cvtepu8_epi16(loadPixel<bpp>(p));
}
template <int bpp>
inline void storeExact(unsigned char* p, __m128i v16) {
  storePixel<bpp>(p, _mm_packus_epi16(v16, v16));
}
// The pixel at byte j of a row whose last pixel starts at byte last: four
// bytes unless it is a 3-byte row's last pixel.
template <int bpp>
inline __m128i loadAt(const unsigned char* row, size_t j, size_t last) {
  return bpp == 4 || j < last ? load4(row + j) : loadExact<bpp>(row + j);
}

// One Paeth step in 16-bit lanes: x (the filtered pixel) plus the
// prediction from a (left), b (above) and c (above left), low byte kept.
// The chain from a to the result is short: pa does not depend on a, and
// the choice between b and c is made beside the test for a.
inline __m128i paethStep(__m128i x, __m128i a, __m128i b, __m128i c) {
  const __m128i bc = _mm_sub_epi16(b, c);
  const __m128i ac = _mm_sub_epi16(a, c);
  const __m128i pa = _mm_abs_epi16(bc);
  const __m128i pb = _mm_abs_epi16(ac);
  const __m128i pc = _mm_abs_epi16(_mm_add_epi16(ac, bc));
  const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
  const __m128i bOrC = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
  const __m128i pred = _mm_blendv_epi8(a, bOrC, notA);
  return _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xff));
}

// Two Paeth rows side by side (see pngUnfilterSimd.h), in 16-bit lanes
// throughout. Each pixel's bytes are read before the pixel to its left is
// written with its spare fourth byte, so out may be in; the last pixel of
// a row is read and written exactly.
template <int bpp>
void unpaethPairAvx2Of(const unsigned char* in0, const unsigned char* in1,
                       const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                       size_t n) {
  const size_t last = n - size_t(bpp);
  __m128i x0 = loadAt<bpp>(in0, 0, last), x1 = loadAt<bpp>(in1, 0, last);
  __m128i b0 = loadAt<bpp>(prev, 0, last);
  __m128i a0 = _mm_setzero_si128(), c0 = a0, a1 = a0, c1 = a0;
  size_t i = 0;
  for (; i < last; i += size_t(bpp)) {
    const __m128i o0 = paethStep(x0, a0, b0, c0);
    const __m128i o1 = paethStep(x1, a1, o0, c1);
    const size_t j = i + size_t(bpp);
    c0 = b0;
    x0 = loadAt<bpp>(in0, j, last);
    x1 = loadAt<bpp>(in1, j, last);
    b0 = loadAt<bpp>(prev, j, last);
    store4(out0 + i, o0);
    store4(out1 + i, o1);
    a0 = o0;
    c1 = o0;
    a1 = o1;
  }
  const __m128i o0 = paethStep(x0, a0, b0, c0);
  const __m128i o1 = paethStep(x1, a1, o0, c1);
  storeExact<bpp>(out0 + i, o0);
  storeExact<bpp>(out1 + i, o1);
}

// One Paeth row alone, the same way.
template <int bpp>
void unpaethRowAvx2Of(const unsigned char* in, const unsigned char* prev, unsigned char* out,
                      size_t n) {
  const size_t last = n - size_t(bpp);
  __m128i x = loadAt<bpp>(in, 0, last), b = loadAt<bpp>(prev, 0, last);
  __m128i a = _mm_setzero_si128(), c = a;
  size_t i = 0;
  for (; i < last; i += size_t(bpp)) {
    const __m128i o = paethStep(x, a, b, c);
    const size_t j = i + size_t(bpp);
    c = b;
    x = loadAt<bpp>(in, j, last);
    b = loadAt<bpp>(prev, j, last);
    store4(out + i, o);
    a = o;
  }
  storeExact<bpp>(out + i, paethStep(x, a, b, c));
}

void unpaethRow(const unsigned char* in, const unsigned char* prev, unsigned char* out, size_t n,
                int bpp) {
  if (bpp == 3)
    unpaethRowAvx2Of<3>(in, prev, out, n);
  else
    unpaethRowAvx2Of<4>(in, prev, out, n);
}

}  // namespace

void ZO_pngUnfilterAvx2(int type, const unsigned char* in, const unsigned char* prev,
                        unsigned char* out, size_t n, int bpp) {
  if (type == 0 || (type == 2 && n < 32)) {
    ZO_pngUnfilterScalar(type, in, prev, out, n, bpp);
  } else if (type == 2) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      const __m256i v =
          _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] + prev[i]);
  } else if (type == 4) {
    unpaethRow(in, prev, out, n, bpp);
  } else {
    unfilterPixels(type, in, prev, out, n, bpp);
  }
}

void ZO_pngUnpaethPairAvx2(const unsigned char* in0, const unsigned char* in1,
                           const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                           size_t n, int bpp) {
  if (bpp == 3)
    unpaethPairAvx2Of<3>(in0, in1, prev, out0, out1, n);
  else
    unpaethPairAvx2Of<4>(in0, in1, prev, out0, out1, n);
}

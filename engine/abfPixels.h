// abfPixels.h - pixel comparisons of the ABF search. Internal to the
// engine.
//
// samePixels64 compares 64 consecutive target pixels with one colour and
// returns the equal ones as a word of bits. It has three kernels, all
// compiled on x86-64: the plain one, a pixel at a time, the SSE2 one, 48
// bytes at a time, and the AVX2 one (abfPixels.cpp, for processors with
// AVX2 and BMI2), 64 bytes at a time. The fastest the processor runs is
// chosen at start (ZO_pixelKernels(), ZO_kernels.h); a test may force
// another. These kernels are step 10 of docs/ABF.md.
#ifndef PM_ABFPIXELS_H
#define PM_ABFPIXELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZO_kernels.h"
#include "patternMatch.h"
#include "uchar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define PM_PIXELS_SSE2 1
#endif

namespace abf {

typedef ABFlines::Word Word;

// Pixel equality, three bytes, read as two and one.
inline bool same3(const uchar* a, const uchar* b) {
  std::uint16_t a01, b01;
  std::memcpy(&a01, a, 2);
  std::memcpy(&b01, b, 2);
  return ((a01 ^ b01) | (a[2] ^ b[2])) == 0;
}

// A pixel as one number: R, G, B in the low three bytes.
inline std::uint32_t pixelCode(const uchar* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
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

// Bit k set when pixel k of the 64 at t equals the pixel laid over the 48
// bytes at rep. Plain kernel: pixel by pixel.
inline Word samePixels64Scalar(const uchar* t, const uchar* rep) {
  Word eq = 0;
  for (int k = 0; k < 64; ++k) eq |= Word(same3(t + 3 * size_t(k), rep)) << k;
  return eq;
}

#ifdef PM_PIXELS_SSE2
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

// The same, SSE2 kernel: 48 bytes at a time, byte by byte, then each
// pixel's three bytes together.
inline Word samePixels64Sse2(const uchar* t, const uchar* rep) {
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + 16));
  const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + 32));
  auto equalBytes = [](const uchar* b, __m128i r) {
    return Word(unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), r))));
  };
  Word eq = 0;
  for (int g = 0; g < 4; ++g) {
    const uchar* const b = t + 48 * size_t(g);
    const Word m = equalBytes(b, r0) | equalBytes(b + 16, r1) << 16 | equalBytes(b + 32, r2) << 32;
    const Word a = m & (m >> 1) & (m >> 2);  // bit 3k: pixel k's bytes all equal
    eq |= (Word(kThird.of[a & 0xFFF]) | Word(kThird.of[(a >> 12) & 0xFFF]) << 4 |
           Word(kThird.of[(a >> 24) & 0xFFF]) << 8 | Word(kThird.of[(a >> 36) & 0xFFF]) << 12)
          << (16 * g);
  }
  return eq;
}
#endif

#if defined(PM_PIXELS_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PM_PIXELS_AVX2 1
// The same, AVX2 kernel: 192 bytes as six 32-byte compares, the pixels'
// bits gathered with BMI2 (abfPixels.cpp). Only on a processor that runs
// both.
Word samePixels64Avx2(const uchar* t, const uchar* rep);
#endif

// The kernels of samePixels64 (Scalar, Sse2, Avx2), the one in use chosen
// at start.
#ifdef PM_PIXELS_SSE2
constexpr unsigned kSse2PixelNeeds = 0;  // built for SSE2: this processor has it
#else
constexpr unsigned kSse2PixelNeeds = ZO_notBuilt;
#endif
#ifdef PM_PIXELS_AVX2
constexpr unsigned kAvx2PixelNeeds = ZO_cpuAvx2 | ZO_cpuBmi2;
#else
constexpr unsigned kAvx2PixelNeeds = ZO_notBuilt;
#endif
inline ZO_KernelFamily pixelKernels{"ABF pixels", 0, kSse2PixelNeeds, kAvx2PixelNeeds, ZO_notBuilt};

inline Word samePixels64(const uchar* t, const uchar* rep) {
#if defined(PM_PIXELS_AVX2) || defined(PM_PIXELS_SSE2)
  const ZO_Isa k = pixelKernels.active();
#endif
#ifdef PM_PIXELS_AVX2
  if (k == ZO_Isa::Avx2) return samePixels64Avx2(t, rep);
#endif
#ifdef PM_PIXELS_SSE2
  if (k == ZO_Isa::Sse2) return samePixels64Sse2(t, rep);
#endif
  return samePixels64Scalar(t, rep);
}
inline Word samePixels64(const uchar* t, const OnePixel& one) {
  return samePixels64(t, one.rep);
}

}  // namespace abf

// The family of samePixels64's kernels, for tests and benchmarks.
ZO_KernelFamily& ZO_pixelKernels();

#endif  // PM_ABFPIXELS_H

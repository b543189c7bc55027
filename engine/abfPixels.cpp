// abfPixels.cpp - the AVX2 kernel of the 64-pixel comparison (step 10 of
// docs/ABF.md).
#include "abfPixels.h"

#ifdef PM_PIXELS_AVX2
#include <immintrin.h>
#endif

namespace abf {

#ifdef PM_PIXELS_AVX2
namespace {

// Bits 3k of 192 bits kept in three words, gathered: word 0 holds pixels
// 0-21 (bits 0, 3, ..., 63), word 1 pixels 22-42 (bits 66, ..., 126, its
// bits 2, 5, ...), word 2 pixels 43-63 (bits 129, ..., 189, its bits 1,
// 4, ...).
constexpr Word kThird0 = 0x9249249249249249ull;
constexpr Word kThird1 = 0x4924924924924924ull;
constexpr Word kThird2 = 0x2492492492492492ull;

__attribute__((target("avx2"))) inline Word equalBytes64(const uchar* b, const uchar* r0,
                                                         const uchar* r1) {
  const __m256i lo = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0)));
  const __m256i hi = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1)));
  return Word(unsigned(_mm256_movemask_epi8(lo))) | Word(unsigned(_mm256_movemask_epi8(hi))) << 32;
}

}  // namespace

// rep holds the colour from byte 0 with phase 0; byte 32 i of the pixels
// has phase (32 i) mod 3 = 0, 2, 1, 0, 2, 1, met at rep, rep + 2, rep + 1.
__attribute__((target("avx2,bmi2"))) Word samePixels64Avx2(const uchar* t, const uchar* rep) {
  const Word w0 = equalBytes64(t, rep, rep + 2);
  const Word w1 = equalBytes64(t + 64, rep + 1, rep);
  const Word w2 = equalBytes64(t + 128, rep + 2, rep + 1);
  // Bit b: bytes b, b + 1 and b + 2 all equal.
  const Word a0 = w0 & (w0 >> 1 | w1 << 63) & (w0 >> 2 | w1 << 62);
  const Word a1 = w1 & (w1 >> 1 | w2 << 63) & (w1 >> 2 | w2 << 62);
  const Word a2 = w2 & (w2 >> 1) & (w2 >> 2);
  return Word(_pext_u64(a0, kThird0)) | Word(_pext_u64(a1, kThird1)) << 22 |
         Word(_pext_u64(a2, kThird2)) << 43;
}
#endif

}  // namespace abf

ZO_KernelFamily& ZO_pixelKernels() {
  return abf::pixelKernels;
}

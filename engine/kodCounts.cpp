// kodCounts.cpp - one cell's colour counts: the plain kernel and the same
// with AVX2 or AVX-512, chosen by what the processor runs.
#include "kodCounts.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PM_COUNT_X86 1
#include <immintrin.h>
#endif

// GCC 12's AVX-512 intrinsics start their results from an undefined
// register and warn about it at every use (a known false report).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// One value's bin as a one in its byte: bin v / 32, times 8 bits.
inline std::uint64_t binByte(unsigned char v) {
  return std::uint64_t(1) << ((v >> 2) & 56);
}

#ifdef PM_COUNT_X86
// Each of a cell row's 24 bytes goes to a 64-bit lane as a one shifted to
// its bin's byte. Bytes 4 g .. 4 g + 3 are lanes 0-3 of accumulator g mod 3,
// whose lanes then hold the channels (0 1 2 0), (1 2 0 1), (2 0 1 2).
// Four bytes at p added to acc:
__attribute__((target("avx2"))) inline __m256i countFour(const unsigned char* p, __m256i acc) {
  int four;
  std::memcpy(&four, p, 4);
  const __m256i v = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
  const __m256i at = _mm256_and_si256(_mm256_srli_epi64(v, 2), _mm256_set1_epi64x(56));
  return _mm256_add_epi64(acc, _mm256_sllv_epi64(_mm256_set1_epi64x(1), at));
}

__attribute__((target("avx2"))) void countsAvx2(const unsigned char* p, size_t stride, int rows,
                                                std::uint64_t c[3]) {
  __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0;
  for (int y = 0; y < rows; ++y, p += stride) {
    a0 = countFour(p + 12, countFour(p, a0));
    a1 = countFour(p + 16, countFour(p + 4, a1));
    a2 = countFour(p + 20, countFour(p + 8, a2));
  }
  alignas(32) std::uint64_t q[12];
  _mm256_store_si256(reinterpret_cast<__m256i*>(q), a0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q + 4), a1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q + 8), a2);
  c[0] += q[0] + q[3] + q[6] + q[9];
  c[1] += q[1] + q[4] + q[7] + q[10];
  c[2] += q[2] + q[5] + q[8] + q[11];
}

// The same 8 bytes at a time: bytes 8 g .. 8 g + 7 are the lanes of
// accumulator g, whose lanes hold the channels (0 1 2 0 1 2 0 1),
// (2 0 1 2 0 1 2 0), (1 2 0 1 2 0 1 2).
__attribute__((target("avx512f"))) inline __m512i countEight(const unsigned char* p, __m512i acc) {
  long long eight;
  std::memcpy(&eight, p, 8);
  const __m512i v = _mm512_cvtepu8_epi64(_mm_cvtsi64_si128(eight));
  const __m512i at = _mm512_and_si512(_mm512_srli_epi64(v, 2), _mm512_set1_epi64(56));
  return _mm512_add_epi64(acc, _mm512_sllv_epi64(_mm512_set1_epi64(1), at));
}

// The sum of the lanes of a0, a1 and a2 kept by masks m0, m1 and m2, added
// as unsigned words (the counters of bin 7 reach the sign bit).
__attribute__((target("avx512f"))) inline std::uint64_t laneSum(__m512i a0, __m512i m0, __m512i a1,
                                                                __m512i m1, __m512i a2,
                                                                __m512i m2) {
  alignas(64) std::uint64_t q[8];
  _mm512_store_si512(
      q, _mm512_add_epi64(_mm512_and_si512(a0, m0),
                          _mm512_add_epi64(_mm512_and_si512(a1, m1), _mm512_and_si512(a2, m2))));
  return q[0] + q[1] + q[2] + q[3] + q[4] + q[5] + q[6] + q[7];
}

__attribute__((target("avx512f"))) void countsAvx512(const unsigned char* p, size_t stride,
                                                     int rows, std::uint64_t c[3]) {
  __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0;
  for (int y = 0; y < rows; ++y, p += stride) {
    a0 = countEight(p, a0);
    a1 = countEight(p + 8, a1);
    a2 = countEight(p + 16, a2);
  }
  // Lanes by channel: 0 of a0 3 6, a1 1 4 7, a2 2 5; 1 of a0 1 4 7, a1 2 5,
  // a2 0 3 6; 2 of a0 2 5, a1 0 3 6, a2 1 4 7.
  const __m512i ch0 = _mm512_set_epi64(0, -1, 0, 0, -1, 0, 0, -1);  // lanes 0 3 6
  const __m512i ch1 = _mm512_set_epi64(-1, 0, 0, -1, 0, 0, -1, 0);  // lanes 1 4 7
  const __m512i ch2 = _mm512_set_epi64(0, 0, -1, 0, 0, -1, 0, 0);   // lanes 2 5
  c[0] += laneSum(a0, ch0, a1, ch1, a2, ch2);
  c[1] += laneSum(a0, ch1, a1, ch2, a2, ch0);
  c[2] += laneSum(a0, ch2, a1, ch0, a2, ch1);
}
#endif

#ifdef PM_COUNT_X86
constexpr unsigned kAvx2Needs = ZO_cpuAvx2;
constexpr unsigned kAvx512Needs = ZO_cpuAvx512f;
#else
constexpr unsigned kAvx2Needs = ZO_notBuilt;
constexpr unsigned kAvx512Needs = ZO_notBuilt;
#endif
ZO_KernelFamily countKernels{"KOD counts", 0, ZO_notBuilt, kAvx2Needs, kAvx512Needs};

}  // namespace

void ZO_cellCountsPlain(const unsigned char* p, size_t stride, int rows, int cols,
                        std::uint64_t c[3]) {
  for (int y = 0; y < rows; ++y, p += stride)
    for (const unsigned char* q = p; q < p + 3 * size_t(cols); q += 3) {
      c[0] += binByte(q[0]);
      c[1] += binByte(q[1]);
      c[2] += binByte(q[2]);
    }
}

void ZO_cellCounts(const unsigned char* p, size_t stride, int rows, std::uint64_t c[3]) {
#ifdef PM_COUNT_X86
  const ZO_Isa k = countKernels.active();
  if (k == ZO_Isa::Avx512) return countsAvx512(p, stride, rows, c);
  if (k == ZO_Isa::Avx2) return countsAvx2(p, stride, rows, c);
#endif
  ZO_cellCountsPlain(p, stride, rows, 8, c);
}

ZO_KernelFamily& ZO_countKernels() {
  return countKernels;
}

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
__attribute__((target("avx2"))) void countsAvx2(const unsigned char* p, size_t stride, int rows,
                                                std::uint64_t c[3]) {
  const __m256i one = _mm256_set1_epi64x(1), byteOfBin = _mm256_set1_epi64x(56);
  __m256i acc[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  for (int y = 0; y < rows; ++y, p += stride)
    for (int g = 0; g < 6; ++g) {
      int four;
      std::memcpy(&four, p + 4 * g, 4);
      const __m256i v = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
      const __m256i at = _mm256_and_si256(_mm256_srli_epi64(v, 2), byteOfBin);
      acc[g % 3] = _mm256_add_epi64(acc[g % 3], _mm256_sllv_epi64(one, at));
    }
  alignas(32) std::uint64_t q[12];
  for (int k = 0; k < 3; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(q + 4 * k), acc[k]);
  c[0] += q[0] + q[3] + q[6] + q[9];
  c[1] += q[1] + q[4] + q[7] + q[10];
  c[2] += q[2] + q[5] + q[8] + q[11];
}

// The same 8 bytes at a time: bytes 8 g .. 8 g + 7 are the lanes of
// accumulator g, whose lanes hold the channels (0 1 2 0 1 2 0 1),
// (2 0 1 2 0 1 2 0), (1 2 0 1 2 0 1 2).
__attribute__((target("avx512f"))) void countsAvx512(const unsigned char* p, size_t stride,
                                                     int rows, std::uint64_t c[3]) {
  const __m512i one = _mm512_set1_epi64(1), byteOfBin = _mm512_set1_epi64(56);
  __m512i acc[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
  for (int y = 0; y < rows; ++y, p += stride)
    for (int g = 0; g < 3; ++g) {
      long long eight;
      std::memcpy(&eight, p + 8 * g, 8);
      const __m512i v = _mm512_cvtepu8_epi64(_mm_cvtsi64_si128(eight));
      const __m512i at = _mm512_and_si512(_mm512_srli_epi64(v, 2), byteOfBin);
      acc[g] = _mm512_add_epi64(acc[g], _mm512_sllv_epi64(one, at));
    }
  alignas(64) std::uint64_t q[24];
  for (int k = 0; k < 3; ++k) _mm512_store_si512(q + 8 * k, acc[k]);
  for (int k = 0; k < 24; ++k) c[k % 3] += q[k];  // lane k of the 24 is byte k of the row
}
#endif

bool runs(CountKernel k) {
  switch (k) {
    case CountKernel::Scalar:
      return true;
#ifdef PM_COUNT_X86
    case CountKernel::Avx2:
      return __builtin_cpu_supports("avx2");
    case CountKernel::Avx512:
      return __builtin_cpu_supports("avx512f");
#else
    default:
      return false;
#endif
  }
  return false;
}

CountKernel fastest() {
  if (runs(CountKernel::Avx512)) return CountKernel::Avx512;
  if (runs(CountKernel::Avx2)) return CountKernel::Avx2;
  return CountKernel::Scalar;
}

CountKernel chosen = fastest();

}  // namespace

void ZO_cellCountsPlain(const unsigned char* p, size_t stride, int rows, int cols,
                        std::uint64_t c[3]) {
  for (int y = 0; y < rows; ++y, p += stride)
    for (int x = 0; x < cols; ++x) {
      c[0] += binByte(p[3 * x]);
      c[1] += binByte(p[3 * x + 1]);
      c[2] += binByte(p[3 * x + 2]);
    }
}

void ZO_cellCounts(const unsigned char* p, size_t stride, int rows, std::uint64_t c[3]) {
#ifdef PM_COUNT_X86
  if (chosen == CountKernel::Avx512) return countsAvx512(p, stride, rows, c);
  if (chosen == CountKernel::Avx2) return countsAvx2(p, stride, rows, c);
#endif
  ZO_cellCountsPlain(p, stride, rows, 8, c);
}

CountKernel ZO_countKernel() {
  return chosen;
}

bool ZO_setCountKernel(CountKernel k) {
  if (!runs(k)) return false;
  chosen = k;
  return true;
}

// hsvConvert.cpp - RGB pixels to H, S, V bytes: the plain conversion, and
// the same conversion 8 pixels at a time (AVX2) or 16 (AVX-512), chosen by
// what the processor runs.
#include "hsvConvert.h"

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PM_HSV_X86 1
#include <immintrin.h>
#endif

// GCC 12's AVX-512 intrinsics start their results from an undefined
// register and warn about it at every use (a known false report).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// Reciprocals that replace the two divisions of the conversion. For a
// divisor b and R = ceil(2^32 / b), (a * R) >> 32 == a / b whenever
// a * (R * b - 2^32) < 2^32: the product then exceeds a / b by less than
// 1 / b, the smallest distance from a fraction a / b to the next integer.
// R * b - 2^32 < b, and here a < 2^19 with b < 2^11 for the hue, a < 2^16
// with b < 2^8 for the saturation.
struct Reciprocals {
  uint64_t hue[256];  // by d: ceil(2^32 / (6 d)), for h = (num * 256) / (6 d)
  uint64_t sat[256];  // by max: ceil(2^32 / max), for s = (d * 255) / max
  Reciprocals() : hue(), sat() {
    const uint64_t one = uint64_t(1) << 32;
    for (uint64_t b = 1; b < 256; ++b) {
      hue[b] = (one + 6 * b - 1) / (6 * b);
      sat[b] = (one + b - 1) / b;
    }
  }
};
const Reciprocals kRecip;

// One RGB pixel to H, S, V bytes. V is the largest channel, S the spread
// relative to V, H the hue angle scaled from [0, 360) to [0, 256); grey
// pixels have H = S = 0. Integer arithmetic only, so equal inputs always give
// equal outputs: h = num * 256 / (6 d) and s = d * 255 / max, where d is the
// spread and num the position on the hue circle in units of d, in [0, 6d).
// The divisions are multiplications by the reciprocals above, and the
// choices are written so that they compile to selects rather than branches,
// which photographs would mispredict.
inline void rgbToHsv(const unsigned char* rgb, unsigned char* hsv) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const int d = mx - mn;
  const int numR = g - b + (g < b ? 6 * d : 0);
  const int numG = 2 * d + b - r;
  const int numB = 4 * d + r - g;
  const int num = mx == r ? numR : (mx == g ? numG : numB);
  // d == 0 gives num == 0 and s == 0 through the products, whatever the
  // table holds at 0.
  const uint64_t h = (uint64_t(num) * 256 * kRecip.hue[d]) >> 32;
  const uint64_t s = (uint64_t(d) * 255 * kRecip.sat[mx]) >> 32;
  hsv[0] = (unsigned char)(h);
  hsv[1] = (unsigned char)(s);
  hsv[2] = (unsigned char)(mx);
}

#ifdef PM_HSV_X86

// a / b, for integers a < 2^20 and 1 <= b <= 1530 given as floats, plus a
// margin, so that truncating it gives exactly the integer quotient. The
// reciprocal estimate (relative error at most 1.5 * 2^-12 on every x86
// processor) is refined by one Newton step to a relative error below
// 4 * 2^-23, so the product is within 256 * 4 * 2^-23 < 1.3e-4 of a / b.
// The margin, 3e-4, lifts an exact quotient k above k; a non-integer a / b
// is at least 1/1530 > 6.5e-4 below the next integer, so it stays below.
__attribute__((target("avx2,fma"))) inline __m256 quotient(__m256 a, __m256 b) {
  const __m256 x0 = _mm256_rcp_ps(b);
  const __m256 x1 = _mm256_mul_ps(x0, _mm256_fnmadd_ps(b, x0, _mm256_set1_ps(2.0f)));
  return _mm256_fmadd_ps(a, x1, _mm256_set1_ps(3e-4f));
}

// The conversion of rgbToHsv, eight pixels at a time in 32-bit lanes, with
// the two divisions done by quotient(). Returns the number of pixels
// converted (all but a short tail).
__attribute__((target("avx2,fma"))) size_t hsvEightAtATime(const unsigned char* rgb, size_t n,
                                                           unsigned char* out) {
  // Byte 3i + c of each 128-bit half into 32-bit lane i.
  const __m256i pickR =
      _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1, 3,
                       -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i pickG = _mm256_add_epi8(
      pickR,
      _mm256_andnot_si256(_mm256_cmpeq_epi8(pickR, _mm256_set1_epi8(-1)), _mm256_set1_epi8(1)));
  const __m256i pickB = _mm256_add_epi8(
      pickG,
      _mm256_andnot_si256(_mm256_cmpeq_epi8(pickG, _mm256_set1_epi8(-1)), _mm256_set1_epi8(1)));
  // Lane i's bytes 0-2 (H, S, V) to bytes 3i to 3i + 2.
  const __m256i put = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1,
                                       2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  // Each step reads 28 bytes and writes 28 (the last 4 rewritten by the
  // next step or the tail), so it stops with at least 10 pixels left.
  for (; i + 10 <= n; i += 8) {
    const unsigned char* p = rgb + 3 * i;
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i r = _mm256_shuffle_epi8(v, pickR);
    const __m256i g = _mm256_shuffle_epi8(v, pickG);
    const __m256i b = _mm256_shuffle_epi8(v, pickB);
    const __m256i mx = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256i mn = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    const __m256i d = _mm256_sub_epi32(mx, mn);
    const __m256i d2 = _mm256_add_epi32(d, d);
    const __m256i d6 = _mm256_add_epi32(d2, _mm256_add_epi32(d2, d2));
    const __m256i numR =
        _mm256_add_epi32(_mm256_sub_epi32(g, b), _mm256_and_si256(_mm256_cmpgt_epi32(b, g), d6));
    const __m256i numG = _mm256_add_epi32(d2, _mm256_sub_epi32(b, r));
    const __m256i numB = _mm256_add_epi32(_mm256_add_epi32(d2, d2), _mm256_sub_epi32(r, g));
    const __m256i num = _mm256_blendv_epi8(
        _mm256_blendv_epi8(numB, numG, _mm256_cmpeq_epi32(mx, g)), numR, _mm256_cmpeq_epi32(mx, r));
    // Grey (d == 0) divides 0 by 0 (and black S too): the quotient is NaN,
    // which the truncation turns into 0x80000000, whose low byte, the only
    // one kept, is 0, as for the scalar conversion.
    const __m256 hq =
        quotient(_mm256_cvtepi32_ps(_mm256_slli_epi32(num, 8)), _mm256_cvtepi32_ps(d6));
    const __m256 sq = quotient(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_slli_epi32(d, 8), d)),
                               _mm256_cvtepi32_ps(mx));
    const __m256i h = _mm256_cvttps_epi32(hq);
    const __m256i sat = _mm256_cvttps_epi32(sq);
    // H | S << 8 | V << 16: the sign bit a NaN leaves in H lies in byte 3,
    // which put drops, and leaves S's shifted out.
    const __m256i o = _mm256_shuffle_epi8(
        _mm256_or_si256(_mm256_or_si256(h, _mm256_slli_epi32(sat, 8)), _mm256_slli_epi32(mx, 16)),
        put);
    unsigned char* q = out + 3 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 12), _mm256_extracti128_si256(o, 1));
  }
  return i;
}
// The conversion of hsvEightAtATime, 16 pixels (48 bytes) at a time in the
// 32-bit lanes of 512-bit registers; loads and stores are masked to the 48
// bytes, so it converts every whole group of 16 and reads or writes nothing
// beyond. Returns the number of pixels converted.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512 quotient16(__m512 a,
                                                                                __m512 b) {
  // rcp14 is at least as close as the AVX2 estimate: the margin of
  // quotient() holds.
  const __m512 x0 = _mm512_rcp14_ps(b);
  const __m512 x1 = _mm512_mul_ps(x0, _mm512_fnmadd_ps(b, x0, _mm512_set1_ps(2.0f)));
  return _mm512_fmadd_ps(a, x1, _mm512_set1_ps(3e-4f));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t hsvSixteenAtATime(
    const unsigned char* rgb, size_t n, unsigned char* out) {
  // Byte 3i + c to byte 4i (lane i's low byte); the other bytes are zeroed
  // by the mask of every lane's low byte.
  alignas(64) unsigned char pick[3][64];
  alignas(64) unsigned char put[64];
  for (int j = 0; j < 64; ++j) {
    for (int c = 0; c < 3; ++c) pick[c][j] = (unsigned char)(j % 4 == 0 ? 3 * (j / 4) + c : 0);
    put[j] = (unsigned char)(j < 48 ? 4 * (j / 3) + j % 3 : 0);  // lane bytes 0-2 packed
  }
  const __m512i pickR = _mm512_load_si512(pick[0]);
  const __m512i pickG = _mm512_load_si512(pick[1]);
  const __m512i pickB = _mm512_load_si512(pick[2]);
  const __m512i putHsv = _mm512_load_si512(put);
  const __mmask64 lowBytes = 0x1111111111111111ULL;
  const __mmask64 bytes48 = (__mmask64(1) << 48) - 1;
  size_t i = 0;
  // Whole 64-byte loads and stores while they stay inside the buffers (the
  // 16 bytes a store writes past its 48 are written again by the next);
  // masked ones for the last groups.
  for (; i + 16 <= n; i += 16) {
    const bool inside = i + 22 <= n;
    const __m512i v =
        inside ? _mm512_loadu_si512(rgb + 3 * i) : _mm512_maskz_loadu_epi8(bytes48, rgb + 3 * i);
    const __m512i r = _mm512_maskz_permutexvar_epi8(lowBytes, pickR, v);
    const __m512i g = _mm512_maskz_permutexvar_epi8(lowBytes, pickG, v);
    const __m512i b = _mm512_maskz_permutexvar_epi8(lowBytes, pickB, v);
    const __m512i mx = _mm512_max_epi32(_mm512_max_epi32(r, g), b);
    const __m512i mn = _mm512_min_epi32(_mm512_min_epi32(r, g), b);
    const __m512i d = _mm512_sub_epi32(mx, mn);
    const __m512i d2 = _mm512_add_epi32(d, d);
    const __m512i d4 = _mm512_add_epi32(d2, d2);
    const __m512i d6 = _mm512_add_epi32(d4, d2);
    const __m512i gb = _mm512_sub_epi32(g, b);
    const __m512i numR = _mm512_mask_add_epi32(gb, _mm512_cmpgt_epi32_mask(b, g), gb, d6);
    const __m512i numG = _mm512_add_epi32(d2, _mm512_sub_epi32(b, r));
    const __m512i numB = _mm512_add_epi32(d4, _mm512_sub_epi32(r, g));
    const __m512i num = _mm512_mask_blend_epi32(
        _mm512_cmpeq_epi32_mask(mx, r),
        _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(mx, g), numB, numG), numR);
    // Grey and black lanes: NaN quotients, low byte 0, as in the AVX2 loop.
    const __m512 hq =
        quotient16(_mm512_cvtepi32_ps(_mm512_slli_epi32(num, 8)), _mm512_cvtepi32_ps(d6));
    const __m512 sq = quotient16(_mm512_cvtepi32_ps(_mm512_sub_epi32(_mm512_slli_epi32(d, 8), d)),
                                 _mm512_cvtepi32_ps(mx));
    const __m512i h = _mm512_cvttps_epi32(hq);
    const __m512i sat = _mm512_cvttps_epi32(sq);
    const __m512i o =
        _mm512_or_si512(_mm512_or_si512(h, _mm512_slli_epi32(sat, 8)), _mm512_slli_epi32(mx, 16));
    const __m512i packed = _mm512_permutexvar_epi8(putHsv, o);
    if (inside)
      _mm512_storeu_si512(out + 3 * i, packed);
    else
      _mm512_mask_storeu_epi8(out + 3 * i, bytes48, packed);
  }
  return i;
}
#endif

#ifdef PM_HSV_X86
constexpr unsigned kAvx2Needs = ZO_cpuAvx2 | ZO_cpuFma;
constexpr unsigned kAvx512Needs = ZO_cpuAvx512f | ZO_cpuAvx512bw | ZO_cpuAvx512vbmi;
#else
constexpr unsigned kAvx2Needs = ZO_notBuilt;
constexpr unsigned kAvx512Needs = ZO_notBuilt;
#endif
ZO_KernelFamily hsvKernels{"HSV", 0, ZO_notBuilt, kAvx2Needs, kAvx512Needs};

}  // namespace

void ZO_hsvConvert(const unsigned char* rgb, size_t n, unsigned char* out) {
  size_t i = 0;
#ifdef PM_HSV_X86
  const ZO_Isa k = hsvKernels.active();
  if (k == ZO_Isa::Avx512)
    i = hsvSixteenAtATime(rgb, n, out);
  else if (k == ZO_Isa::Avx2)
    i = hsvEightAtATime(rgb, n, out);
#endif
  for (; i < n; ++i) rgbToHsv(rgb + 3 * i, out + 3 * i);
}

ZO_KernelFamily& ZO_hsvKernels() {
  return hsvKernels;
}

// patternMatch.cpp - the matcher object: construction, patterns, HSV copies,
// timing.
#include "patternMatch.h"

#include <time.h>

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

const MethodInfo kMethods[kMethodCount] = {
    {Method::ABF, "Amir-Benson-Farach", &ABFmatch::ABFsearch, &ABFmatch::sol_abf},
    {Method::KOD, "Korrin-Obrad-Dasvel", &ABFmatch::KODsearch, &ABFmatch::sol_kod},
    {Method::Naive, "Naive Method", &ABFmatch::NaiveSearch, &ABFmatch::sol_naiv},
};

long ZO_threadCpuTime() {
  struct timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return long(ts.tv_sec) * 1000000L + long(ts.tv_nsec / 1000);
}

ABFmatch::ABFmatch(const uchar* imag_, int wimag_, int himag_, const uchar* target_, int wtar_,
                   int htar_)
    : HSVimag(nullptr),
      HSVtarget(nullptr),
      wimag(wimag_),
      himag(himag_),
      imag(imag_),
      wtar(wtar_),
      htar(htar_),
      target(target_),
      wpat(0),
      hpat(0),
      pattern(nullptr),
      witness(nullptr),
      array(nullptr),
      row(nullptr),
      col(nullptr),
      wTh(0),
      part(0),
      kodCounts(nullptr),
      kodCountsMade(false),
      rowBits(nullptr),
      spanLo(nullptr),
      spanHi(nullptr),
      rowKept(nullptr) {
  patHist.clrHist();
  tarH.clrHist();
  // Storage sized by the target is made once here, so that a search
  // allocates nothing but list nodes and column snapshots.
  // When memory runs out (std::bad_alloc), what was taken is given back
  // before the exception leaves: no destructor runs for a half-made object.
  if (wtar > 0 && htar > 0) {
    try {
      row = new ZO_Dlist<Vect2D>[htar];
      col = new ZO_Dlist<Vect2D>[wtar];
      if (target) {
        array = new ABFarray[size_t(wtar) * size_t(htar)]();
        spanLo = new int[htar];
        spanHi = new int[htar];
        rowKept = new int[htar];
        rowBits = new unsigned long long[size_t(htar) / 64 + 1]();
      }
    } catch (...) {
      release();
      throw;
    }
  }
}

ABFmatch::~ABFmatch() {
  release();
}

void ABFmatch::release() {
  delete[] array;
  delete[] spanLo;
  delete[] spanHi;
  delete[] rowKept;
  delete[] rowBits;
  delete[] col;
  delete[] row;
  delete[] witness;
  delete[] HSVimag;
  delete[] HSVtarget;
  delete[] kodCounts;
  array = nullptr;
  spanLo = spanHi = rowKept = nullptr;
  rowBits = nullptr;
  col = row = nullptr;
  witness = nullptr;
  HSVimag = HSVtarget = nullptr;
  kodCounts = nullptr;
}

void ABFmatch::SetNewPattern(int w, int h, const uchar* p) {
  // The pattern is read in place inside the source image, so the rectangle
  // must lie inside it: p on a pixel boundary, w columns to the right and h
  // rows down still within the image.
  bool inside = false;
  if (imag && p && w > 0 && h > 0 && wimag > 0 && himag > 0) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(imag);
    const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(p);
    if (b >= a && (b - a) % 3 == 0) {
      const std::uintptr_t px = (b - a) / 3;
      const std::uintptr_t x = px % std::uintptr_t(wimag);
      const std::uintptr_t y = px / std::uintptr_t(wimag);
      inside = x + std::uintptr_t(w) <= std::uintptr_t(wimag) &&
               y + std::uintptr_t(h) <= std::uintptr_t(himag);
    }
  }
  if (!inside) {
    pattern = nullptr;
    wpat = hpat = 0;
    witnessFresh = false;
    return;
  }
  if (p == pattern && w == wpat && h == hpat) return;  // the table still holds

  witnessFresh = false;
  // The witness table is made first: when memory runs out it throws
  // std::bad_alloc and the matcher keeps its previous pattern.
  if (!witness || wTh < w * h) {
    Vect2D* table = new Vect2D[2 * size_t(w) * size_t(h)];
    delete[] witness;
    witness = table;
  }
  wTh = w * h;
  pattern = p;
  wpat = w;
  hpat = h;
}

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
inline void rgbToHsv(const uchar* rgb, uchar* hsv) {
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
  hsv[0] = uchar(h);
  hsv[1] = uchar(s);
  hsv[2] = uchar(mx);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PM_HSV_AVX2 1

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
__attribute__((target("avx2,fma"))) size_t hsvEightAtATime(const uchar* rgb, size_t n, uchar* out) {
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
    const uchar* p = rgb + 3 * i;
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
    uchar* q = out + 3 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 12), _mm256_extracti128_si256(o, 1));
  }
  return i;
}
#endif

// Fills out (w x h x 3 bytes) with the conversion of rgb.
void hsvCopy(const uchar* rgb, int w, int h, uchar* out) {
  const size_t n = size_t(w) * size_t(h);
  size_t i = 0;
#ifdef PM_HSV_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) i = hsvEightAtATime(rgb, n, out);
#endif
  for (; i < n; ++i) rgbToHsv(rgb + 3 * i, out + 3 * i);
}

// The copy's storage, made on the first conversion and kept for the
// matcher's life (the rasters, hence the sizes, never change).
uchar* hsvStorage(uchar* buf, const uchar* rgb, int w, int h) {
  if (buf || !rgb || w <= 0 || h <= 0) return buf;
  return new uchar[size_t(w) * size_t(h) * 3];
}

}  // namespace

void ABFmatch::RGB2HSV() {
  kodCountsMade = false;
  // The copies' storage is made once per matcher. When it cannot be had
  // (std::bad_alloc) both copies go, so that no half-made pair is read.
  try {
    HSVimag = hsvStorage(HSVimag, imag, wimag, himag);
    HSVtarget = hsvStorage(HSVtarget, target, wtar, htar);
  } catch (...) {
    delete[] HSVimag;
    delete[] HSVtarget;
    HSVimag = HSVtarget = nullptr;
    throw;
  }
  if (HSVimag) hsvCopy(imag, wimag, himag, HSVimag);
  if (HSVtarget) hsvCopy(target, wtar, htar, HSVtarget);
}

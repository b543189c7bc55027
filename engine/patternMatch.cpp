// patternMatch.cpp - the matcher object: construction, patterns, HSV copies,
// timing.
#include "patternMatch.h"

#include <time.h>

#include <cstddef>
#include <cstdint>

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
      rowBits(nullptr),
      spanLo(nullptr),
      spanHi(nullptr),
      rowKept(nullptr) {
  patHist.clrHist();
  tarH.clrHist();
  // Storage sized by the target is made once here, so that a search
  // allocates nothing but list nodes and column snapshots.
  if (wtar > 0 && htar > 0) {
    row = new ZO_Dlist<Vect2D>[htar];
    col = new ZO_Dlist<Vect2D>[wtar];
    if (target) {
      array = new ABFarray[size_t(wtar) * size_t(htar)]();
      spanLo = new int[htar];
      spanHi = new int[htar];
      rowKept = new int[htar];
      rowBits = new unsigned long long[size_t(htar) / 64 + 1]();
    }
  }
}

ABFmatch::~ABFmatch() {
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
    return;
  }

  pattern = p;
  wpat = w;
  hpat = h;
  if (witness && wTh < w * h) {
    delete[] witness;
    witness = nullptr;
  }
  wTh = w * h;
  if (!witness) witness = new Vect2D[2 * size_t(wTh)];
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

// Fills out (w x h x 3 bytes) with the conversion of rgb.
void hsvCopy(const uchar* rgb, int w, int h, uchar* out) {
  const size_t n = size_t(w) * size_t(h);
  for (size_t i = 0; i < n; ++i) rgbToHsv(rgb + 3 * i, out + 3 * i);
}

// The copy's storage, made on the first conversion and kept for the
// matcher's life (the rasters, hence the sizes, never change).
uchar* hsvStorage(uchar* buf, const uchar* rgb, int w, int h) {
  if (buf || !rgb || w <= 0 || h <= 0) return buf;
  return new uchar[size_t(w) * size_t(h) * 3];
}

}  // namespace

void ABFmatch::RGB2HSV() {
  HSVimag = hsvStorage(HSVimag, imag, wimag, himag);
  HSVtarget = hsvStorage(HSVtarget, target, wtar, htar);
  if (HSVimag) hsvCopy(imag, wimag, himag, HSVimag);
  if (HSVtarget) hsvCopy(target, wtar, htar, HSVtarget);
}

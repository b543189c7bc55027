// rollingHash.cpp - Karp-Rabin in two dimensions, arithmetic modulo 2^64.
#include "rollingHash.h"
#include "uchar.h"

#include <cstdint>
#include <cstring>

namespace {

const uint64_t kRowBase = 0x9E3779B97F4A7C15ull;  // odd, so invertible mod 2^64
const uint64_t kColBase = 0xC2B2AE3D27D4EB4Full;

inline uint64_t pixelCode(const uchar* p) {
  return (uint64_t(p[0]) << 16 | uint64_t(p[1]) << 8 | uint64_t(p[2])) + 1;
}

uint64_t power(uint64_t b, int e) {
  uint64_t r = 1;
  while (e-- > 0) r *= b;
  return r;
}

// Hashes of every window of w pixels of one row, n = wtar - w + 1 of them.
void rowHashes(const uchar* row, int wtar, int w, uint64_t topPow, uint64_t* out) {
  uint64_t h = 0;
  for (int x = 0; x < w; ++x) h = h * kRowBase + pixelCode(row + 3 * size_t(x));
  out[0] = h;
  for (int x = w; x < wtar; ++x) {
    h = (h - pixelCode(row + 3 * size_t(x - w)) * topPow) * kRowBase +
        pixelCode(row + 3 * size_t(x));
    out[x - w + 1] = h;
  }
}

}  // namespace

void rollingHashSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                       int wtar, int htar, std::vector<Vect2D>& out) {
  if (wpat <= 0 || hpat <= 0 || wpat > wtar || hpat > htar) return;
  const size_t tarRowBytes = size_t(wtar) * 3, rowBytes = size_t(wpat) * 3;
  const uint64_t rowTop = power(kRowBase, wpat - 1), colTop = power(kColBase, hpat - 1);

  uint64_t want = 0;
  for (int s = 0; s < hpat; ++s) {
    uint64_t h = 0;
    for (int r = 0; r < wpat; ++r)
      h = h * kRowBase + pixelCode(pat + s * patRowBytes + 3 * size_t(r));
    want = want * kColBase + h;
  }

  // The row hashes of the last hpat rows (a ring) and, per column, the
  // combined hash of the window of rows under it.
  const int n = wtar - wpat + 1;
  std::vector<uint64_t> ring(size_t(hpat) * size_t(n)), col(size_t(n), 0);
  for (int y = 0; y < htar; ++y) {
    uint64_t* rh = ring.data() + size_t(y % hpat) * size_t(n);
    if (y >= hpat)  // row y - hpat leaves the window: its hashes are in this slot
      for (int x = 0; x < n; ++x) col[x] -= rh[x] * colTop;
    rowHashes(tar + size_t(y) * tarRowBytes, wtar, wpat, rowTop, rh);
    for (int x = 0; x < n; ++x) col[x] = col[x] * kColBase + rh[x];
    if (y + 1 < hpat) continue;
    const int top = y + 1 - hpat;
    const uchar* trow = tar + size_t(top) * tarRowBytes;
    for (int x = 0; x < n; ++x) {
      if (col[x] != want) continue;
      const uchar* t = trow + 3 * size_t(x);
      int s = 0;
      while (s < hpat && std::memcmp(pat + s * patRowBytes, t + s * tarRowBytes, rowBytes) == 0)
        ++s;
      if (s == hpat) out.push_back(Vect2D(x, top));
    }
  }
}

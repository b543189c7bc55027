// kodSearch.cpp - recursive quartering of the candidate positions, pruned by
// colour histograms.
//
// A block of positions [x1, x2] x [y1, y2] can hold the pattern only if the
// pattern's HSV histogram fits, bin by bin, inside the histogram of the
// target region that its placements cover, [x1, x2 + wpat - 1] x
// [y1, y2 + hpat - 1]. Blocks that pass are split into quarters; single
// positions are compared exactly on the RGB rasters.
#include "patternMatch.h"

long ABFmatch::KODsearch() {
  if (!ready()) return 0;
  if (!HSVimag || !HSVtarget) RGB2HSV();

  patHist.clrHist();
  const uchar* hp = HSVimag + (pattern - imag);
  for (int s = 0; s < hpat; ++s) {
    const uchar* p = hp + size_t(s) * wimag * 3;
    for (int r = 0; r < wpat; ++r) patHist.addPixel(p + 3 * size_t(r));
  }
  tarH.clrHist();
  RegionHist(0, 0, wtar - 1, htar - 1);
  part = 0;

  const long start = ZO_threadCpuTime();
  if (patHist.lessthan(tarH)) KODrecurs(0, 0, wtar - wpat, htar - hpat);
  return ZO_threadCpuTime() - start;
}

// Counts into four interleaved sets of bins (pixel index modulo 4), so that
// runs of similar pixels do not wait on one counter, then adds them up.
void ABFmatch::RegionHist(int x1, int y1, int x2, int y2) {
  int h0[24] = {}, h1[24] = {}, h2[24] = {}, h3[24] = {};
  const int n = x2 - x1 + 1;
  for (int y = y1; y <= y2 && n > 0; ++y) {
    const uchar* p = HSVtarget + (size_t(y) * wtar + x1) * 3;
    const uchar* const end = p + 3 * size_t(n);
    for (; end - p >= 12; p += 12) {
      ++h0[p[0] >> 5];
      ++h0[8 + (p[1] >> 5)];
      ++h0[16 + (p[2] >> 5)];
      ++h1[p[3] >> 5];
      ++h1[8 + (p[4] >> 5)];
      ++h1[16 + (p[5] >> 5)];
      ++h2[p[6] >> 5];
      ++h2[8 + (p[7] >> 5)];
      ++h2[16 + (p[8] >> 5)];
      ++h3[p[9] >> 5];
      ++h3[8 + (p[10] >> 5)];
      ++h3[16 + (p[11] >> 5)];
    }
    for (; p < end; p += 3) {
      ++h0[p[0] >> 5];
      ++h0[8 + (p[1] >> 5)];
      ++h0[16 + (p[2] >> 5)];
    }
  }
  for (int b = 0; b < 24; ++b) tarH.histo[b] = h0[b] + h1[b] + h2[b] + h3[b];
}

// Explores the quarters depth first: top-left, top-right, bottom-right,
// bottom-left. The top-level block's region is the whole target, whose
// histogram KODsearch has already counted. A raised cancel flag is read
// once per block of more than one position.
void ABFmatch::KODrecurs(int x1, int y1, int x2, int y2) {
  if (x2 < x1 || y2 < y1) return;
  if (x1 == x2 && y1 == y2) {
    KODaddSol(x1, y1);
    return;
  }
  if (stopRequested()) return;
  if (part)
    RegionHist(x1, y1, x2 + wpat - 1, y2 + hpat - 1);
  else
    part = 1;
  if (!patHist.lessthan(tarH)) return;
  const int xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
  KODrecurs(x1, y1, xm, ym);
  KODrecurs(xm + 1, y1, x2, ym);
  KODrecurs(xm + 1, ym + 1, x2, y2);
  KODrecurs(x1, ym + 1, xm, y2);
}

// Records (x, y) in sol_kod when every pattern pixel equals the target pixel
// under it.
void ABFmatch::KODaddSol(int x, int y) {
  const uchar* t = tar(x, y);
  const size_t tarStride = size_t(wtar) * 3, patStride = size_t(wimag) * 3;
  for (int s = 0; s < hpat; ++s) {
    const uchar* pp = pattern + s * patStride;
    const uchar* tp = t + s * tarStride;
    for (int r = 0; r < wpat; ++r)
      if (!same(pp + 3 * size_t(r), tp + 3 * size_t(r))) return;
  }
  sol_kod.prepend(Vect2D(x, y));
}

// kodSearch.cpp - recursive quartering of the candidate positions, pruned by
// colour histograms.
//
// A block of positions [x1, x2] x [y1, y2] can hold the pattern only if the
// pattern's HSV histogram fits, bin by bin, inside the histogram of the
// target region that its placements cover, [x1, x2 + wpat - 1] x
// [y1, y2 + hpat - 1]. Blocks that pass are split into quarters; positions
// are compared exactly on the RGB rasters.
//
// The region histograms come from kodCounts, the 24 bin counts of the HSV
// target at the corners of a grid of cells 8 wide and 16 high, so a block's test costs a
// few lookups per bin whatever its size. A region is counted over the cells
// it touches, a slightly larger rectangle: a block holding an occurrence
// still always passes, so pruning never loses one, and what the search finds
// (every occurrence, in the order of the quarters) is what the exact region
// counts find.
//
// Blocks of at most kLeafPositions positions are not tested: comparing their
// positions' first pixels costs less than a histogram test saves.
#include "patternMatch.h"
#include "uchar.h"

#include "hsvConvert.h"
#include "kodCounts.h"

#include <cstdint>
#include <cstring>

namespace {

// Cells of 8 columns by 16 rows: a cell has at most 128 pixels, within a
// byte counter (kodCounts.h).
const int kCellW = 8, kCellWShift = 3, kCellH = 16, kCellHShift = 4;
const int kLeafPositions = 64;

int cellsAcross(int n) {
  return (n + kCellW - 1) / kCellW;
}
int cellsDown(int n) {
  return (n + kCellH - 1) / kCellH;
}

// Prepends the positions of the block whose bits are set in hits (bit
// (y - by) * bw + (x - bx)) in the order of the quarters, as the recursion
// would find them.
void prependInQuarterOrder(ZO_Dlist<Vect2D>& sol, uint64_t hits, int bx, int by, int bw, int x1,
                           int y1, int x2, int y2) {
  if (x2 < x1 || y2 < y1) return;
  if (x1 == x2 && y1 == y2) {
    if (hits >> ((y1 - by) * bw + (x1 - bx)) & 1u) sol.prepend(Vect2D(x1, y1));
    return;
  }
  const int xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
  prependInQuarterOrder(sol, hits, bx, by, bw, x1, y1, xm, ym);
  prependInQuarterOrder(sol, hits, bx, by, bw, xm + 1, y1, x2, ym);
  prependInQuarterOrder(sol, hits, bx, by, bw, xm + 1, ym + 1, x2, y2);
  prependInQuarterOrder(sol, hits, bx, by, bw, x1, ym + 1, xm, y2);
}

}  // namespace

long ABFmatch::KODsearch() {
  if (!ready()) return 0;
  if (!HSVimag || !HSVtarget) {
    RGB2HSV();
  } else if (hsvTargetStale) {  // a new target (SetNewTarget): its copy only
    ZO_hsvConvert(target, size_t(wtar) * size_t(htar), HSVtarget);
    hsvTargetStale = false;
  }
  if (!kodCountsMade) KODcounts();
  if (!kodCountsMade) return 0;  // cancelled while counting

  patHist.clrHist();
  const uchar* hp = HSVimag + (pattern - imag);
  for (int s = 0; s < hpat; ++s) {
    const uchar* p = hp + size_t(s) * wimag * 3;
    for (int r = 0; r < wpat; ++r) patHist.addPixel(p + 3 * size_t(r));
  }
  // The bins a region must hold, the fullest first: they fail soonest.
  kodBinCount = 0;
  for (int b = 0; b < 24; ++b) {
    if (patHist.histo[b] == 0) continue;
    int k = kodBinCount++;
    for (; k > 0 && kodNeed[k - 1] < patHist.histo[b]; --k) {
      kodBins[k] = kodBins[k - 1];
      kodNeed[k] = kodNeed[k - 1];
    }
    kodBins[k] = b;
    kodNeed[k] = patHist.histo[b];
  }
  // The whole target's histogram is the count at the last grid point.
  const unsigned* total = kodCounts + size_t(cellsDown(htar)) * size_t(cellsAcross(wtar) + 1) * 24 +
                          size_t(cellsAcross(wtar)) * 24;
  for (int b = 0; b < 24; ++b) tarH.histo[b] = int(total[b]);
  part = 0;

  const long start = ZO_threadCpuTime();
  if (patHist.lessthan(tarH)) KODrecurs(0, 0, wtar - wpat, htar - hpat);
  return ZO_threadCpuTime() - start;
}

void ABFmatch::KODcounts() {
  if (!HSVtarget) return;
  const int nx = cellsAcross(wtar), ny = cellsDown(htar);
  const size_t rowLen = size_t(nx + 1) * 24;
  const size_t cells = size_t(ny + 1) * rowLen;
  if (kodCounts && cells * sizeof(unsigned) > kodCountsStore.size()) {  // a larger target
    kodCountsStore.reset();
    kodCounts = nullptr;
  }
  if (!kodCounts) {
    // In a mapping of its own, its pages made (written whole below).
    kodCountsStore = ZO_LargeBuffer::make(ZO_LargeBuffer::Kind::Mapped, cells * sizeof(unsigned));
    kodCounts = kodCountsStore.as<unsigned>();
  }
  std::memset(kodCounts, 0, rowLen * sizeof(unsigned));  // grid row 0
  for (int j = 0; j < ny; ++j) {
    if (stopRequested()) return;  // left unmade
    const unsigned* above = kodCounts + size_t(j) * rowLen;
    unsigned* gridRow = kodCounts + size_t(j + 1) * rowLen;
    const int y0 = j * kCellH, y1 = (j + 1) * kCellH < htar ? (j + 1) * kCellH : htar;
    unsigned left[24] = {};
    for (int i = 0; i < nx; ++i) {
      // The cell's counts, packed, then added to the counts to its left.
      const int x0 = i * kCellW, x1 = (i + 1) * kCellW < wtar ? (i + 1) * kCellW : wtar;
      uint64_t c[3] = {0, 0, 0};
      const uchar* p = HSVtarget + (size_t(y0) * size_t(wtar) + size_t(x0)) * 3;
      if (x1 - x0 == kCellW)
        ZO_cellCounts(p, size_t(wtar) * 3, y1 - y0, c);
      else
        ZO_cellCountsPlain(p, size_t(wtar) * 3, y1 - y0, x1 - x0, c);
      const uint64_t c0 = c[0], c1 = c[1], c2 = c[2];
      unsigned* point = gridRow + size_t(i + 1) * 24;
      const unsigned* up = above + size_t(i + 1) * 24;
      for (int b = 0; b < 8; ++b) {
        left[b] += unsigned(c0 >> (8 * b) & 255u);
        left[8 + b] += unsigned(c1 >> (8 * b) & 255u);
        left[16 + b] += unsigned(c2 >> (8 * b) & 255u);
      }
      for (int b = 0; b < 24; ++b) point[b] = up[b] + left[b];
    }
    std::memset(gridRow, 0, 24 * sizeof(unsigned));  // grid column 0
  }
  kodCountsMade = true;
}

// Counts exactly every HSV target pixel of the rectangle into tarH (an empty
// rectangle leaves it cleared), four interleaved sets of bins (pixel index
// modulo 4), so that runs of similar pixels do not wait on one counter.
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

// Whether the pattern's histogram fits in that of the cells that the
// block's region touches.
bool ABFmatch::KODblockFits(int x1, int y1, int x2, int y2) const {
  const int nx = cellsAcross(wtar), ny = cellsDown(htar);
  const int xb = x2 + wpat - 1, yb = y2 + hpat - 1;
  const int i0 = x1 >> kCellWShift, j0 = y1 >> kCellHShift;
  const int i1 = (xb >> kCellWShift) + 1 < nx ? (xb >> kCellWShift) + 1 : nx;
  const int j1 = (yb >> kCellHShift) + 1 < ny ? (yb >> kCellHShift) + 1 : ny;
  const size_t rowLen = size_t(nx + 1) * 24;
  const unsigned* a = kodCounts + size_t(j0) * rowLen + size_t(i0) * 24;  // top left
  const unsigned* b = kodCounts + size_t(j0) * rowLen + size_t(i1) * 24;  // top right
  const unsigned* c = kodCounts + size_t(j1) * rowLen + size_t(i0) * 24;  // bottom left
  const unsigned* d = kodCounts + size_t(j1) * rowLen + size_t(i1) * 24;  // bottom right
  for (int k = 0; k < kodBinCount; ++k) {
    const int bin = kodBins[k];
    if (int(d[bin] - b[bin] - c[bin] + a[bin]) < kodNeed[k]) return false;
  }
  return true;
}

// Explores the quarters depth first: top-left, top-right, bottom-right,
// bottom-left. The top-level block's region is the whole target, whose
// histogram KODsearch has already tested. A raised cancel flag is read
// once per block of more than kLeafPositions positions.
void ABFmatch::KODrecurs(int x1, int y1, int x2, int y2) {
  if (x2 < x1 || y2 < y1) return;
  if ((x2 - x1 + 1) * (y2 - y1 + 1) <= kLeafPositions) {
    KODleaves(x1, y1, x2, y2);
    part = 1;
    return;
  }
  if (stopRequested()) return;
  if (part) {
    if (!KODblockFits(x1, y1, x2, y2)) return;
  } else {
    part = 1;
  }
  const int xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
  KODrecurs(x1, y1, xm, ym);
  KODrecurs(xm + 1, y1, x2, ym);
  KODrecurs(xm + 1, ym + 1, x2, y2);
  KODrecurs(x1, ym + 1, xm, y2);
}

// Compares every position of a small block with the pattern (first pixel,
// then whole rows) and records the occurrences in the order of the
// quarters.
void ABFmatch::KODleaves(int x1, int y1, int x2, int y2) {
  const size_t tarStride = size_t(wtar) * 3, patStride = size_t(wimag) * 3;
  const size_t rowBytes = size_t(wpat) * 3;
  const uchar p0 = pattern[0], p1 = pattern[1], p2 = pattern[2];
  const int bw = x2 - x1 + 1;
  uint64_t hits = 0;
  for (int y = y1; y <= y2; ++y) {
    const uchar* t = tar(x1, y);
    for (int x = x1; x <= x2; ++x, t += 3) {
      if (t[0] != p0 || t[1] != p1 || t[2] != p2) continue;
      int s = 0;
      while (s < hpat &&
             std::memcmp(pattern + size_t(s) * patStride, t + size_t(s) * tarStride, rowBytes) == 0)
        ++s;
      if (s == hpat) hits |= uint64_t(1) << ((y - y1) * bw + (x - x1));
    }
  }
  if (hits) prependInQuarterOrder(sol_kod, hits, x1, y1, bw, x1, y1, x2, y2);
}

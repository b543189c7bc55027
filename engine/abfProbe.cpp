// abfProbe.cpp - sparse candidates: the positions where a few of the
// pattern's rarest pixels are found along the target's rows, each verified
// in place, the duels left to the targets where such positions are many.
//
// A few pattern pixels (the probes) are chosen by how often their colours
// occur on a handful of target rows. Every position's probes are compared
// 64 positions at a time (samePixels64); a position all of them hold is
// compared with the pattern row by row. When the probes leave more than one
// position in kDenseShare on sample rows, or in kAbortShare while the rows
// are scanned, the search is left to the duels, which cost the same
// whatever the candidates (step 11 of docs/ABF.md). Where a probe has a
// byte that is rare in the target (one in 256 of the sample rows' bytes), a
// row is searched for that byte with memchr instead, which skips most of
// the row at once, and only its hits are compared (step 12).
#include <algorithm>
#include <cstring>

#include "abfBits.h"
#include "abfScratch.h"
#include "patternMatch.h"
#include "uchar.h"

namespace {

using abf::Word;

// The pattern pixels looked at: a grid of up to kGridSide x kGridSide.
constexpr int kGridSide = 6;
// The distinct colours among them whose frequency is read.
constexpr int kMaxColours = 8;
// The target rows read for it, and the position rows read to tell sparse
// from dense.
constexpr int kSampleRows = 8;
// Dense: more than one position in kDenseShare left by the probes on the
// sample rows.
constexpr long kDenseShare = 32;
// Left to the duels while scanning: more than one position in kAbortShare
// of those scanned so far, past kAbortSlack.
constexpr long kAbortShare = 8;
constexpr long kAbortSlack = 4096;
// Rows searched with memchr for the probes' rarest byte when that byte is
// at most one in kSkipShare of the sample rows' bytes; given up
// (the rows after compared 64 positions at a time) once its hits pass one
// in kSkipGiveUp of the bytes searched, past kSkipSlack.
constexpr long kSkipShare = 256;
// The target rows whose bytes are counted for it.
constexpr int kByteRows = 4;
constexpr long kSkipGiveUp = 256;
constexpr long kSkipSlack = 4096;

// Bits of the n (at most 64) pixels at t equal to the colour laid in rep.
inline Word sameRun(const uchar* t, int n, const uchar* rep) {
  if (n == 64) return abf::samePixels64(t, rep);
  Word eq = 0;
  for (int k = 0; k < n; ++k) eq |= Word(abf::same3(t + 3 * size_t(k), rep)) << k;
  return eq;
}

// How many of the row's n pixels have the colour laid in rep.
long countInRow(const uchar* t, int n, const uchar* rep) {
  long c = 0;
  for (int x = 0; x < n; x += 64)
    c += __builtin_popcountll(sameRun(t + 3 * size_t(x), n - x < 64 ? n - x : 64, rep));
  return c;
}

// The evenly spread k-th of count rows among n (0 .. n - 1).
inline int spread(int k, int count, int n) {
  return count > 1 ? int(long(k) * long(n - 1) / long(count - 1)) : 0;
}

}  // namespace

void ABFmatch::chooseProbes() {
  ABFscratch& w = *abfWork;
  ProbeSpot spots[kGridSide * kGridSide];
  unsigned codes[kMaxColours];
  const uchar* pixels[kMaxColours];
  long counts[kMaxColours] = {};
  int nSpots = 0, nColours = 0;
  const int gx = std::min(wpat, kGridSide), gy = std::min(hpat, kGridSide);
  for (int j = 0; j < gy; ++j)
    for (int i = 0; i < gx; ++i) {
      const int dx = spread(i, gx, wpat), dy = spread(j, gy, hpat);
      const uchar* p = pattern + (size_t(dy) * size_t(wimag) + size_t(dx)) * 3;
      const unsigned code = abf::pixelCode(p);
      int c = 0;
      while (c < nColours && codes[c] != code) ++c;
      if (c == nColours) {
        if (nColours == kMaxColours) continue;
        codes[nColours] = code;
        pixels[nColours++] = p;
      }
      spots[nSpots++] = ProbeSpot{dx, dy, c};
    }
  w.skipToByte = false;
  if (fastPaths.rareByte && nSpots > 0 && rareByteProbes(spots, nSpots, pixels, nColours)) return;

  // How often each colour occurs on a few rows spread over the target.
  const int rows = std::min(htar, kSampleRows);
  for (int c = 0; c < nColours; ++c) {
    const abf::OnePixel one(pixels[c]);
    for (int k = 0; k < rows; ++k)
      counts[c] += countInRow(tar(0, spread(k, rows, htar)), wtar, one.rep);
  }
  std::stable_sort(spots, spots + nSpots, [&](const ProbeSpot& a, const ProbeSpot& b) {
    return counts[a.colour] < counts[b.colour];
  });
  w.probeCount = std::min(nSpots, ABFscratch::kMaxProbes);
  for (int k = 0; k < w.probeCount; ++k) {
    ABFscratch::Probe& pr = w.probes[k];
    pr.dx = spots[k].dx;
    pr.dy = spots[k].dy;
    abf::OnePixel::lay(pixels[spots[k].colour], pr.rep);
  }
  // The probes are the whole pattern: what they leave are occurrences.
  w.probesCoverPattern = w.probeCount == wpat * hpat;
}

// The rarest byte of the pattern's sampled colours over the bytes of a few
// sample rows, whatever their place in a pixel (memchr finds them all),
// from one count of every byte value. When it is rare enough that rows are
// best searched for it, its spot is the first probe and the other probes
// follow in the grid's order, without counting colours (the memchr hits
// are few, whichever the others are); true then.
bool ABFmatch::rareByteProbes(const ProbeSpot* spots, int nSpots, const uchar* const* pixels,
                              int nColours) {
  ABFscratch& w = *abfWork;
  const int byteRows = std::min(htar, kByteRows);
  // Four counts side by side, so that runs of one byte value do not wait
  // on one counter, then added.
  unsigned counts[4][256] = {};
  for (int r = 0; r < byteRows; ++r) {
    const uchar* t = tar(0, spread(r, byteRows, htar));
    const size_t n = 3 * size_t(wtar);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++counts[0][t[i]];
      ++counts[1][t[i + 1]];
      ++counts[2][t[i + 2]];
      ++counts[3][t[i + 3]];
    }
    for (; i < n; ++i) ++counts[0][t[i]];
  }
  unsigned histogram[256];
  for (int v = 0; v < 256; ++v)
    histogram[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
  int best = 0, channel = 0;
  for (int c = 0; c < nColours; ++c)
    for (int ch = 0; ch < 3; ++ch)
      if (histogram[pixels[c][ch]] < histogram[pixels[best][channel]]) {
        best = c;
        channel = ch;
      }
  const uchar byte = pixels[best][channel];
  if (long(histogram[byte]) * kSkipShare > long(byteRows) * 3 * long(wtar)) return false;
  int first = 0;
  while (spots[first].colour != best) ++first;
  w.probeCount = std::min(nSpots, ABFscratch::kMaxProbes);
  for (int k = 0, s = 0; k < w.probeCount; ++s) {
    const int at = s == 0 ? first : s - 1 < first ? s - 1 : s;
    ABFscratch::Probe& pr = w.probes[k++];
    pr.dx = spots[at].dx;
    pr.dy = spots[at].dy;
    abf::OnePixel::lay(pixels[spots[at].colour], pr.rep);
  }
  w.probesCoverPattern = w.probeCount == wpat * hpat;
  w.skipChannel = channel;
  w.skipByte = byte;
  w.skipToByte = true;
  return true;
}

// Row y's positions 0..lastCol holding every probe, found through the
// first probe's rare byte: memchr along the bytes where that byte of the
// probe's pixel can lie for those positions, each hit on a pixel boundary
// checked against every probe. Sets their bits in `row` (after verifying
// them unless exact) and returns how many held every probe; hits counts
// memchr's finds.
long ABFmatch::skipRow(int y, int lastCol, bool exact, long& hits, int& first, int& last) {
  const ABFscratch& w = *abfWork;
  const ABFscratch::Probe& p0 = w.probes[0];
  const uchar* const start = tar(p0.dx, y + p0.dy) + w.skipChannel;
  const uchar* const end = start + 3 * size_t(lastCol) + 1;
  long passed = 0;
  for (const uchar* at = start;; ++at) {
    at = static_cast<const uchar*>(std::memchr(at, w.skipByte, size_t(end - at)));
    if (!at) break;
    ++hits;
    const size_t off = size_t(at - start);
    if (off % 3 != 0) continue;
    const int x = int(off / 3);
    bool all = true;
    for (int k = 0; k < w.probeCount && all; ++k)
      all = abf::same3(tar(x + w.probes[k].dx, y + w.probes[k].dy), w.probes[k].rep);
    if (!all) continue;
    ++passed;
    if (!exact && !occursAt(x, y)) continue;
    row.set(y, x);
    markRow(y, first, last);
  }
  return passed;
}

Word ABFmatch::probeRun(int x0, int y, int n) const {
  const ABFscratch& w = *abfWork;
  Word m = ~Word(0);
  for (int k = 0; k < w.probeCount && m; ++k) {
    const ABFscratch::Probe& pr = w.probes[k];
    m &= sameRun(tar(x0 + pr.dx, y + pr.dy), n, pr.rep);
  }
  return m;
}

bool ABFmatch::occursAt(int x, int y) const {
  const size_t rowBytes = size_t(wpat) * 3, patStride = size_t(wimag) * 3;
  for (int s = 0; s < hpat; ++s)
    if (std::memcmp(pattern + size_t(s) * patStride, tar(x, y + s), rowBytes) != 0) return false;
  return true;
}

bool ABFmatch::probesLookDense() const {
  const int lastCol = wtar - wpat, lastRow = htar - hpat;
  const int rows = std::min(lastRow + 1, kSampleRows);
  long left = 0;
  for (int k = 0; k < rows; ++k) {
    const int y = spread(k, rows, lastRow + 1);
    for (int x0 = 0; x0 <= lastCol; x0 += 64)
      left += __builtin_popcountll(probeRun(x0, y, std::min(64, lastCol + 1 - x0)));
  }
  return left * kDenseShare > long(rows) * long(lastCol + 1);
}

ABFmatch::ProbeResult ABFmatch::probeSearch() {
  skipped = false;
  chooseProbes();
  const bool exact = abfWork->probesCoverPattern;
  // A rare byte bounds the positions the probes can leave: no sampling.
  if (!exact && !abfWork->skipToByte && probesLookDense()) return ProbeResult::Dense;
  const int lastCol = wtar - wpat, lastRow = htar - hpat;
  long left = 0, hits = 0;
  int first = -1, last = -1;  // the rows holding occurrences
  bool skipping = abfWork->skipToByte;
  skipped = skipping;
  for (int y = 0; y <= lastRow; ++y) {
    if (stopRequested() ||
        (!exact && left > long(y) * long(lastCol + 1) / kAbortShare + kAbortSlack)) {
      if (first >= 0) clearProbedRows(first, last);
      return wasCancelled ? ProbeResult::Cancelled : ProbeResult::Dense;
    }
    if (skipping) {
      skipping = hits <= long(y) * 3 * long(lastCol + 1) / kSkipGiveUp + kSkipSlack;
      if (skipping) {
        left += skipRow(y, lastCol, exact, hits, first, last);
        continue;
      }
    }
    left += probeRow(y, lastCol, exact, first, last);
  }
  if (first >= 0) listProbed(first, last);
  return ProbeResult::Found;
}

// Row y read by the probes, 64 positions at a time: the positions they
// leave that hold the pattern (all of them when the probes cover it:
// exact) go into `row`, their row marked (markRow). Returns the number the
// probes left.
long ABFmatch::probeRow(int y, int lastCol, bool exact, int& first, int& last) {
  long left = 0;
  for (int x0 = 0; x0 <= lastCol; x0 += 64) {
    Word m = probeRun(x0, y, std::min(64, lastCol + 1 - x0));
    left += __builtin_popcountll(m);
    for (; m; m &= m - 1) {
      const int x = x0 + __builtin_ctzll(m);
      if (!exact && !occursAt(x, y)) continue;
      row.set(y, x);
      markRow(y, first, last);
    }
  }
  return left;
}

// Row y holds an occurrence: marked in probedRows, so that only such rows
// are read and emptied after (the others' pages are never touched).
void ABFmatch::markRow(int y, int& first, int& last) {
  abf::setBit(abfWork->probedRows.get(), y);
  if (first < 0) first = y;
  last = y;
}

void ABFmatch::clearProbedRows(int first, int last) {
  Word* const marks = abfWork->probedRows.get();
  abf::forEachSetUpTo(marks, last, [&](int y) {
    if (y >= first) row.clear(y, y);
  });
  std::fill_n(marks, size_t(last) / 64 + 1, Word(0));
}

// In the order the duels' verification lists them: by rows from the last,
// within a row from left to right; the rows are left empty.
void ABFmatch::listProbed(int first, int last) {
  const int n = row.wordsPerLine();
  const Word* const marks = abfWork->probedRows.get();
  for (int y = last; y >= first; --y) {
    if (!((marks[y >> 6] >> (y & 63)) & 1)) continue;
    const Word* const k = row.line(y);
    for (int i = 0; i < n; ++i)
      for (Word b = k[i]; b; b &= b - 1) sol_abf.append(Vect2D(i * 64 + __builtin_ctzll(b), y));
  }
  clearProbedRows(first, last);
}

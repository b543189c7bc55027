// abfVerif.cpp - the verification that ends the ABF search: every survivor
// of the duels is checked against the target, and the ones that match are
// reported. Its bitmaps are step 9 of docs/ABF.md.
#include "abfPixels.h"
#include "abfScratch.h"
#include "patternMatch.h"
#include "uchar.h"

#include <cstddef>
#include <cstring>

using abf::OnePixel;
using abf::same3;
using abf::samePixels64;

// Verification of the survivors standing in the rows. The duels leave
// survivors that agree with each other wherever their rectangles overlap, so
// each covered target pixel has one pattern pixel that the survivors expect
// there. It is taken from the nearest survivor column at or left of the
// pixel (less than wpat columns away) that has a survivor in the hpat rows
// ending at the pixel's row, and from the lowest such survivor in it: pixel
// (x, y) expects P(x - x', y - y') for that survivor (x', y'). Each covered
// pixel is compared once with the pattern pixel it expects, and a survivor
// is kept when no mismatch lies in its rectangle. Kept survivors are
// appended to res by rows from the last, within a row from left to right,
// so res reads largest y first and, within a row, smallest x first.
//
// Everything is kept in bitmaps of the target's size, one row of words per
// target row: the survivors (row), the columns holding a survivor within
// reach above (covered: the survivors spread down over hpat rows), the
// mismatches (mismatch: then spread up over hpat rows, then, row by row,
// left over wpat columns). Spreading a bitmap over n rows or columns takes
// about log2(n) passes of word operations: a window of 2s is two windows of
// s, s apart. Only the rows from the first survivor's to the last one's
// bottom edge are worked.
namespace {

typedef ABFlines::Word Word;

// Every row r of rows lo..hi of the bitmap (n words a row) becomes the OR
// of rows r - reach .. r (rows before lo count as empty); worked in place
// from the bottom, each row reading rows above it that are not yet changed.
void spreadDown(Word* bits, int n, int lo, int hi, int reach) {
  auto rowAt = [&](int r) { return bits + size_t(r) * size_t(n); };
  int s = 1;  // each row holds the OR of a window of s rows ending at it
  while (2 * s <= reach + 1) {
    for (int r = hi; r >= lo + s; --r) {
      Word* d = rowAt(r);
      const Word* a = rowAt(r - s);
      for (int i = 0; i < n; ++i) d[i] |= a[i];
    }
    s *= 2;
  }
  if (s < reach + 1) {
    const int off = reach + 1 - s;
    for (int r = hi; r >= lo + off; --r) {
      Word* d = rowAt(r);
      const Word* a = rowAt(r - off);
      for (int i = 0; i < n; ++i) d[i] |= a[i];
    }
  }
}

// Every row r of rows lo..hi becomes the OR of rows r .. r + reach (rows
// after hi count as empty); worked from the top, in place.
void spreadUp(Word* bits, int n, int lo, int hi, int reach) {
  auto rowAt = [&](int r) { return bits + size_t(r) * size_t(n); };
  int s = 1;
  while (2 * s <= reach + 1) {
    for (int r = lo; r + s <= hi; ++r) {
      Word* d = rowAt(r);
      const Word* a = rowAt(r + s);
      for (int i = 0; i < n; ++i) d[i] |= a[i];
    }
    s *= 2;
  }
  if (s < reach + 1) {
    const int off = reach + 1 - s;
    for (int r = lo; r + off <= hi; ++r) {
      Word* d = rowAt(r);
      const Word* a = rowAt(r + off);
      for (int i = 0; i < n; ++i) d[i] |= a[i];
    }
  }
}

// Bit x of the row (n words) |= bit x + s, for s > 0; in place, from the
// first word (each word reads words after it, not yet changed).
inline void orShifted(Word* b, int n, int s) {
  const int q = s >> 6, r = s & 63;
  for (int i = 0; i + q < n; ++i) {
    Word v = b[i + q] >> r;
    if (r && i + q + 1 < n) v |= b[i + q + 1] << (64 - r);
    b[i] |= v;
  }
}

// Bit x of the row becomes the OR of bits x .. x + reach.
void spreadLeft(Word* b, int n, int reach) {
  int s = 1;
  while (2 * s <= reach + 1) {
    orShifted(b, n, s);
    s *= 2;
  }
  if (s < reach + 1) orShifted(b, n, reach + 1 - s);
}

// Sets the bits of row m (from position x) of the pixels among the n of t
// that differ from the n of p.
inline void compareRun(const uchar* t, const uchar* p, int n, Word* m, int x) {
  int i = 0;
  // Eight pixels at a time while their 24 bytes agree.
  while (i + 8 <= n && std::memcmp(t + 3 * size_t(i), p + 3 * size_t(i), 24) == 0) i += 8;
  for (; i < n; ++i) {
    const int at = x + i;
    m[at >> 6] |= Word(!same3(t + 3 * size_t(i), p + 3 * size_t(i))) << (at & 63);
  }
}

// Marks row y as the lowest survivor met so far in the column of each of
// its survivors (the n words at s).
inline void noteSurvivors(const Word* s, int n, int y, int* lastSurvivor) {
  for (int i = 0; i < n; ++i)
    for (Word b = s[i]; b; b &= b - 1) lastSurvivor[i * 64 + __builtin_ctzll(b)] = y;
}

}  // namespace

// False, with res unchanged, when the cancel flag is raised (read once per
// row of the comparing pass and of the keeping pass).
bool ABFmatch::ABFverif(ZO_Dlist<Vect2D>& res) {
  int first = -1, last = -1;  // the rows holding survivors
  for (int y = 0; y <= htar - hpat; ++y)
    if (!row[y].empty()) {
      if (first < 0) first = y;
      last = y;
    }
  if (first < 0) return true;
  if (!compareCovered(first, last) || !keepUnspoiled(first, last)) return false;
  const int n = row.wordsPerLine();
  for (int y = last; y >= first; --y) {
    const Word* const k = row.line(y);
    for (int i = 0; i < n; ++i)
      for (Word b = k[i]; b; b &= b - 1) res.append(Vect2D(i * 64 + __builtin_ctzll(b), y));
  }
  row.clear(first, last);
  return true;
}

// The covered columns (the survivors of rows first .. last spread down over
// hpat rows), then each covered pixel compared with the pattern pixel it
// expects (compareCoveredRow). Mismatches go into the mismatch bitmap.
bool ABFmatch::compareCovered(int first, int last) {
  const int n = row.wordsPerLine();
  const int bottom = last + hpat - 1;  // the last covered row
  Word* const covered = abfWork->covered;
  std::memcpy(covered + size_t(first) * size_t(n), row.line(first),
              sizeof(Word) * size_t(n) * (last - first + 1));
  if (bottom > last)
    std::memset(covered + size_t(last + 1) * size_t(n), 0,
                sizeof(Word) * size_t(n) * (bottom - last));
  spreadDown(covered, n, first, bottom, hpat - 1);
  const OnePixel one(pattern);  // a one-row pattern's first pixel
  for (int y = first; y <= bottom; ++y) {
    if (stopRequested()) return false;
    compareCoveredRow(y, last, one.rep);
  }
  return true;
}

// Row y of the comparison. The run from a covered column x' to the next
// one (or wpat pixels) follows pattern row y - lastSurvivor[x'], the row of
// the lowest survivor of column x' at or above y (within reach).
// `first48` is the pattern's first pixel laid over 48 bytes.
void ABFmatch::compareCoveredRow(int y, int last, const uchar* first48) {
  const int w = wpat, h = hpat;
  const int n = row.wordsPerLine();
  int* const lastSurvivor = abfWork->lastSurvivor.get();
  if (h > 1 && y <= last) noteSurvivors(row.line(y), n, y, lastSurvivor);
  Word* const m = abfWork->mismatch + size_t(y) * size_t(n);
  std::memset(m, 0, sizeof(Word) * size_t(n));
  const Word* const c = abfWork->covered + size_t(y) * size_t(n);
  const uchar* const trow = target + size_t(y) * size_t(wtar) * 3;
  const size_t patStride = size_t(wimag) * 3;
  auto patRow = [&](int x) {
    return h == 1 ? pattern : pattern + size_t(y - lastSurvivor[x]) * patStride;
  };
  // The run of the covered column px ends at the next covered column x or
  // after wpat pixels.
  auto run = [&](int px, int x) {
    const int end = x < px + w ? x : px + w;
    compareRun(trow + 3 * size_t(px), patRow(px), end - px, m, px);
  };
  const bool wholeWords = fastPaths.wholeWords;
  int px = -1;  // the last covered column met
  for (int i = 0; i < n; ++i) {
    if (c[i] == ~Word(0) && wholeWords) {  // 64 covered columns: the first 63 are runs of one
      const int x0 = i * 64;
      if (px >= 0) run(px, x0);
      const uchar* const t = trow + 3 * size_t(x0);
      m[i] |= h == 1 ? ~samePixels64(t, first48) & ~(Word(1) << 63) : wholeWordMismatches(t, x0, y);
      px = x0 + 63;
      continue;
    }
    for (Word b = c[i]; b; b &= b - 1) {
      const int x = i * 64 + __builtin_ctzll(b);
      if (px >= 0) run(px, x);
      px = x;
    }
  }
  if (px >= 0) run(px, px + w);
}

// The mismatches among the first 63 of 64 covered columns from x0 in row
// y of a pattern more than one row high, each a run of one pixel. (For a
// one-row pattern they are all compared with its first pixel in one read.)
ABFlines::Word ABFmatch::wholeWordMismatches(const uchar* t, int x0, int y) const {
  const int* const lastSurvivor = abfWork->lastSurvivor.get();
  const size_t patStride = size_t(wimag) * 3;
  Word mm = 0;
  for (int k = 0; k < 63; ++k)
    mm |= Word(!same3(t + 3 * size_t(k), pattern + size_t(y - lastSurvivor[x0 + k]) * patStride))
          << k;
  return mm;
}

// A survivor at (x, y) is spoiled by a mismatch in rows y .. y + h - 1 of
// columns x .. x + w - 1: the mismatches are spread up over hpat rows, then
// left over wpat columns row by row. The spoiled survivors leave the rows.
bool ABFmatch::keepUnspoiled(int first, int last) {
  const int n = row.wordsPerLine();
  Word* const mismatch = abfWork->mismatch;
  Word* const rowWork = abfWork->rowWork.get();
  spreadUp(mismatch, n, first, last + hpat - 1, hpat - 1);
  for (int y = first; y <= last; ++y) {
    if (stopRequested()) return false;
    Word* const s = row.line(y);
    std::memcpy(rowWork, mismatch + size_t(y) * size_t(n), sizeof(Word) * size_t(n));
    spreadLeft(rowWork, n, wpat - 1);
    for (int i = 0; i < n; ++i) s[i] &= ~rowWork[i];
  }
  return true;
}

// abfAcross.cpp - the ABF search's second phase: duels across columns,
// column by column.
//
// Plainly: the columns are taken from right to left. The candidates
// standing in each row so far (in the columns to the right) are the row's
// candidates; a row's nearest one to the right of the column in hand is its
// head. Each candidate of the column duels the heads of the rows it
// overlaps, first those at or below it (ABFbottomUp, an upward sweep), then
// those at or above it (ABFTopDown, a downward sweep); a head that loses
// leaves its row and the candidate meets the next one; a candidate that
// loses is dropped. The candidates left join the rows (joinRows). The last
// column seeds the rows (seedRows).
//
// Speed-ups (numbered as the steps of docs/ABF.md):
// - Step 4, heads within reach. Only a head less than wpat columns away
//   overlaps, and the columns worked later lie further left: a row's head
//   is kept in rowHead while it is that near, and the row's bits are read
//   only to find the next head when one is eliminated. Rows out of reach
//   are passed over: for patterns more than kFewRows high, a bit per row
//   (reachBits) says whether its head is within reach, so a sweep skips
//   the rest at a word's pace.
// - Step 5, duels from a table (nearTable). For a pattern with at most
//   kNearSteps displacements, each duel's offset and colour are read from
//   a table.
// - Step 6, splits (abfGrid.cpp). Below each column's split, rows are
//   worked along the row (abfAlongRows.cpp); here only the rows up to it.
#include "ZO_check.h"
#include "abfBits.h"
#include "abfPixels.h"
#include "abfScratch.h"
#include "patternMatch.h"
#include "uchar.h"

#include <cstring>

using abf::Word;

namespace {

// The heads of the rows as column cc meets them, and the duels with them.
class RowHeads {
 public:
  RowHeads(const ABFmatch& m, ABFscratch& work, int column, bool useTable_)
      : band(work.rowBand),
        head(work.rowHead.get()),
        reach(work.reachBits.get()),
        nearSteps(work.nearSteps.get()),
        stride(size_t(m.ht())),
        target(m.targetImage()),
        tarStride(size_t(m.wt()) * 3),
        pattern(m.patternImage()),
        patStride(size_t(m.sourceWidth()) * 3),
        centre(&m.wit(0, 0)),
        cc(column),
        to(column + m.wp()),
        wtar(m.wt()),
        w(m.wp()),
        h(m.hp()),
        useReach(m.hp() > ABFmatch::kFewRows),
        useTable(useTable_) {}

  // The duel of the candidate (cc, xy) with the head of row rw: -1 without
  // a witness, 1 when the head wins, 0 when the candidate does.
  int duel(int rw, int xy) const {
    const int hx = head[rw];
    const int dx = hx - cc, dy = rw - xy;
    if (useTable) {
      const DuelStep& d = nearSteps[size_t(dy + h - 1) * size_t(w) + size_t(dx)];
      if (d.code == kNoWitness) return -1;
      return int(abf::pixelCode(target + size_t(rw) * tarStride + 3 * size_t(hx) + d.off) ==
                 d.code);
    }
    const Vect2D& v = centre[dy * w + dx];
    if (v.x() == INT_MAX) return -1;
    return int(abf::same3(target + size_t(rw + v.y()) * tarStride + 3 * size_t(hx + v.x()),
                          pattern + size_t(v.y()) * patStride + 3 * size_t(v.x())));
  }

  // The head of row rw leaves it; the next one within reach, if any,
  // becomes the head.
  void eliminate(int rw) {
    Word* const r = band + rw;
    abf::clearBit(r, head[rw], stride);
    const int next = abf::firstSet(r, head[rw] + 1, to, stride);
    if (next < 0) {
      head[rw] = wtar;
      if (useReach) abf::clearBit(reach, rw);
    } else {
      head[rw] = next;
    }
  }

  // The first row at or above rw and at or below xy whose head is within
  // reach, or xy - 1.
  int upFrom(int rw, int xy) const {
    if (useReach) return abf::lastSetAtOrBefore(reach, rw, xy);
    while (rw >= xy && head[rw] >= to) --rw;
    return rw;
  }
  // The first row at or below rw and at or above xy whose head is within
  // reach, or xy + 1.
  int downFrom(int rw, int xy) const {
    if (useReach) {
      const int found = abf::firstSet(reach, rw, xy + 1);
      return found < 0 ? xy + 1 : found;
    }
    while (rw <= xy && head[rw] >= to) ++rw;
    return rw;
  }

 private:
  Word* const band;
  int* const head;
  Word* const reach;
  const DuelStep* const nearSteps;
  const size_t stride;
  const uchar* const target;
  const size_t tarStride;
  const uchar* const pattern;
  const size_t patStride;
  const Vect2D* const centre;  // witness entry of displacement (0, 0)
  const int cc, to, wtar, w, h;
  const bool useReach, useTable;
};

}  // namespace

// The rows' bits start empty but for the last column's candidates, each
// its row's only one.
void ABFmatch::seedRows() {
  const int lastCol = wtar - wpat;
  Word* const band = abfWork->rowBand;
  std::memset(band, 0, sizeof(Word) * size_t(row.wordsPerLine()) * size_t(htar));
  col[lastCol].forEach([&](const Vect2D& v) { abf::setBit(band + v.y(), v.x(), size_t(htar)); });
}

// Duels of column cc's candidates at rows up to `last` against the rows'
// heads; the candidates left in col[cc] join the rows.
void ABFmatch::ABFacross(int cc, int last) {
  if (wpat > 1) {
    dropHeadsOutOfReach(cc);
    checkReach(cc);
    int* const rows = abfWork->columnCands.get();
    int n = 0;
    abf::forEachSetUpTo(col.line(cc), last, [&](int y) { rows[n++] = y; });
    const int dropped = ABFbottomUp(rows, n, cc) + ABFTopDown(rows, n, cc);
    if (dropped > 0) {
      Word* const cbits = col.line(cc);
      for (int i = 0; i <= last >> 6; ++i)
        cbits[i] &= i < last >> 6 ? Word(0) : ~abf::bitsUpTo(last & 63);
      for (int k = 0; k < n; ++k)
        if (rows[k] >= 0) abf::setBit(cbits, rows[k]);
    }
  }
  joinRows(cc, last);
}

// The heads column cc no longer reaches, those in column cc + wpat, are
// marked out of reach.
void ABFmatch::dropHeadsOutOfReach(int cc) {
  const int gone = cc + wpat;
  if (hpat <= kFewRows || gone > wtar - wpat) return;
  const int* const head = abfWork->rowHead.get();
  Word* const reach = abfWork->reachBits.get();
  abf::forEachSetUpTo(col.line(gone), htar - hpat, [&](int y) {
    if (head[y] == gone) abf::clearBit(reach, y);
  });
}

// The upward sweep: each candidate, from the lowest, meets the rows from
// its last overlapping one up to its own, passing over the rows whose head
// is out of reach. A dropped candidate's row in `rows` becomes -1. Returns
// how many were dropped.
int ABFmatch::ABFbottomUp(int* rows, int n, int cc) {
  RowHeads heads(*this, *abfWork, cc, usesNearTable());
  int dropped = 0;
  int rw = htar - hpat;
  for (int k = n - 1; k >= 0; --k) {
    const int xy = rows[k];
    if (rw > xy + hpat - 1) rw = xy + hpat - 1;
    for (rw = heads.upFrom(rw, xy); rw >= xy; rw = heads.upFrom(rw, xy)) {
      const int d = heads.duel(rw, xy);
      if (d < 0) {
        --rw;
      } else if (d > 0) {  // the candidate is dropped
        rows[k] = -1;
        ++dropped;
        break;
      } else {
        heads.eliminate(rw);  // the candidate meets the next head
      }
    }
  }
  return dropped;
}

// The downward sweep: each candidate left, from the highest, meets the rows
// from its first overlapping one down to its own.
int ABFmatch::ABFTopDown(int* rows, int n, int cc) {
  RowHeads heads(*this, *abfWork, cc, usesNearTable());
  int dropped = 0;
  int rw = 0;
  for (int k = 0; k < n; ++k) {
    const int xy = rows[k];
    if (xy < 0) continue;
    if (rw < xy - hpat + 1) rw = xy - hpat + 1;
    for (rw = heads.downFrom(rw, xy); rw <= xy; rw = heads.downFrom(rw, xy)) {
      const int d = heads.duel(rw, xy);
      if (d < 0) {
        ++rw;
      } else if (d > 0) {
        rows[k] = -1;
        ++dropped;
        break;
      } else {
        heads.eliminate(rw);
      }
    }
  }
  return dropped;
}

// Column cc's candidates up to row `last` join the rows: each becomes its
// row's head.
void ABFmatch::joinRows(int cc, int last) {
  Word* const band = abfWork->rowBand + size_t(cc >> 6) * size_t(htar);
  int* const head = abfWork->rowHead.get();
  Word* const reach = abfWork->reachBits.get();
  const Word bit = Word(1) << (cc & 63);
  const bool useReach = hpat > kFewRows;
  abf::forEachSetUpTo(col.line(cc), last, [&](int y) {
    band[y] |= bit;
    head[y] = cc;
    if (useReach) abf::setBit(reach, y);
  });
}

// Sets the heads of the rows y0 .. y1 for column cc from the rows' bits:
// each row's leftmost candidate standing within reach of column cc.
void ABFmatch::refreshHeads(int cc, int y0, int y1) {
  const Word* const band = abfWork->rowBand;
  int* const head = abfWork->rowHead.get();
  Word* const reach = abfWork->reachBits.get();
  for (int y = y0; y <= y1; ++y) {
    const int x = abf::firstSet(band + y, cc + 1, cc + wpat, size_t(htar));
    head[y] = x < 0 ? wtar : x;
    if (x >= 0) abf::setBit(reach, y);
  }
}

// The columns a .. b of one stretch (abfGrid.cpp), right to left: the rows
// below each column's split along the rows, then the rows up to it column
// by column. A row joins the columns' work at the first column whose split
// takes it in: its head is read from the rows' bits then. False when
// cancelled.
bool ABFmatch::acrossStretch(int lo, int a, int b, const int* split) {
  ABFacrossRows(a, b, split + (a - lo));
  if (split[a - lo] < 0) return true;
  int* const head = abfWork->rowHead.get();
  const int bottom = htar - hpat;
  for (int y = 0; y <= bottom; ++y) head[y] = wtar;
  std::memset(abfWork->reachBits.get(), 0, sizeof(Word) * size_t(bottom / 64 + 1));
  int joined = -1;
  for (int c = b; c >= a; --c) {
    const int last = split[c - lo];
    if (last < 0) continue;
    if (c != b && stopRequested()) return false;
    if (last > joined) {
      refreshHeads(c, joined + 1, last);
      joined = last;
    }
    ABFacross(c, last);
  }
  return true;
}

// The duels across columns of a pattern more than one row high, from the
// column before the last down to column 0, a word of 64 columns at a time;
// the rows' bits then go into `row`. False when cancelled.
bool ABFmatch::duelAcrossColumns() {
  const int lastCol = wtar - wpat, bottom = htar - hpat;
  if (usesNearTable())
    for (int dy = 1 - hpat; dy < hpat; ++dy)
      for (int dx = 0; dx < wpat; ++dx)
        abfWork->nearSteps[size_t(dy + hpat - 1) * size_t(wpat) + size_t(dx)] =
            duelStep(*this, wit(dx, dy));
  seedRows();
  markGrid();
  for (int c = 0; c <= lastCol; ++c) abfWork->lastOffGrid[c] = findLastOffGrid(c);
  int split[64];  // per column of a word, the last row worked column by column
  for (int hi = lastCol - 1; hi >= 0;) {
    const int lo = hi & ~63;
    if (stopRequested()) return false;
    columnSplits(lo, hi, split);
    for (int b = hi; b >= lo;) {
      const int a = stretchStart(lo, b, split);
      if (!acrossStretch(lo, a, b, split)) return false;
      b = a - 1;
    }
    hi = lo - 1;
  }
  const Word* const band = abfWork->rowBand;
  const int n = row.wordsPerLine();
  for (int y = 0; y <= bottom; ++y) {
    Word* const r = row.line(y);
    for (int i = 0; i < n; ++i) r[i] = band[size_t(i) * size_t(htar) + size_t(y)];
  }
  return true;
}

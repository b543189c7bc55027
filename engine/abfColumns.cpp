// abfColumns.cpp - the ABF search's first phase: duels within each column.
//
// Plainly (ABFalgoB): the rows of column c are taken from the bottom up;
// the candidates standing form a stack whose top, the head X, is the
// nearest candidate below the new row Y. While X is within reach (less
// than hpat rows below) and a witness separates them, they duel: Y loses
// and is dropped, or wins, and X is eliminated. When Y stands, it becomes
// the head. The stack is the column's line of bits in `col`.
//
// After Y eliminates X it meets the next candidate below, Z. Y never beats
// Z: X and Z stand together, so Z is out of X's reach or the pattern's rows
// repeat with period p = Z - X; Y's duel with Z then reads the very pixel,
// and asks for the very colour, of the duel of row Z - d (d = X - Y) with
// Z, and that row, which lies between Y and Z, loses it (docs/ABF.md gives
// the whole argument). So Y stands, or is dropped when it meets Z in reach
// with a witness; the debug build reads that duel and checks it.
//
// Speed-ups (numbered as the steps of docs/ABF.md; the group can be
// switched off in ABFfastPaths):
// - Step 2, runs under one head. Most duels are won by the head, which
//   then meets the next row up. The duel of the row dy above X reads the
//   target at a fixed offset from X's own pixel (columnSteps), so a run of
//   rows under one head is a run of independent reads, looked at until one
//   is won by its row, a row meets X without a witness, or X is out of
//   reach (runUnderHead); only then does the column's state move.
// - Step 3, the 64-column group (columnGroup). While neighbouring columns
//   meet the same events (no row wins), they have the same head and the
//   same candidates: they are worked together, each duel one read of 64
//   pixels along a row (samePixels64), their candidates kept once
//   (groupCands). A column whose row wins a duel takes the group's
//   candidates and goes on alone from that duel (sweepColumn). The columns
//   are worked side by side in bands of kRowsAtOnce rows, so that the
//   target rows they read stay in cache.
#include "ZO_check.h"
#include "abfBits.h"
#include "abfPixels.h"
#include "abfScratch.h"
#include "patternMatch.h"
#include "uchar.h"

#include <climits>
#include <cstddef>
#include <cstring>

using abf::setBit;
using abf::Word;

namespace {

const int kNone = INT_MAX;  // no head: the column's stack is empty

// From dy on, the first row of a run under the head at x that the head
// does not beat: a row that wins its duel or meets the head without a
// witness; last + 1 when the head beats every row up to `last` above it.
inline int runUnderHead(const DuelStep* steps, const uchar* x, int dy, int last) {
  for (; dy <= last; ++dy) {
    const DuelStep& d = steps[dy];
    if (d.code == kNoWitness || abf::pixelCode(x + d.off) == d.code) break;
  }
  return dy;
}

// Y = (cc, j) has eliminated the head X at row x of column cc, whose
// standing candidates are the bits `out`: the candidate Z standing next
// below X (if any) meets Y. Y never beats Z (see the file's head), so Y
// stands unless Z is in reach with a witness between them. Returns j when
// Y stands, else Z's row (Z stays the head).
inline int meetBelow(const ABFmatch& m, const Word* out, int cc, int j, int x) {
  const int z = abf::firstSet(out, x + 1, m.ht() - m.hp() + 1);
  if (z < 0 || z - j >= m.hp()) return j;
  const Vect2D& v = m.wit(0, j - z);
  if (v.x() == INT_MAX) return j;
  ZO_DCHECK(!abf::same3(
      m.tar(cc + v.x(), j + v.y()),
      m.patternImage() + size_t(v.y()) * size_t(m.sourceWidth()) * 3 + 3 * size_t(v.x())));
  return z;
}

}  // namespace

// A column worked alone: its head (kNone when its stack is empty) and the
// next row to meet it.
struct ABFmatch::ColumnRun {
  int top;
  int next;
};

// The columns worked together: bit k for column c0 + k; their head and the
// row above it that meets it next, dy rows up.
struct ABFmatch::ColumnGroup {
  Word members;
  int head;
  int dy;
};

// The duel of the row dy above a head, by dy (columnSteps), as an offset
// from the head's pixel; and for the group, its colour laid over 48 bytes.
void ABFmatch::prepareColumnSteps() {
  DuelStep* const steps = abfWork->columnSteps.get();
  const size_t tarStride = size_t(wtar) * 3;
  for (int d = 1; d < hpat; ++d) {
    const DuelStep s = duelStep(*this, wit(0, -d));
    steps[d] = s.code == kNoWitness
                   ? s
                   : DuelStep{s.off - std::ptrdiff_t(d) * std::ptrdiff_t(tarStride), s.code};
    if (s.code != kNoWitness) {
      const Vect2D& w = wit(0, -d);
      abf::OnePixel::lay(pattern + size_t(w.y()) * size_t(wimag) * 3 + 3 * size_t(w.x()),
                         abfWork->groupColours.get() + 48 * size_t(d));
    }
  }
}

// Duels within the columns c0 .. c0 + count - 1 (count <= kColumnsAtOnce),
// with the steps prepared for the search (prepareColumnSteps).
void ABFmatch::ABFalgoB(int c0, int count) {
  const int bottom = htar - hpat;  // the last row position
  const int words = col.wordsPerLine();
  for (int k = 0; k < count; ++k) std::memset(col.line(c0 + k), 0, sizeof(Word) * size_t(words));
  if (hpat == 1) {  // nothing overlaps within a column: every row stays
    for (int k = 0; k < count; ++k) {
      Word* const out = col.line(c0 + k);
      for (int i = 0; i < bottom >> 6; ++i) out[i] = ~Word(0);
      out[bottom >> 6] = abf::bitsUpTo(bottom & 63);
    }
    return;
  }
  Word* const groupCands = abfWork->groupCands.get();
  std::memset(groupCands, 0, sizeof(Word) * size_t(words));
  setBit(groupCands, bottom);  // the bottom row meets no head
  ColumnGroup group{0, bottom, 1};
  if (fastPaths.columnGroup && count == kColumnsAtOnce && c0 + 64 + wpat - 1 <= wtar)
    group.members = ~Word(0);
  ColumnRun runs[kColumnsAtOnce];
  for (int k = 0; k < count; ++k) {
    if ((group.members >> k) & 1) continue;
    setBit(col.line(c0 + k), bottom);
    runs[k] = ColumnRun{bottom, bottom - 1};
  }
  for (int low = bottom - kRowsAtOnce;; low -= kRowsAtOnce) {
    const int to = low < 0 ? 0 : low;
    groupDuels(c0, group, to, runs);
    for (int k = 0; k < count; ++k)
      if (!((group.members >> k) & 1)) sweepColumn(c0 + k, runs[k], to);
    if (to == 0) break;
  }
  for (Word b = group.members; b; b &= b - 1)
    std::memcpy(col.line(c0 + __builtin_ctzll(b)), groupCands, sizeof(Word) * size_t(words));
  checkColumnStacks(c0, count);
}

// The group's duels down to row `low`: each duel for its 64 columns in one
// read along a row. A column whose row wins leaves the group with its
// candidates so far and goes on alone from that duel.
void ABFmatch::groupDuels(int c0, ColumnGroup& g, int low, ColumnRun* runs) {
  const DuelStep* const steps = abfWork->columnSteps.get();
  const uchar* const colours = abfWork->groupColours.get();
  Word* const groupCands = abfWork->groupCands.get();
  const uchar* const row0 = target + 3 * size_t(c0);
  const size_t tarStride = size_t(wtar) * 3;
  const int words = col.wordsPerLine();
  while (g.members && g.head - g.dy >= low) {
    if (g.dy == hpat || steps[g.dy].code == kNoWitness) {  // no duel: the row stands
      g.head -= g.dy;
      setBit(groupCands, g.head);
      g.dy = 1;
      continue;
    }
    const Word won = abf::samePixels64(row0 + size_t(g.head) * tarStride + steps[g.dy].off,
                                       colours + 48 * size_t(g.dy)) &
                     g.members;
    for (Word b = won; b; b &= b - 1) {
      const int k = __builtin_ctzll(b);
      std::memcpy(col.line(c0 + k), groupCands, sizeof(Word) * size_t(words));
      runs[k] = ColumnRun{g.head, g.head - g.dy};
    }
    g.members &= ~won;
    ++g.dy;
  }
}

// Column cc alone from row run.next up to row `low` (a run under one head
// may pass it).
void ABFmatch::sweepColumn(int cc, ColumnRun& run, int low) {
  const DuelStep* const steps = abfWork->columnSteps.get();
  const size_t tarStride = size_t(wtar) * 3;
  Word* const out = col.line(cc);
  const uchar* const tcol = target + 3 * size_t(cc);
  int& top = run.top;
  int& j = run.next;
  while (j >= low) {
    int dy = top - j;  // (no overflow: top <= kNone, j >= 0)
    if (dy < hpat) {
      // The run under the head: rows dy, dy + 1, ... above it, while it wins.
      const int last = top < hpat - 1 ? top : hpat - 1;  // the run's row 0
      dy = runUnderHead(steps, tcol + size_t(top) * tarStride, dy, last);
      j = top - dy;
      if (j < 0) return;
    }
    if (dy >= hpat || steps[dy].code == kNoWitness) {  // no duel: Y stands
      setBit(out, j);
      top = j--;
      continue;
    }
    // Y wins: the head is eliminated, and Y meets the next one below.
    abf::clearBit(out, top);
    top = meetBelow(*this, out, cc, j, top);
    if (top == j) setBit(out, j);
    --j;
  }
}

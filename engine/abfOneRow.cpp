// abfOneRow.cpp - the duels across columns for a pattern one row high.
//
// A candidate then overlaps the candidates of its own row only, so each row
// is worked on its own, its columns from right to left, with the same duels
// in the same order as ABFacross (whose downward sweep then finds nothing
// left to do), and reading the target along the row keeps it in cache. The
// row's candidates standing so far form a stack (rowStack): the head (the
// leftmost) in `top`, the others below it, the nearest last; those out of
// reach stay below, never read again. A dropped candidate leaves col[cc].
//
// Speed-up (wordRuns): most candidates meet just their right neighbour. Its
// duel, with the witness of shift (1, 0), is read for 64 candidates at once
// (bit k of `beaten`: candidate c0 + k loses to c0 + k + 1), where the 64
// pixels it reads lie inside the row; a candidate whose neighbour is its
// only head within reach and loses takes its place at once, and a whole
// word of such candidates is done at once.
#include "abfBits.h"
#include "abfPixels.h"
#include "abfScratch.h"
#include "patternMatch.h"

#include <climits>
#include <cstring>

using abf::Word;

namespace {

const int kNone = INT_MAX;  // no head

// One row's duels.
class OneRow {
 public:
  OneRow(const ABFmatch& m, ABFscratch& work, int y)
      : stack(work.rowStack.get()),
        steps(work.rowSteps.get()),
        trow(m.target + size_t(y) * size_t(m.wtar) * 3),
        neighbour(work.neighbourDuels),
        firstRead(1 + work.neighbourWitness.x()),
        colour(work.neighbourColour),
        w(m.wpat),
        wtar(m.wtar),
        top(m.wtar - m.wpat) {}

  // Candidate cc (right to left) meets the row's heads: false when it is
  // dropped.
  bool meet(int cc) {
    skipped = false;
    if (top == cc + 1 && neighbour && neighbourLoses(cc)) return true;
    const int to = cc + w;
    while (top < to) {
      const DuelStep& d = steps[top - cc];
      if (d.code == kNoWitness) break;
      if (abf::pixelCode(trow + 3 * size_t(top) + d.off) == d.code) return false;
      top = depth > 0 ? stack[--depth] : kNone;  // the head is eliminated
    }
    if (top != kNone) stack[depth++] = top;
    top = cc;
    return true;
  }

  // The lowest column of the word holding cc that the neighbour shortcut
  // has done through: cc itself, or the word's first column when every
  // candidate down to it takes its neighbour's place.
  int skipTo(int cc) const { return skipped ? c0 : cc; }

  // The row's standing candidates as bits (n words).
  void write(Word* r, int n) {
    std::memset(r, 0, sizeof(Word) * size_t(n));
    if (top != kNone) stack[depth++] = top;
    for (int k = 0; k < depth; ++k) abf::setBit(r, stack[k]);
  }

 private:
  // The head is cc + 1: true when it is the only head in reach and loses
  // to cc, which then takes its place (and, when the same holds for every
  // candidate down to the word's first column, so does that one).
  bool neighbourLoses(int cc) {
    if ((cc & ~63) != c0) {
      c0 = cc & ~63;
      beaten = c0 + firstRead + 64 <= wtar
                   ? abf::samePixels64(trow + 3 * size_t(c0 + firstRead), colour)
                   : ~Word(0);  // (not read: every bit says "look")
    }
    if (depth != 0 && stack[depth - 1] < cc + w) return false;
    const int span = cc - c0;
    if (!(beaten & abf::bitsUpTo(span))) {
      top = c0;
      skipped = true;
      return true;
    }
    if (!((beaten >> span) & 1)) {
      top = cc;
      return true;
    }
    return false;
  }

  int* const stack;
  const DuelStep* const steps;
  const uchar* const trow;
  const bool neighbour;
  const int firstRead;  // the first pixel the neighbour duel reads, from c0
  const uchar* const colour;
  const int w, wtar;
  int top;
  int depth = 0;
  int c0 = -1;
  Word beaten = 0;
  bool skipped = false;
};

}  // namespace

// The rows one by one; false when cancelled (the flag is read once per
// row).
bool ABFmatch::ABFflatRows() {
  const int lastCol = wtar - wpat;
  const int words = row.wordsPerLine();
  prepareRowSteps();
  for (int y = 0; y < htar; ++y) {
    if (stopRequested()) return false;
    Word* const r = row.line(y);
    if (wpat == 1) {  // nothing overlaps in a row either: every column stays
      std::memset(r, 0, sizeof(Word) * size_t(words));
      for (int i = 0; i < lastCol >> 6; ++i) r[i] = ~Word(0);
      r[lastCol >> 6] = abf::bitsUpTo(lastCol & 63);
      continue;
    }
    OneRow one(*this, *abfWork, y);
    for (int cc = lastCol - 1; cc >= 0; --cc) {
      if (!one.meet(cc))
        abf::clearBit(col.line(cc), y);
      else
        cc = one.skipTo(cc);
    }
    one.write(r, words);
  }
  return true;
}

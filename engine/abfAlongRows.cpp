// abfAlongRows.cpp - duels across columns along the rows, below the
// columns' splits (abfGrid.cpp).
//
// There the candidates lie on the grid, far enough from any off it, so each
// row's candidates, from right to left, duel only the heads of their own
// row, as ABFacross would have them do (whose downward sweep then finds
// nothing left to do). A candidate meets the nearest candidate standing on
// its right within reach; it stays without a witness, is dropped (and
// leaves col) when the head wins, and otherwise eliminates the head and
// meets the next (duelHeads).
//
// Speed-ups (numbered as the steps of docs/ABF.md):
// - Step 6, a word of rows at a time. The columns' bits of 64 rows are
//   transposed into row words (transpose64), so a row's 64 candidates are
//   read at once.
// - Step 7, neighbour words (wordRuns). Most candidates meet only their
//   right neighbour: that duel is read for the word's 64 candidates at
//   once (samePixels64 at the witness of shift (1, 0)), and a run of
//   candidates that each beat their right neighbour leaves just its
//   leftmost standing.
#include "abfBits.h"
#include "abfPixels.h"
#include "abfScratch.h"
#include "patternMatch.h"
#include "uchar.h"

using abf::Word;

// rowSteps for the duels within a row, and the neighbour duel.
void ABFmatch::prepareRowSteps() {
  ABFscratch& work = *abfWork;
  for (int dx = 0; dx < wpat; ++dx) work.rowSteps[dx] = duelStep(*this, wit(dx, 0));
  // A one-column pattern has no shift (1, 0): rowSteps[1] is not its own.
  work.neighbourDuels = fastPaths.wordRuns && wpat > 1 && work.rowSteps[1].code != kNoWitness;
  work.neighbourWitness = work.neighbourDuels ? wit(1, 0) : Vect2D(0, 0);
  const Vect2D& w1 = work.neighbourWitness;
  abf::OnePixel::lay(pattern + size_t(w1.y()) * size_t(wimag) * 3 + 3 * size_t(w1.x()),
                     work.neighbourColour);
}

namespace {

// The duels along one row of the rows' bits (band layout).
class AlongRow {
 public:
  AlongRow(const ABFmatch& m, ABFlines& columns, ABFscratch& work, int row)
      : bits(work.rowBand + row),
        stride(size_t(m.ht())),
        steps(work.rowSteps.get()),
        trow(m.targetImage() + size_t(row) * size_t(m.wt()) * 3),
        col(columns),
        y(row),
        w(m.wp()),
        wtar(m.wt()) {}

  bool standing(int x) const { return abf::hasBit(bits, x, stride); }
  void stand(int x) { abf::setBit(bits, x, stride); }
  void leave(int x) { abf::clearBit(bits, x, stride); }
  // The next candidate standing at or after `from`, before `to`, or -1.
  int nextStanding(int from, int to) const { return abf::firstSet(bits, from, to, stride); }

  // Candidate cc meets the heads within reach on its right, nearest first:
  // true when one beats it; the heads it beats leave the row.
  bool headsBeat(int cc) {
    const int to = cc + w;
    for (int head = nextStanding(cc + 1, to); head >= 0; head = nextStanding(head + 1, to)) {
      const DuelStep& d = steps[head - cc];
      if (d.code == kNoWitness) return false;
      if (abf::pixelCode(trow + 3 * size_t(head) + d.off) == d.code) return true;
      leave(head);
    }
    return false;
  }

  // The candidates `cand` of the columns lo .. lo + 63 (bit k for column
  // lo + k), right to left; `beaten` the neighbour duels (bit k: candidate
  // lo + k loses to a head at lo + k + 1, or is not read: then every bit
  // says "look"). A dropped candidate leaves its column.
  void duel(int lo, Word cand, Word beaten) {
    while (cand) {
      const int k = 63 - __builtin_clzll(cand);
      const int cc = lo + k;
      // The head is the right neighbour alone, and it loses: so do the
      // heads of the candidates below in a run, down to its end.
      if (!((beaten >> k) & 1) && cc + 1 < wtar && standing(cc + 1) &&
          nextStanding(cc + 2, cc + w) < 0) {
        const Word run = (cand | (Word(1) << k)) & ~beaten;  // beats its neighbour
        const Word below = ~run & ((Word(1) << k) - 1);
        const int low = below ? 64 - __builtin_clzll(below) : 0;  // the run's lowest bit
        leave(cc + 1);
        stand(lo + low);
        cand &= ~(abf::bitsUpTo(k) & abf::bitsFrom(low));
        continue;
      }
      cand &= ~(Word(1) << k);
      if (headsBeat(cc))
        abf::clearBit(col.line(cc), y);
      else
        stand(cc);
    }
  }

 private:
  Word* const bits;
  const size_t stride;
  const DuelStep* const steps;
  const uchar* const trow;
  ABFlines& col;
  const int y, w, wtar;
};

// Word yb of columns lo .. lo + span (at most 64) into block[0 .. span],
// the rest of block empty; false when all of them are empty.
inline bool loadColumnWords(const ABFlines& col, int lo, int span, int yb, Word* block) {
  bool any = false;
  for (int k = 0; k < 64; ++k) {
    block[k] = k <= span ? col.line(lo + k)[yb] : 0;
    any |= block[k] != 0;
  }
  return any;
}

// Bit k: the candidate at column lo + k of row y loses to a head at
// lo + k + 1 (all bits set where the neighbour duels are not read: each
// then says "look").
inline Word neighbourBeaten(const ABFscratch& work, const uchar* target, int wtar, int y, int lo) {
  const Vect2D& w1 = work.neighbourWitness;
  const int firstRead = lo + 1 + w1.x();
  if (!work.neighbourDuels || firstRead + 64 > wtar) return ~Word(0);
  const size_t tarStride = size_t(wtar) * 3;
  return abf::samePixels64(target + size_t(y + w1.y()) * tarStride + 3 * size_t(firstRead),
                           work.neighbourColour);
}

}  // namespace

// The columns lo .. hi (at most 64) in the rows below their splits (split
// non-increasing from lo to hi).
void ABFmatch::ABFacrossRows(int lo, int hi, const int* split) {
  const ABFscratch& work = *abfWork;
  const int bottom = htar - hpat;
  const int span = hi - lo;  // bits 0 .. span of a word are these columns
  const Word inWord = abf::bitsUpTo(span);
  const int fromRow = split[span] + 1;
  Word block[64];
  int byColumns = hi;  // row y is worked along from column byColumns + 1
  for (int yb = fromRow >> 6; yb <= bottom >> 6; ++yb) {
    if (!loadColumnWords(col, lo, span, yb, block)) continue;
    abf::transpose64(block);  // block[j]: row yb * 64 + j, bit k column lo + k
    const int jEnd = yb == bottom >> 6 ? (bottom & 63) + 1 : 64;
    for (int j = yb * 64 < fromRow ? fromRow & 63 : 0; j < jEnd; ++j) {
      const int y = yb * 64 + j;
      while (byColumns >= lo && split[byColumns - lo] < y) --byColumns;
      if (byColumns == hi) continue;
      Word cand = block[j] & inWord & abf::bitsFrom(byColumns + 1 - lo);
      if (!cand) continue;
      AlongRow(*this, col, *abfWork, y).duel(lo, cand, neighbourBeaten(work, target, wtar, y, lo));
    }
  }
}

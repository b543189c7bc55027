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
// This is step 8 of docs/ABF.md. Step 7 (wordRuns) applies here too: most
// candidates meet just their right neighbour. Its
// duel, with the witness of shift (1, 0), is read for 64 candidates at once
// (bit k of `beaten`: candidate c0 + k loses to c0 + k + 1), where the 64
// pixels it reads lie inside the row; a candidate whose neighbour is its
// only head within reach and loses takes its place at once, and a whole
// word of such candidates is done at once.
#include "abfBits.h"
#include "abfPixels.h"
#include "abfScratch.h"
#include "patternMatch.h"
#include "uchar.h"

#include <climits>
#include <cstring>

using abf::Word;

namespace {

const int kNone = INT_MAX;  // no head

// A row's bits (`words` words at r) from its stack of `depth` candidates,
// the leftmost on top, a word at a time.
void writeStack(Word* r, int words, const int* stack, int depth) {
  std::memset(r, 0, sizeof(Word) * size_t(words));
  Word bits = 0;
  int at = 0;
  for (int k = depth - 1; k >= 0; --k) {
    const int x = stack[k];
    if (x >> 6 != at) {
      r[at] = bits;
      bits = 0;
      at = x >> 6;
    }
    bits |= Word(1) << (x & 63);
  }
  r[at] |= bits;
}

// The neighbour duels of the word of 64 candidates from c0 of the row at
// trow (width pixels): bit k set when candidate c0 + k loses to c0 + k + 1,
// all bits set where the 64 pixels read would leave the row (each then says
// "look").
inline Word neighbourWord(const uchar* trow, int c0, int firstRead, int width,
                          const uchar* colour) {
  return c0 + firstRead + 64 <= width ? abf::samePixels64(trow + 3 * size_t(c0 + firstRead), colour)
                                      : ~Word(0);
}

// Candidate cc against the heads within its reach (before `to`), the
// nearest (top) first: a head it beats is eliminated and the next one
// below it on the stack meets cc. True when a head beats cc; false when
// none is left within reach or one has no witness against it.
inline bool headBeats(int cc, int to, const DuelStep* steps, const uchar* trow, const int* stack,
                      int& top, int& depth) {
  while (top < to) {
    const DuelStep& d = steps[top - cc];
    if (d.code == kNoWitness) return false;
    if (abf::pixelCode(trow + 3 * size_t(top) + d.off) == d.code) return true;
    top = depth > 0 ? stack[--depth] : kNone;  // the head is eliminated
  }
  return false;
}

}  // namespace

// The duels of row y, its candidates from right to left.
void ABFmatch::flatRow(int y) {
  const ABFscratch& work = *abfWork;
  int* const stack = work.rowStack.get();
  const DuelStep* const steps = work.rowSteps.get();
  const uchar* const trow = target + size_t(y) * size_t(wtar) * 3;
  const bool neighbour = work.neighbourDuels;
  // The neighbour duels of the word of 64 candidates from c0, read when the
  // word is first needed: bit k set when candidate c0 + k loses to
  // c0 + k + 1 (or is not read: then every bit says "look").
  const int firstRead = 1 + work.neighbourWitness.x();
  int c0 = -1;
  Word beaten = 0;
  // Copied, so that the stack's stores are not taken to change them.
  const int w = wpat, lastCol = wtar - wpat, width = wtar;
  int top = lastCol, depth = 0;
  for (int cc = lastCol - 1; cc >= 0; --cc) {
    const int to = cc + w;
    // The head is cc + 1 and nothing else is within reach: when cc beats
    // it, cc takes its place, and when every candidate down to the word's
    // first column does the same, so does that one.
    if (top == cc + 1 && neighbour) {
      if ((cc & ~63) != c0) {
        c0 = cc & ~63;
        beaten = neighbourWord(trow, c0, firstRead, width, work.neighbourColour);
      }
      if (depth == 0 || stack[depth - 1] >= to) {
        const int span = cc - c0;
        if (!(beaten & abf::bitsUpTo(span))) {
          top = cc = c0;
          continue;
        }
        if (!((beaten >> span) & 1)) {
          top = cc;
          continue;
        }
      }
    }
    if (headBeats(cc, to, steps, trow, stack, top, depth)) {
      abf::clearBit(col.line(cc), y);
      continue;
    }
    if (top != kNone) stack[depth++] = top;
    top = cc;
  }
  if (top != kNone) stack[depth++] = top;
  writeStack(row.line(y), row.wordsPerLine(), stack, depth);
}

// The rows one by one; false when cancelled (the flag is read once per
// row).
bool ABFmatch::ABFflatRows() {
  const int lastCol = wtar - wpat;
  const int words = row.wordsPerLine();
  prepareRowSteps();
  for (int y = 0; y < htar; ++y) {
    if (stopRequested()) return false;
    if (wpat > 1) {
      flatRow(y);
      continue;
    }
    // Nothing overlaps in a row either: every column stays.
    Word* const r = row.line(y);
    for (int i = 0; i < lastCol >> 6; ++i) r[i] = ~Word(0);
    r[lastCol >> 6] = abf::bitsUpTo(lastCol & 63);
    for (int i = (lastCol >> 6) + 1; i < words; ++i) r[i] = 0;
  }
  return true;
}

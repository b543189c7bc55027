// abfGrid.cpp - the grid and the splits: which rows of the duels across
// columns can be worked along the row.
//
// Where no row wins a duel in a column, the column duels leave the same
// rows in every column: the bottom row, then each row that meets the head
// without a witness or out of reach (the grid, markGrid). For a pattern
// whose column shifts all have witnesses, the grid's rows are a pattern's
// height apart (gridApart). A candidate on the grid then overlaps no other
// candidate of its own column, and where every candidate a row's
// candidates can meet lies on the grid, they overlap only candidates of
// their own row: such rows duel only along themselves (abfAlongRows.cpp).
//
// Each column gets a split row: the rows up to it are worked column by
// column (abfAcross.cpp), the rows below it along the row. It is hpat - 1
// below the last candidate off the grid among the columns the column
// reaches (itself and wpat - 1 to its right), or -1 when there is none.
// Every row lies wholly on one side in each column, and no duel joins a
// candidate above a split with one below it.
#include "ZO_check.h"
#include "abfBits.h"
#include "abfScratch.h"
#include "patternMatch.h"

#include <cstring>

using abf::Word;

void ABFmatch::markGrid() {
  const int bottom = htar - hpat;
  Word* const grid = abfWork->grid.get();
  std::memset(grid, 0, sizeof(Word) * size_t(col.wordsPerLine()));
  gridApart = true;
  int head = bottom, dy = 1;
  abf::setBit(grid, head);
  while (head - dy >= 0) {
    if (dy == hpat || wit(0, -dy).x() == INT_MAX) {
      gridApart &= dy >= hpat;
      head -= dy;
      abf::setBit(grid, head);
      dy = 1;
    } else {
      ++dy;
    }
  }
}

// The last row of column c holding a candidate off the grid, or -1 when
// there is none; the last row position when the grid's rows are not apart
// (or the work along rows is switched off): then every row of the column is
// worked column by column.
int ABFmatch::findLastOffGrid(int c) const {
  if (!gridApart || !fastPaths.alongRows) return htar - hpat;
  const Word* const grid = abfWork->grid.get();
  const Word* const b = col.line(c);
  for (int i = col.wordsPerLine() - 1; i >= 0; --i) {
    const Word off = b[i] & ~grid[i];
    if (off) return i * 64 + 63 - __builtin_clzll(off);
  }
  return -1;
}

// split[c - lo] for the columns lo .. hi: hpat - 1 rows below the last
// candidate off the grid in the columns c reaches (at most the last row
// position), or -1.
void ABFmatch::columnSplits(int lo, int hi, int* split) const {
  const int lastCol = wtar - wpat, bottom = htar - hpat;
  const int* const lastOff = abfWork->lastOffGrid.get();
  for (int c = hi; c >= lo; --c) {
    int off = -1;
    for (int k = c; k < c + wpat && k <= lastCol; ++k) off = lastOff[k] > off ? lastOff[k] : off;
    split[c - lo] = off < 0 ? -1 : (off + hpat - 1 < bottom ? off + hpat - 1 : bottom);
  }
}

// The stretch of columns a .. hi that ends at hi, over which the splits
// are made to grow leftwards (each the largest so far, so that a row leaves
// the work along rows once and for all); a stretch ends before a column
// that needs no split after one that does. Returns a.
int ABFmatch::stretchStart(int lo, int hi, int* split) const {
  int a = hi;
  for (int most = split[hi - lo]; a > lo && !(split[a - 1 - lo] < 0 && most >= 0);) {
    --a;
    if (split[a - lo] < most) split[a - lo] = most;
    most = split[a - lo];
  }
  for (int c = a; c < hi; ++c) ZO_DCHECK(split[c - lo] >= split[c + 1 - lo]);
  return a;
}

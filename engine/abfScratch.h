// abfScratch.h - the work space of the ABF search. Internal to the engine.
//
// Made with the matcher and sized by its target, so that a search
// allocates nothing but the nodes of its solution list. Each buffer has one
// use; the phase that uses it is named beside it (docs/ABF.md has the
// phases). The candidates themselves are in the matcher's `col` and `row`.
#ifndef PM_ABFSCRATCH_H
#define PM_ABFSCRATCH_H

#include <cstddef>
#include <memory>

#include "abfPixels.h"
#include "patternMatch.h"
#include "uchar.h"

// One duel as a loop that meets it often reads it: the target pixel it
// reads, as a byte offset from a pixel the loop holds, and the colour that
// pixel must have for the upper or left candidate to win (kNoWitness when
// the two candidates do not duel).
struct DuelStep {
  std::ptrdiff_t off;
  unsigned code;
};
constexpr unsigned kNoWitness = 0xFFFFFFFFu;

// The duel of witness w: the target pixel it reads as an offset from the
// pixel of the candidate that wins when that pixel has P(w), and P(w)'s
// code.
inline DuelStep duelStep(const ABFmatch& m, const Vect2D& w) {
  if (w.x() == INT_MAX) return DuelStep{0, kNoWitness};
  return DuelStep{std::ptrdiff_t(w.y()) * std::ptrdiff_t(m.wt()) * 3 + 3 * std::ptrdiff_t(w.x()),
                  abf::pixelCode(m.patternImage() + size_t(w.y()) * size_t(m.sourceWidth()) * 3 +
                                 3 * size_t(w.x()))};
}

struct ABFscratch {
  typedef ABFlines::Word Word;

  // Column duels.
  std::unique_ptr<DuelStep[]> columnSteps;  // by dy: the duel of the row dy above a head (htar)
  std::unique_ptr<uchar[]> groupColours;  // by dy: that duel's colour laid over 48 bytes (48 htar)
  std::unique_ptr<Word[]> groupCands;     // the 64-column group's candidates, one column (words)
  // The grid and the splits.
  std::unique_ptr<Word[]> grid;  // the rows the column duels leave when no row wins (words)
  std::unique_ptr<int[]>
      lastOffGrid;  // per column, its last candidate row off the grid, or -1 (wtar)
  // Duels across columns.
  Word* rowBand = nullptr;            // the rows' candidates: word i of row y at i * htar + y
  std::unique_ptr<int[]> rowHead;     // per row, its nearest candidate within reach, or wtar (htar)
  std::unique_ptr<Word[]> reachBits;  // bit y set exactly when rowHead[y] < wtar (htar bits)
  std::unique_ptr<int[]> columnCands;    // one column's candidate rows, for its sweeps (htar)
  std::unique_ptr<DuelStep[]> rowSteps;  // by dx: the duel with a head dx columns right (wtar)
  // The duel with the right neighbour read for 64 candidates at once: on
  // when the pattern's shift (1, 0) has a witness; that witness, and its
  // colour laid over 48 bytes.
  bool neighbourDuels = false;
  Vect2D neighbourWitness{0, 0};
  uchar neighbourColour[48] = {};
  std::unique_ptr<DuelStep[]>
      nearSteps;                    // every displacement's duel of a small pattern (kNearSteps)
  std::unique_ptr<int[]> rowStack;  // one-row patterns: the row's standing candidates (wtar)
  // Sparse candidates (abfProbe.cpp): the pattern pixels compared at every
  // position, the rarest first, and whether they are all of its pixels.
  static constexpr int kMaxProbes = 4;
  struct Probe {
    int dx, dy;     // the pixel's place in the pattern
    uchar rep[48];  // its colour laid over 48 bytes
  };
  Probe probes[kMaxProbes] = {};
  int probeCount = 0;
  bool probesCoverPattern = false;
  // The probes' rarest byte (put in the first probe), when it is rare
  // enough on the sample rows that a row is best searched for it with
  // memchr: its value and its channel (0-2) in the first probe's pixel.
  bool skipToByte = false;
  uchar skipByte = 0;
  int skipChannel = 0;
  std::unique_ptr<Word[]> probedRows;  // the rows holding what the probes found (htar bits)
  // Verification.
  Word* covered = nullptr;              // bitmap: columns with a survivor within reach above
  Word* mismatch = nullptr;             // bitmap: pixels that differ, then spread
  std::unique_ptr<Word[]> rowWork;      // one row of the bitmaps (words)
  std::unique_ptr<int[]> lastSurvivor;  // per column, the last survivor row met (wtar)

  // The bitmaps the size of the target, in one block on huge pages (made
  // page by page, a megabyte of small pages costs more than a search): the
  // storage of the matcher's row lines (`row`: rowLines), and what only the
  // duels use: rowBand, covered and mismatch above and the storage of `col`
  // (colLines). The duels' are emptied when a search first needs them,
  // which a search leaves empty for the next: duelBitmapsEmpty.
  ZO_LargeBuffer block;
  Word* rowLines = nullptr;
  size_t rowLinesWords = 0;
  Word* colLines = nullptr;
  size_t colLinesWords = 0;
  bool duelBitmapsEmpty = false;

  // Storage for a target of w x h pixels. Out of memory: throws
  // std::bad_alloc, having released what it took.
  ABFscratch(int w, int h);
  // Whether the storage serves a target of w x h pixels.
  bool fits(int w, int h) const { return w <= width && h <= height; }
  // Makes the storage ready for a target of w x h pixels (fits(w, h)): the
  // buffers that start out empty are emptied again over what it uses (the
  // duels' bitmaps when a search first needs them).
  void reuseFor(int w, int h);
  const int width, height;  // the largest target it serves
};

#endif  // PM_ABFSCRATCH_H

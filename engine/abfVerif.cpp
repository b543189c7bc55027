// abfVerif.cpp - the verification that ends the ABF search: every survivor
// of the duels is checked against the target in a few sweeps over the
// per-pixel records, and the ones left intact are reported.
#include "patternMatch.h"
#include "abfPixels.h"

#include <climits>
#include <cstddef>
#include <cstring>

using abf::Label;
using abf::labelOf;
using abf::same3;

// Verification of the survivors held in the row lists. Each covered target
// pixel is compared with the pattern pixel the survivors expect there; each
// mismatch then spreads hpat - 1 rows up and wpat - 1 columns left, which
// reaches the top-left pixel of every survivor whose rectangle holds it.
// Survivors left untouched are prepended to res, rows in ascending order and
// within a row from right to left, so res reads largest y first and, within a
// row, smallest x first.
//
// The steps, each a sweep over the records:
//   1. nothing is covered;
//   2. each survivor's top-left pixel expects pattern pixel (0, 0);
//   3. downward spreading in the candidate columns, labelling covered pixels;
//   4. rightward spreading along every row, labelling covered pixels;
//   5. the top-left pixel of the target, which neither sweep visits, is
//      labelled;
//   6. upward spreading of mismatches (vp becomes the distance to the
//      nearest mismatch below);
//   7. leftward spreading, and reporting of the survivors left intact.
//
// Only covered pixels take part in any step, and a pixel can only be covered
// by a survivor whose rectangle holds it. So each row is worked only over its
// span, the columns between the leftmost survivor rectangle and the rightmost
// one that reach the row; the records just around the spans are cleared
// (step 1) so that every neighbour a step reads is either cleared or set in
// this search. Steps 1 to 4 run as one top-down pass: row y is cleared and
// seeded just before step 3 reaches it, and step 4 runs on row y - 1 once
// step 3 has read it for row y. Vertical sweeps visit the records row by row
// (each column is independent). Every step thus sees exactly the values it
// would see if the steps ran one after the other over the whole target.
//
// A covered record's vp is a pattern pixel or a distance, both with
// coordinates below the pattern's size, so vp.x() == INT_MAX alone tells an
// uncovered record; for the same reason a neighbour whose vp is within
// reach is a covered one. Everything the loops read is copied out of the
// matcher into a Verifier, a local of ABFverif, one function per step.
namespace {

struct Verifier {
  int W, H;                     // the target's size
  int lastCol, lastRow;         // the last candidate position
  int reachX, reachY;           // wpat - 1, hpat - 1
  size_t tarStride, patStride;  // bytes per row
  const uchar* pat0;
  const uchar* tar0;
  ABFarray* records;
  ZO_Dlist<Vect2D>* rows;
  int* lo;    // per row, the span's first column
  int* hi;    // and its last
  int* kept;  // per row, the survivors step 7 keeps

  inline void spans();
  inline void clearRow(int y);
  inline void seedRow(int y);
  inline void spreadDown(int y);
  inline void spreadRight(int y);
  inline void topLeft();
  inline void spreadUp(int y);
  inline void spreadLeft(int y);
  inline void report(ZO_Dlist<Vect2D>& res);
};

// Spans: for each row, the columns [lo, hi] that survivors' rectangles may
// cover. A row list holds its survivors in ascending column order (the
// columns were prepended from right to left), so its head is the leftmost
// survivor and its tail the rightmost.
inline void Verifier::spans() {
  for (int y = 0; y < H; ++y) {
    lo[y] = W;
    hi[y] = -1;
  }
  for (int y = 0; y <= lastRow; ++y) {
    if (rows[y].empty()) continue;
    Vect2D first(0, 0), last(0, 0);
    rows[y].getHead(first);
    rows[y].getTail(last);
    const int l = first.x(), h = last.x() + reachX;
    for (int r = y; r <= y + reachY; ++r) {
      lo[r] = l < lo[r] ? l : lo[r];
      hi[r] = h > hi[r] ? h : hi[r];
    }
  }
}

// Step 1 on row y: the records a step may read there, its span and those
// of the rows above and below, widened by one column on each side.
inline void Verifier::clearRow(int y) {
  int l = lo[y], h = hi[y];
  for (int r = y - 1; r <= y + 1; r += 2)
    if (r >= 0 && r < H && lo[r] <= hi[r]) {
      l = lo[r] < l ? lo[r] : l;
      h = hi[r] > h ? hi[r] : h;
    }
  l = l > 0 ? l - 1 : 0;
  h = h < W - 1 ? h + 1 : W - 1;
  ABFarray* const cur = records + size_t(y) * W;
  for (int x = l; x <= h; ++x) cur[x].vp = kNoVect;
}

// Step 2 on row y (a candidate row): its survivors leave the row list.
inline void Verifier::seedRow(int y) {
  ABFarray* const cur = records + size_t(y) * W;
  Vect2D v(0, 0);
  while (!rows[y].empty()) {
    rows[y].get(v);
    cur[v.x()].vp.set(0, 0);
  }
}

// Step 3 on row y > 0, from the row above.
inline void Verifier::spreadDown(int y) {
  ABFarray* const cur = records + size_t(y) * W;
  const ABFarray* const up = cur - W;
  const uchar* const trow = tar0 + size_t(y) * tarStride;
  const int end = hi[y] < lastCol ? hi[y] : lastCol;
  for (int x = lo[y]; x <= end; ++x) {
    ABFarray& c = cur[x];
    int vx = c.vp.x(), vy;
    if (vx == INT_MAX) {
      vy = up[x].vp.y();
      if (vy >= reachY)  // nothing above, or its reach ends there
        continue;
      vx = up[x].vp.x();
      ++vy;
      c.vp.set(vx, vy);
    } else {
      vy = c.vp.y();
    }
    c.label = labelOf(same3(trow + 3 * size_t(x), pat0 + size_t(vy) * patStride + 3 * size_t(vx)));
  }
}

// Step 4 on row y. A pixel that step 3 covered (a candidate column below
// the first row) already carries its label, and its expected pattern pixel
// has not changed since: comparing it again would give the same label.
// Pixels covered from the left come in runs that follow one pattern row.
inline void Verifier::spreadRight(int y) {
  ABFarray* const cur = records + size_t(y) * W;
  const uchar* const trow = tar0 + size_t(y) * tarStride;
  const int labelled = y > 0 ? lastCol : 0;
  const int end = hi[y];
  int x = lo[y] > 1 ? lo[y] : 1;
  while (x <= end) {
    ABFarray& c = cur[x];
    if (c.vp.x() != INT_MAX) {
      if (x > labelled)
        c.label = labelOf(same3(trow + 3 * size_t(x),
                                pat0 + size_t(c.vp.y()) * patStride + 3 * size_t(c.vp.x())));
      ++x;
      continue;
    }
    const Vect2D a = cur[x - 1].vp;
    if (a.x() >= reachX) {  // nothing to the left, or its reach ends there
      ++x;
      continue;
    }
    // The run: pixels x, x + 1, ... up to the span's end, the pattern
    // row's end or the next covered pixel, expecting (a.x + 1, a.y), ...
    const int px = a.x() + 1, py = a.y();
    const int most = end - x < reachX - px ? end - x + 1 : reachX - px + 1;
    int n = 1;
    while (n < most && cur[x + n].vp.x() == INT_MAX) ++n;
    const uchar* p = pat0 + size_t(py) * patStride + 3 * size_t(px);
    const uchar* t = trow + 3 * size_t(x);
    ABFarray* const run = cur + x;
    int i = 0;
    // Eight pixels at a time when their 24 bytes agree, one by one
    // otherwise.
    for (; i + 8 <= n; i += 8) {
      if (std::memcmp(t + 3 * size_t(i), p + 3 * size_t(i), 24) == 0) {
        for (int k = i; k < i + 8; ++k) {
          run[k].vp.set(px + k, py);
          run[k].label = Label::Agrees;
        }
      } else {
        for (int k = i; k < i + 8; ++k) {
          run[k].vp.set(px + k, py);
          run[k].label = labelOf(same3(t + 3 * size_t(k), p + 3 * size_t(k)));
        }
      }
    }
    for (; i < n; ++i) {
      run[i].vp.set(px + i, py);
      run[i].label = labelOf(same3(t + 3 * size_t(i), p + 3 * size_t(i)));
    }
    x += n;
  }
}

// Step 5: the top-left pixel.
inline void Verifier::topLeft() {
  if (lo[0] == 0 && records[0].vp.x() != INT_MAX)
    records[0].label = labelOf(
        same3(tar0, pat0 + size_t(records[0].vp.y()) * patStride + 3 * size_t(records[0].vp.x())));
}

// Step 6 on row y, from the row below.
inline void Verifier::spreadUp(int y) {
  ABFarray* const cur = records + size_t(y) * W;
  const int end = hi[y];
  if (y + 1 == H) {
    for (int x = lo[y]; x <= end; ++x)
      if (cur[x].vp.x() != INT_MAX && cur[x].label == Label::Mismatch) cur[x].vp.set(0, 0);
    return;
  }
  const ABFarray* const below = cur + W;
  for (int x = lo[y]; x <= end; ++x) {
    ABFarray& c = cur[x];
    if (c.vp.x() == INT_MAX) continue;
    if (c.label == Label::Mismatch) {
      c.vp.set(0, 0);
    } else {
      const ABFarray& b = below[x];
      if (b.label == Label::Mismatch && b.vp.y() < reachY) {
        c.label = Label::Mismatch;
        c.vp.set(b.vp.x(), b.vp.y() + 1);
      }
    }
  }
}

// Step 7 on row y, right to left. What it reads of the right neighbour,
// as that one has just been left, is carried along: whether it is a
// covered mismatch whose reach goes on further left, and its distance.
// The survivors it keeps are marked Label::Kept and counted in kept[y].
inline void Verifier::spreadLeft(int y) {
  ABFarray* const cur = records + size_t(y) * W;
  const int begin = lo[y];
  int x = hi[y];
  bool reach = false;
  int rx = 0, ry = 0;
  if (x >= begin && x + 1 < W) {
    const ABFarray& r = cur[x + 1];
    reach = r.label == Label::Mismatch && r.vp.x() < reachX;
    rx = r.vp.x();
    ry = r.vp.y();
  }
  int n = 0;
  for (; x >= begin; --x) {
    ABFarray& c = cur[x];
    const int vx = c.vp.x();
    if (vx == INT_MAX) {
      reach = false;
    } else if (c.label == Label::Mismatch) {
      reach = vx < reachX;
      rx = vx;
      ry = c.vp.y();
    } else if (reach) {
      c.label = Label::Mismatch;
      c.vp.set(++rx, ry);
      reach = rx < reachX;
    } else {
      if (vx == 0 && c.vp.y() == 0) {
        c.label = Label::Kept;
        ++n;
      }
    }
  }
  kept[y] = n;
}

// The kept survivors, prepended to res in the order of a top-down,
// right-to-left sweep; their labels go back to Label::Agrees.
inline void Verifier::report(ZO_Dlist<Vect2D>& res) {
  for (int y = 0; y <= lastRow; ++y) {
    if (kept[y] == 0) continue;
    ABFarray* const cur = records + size_t(y) * W;
    for (int x = hi[y]; x >= lo[y]; --x)
      if (cur[x].label == Label::Kept && cur[x].vp.x() == 0 && cur[x].vp.y() == 0) {
        cur[x].label = Label::Agrees;
        res.prepend(Vect2D(x, y));
      }
  }
}

}  // namespace

// False, with res unchanged, when the cancel flag is raised (read once per
// row of each pass).
bool ABFmatch::ABFverif(ZO_Dlist<Vect2D>& res) {
  Verifier v{wtar,
             htar,
             wtar - wpat,
             htar - hpat,
             wpat - 1,
             hpat - 1,
             size_t(wtar) * 3,
             size_t(wimag) * 3,
             pattern,
             target,
             array,
             row,
             spanLo,
             spanHi,
             rowKept};

  v.spans();

  // Steps 1 to 4 as one top-down pass.
  for (int y = 0; y < htar; ++y) {
    if (stopRequested()) return false;
    v.clearRow(y);
    if (y <= v.lastRow) v.seedRow(y);
    if (y > 0) {
      v.spreadDown(y);
      v.spreadRight(y - 1);
    }
  }
  v.spreadRight(htar - 1);
  // The row lists are empty now.
  std::memset(rowBits, 0, sizeof(*rowBits) * size_t(v.lastRow / 64 + 1));

  v.topLeft();

  // Steps 6 and 7 as one bottom-up pass: step 7 works on row y + 1 once
  // step 6 has read it for row y.
  for (int y = htar - 1; y >= 0; --y) {
    if (stopRequested()) return false;
    v.spreadUp(y);
    if (y + 1 < htar) v.spreadLeft(y + 1);
  }
  v.spreadLeft(0);

  v.report(res);
  return true;
}

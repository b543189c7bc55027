// abfSearch.cpp - witness table and the duel-and-verify search.
//
// Two overlapping placements X and Y = X + (dx, dy) of the pattern that
// demand different colours at some target pixel cannot both be occurrences.
// The witness table gives, for every displacement, one pattern pixel w with
// P(w) != P(w + (dx, dy)); comparing the single target pixel Y + w with P(w)
// eliminates one of the two (a "duel"). Candidates are thinned by duels,
// first within each column, then across columns through per-row lists, until
// the survivors agree with each other wherever they overlap. One pass over
// the target then checks every covered pixel against the one pattern pixel
// the survivors expect there, and each mismatch eliminates the survivors
// whose rectangles contain it.
#include "patternMatch.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Index of the first of n pixels where a and b differ, or n.
inline int firstDiff(const uchar* a, const uchar* b, int n) {
  if (std::memcmp(a, b, size_t(n) * 3) == 0)
    return n;
  int i = 0;
  while (a[3 * i] == b[3 * i] && a[3 * i + 1] == b[3 * i + 1] &&
         a[3 * i + 2] == b[3 * i + 2])
    ++i;
  return i;
}

// Pixel equality, three bytes, read as two and one.
inline bool same3(const uchar* a, const uchar* b) {
  std::uint16_t a01, b01;
  std::memcpy(&a01, a, 2);
  std::memcpy(&b01, b, 2);
  return ((a01 ^ b01) | (a[2] ^ b[2])) == 0;
}

using Label = ABFarray::Label;

// The label of a covered pixel that agrees with its pattern pixel or not.
inline Label labelOf(bool agrees) { return agrees ? Label::Agrees : Label::Mismatch; }

}  // namespace

// For each displacement (dx, dy), 0 <= dx < wpat, |dy| < hpat, stores the
// first pattern pixel (r, s) in row-major order of the overlap with
// P(r, s) != P(r + dx, s + dy), or kNoVect when the pattern agrees with its
// displaced copy over the whole overlap.
void ABFmatch::Witness() {
  const size_t stride = size_t(wimag) * 3;
  for (int dy = 1 - hpat; dy < hpat; ++dy) {
    const int s0 = dy < 0 ? -dy : 0;
    const int s1 = dy > 0 ? hpat - dy : hpat;
    for (int dx = 0; dx < wpat; ++dx) {
      const int n = wpat - dx;
      Vect2D w = kNoVect;
      for (int s = s0; s < s1; ++s) {
        const uchar* a = pattern + s * stride;
        const uchar* b = pattern + (s + dy) * stride + 3 * dx;
        const int r = firstDiff(a, b, n);
        if (r < n) {
          w.set(r, s);
          break;
        }
      }
      Swit(dx, dy, w);
    }
  }
}

// The row lists are mirrored by rowBits, bit y set while row[y] holds a
// candidate, so that the sweeps can pass over runs of empty rows at once.
void ABFmatch::rowPush(const Vect2D& v) {
  row[v.y()].prepend(v);
  rowBits[v.y() >> 6] |= 1ULL << (v.y() & 63);
}

void ABFmatch::rowPop(int y, Vect2D& v) {
  row[y].get(v);
  if (row[y].empty())
    rowBits[y >> 6] &= ~(1ULL << (y & 63));
}

// The nearest non-empty row at or above r (smaller y), or -1.
int ABFmatch::rowAtOrAbove(int r) const {
  while (r >= 0) {
    const unsigned long long bits = rowBits[r >> 6] & (~0ULL >> (63 - (r & 63)));
    if (bits)
      return (r & ~63) + 63 - __builtin_clzll(bits);
    r = (r & ~63) - 1;
  }
  return -1;
}

// The nearest non-empty row at or below r (larger y), or limit when there is
// none before limit.
int ABFmatch::rowAtOrBelow(int r, const int limit) const {
  while (r < limit) {
    const unsigned long long bits = rowBits[r >> 6] & (~0ULL << (r & 63));
    if (bits) {
      const int found = (r & ~63) + __builtin_ctzll(bits);
      return found < limit ? found : limit;
    }
    r = (r & ~63) + 64;
  }
  return limit;
}

// Column phase, then the columns from right to left against the row lists
// (seeded with the last column), then verification. Returns the CPU
// time of all but the witness table. A pattern wider or taller than the
// target has no candidate column or row, so there is nothing to duel or to
// verify (and no last column to seed the rows with).
long ABFmatch::ABFsearch() {
  if (!ready())
    return 0;
  Witness();
  const long start = ZO_threadCpuTime();

  if (fits()) {
    const int lastCol = wtar - wpat, lastRow = htar - hpat;
    for (int c = 0; c <= lastCol; ++c)
      ABFalgoB(col[c], c);
    for (int y = 0; y <= lastRow; ++y)
      row[y].clear();
    std::memset(rowBits, 0, sizeof(*rowBits) * size_t(lastRow / 64 + 1));

    int n;
    Vect2D* pv = col[lastCol].toArray(n);
    for (int i = 0; i < n; ++i)
      rowPush(pv[i]);
    delete[] pv;

    for (int c = lastCol - 1; c >= 0; --c) {
      pv = col[c].toArray(n);
      ABFbottomUp(pv, n, c);
      delete[] pv;
      pv = col[c].toArray(n);
      ABFTopDown(pv, n, c);
      delete[] pv;
      pv = col[c].toArray(n);
      for (int i = 0; i < n; ++i)
        rowPush(pv[i]);
      delete[] pv;
    }

    ABFverif(sol_abf);
  }

  return ZO_threadCpuTime() - start;
}

namespace {

// What a duel reads, copied out of the matcher so that it stays in registers
// while the loops write list nodes.
struct Duel {
  const uchar* target;
  size_t tarStride;
  const uchar* pattern;
  size_t patStride;
  const Vect2D* centre;  // entry of displacement (0, 0)
  int wpat;

  const Vect2D& wit(int dx, int dy) const { return centre[dy * wpat + dx]; }
  // Candidates x and y = x + (dx, dy) with witness w: true when y wins.
  bool yWins(const Vect2D& y, const Vect2D& w) const {
    const uchar* t = target + size_t(y.y() + w.y()) * tarStride + 3 * size_t(y.x() + w.x());
    const uchar* p = pattern + size_t(w.y()) * patStride + 3 * size_t(w.x());
    return ((t[0] ^ p[0]) | (t[1] ^ p[1]) | (t[2] ^ p[2])) == 0;
  }
};

Duel duelOf(const ABFmatch& m) {
  return Duel{m.target, size_t(m.wtar) * 3, m.pattern, size_t(m.wimag) * 3, m.witness + m.wTh, m.wpat};
}

}  // namespace

// Duels within column cc, bottom row first, with cl as a stack: each new
// candidate Y (above the stack's head X) duels X while they overlap and a
// witness separates them. cl ends in ascending row order from its head.
// The head's row is kept in `top` (and whether there is one in `held`), so
// the list is only touched to push and to pop. The witness of a column
// displacement (0, dy) is an (r, s) with r < wpat, or kNoVect: its x alone
// tells which.
void ABFmatch::ABFalgoB(ZO_Dlist<Vect2D>& cl, int cc) {
  const int h = hpat, first = htar - hpat;
  const ptrdiff_t witStride = wpat;            // from (0, dy) to (0, dy + 1)
  const Vect2D* const centre = witness + wTh;  // entry of displacement (0, 0)
  const size_t tarStride = size_t(wtar) * 3, patStride = size_t(wimag) * 3;
  const uchar* const tcol = target + 3 * size_t(cc);
  const uchar* const pat0 = pattern;
  cl.clear();
  bool held = false;
  int top = 0;
  for (int j = first; j >= 0; --j) {
    for (;;) {
      if (!held || top - j >= h) {
        cl.prepend(Vect2D(cc, j));
        held = true;
        top = j;
        break;
      }
      const Vect2D& w = centre[(j - top) * witStride];
      if (w.x() == INT_MAX) {  // no witness: both stay
        cl.prepend(Vect2D(cc, j));
        top = j;
        break;
      }
      // Y = (cc, j) wins when T(Y + w) = P(w).
      if (!same3(tcol + size_t(j + w.y()) * tarStride + 3 * size_t(w.x()),
                 pat0 + size_t(w.y()) * patStride + 3 * size_t(w.x())))
        break;  // X wins: Y is dropped
      Vect2D x(0, 0);
      cl.get(x);  // Y wins: X is eliminated, Y meets the new head
      held = !cl.empty();
      cl.getHead(x);
      top = x.y();
    }
  }
}

// Duels of column cc's candidates pv (ascending rows) against the nearest
// accepted candidate to the right in each row at or below them, in one
// upward sweep. Rebuilds col[cc] from the candidates that survive.
void ABFmatch::ABFbottomUp(Vect2D* pv, int n, int cc) {
  const Duel duel = duelOf(*this);
  const int w = wpat, h = hpat;
  ZO_Dlist<Vect2D>* const rows = row;
  ZO_Dlist<Vect2D>& out = col[cc];
  out.clear();
  int rw = htar - hpat;
  int k = n - 1;
  while (k >= 0) {
    const Vect2D& x = pv[k];
    if (x.y() > rw) {
      out.prepend(x);
      --k;
      continue;
    }
    if (rows[rw].empty()) {
      rw = rowAtOrAbove(rw - 1);
      continue;
    }
    Vect2D y(0, 0);
    rows[rw].getHead(y);
    const int dx = y.x() - cc, dy = y.y() - x.y();
    if (dx >= w || dy >= h || duel.wit(dx, dy) == kNoVect) {
      --rw;
      continue;
    }
    if (duel.yWins(y, duel.wit(dx, dy)))
      --k;  // x is dropped
    else
      rowPop(rw, y);  // y is eliminated; x meets the next one in the row
  }
}

// The same against the accepted candidates at or above, in one downward
// sweep. Rebuilds col[cc] in ascending row order.
void ABFmatch::ABFTopDown(Vect2D* pv, int n, int cc) {
  const Duel duel = duelOf(*this);
  const int w = wpat, h = hpat;
  ZO_Dlist<Vect2D>* const rows = row;
  ZO_Dlist<Vect2D>& out = col[cc];
  out.clear();
  int rw = 0;
  int k = 0;
  while (k < n) {
    const Vect2D& x = pv[k];
    if (x.y() < rw) {
      out.append(x);
      ++k;
      continue;
    }
    if (rows[rw].empty()) {
      rw = rowAtOrBelow(rw + 1, x.y() + 1);
      continue;
    }
    Vect2D y(0, 0);
    rows[rw].getHead(y);
    const int dx = y.x() - cc, dy = y.y() - x.y();
    if (dx >= w || -dy >= h || duel.wit(dx, dy) == kNoVect) {
      ++rw;
      continue;
    }
    if (duel.yWins(y, duel.wit(dx, dy)))
      ++k;
    else
      rowPop(rw, y);
  }
}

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
// reach is a covered one. Everything the loops read is held in locals: the
// label stores (one byte) could otherwise alias any member.
void ABFmatch::ABFverif(ZO_Dlist<Vect2D>& res) {
  const int W = wtar, H = htar;
  const int lastCol = wtar - wpat, lastRow = htar - hpat;
  const int reachX = wpat - 1, reachY = hpat - 1;
  const size_t tarStride = size_t(W) * 3, patStride = size_t(wimag) * 3;
  const uchar* const pat0 = pattern;
  const uchar* const tar0 = target;
  ABFarray* const records = array;
  ZO_Dlist<Vect2D>* const rows = row;
  int* const lo = spanLo;
  int* const hi = spanHi;

  // Spans: for each row, the columns [lo, hi] that survivors' rectangles may
  // cover. A row list holds its survivors in ascending column order (the
  // columns were prepended from right to left), so its head is the leftmost
  // survivor and its tail the rightmost.
  for (int y = 0; y < H; ++y) {
    lo[y] = W;
    hi[y] = -1;
  }
  for (int y = 0; y <= lastRow; ++y) {
    if (rows[y].empty())
      continue;
    Vect2D first(0, 0), last(0, 0);
    rows[y].getHead(first);
    rows[y].getTail(last);
    const int l = first.x(), h = last.x() + reachX;
    for (int r = y; r <= y + reachY; ++r) {
      lo[r] = l < lo[r] ? l : lo[r];
      hi[r] = h > hi[r] ? h : hi[r];
    }
  }

  // Step 1 on row y: the records a step may read there, its span and those
  // of the rows above and below, widened by one column on each side.
  auto clearRow = [=](int y) {
    int l = lo[y], h = hi[y];
    for (int r = y - 1; r <= y + 1; r += 2)
      if (r >= 0 && r < H && lo[r] <= hi[r]) {
        l = lo[r] < l ? lo[r] : l;
        h = hi[r] > h ? hi[r] : h;
      }
    l = l > 0 ? l - 1 : 0;
    h = h < W - 1 ? h + 1 : W - 1;
    ABFarray* const cur = records + size_t(y) * W;
    for (int x = l; x <= h; ++x)
      cur[x].vp = kNoVect;
  };

  // Step 4 on row y. A pixel that step 3 covered (a candidate column below
  // the first row) already carries its label, and its expected pattern pixel
  // has not changed since: comparing it again would give the same label.
  // Pixels covered from the left come in runs that follow one pattern row.
  auto spreadRight = [=](int y) {
    ABFarray* const cur = records + size_t(y) * W;
    const uchar* const trow = tar0 + size_t(y) * tarStride;
    const int labelled = y > 0 ? lastCol : 0;
    const int end = hi[y];
    int x = lo[y] > 1 ? lo[y] : 1;
    while (x <= end) {
      ABFarray& c = cur[x];
      if (c.vp.x() != INT_MAX) {
        if (x > labelled)
          c.label = labelOf(same3(trow + 3 * size_t(x), pat0 + size_t(c.vp.y()) * patStride + 3 * size_t(c.vp.x())));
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
      while (n < most && cur[x + n].vp.x() == INT_MAX)
        ++n;
      const uchar* p = pat0 + size_t(py) * patStride + 3 * size_t(px);
      const uchar* t = trow + 3 * size_t(x);
      ABFarray* const run = cur + x;
      int i = 0;
      // Eight pixels at a time when their 24 bytes agree, one by one
      // otherwise.
      for (; i + 8 <= n; i += 8) {
        if (std::memcmp(t + 3 * i, p + 3 * i, 24) == 0) {
          for (int k = i; k < i + 8; ++k) {
            run[k].vp.set(px + k, py);
            run[k].label = Label::Agrees;
          }
        } else {
          for (int k = i; k < i + 8; ++k) {
            run[k].vp.set(px + k, py);
            run[k].label = labelOf(same3(t + 3 * k, p + 3 * k));
          }
        }
      }
      for (; i < n; ++i) {
        run[i].vp.set(px + i, py);
        run[i].label = labelOf(same3(t + 3 * i, p + 3 * i));
      }
      x += n;
    }
  };

  for (int y = 0; y < H; ++y) {
    ABFarray* const cur = records + size_t(y) * W;
    // Steps 1 and 2 on row y.
    clearRow(y);
    if (y <= lastRow) {
      Vect2D v(0, 0);
      while (!rows[y].empty()) {
        rows[y].get(v);
        cur[v.x()].vp.set(0, 0);
      }
    }
    // Step 3 on row y, then step 4 on the row above.
    if (y > 0) {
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
      spreadRight(y - 1);
    }
  }
  spreadRight(H - 1);
  // The row lists are empty now.
  std::memset(rowBits, 0, sizeof(*rowBits) * size_t(lastRow / 64 + 1));

  // 5. The top-left pixel.
  if (lo[0] == 0 && records[0].vp.x() != INT_MAX)
    records[0].label = labelOf(same3(tar0, pat0 + size_t(records[0].vp.y()) * patStride + 3 * size_t(records[0].vp.x())));

  // 6. and 7. run as one bottom-up pass: step 7 works on row y + 1 once
  // step 6 has read it for row y. Step 7 marks the survivors it keeps
  // (Label::Kept) and counts them per row; they are then prepended to res in the
  // order of a top-down, right-to-left sweep.
  int* const kept = rowKept;
  auto spreadUp = [=](int y) {
    ABFarray* const cur = records + size_t(y) * W;
    const int end = hi[y];
    if (y + 1 == H) {
      for (int x = lo[y]; x <= end; ++x)
        if (cur[x].vp.x() != INT_MAX && cur[x].label == Label::Mismatch)
          cur[x].vp.set(0, 0);
      return;
    }
    const ABFarray* const below = cur + W;
    for (int x = lo[y]; x <= end; ++x) {
      ABFarray& c = cur[x];
      if (c.vp.x() == INT_MAX)
        continue;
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
  };
  // Step 7 on row y, right to left. What it reads of the right neighbour,
  // as that one has just been left, is carried along: whether it is a
  // covered mismatch whose reach goes on further left, and its distance.
  auto spreadLeft = [=](int y) {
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
  };
  for (int y = H - 1; y >= 0; --y) {
    spreadUp(y);
    if (y + 1 < H)
      spreadLeft(y + 1);
  }
  spreadLeft(0);

  for (int y = 0; y <= lastRow; ++y) {
    if (kept[y] == 0)
      continue;
    ABFarray* const cur = records + size_t(y) * W;
    for (int x = hi[y]; x >= lo[y]; --x)
      if (cur[x].label == Label::Kept && cur[x].vp.x() == 0 && cur[x].vp.y() == 0) {
        cur[x].label = Label::Agrees;
        res.prepend(Vect2D(x, y));
      }
  }
}

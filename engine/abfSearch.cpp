// abfSearch.cpp - witness table and the duel-and-verify search.
//
// Two overlapping placements X and Y = X + (dx, dy) of the pattern that
// demand different colours at some target pixel cannot both be occurrences.
// The witness table gives, for every displacement, one pattern pixel w with
// P(w) != P(w + (dx, dy)); comparing the single target pixel Y + w with P(w)
// eliminates one of the two (a "duel"). Candidates are thinned by duels,
// first within each column, then across columns against the candidates
// standing in each row, until the survivors agree with each other wherever
// they overlap. One pass over the target then checks every covered pixel
// against the one pattern pixel the survivors expect there, and each
// mismatch eliminates the survivors whose rectangles contain it (ABFverif,
// in abfVerif.cpp). Candidates are kept one bit a position (ABFlines), in
// storage made with the matcher, so a search allocates nothing but the nodes
// of its solution list.
#include "patternMatch.h"
#include "abfPixels.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Index of the first of n pixels where a and b differ, or n.
inline int firstDiff(const uchar* a, const uchar* b, int n) {
  if (std::memcmp(a, b, size_t(n) * 3) == 0) return n;
  size_t i = 0;
  while (a[3 * i] == b[3 * i] && a[3 * i + 1] == b[3 * i + 1] && a[3 * i + 2] == b[3 * i + 2]) ++i;
  return int(i);
}

}  // namespace

namespace {

// A pixel as one number (R, G, B in the low three bytes); kGap is no pixel.
inline std::uint32_t pixelCode(const uchar* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}
const std::uint32_t kGap = 0xFF000000u;

// A set of pairs of row numbers, emptied in O(1) by moving to a new round:
// an entry counts only when its round is the current one. Open addressing
// over at least twice as many slots as pairs per round.
class PairSet {
 public:
  explicit PairSet(int most) {
    size_t n = 16;
    while (n < 2 * size_t(most)) n *= 2;
    mask = n - 1;
    slots.assign(n, Slot{0, 0});
  }
  void nextRound() { ++round; }
  // Adds (a, b); false when it was already there in this round.
  bool insert(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t key = std::uint64_t(a) << 32 | b;
    size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    for (;; i = (i + 1) & mask) {
      Slot& e = slots[i];
      if (e.round != round) {
        e.key = key;
        e.round = round;
        return true;
      }
      if (e.key == key) return false;
    }
  }

 private:
  struct Slot {
    std::uint64_t key;
    long round;
  };
  std::vector<Slot> slots;
  size_t mask;
  long round = 1;
};

// Z-function of the n codes c: z[i] is the length of the longest common
// prefix of c and its suffix from i (z[0] is n).
void zFunction(const std::uint32_t* c, int n, int* z) {
  z[0] = n;
  int l = 0, r = 0;
  for (int i = 1; i < n; ++i) {
    int k = 0;
    if (i < r) k = z[i - l] < r - i ? z[i - l] : r - i;
    while (i + k < n && c[k] == c[i + k]) ++k;
    z[i] = k;
    if (i + k > r) {
      l = i;
      r = i + k;
    }
  }
}

}  // namespace

// For each displacement (dx, dy), 0 <= dx < wpat, |dy| < hpat, stores the
// first pattern pixel (r, s) in row-major order of the overlap with
// P(r, s) != P(r + dx, s + dy), or kNoVect when the pattern agrees with its
// displaced copy over the whole overlap.
//
// For one dy the overlap is a run of row pairs (s, s + dy), and the entry of
// dx is settled by the first pair whose rows differ somewhere under that
// shift, at the first such column. So the pairs are taken in order of s, and
// each pair settles, for all the dx still open at once, whether and where its
// rows differ: the longest common prefix of row s and row s + dy from column
// dx on, for every dx, is one Z-function pass over the two rows laid end to
// end. When few dx are left open it is cheaper to compare just their
// overlaps. What a pair settles depends only on the contents of its two rows,
// so the rows are numbered by content first, and a pair of contents met
// before under the same dy settles nothing new and is passed over: a flat
// pattern costs one pass per dy.
void ABFmatch::Witness() {
  witnessFresh = false;
  const int w = wpat, h = hpat;
  const size_t stride = size_t(wimag) * 3;
  auto rowAt = [&](int s) { return pattern + size_t(s) * stride; };

  // Rows numbered by content: rowId[s] is the first row equal to row s.
  std::vector<std::uint32_t> rowIds(size_t(h), 0);
  std::uint32_t* const rowId = rowIds.data();
  {
    std::vector<std::uint64_t> hashes(size_t(h), 0);
    std::uint64_t* const hash = hashes.data();
    const size_t bytes = size_t(w) * 3;
    for (int s = 0; s < h; ++s) {
      std::uint64_t v = 0x243F6A8885A308D3ull;
      const uchar* p = rowAt(s);
      size_t i = 0;
      for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        v = (v ^ word) * 0x9E3779B97F4A7C15ull;
        v ^= v >> 29;
      }
      for (; i < bytes; ++i) v = (v ^ p[i]) * 0x100000001B3ull;
      hash[s] = v;
    }
    size_t n = 16;
    while (n < 2 * size_t(h)) n *= 2;
    std::vector<int> first(n, -1);  // open addressing on the hash
    for (int s = 0; s < h; ++s) {
      size_t i = size_t(hash[s]) & (n - 1);
      for (;; i = (i + 1) & (n - 1)) {
        const int t = first[i];
        if (t < 0) {
          first[i] = s;
          rowId[s] = std::uint32_t(s);
          break;
        }
        if (hash[t] == hash[s] && std::memcmp(rowAt(t), rowAt(s), size_t(w) * 3) == 0) {
          rowId[s] = std::uint32_t(t);
          break;
        }
      }
    }
  }

  std::vector<int> opens(size_t(w), 0);  // the dx not settled yet
  std::vector<std::uint32_t> codeStore(2 * size_t(w) + 1, 0);
  std::vector<int> zStore(codeStore.size(), 0);
  int* const open = opens.data();
  std::uint32_t* const codes = codeStore.data();
  int* const z = zStore.data();
  PairSet seen(h);

  for (int dy = 1 - h; dy < h; ++dy) {
    const int s0 = dy < 0 ? -dy : 0;
    const int s1 = dy > 0 ? h - dy : h;
    for (int dx = 0; dx < w; ++dx) {
      Swit(dx, dy, kNoVect);
      open[dx] = dx;
    }
    int nOpen = w;
    seen.nextRound();

    for (int s = s0; s < s1 && nOpen > 0; ++s) {
      const std::uint32_t a = rowId[s], b = rowId[s + dy];
      if (s > s0 && a == rowId[s - 1] && b == rowId[s - 1 + dy]) continue;
      if (!seen.insert(a, b)) continue;
      if (stopRequested()) return;  // the table stays marked stale
      const uchar* ra = rowAt(s);
      const uchar* rb = rowAt(s + dy);
      // The open dx one by one while that stays cheap (textured rows differ
      // within a few pixels under most shifts), the rest by one Z pass.
      // The budget is in steps of the Z pass, which makes about 2w of them.
      long budget = 8 * long(w);
      int kept = 0, i = 0;
      for (; i < nOpen && budget > 0; ++i) {
        const int dx = open[i];
        const uchar* b = rb + 3 * size_t(dx);
        int r = 0;
        if (abf::same3(ra, b)) {
          r = firstDiff(ra, b, w - dx);
          budget -= 4 + r / 4;  // memcmp's call and its reads
        } else {
          budget -= 1;
        }
        if (r < w - dx)
          Swit(dx, dy, r, s);
        else
          open[kept++] = dx;
      }
      if (i < nOpen) {
        // Row s, a gap, row s + dy: z at w + 1 + dx is the common prefix
        // of row s and row s + dy from column dx.
        for (int r = 0; r < w; ++r) {
          codes[r] = pixelCode(ra + 3 * size_t(r));
          codes[w + 1 + r] = pixelCode(rb + 3 * size_t(r));
        }
        codes[w] = kGap;
        zFunction(codes, 2 * w + 1, z);
        for (; i < nOpen; ++i) {
          const int dx = open[i];
          const int r = z[w + 1 + dx];
          if (r < w - dx)
            Swit(dx, dy, r, s);
          else
            open[kept++] = dx;
        }
      }
      nOpen = kept;
    }
  }
  witnessFresh = true;
}

// Column phase, then the columns from right to left against the candidates
// still standing in the rows (seeded with the last column), then
// verification. Returns the CPU time of all but the witness table. A
// pattern wider or taller than the target has no candidate column or row,
// so there is nothing to duel or to verify (and no last column to seed the
// rows with). The cancel flag is read once per column and, in
// verification, once per row; a cancelled search leaves the rows empty, as
// a finished one does.
long ABFmatch::ABFsearch() {
  if (!ready()) return 0;
  if (!witnessFresh) {
    Witness();
    if (!witnessFresh) return 0;  // cancelled while building it
  }
  const long start = ZO_threadCpuTime();

  if (fits() && !duelAndVerify()) row.clear(0, htar - hpat);

  return ZO_threadCpuTime() - start;
}

namespace {

typedef ABFlines::Word Word;
using abf::firstSet;
using abf::OnePixel;
using abf::samePixels64;

// A pixel's three bytes as one number.
inline std::uint32_t codeAt(const uchar* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}
const std::uint32_t kNoWitness = 0xFFFFFFFFu;

// The duel of one displacement, for a loop that meets it often: the target
// pixel it reads, as an offset from the candidate's own pixel, and the
// colour that pixel must have for the candidate to win (kNoWitness when
// there is no witness).
DuelStep stepOf(const ABFmatch& m, const Vect2D& w) {
  if (w.x() == INT_MAX) return DuelStep{0, kNoWitness};
  return DuelStep{ptrdiff_t(w.y()) * ptrdiff_t(m.wtar) * 3 + 3 * ptrdiff_t(w.x()),
                  codeAt(m.pattern + size_t(w.y()) * size_t(m.wimag) * 3 + 3 * size_t(w.x()))};
}

// The last position at or before `from` and at or after `to` set in a line
// of bits, or to - 1.
inline int lastSetAtOrBefore(const Word* bits, int from, int to) {
  if (from < to) return to - 1;
  int i = from >> 6;
  Word b = bits[i] & (~Word(0) >> (63 - (from & 63)));
  for (;;) {
    if (b) {
      const int k = i * 64 + 63 - __builtin_clzll(b);
      return k >= to ? k : to - 1;
    }
    if (--i < 0 || i * 64 + 63 < to) return to - 1;
    b = bits[i];
  }
}

}  // namespace

// The search proper, on a pattern that fits; false when cancelled.
bool ABFmatch::duelAndVerify() {
  const int lastCol = wtar - wpat, lastRowPos = htar - hpat;
  for (int c = 0; c <= lastCol; c += kColumnsAtOnce) {
    if (stopRequested()) return false;
    ABFalgoB(c, lastCol + 1 - c < kColumnsAtOnce ? lastCol + 1 - c : kColumnsAtOnce);
  }
  if (hpat == 1) {  // each row on its own: worked row by row
    if (!ABFflatRows()) return false;
    return ABFverif(sol_abf);
  }
  // While the columns are worked, the rows' bits are kept in the mismatch
  // bitmap (free until the verification), a band of 64 columns after the
  // other: word i of row y at i * htar + y, so that the words a column
  // reads and writes lie together. They go into `row` at the end.
  const int n = row.wordsPerLine();
  const size_t rows = size_t(lastRowPos) + 1;
  std::memset(mismatch, 0, sizeof(Word) * size_t(n) * size_t(htar));
  for (int y = 0; y <= lastRowPos; ++y) rowHead[y] = wtar;
  if (size_t(wpat) * size_t(2 * hpat - 1) <= kNearSteps)
    for (int dy = 1 - hpat; dy < hpat; ++dy)
      for (int dx = 0; dx < wpat; ++dx)
        nearSteps[size_t(dy + hpat - 1) * size_t(wpat) + size_t(dx)] = stepOf(*this, wit(dx, dy));
  std::memset(reachBits, 0, sizeof(Word) * size_t(lastRowPos / 64 + 1));
  col[lastCol].forEach([this](const Vect2D& v) {
    mismatch[size_t(v.x() >> 6) * size_t(htar) + size_t(v.y())] |= Word(1) << (v.x() & 63);
    rowHead[v.y()] = v.x();
    reachBits[v.y() >> 6] |= Word(1) << (v.y() & 63);
  });

  // The columns in words of 64, from right to left. A row whose
  // candidates near a column all lie on the rows the column duels leave
  // when no row wins (the grid, see markGrid), a pattern's height or more
  // apart, duels only itself there, and is worked along the row
  // (ABFacrossRows); the rows down to a pattern's height below the last
  // candidate off the grid near a column are worked column by column
  // (ABFacross). No duel joins the two parts.
  markGrid();
  int* const offGrid = lastSeen;  // per column, its last row off the grid
  for (int c = 0; c <= lastCol; ++c) offGrid[c] = lastOffGrid(c);
  int split[64];  // per column of a stretch, the rows worked column by column
  for (int hi = lastCol - 1; hi >= 0;) {
    const int lo = hi & ~63;
    if (stopRequested()) return false;
    // The column's own split: up to a pattern's height below the last row
    // off the grid in the columns it reaches.
    for (int c = hi; c >= lo; --c) {
      int off = -1;
      for (int k = c; k < c + wpat && k <= lastCol; ++k) off = offGrid[k] > off ? offGrid[k] : off;
      split[c - lo] = wpat == 1 ? lastRowPos
                      : off < 0 ? -1
                                : (off + hpat - 1 < lastRowPos ? off + hpat - 1 : lastRowPos);
    }
    // Stretches of columns, right to left, over which the splits are made
    // to grow leftwards (each the largest so far); a new stretch starts
    // where a column needs none after one that did.
    for (int b = hi; b >= lo;) {
      int a = b;
      for (int most = split[b - lo]; a > lo && !(split[a - 1 - lo] < 0 && most >= 0);) {
        --a;
        if (split[a - lo] < most) split[a - lo] = most;
        most = split[a - lo];
      }
      ABFacrossRows(a, b, split + (a - lo));
      if (split[a - lo] >= 0) {
        // The rows join the columns' work at the first column whose split
        // takes them in: their heads are read from the rows' bits then.
        for (int y = 0; y <= lastRowPos; ++y) rowHead[y] = wtar;
        std::memset(reachBits, 0, sizeof(Word) * size_t(lastRowPos / 64 + 1));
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
      }
      b = a - 1;
    }
    hi = lo - 1;
  }
  for (size_t y = 0; y < rows; ++y) {
    Word* const r = row.line(int(y));
    for (int i = 0; i < n; ++i) r[i] = mismatch[size_t(i) * size_t(htar) + y];
  }

  return ABFverif(sol_abf);
}

// Duels within each column, bottom row first: each new candidate Y (above
// the nearest candidate X standing below it, the column's head) duels X
// while they overlap and a witness separates them; a Y that loses is
// dropped, a Y that wins eliminates X and meets the next one below. The
// candidates standing are the bits of col[cc], which serves as the stack.
// The witness of a column displacement (0, dy) is an (r, s) with r < wpat,
// or kNoVect: its x alone tells which.
//
// Most duels are won by the head, which then meets the next row up. So the
// rows are taken as runs under one head X: the duel of the row dy above X
// reads the target at a fixed offset from X's own pixel, and the run's
// duels are independent reads, looked at until one is won by its row, a
// row meets X without a witness, or X is out of reach; only then does the
// column's state move. The columns c0 .. c0 + count - 1 are worked side by
// side, a band of rows at a time, so that the target rows they read stay
// in cache.
void ABFmatch::ABFalgoB(int c0, int count) {
  const int h = hpat, first = htar - hpat;
  const int words = col.wordsPerLine();
  for (int k = 0; k < count; ++k) std::memset(col.line(c0 + k), 0, sizeof(Word) * size_t(words));
  if (h == 1) {  // nothing overlaps within a column: every row stays
    for (int k = 0; k < count; ++k) {
      Word* const out = col.line(c0 + k);
      for (int i = 0; i <= first >> 6; ++i) out[i] = ~Word(0);
      if ((first & 63) != 63) out[first >> 6] = (Word(2) << (first & 63)) - 1;
    }
    return;
  }
  const ptrdiff_t witStride = wpat;            // from (0, dy) to (0, dy + 1)
  const Vect2D* const centre = witness + wTh;  // entry of displacement (0, 0)
  const size_t tarStride = size_t(wtar) * 3, patStride = size_t(wimag) * 3;
  // The duel of the row dy above a head, by dy: the pixel it reads as an
  // offset from the head's pixel, and the colour that makes the row win
  // (kNoWitness, with offset 0, when the two do not duel).
  DuelStep* const steps = duelSteps;
  for (int d = 1; d < h; ++d) {
    const DuelStep s = stepOf(*this, centre[-d * witStride]);
    steps[d] =
        s.code == kNoWitness ? s : DuelStep{s.off - ptrdiff_t(d) * ptrdiff_t(tarStride), s.code};
  }
  const int kNone = INT_MAX;
  // Column cc from row j up to row `low` (a run may pass it), with its
  // head in `top` (kNone when none is left).
  auto sweep = [&](int cc, int& top, int& j, int low) {
    Word* const out = col.line(cc);
    const uchar* const tcol = target + 3 * size_t(cc);
    auto yWins = [&](int y, const Vect2D& w) {
      return abf::same3(tcol + size_t(y + w.y()) * tarStride + 3 * size_t(w.x()),
                        pattern + size_t(w.y()) * patStride + 3 * size_t(w.x()));
    };
    auto set = [out](int y) { out[y >> 6] |= Word(1) << (y & 63); };
    auto below = [out, first, kNone](int y) {  // the next one standing below y
      out[y >> 6] &= ~(Word(1) << (y & 63));
      const int k = abf::firstSet(out, y + 1, first + 1);
      return k < 0 ? kNone : k;
    };
    while (j >= low) {
      int dy = top - j;  // (no overflow: top <= kNone, j >= 0)
      if (dy < h) {
        // The run under X: rows dy, dy + 1, ... above it, while X wins.
        const uchar* const x = tcol + size_t(top) * tarStride;
        const int last = top < h - 1 ? top : h - 1;  // the run's row 0
        while (dy <= last) {
          const DuelStep& d = steps[dy];
          if (d.code == kNoWitness || codeAt(x + d.off) == d.code) break;
          ++dy;
        }
        j = top - dy;
        if (j < 0) return;
      }
      if (dy >= h || steps[dy].code == kNoWitness) {  // no duel: Y stands
        set(j);
        top = j--;
        continue;
      }
      // Y wins: X is eliminated, Y meets the next one below.
      top = below(top);
      bool dropped = false;
      while (top != kNone && top - j < h) {
        const Vect2D& v = centre[(j - top) * witStride];
        if (v.x() == INT_MAX) break;  // no witness: both stay
        if (!yWins(j, v)) {
          dropped = true;  // X wins: Y is dropped
          break;
        }
        top = below(top);
      }
      if (!dropped) {
        set(j);
        top = j;
      }
      --j;
    }
  };
  // While the columns meet the same events, they have the same head T and
  // the same candidates: those columns (bit k for column c0 + k, in
  // `along`) are worked together, each duel for 64 columns in one read of
  // 64 pixels along a row, and their candidates are kept once, in
  // `common`. A column whose row wins a duel leaves them with the common
  // candidates and goes on alone from that duel.
  const int cw = col.wordsPerLine();
  Word* const common = covered;  // free until the verification
  std::memset(common, 0, sizeof(Word) * size_t(cw));
  common[first >> 6] = Word(1) << (first & 63);  // the bottom row meets no head
  Word along = 0;
  if (count == 64 && c0 + 64 + wpat - 1 <= wtar) {
    along = ~Word(0);
    for (int d = 1; d < h; ++d)
      if (steps[d].code != kNoWitness)
        OnePixel::lay(pattern + size_t(centre[-d * witStride].y()) * patStride +
                          3 * size_t(centre[-d * witStride].x()),
                      duelColours + 48 * size_t(d));
  }
  const uchar* const row0 = target + 3 * size_t(c0);
  int tops[kColumnsAtOnce], next[kColumnsAtOnce];
  for (int k = 0; k < count; ++k) {
    if ((along >> k) & 1) continue;
    col.line(c0 + k)[first >> 6] |= Word(1) << (first & 63);
    tops[k] = first;
    next[k] = first - 1;
  }
  int head = first, dy = 1;  // the columns along: their head, the next duel
  for (int low = first - kRowsAtOnce;; low -= kRowsAtOnce) {
    const int to = low < 0 ? 0 : low;
    while (along && head - dy >= to) {
      if (dy == h || steps[dy].code == kNoWitness) {  // no duel: the row stands
        head -= dy;
        common[head >> 6] |= Word(1) << (head & 63);
        dy = 1;
        continue;
      }
      const Word won = samePixels64(row0 + size_t(head) * tarStride + steps[dy].off,
                                    duelColours + 48 * size_t(dy)) &
                       along;
      for (Word b = won; b; b &= b - 1) {  // these go on alone from this duel
        const int k = __builtin_ctzll(b);
        Word* const out = col.line(c0 + k);
        for (int i = 0; i < cw; ++i) out[i] = common[i];
        tops[k] = head;
        next[k] = head - dy;
      }
      along &= ~won;
      ++dy;
    }
    for (int k = 0; k < count; ++k)
      if (!((along >> k) & 1)) sweep(c0 + k, tops[k], next[k], to);
    if (to == 0) break;
  }
  for (Word b = along; b; b &= b - 1) {
    Word* const out = col.line(c0 + __builtin_ctzll(b));
    for (int i = 0; i < cw; ++i) out[i] = common[i];
  }
}

namespace {

// What a duel reads, copied out of the matcher so that it stays in registers.
struct Duel {
  const uchar* target;
  size_t tarStride;
  const uchar* pattern;
  size_t patStride;
  const Vect2D* centre;  // entry of displacement (0, 0)
  int wpat;

  const Vect2D& wit(int dx, int dy) const { return centre[dy * wpat + dx]; }
  // Candidates x and y = x + (dx, dy) at (yx, yy), with witness w: true
  // when y wins.
  bool yWins(int yx, int yy, const Vect2D& w) const {
    const uchar* t = target + size_t(yy + w.y()) * tarStride + 3 * size_t(yx + w.x());
    const uchar* p = pattern + size_t(w.y()) * patStride + 3 * size_t(w.x());
    return abf::same3(t, p);
  }
};

}  // namespace

namespace {

// Transposes a 64 x 64 block of bits: bit j of a[k] goes to bit k of a[j].
void transpose64(Word* a) {
  Word m = 0x00000000FFFFFFFFull;
  for (int j = 32; j != 0; j >>= 1, m ^= m << j)
    for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const Word t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k] ^= t << j;
      a[k | j] ^= t;
    }
}

}  // namespace

// The rows the column duels leave in a column where no row wins a duel
// (the bottom row, then each row that meets the head without a witness or
// out of reach), into `covered` (free until the verification); gridApart
// tells whether they are at least hpat apart.
void ABFmatch::markGrid() {
  const int h = hpat, first = htar - hpat;
  Word* const grid = covered;
  std::memset(grid, 0, sizeof(Word) * size_t(col.wordsPerLine()));
  gridApart = true;
  int head = first, dy = 1;
  grid[head >> 6] |= Word(1) << (head & 63);
  while (head - dy >= 0) {
    if (dy == h || wit(0, -dy).x() == INT_MAX) {
      gridApart &= dy >= h;
      head -= dy;
      grid[head >> 6] |= Word(1) << (head & 63);
      dy = 1;
    } else {
      ++dy;
    }
  }
}

// The last row of column c holding a candidate off the grid (markGrid), or
// -1 when there is none; the last row position when the grid's rows are
// not apart.
int ABFmatch::lastOffGrid(int c) {
  const int cw = col.wordsPerLine();
  if (!gridApart) return htar - hpat;
  const Word* const grid = covered;
  const Word* const b = col.line(c);
  for (int i = cw - 1; i >= 0; --i) {
    const Word off = b[i] & ~grid[i];
    if (off) return i * 64 + 63 - __builtin_clzll(off);
  }
  return -1;
}

// Sets rowHead and reachBits of the rows y0 .. y1 for ABFacross(cc) from
// the rows' bits: each row's head is its leftmost candidate standing within
// reach of column cc.
void ABFmatch::refreshHeads(int cc, int y0, int y1) {
  const int to = cc + wpat;
  const size_t stride = size_t(htar);
  for (int y = y0; y <= y1; ++y) {
    const Word* const r = mismatch + y;  // word i at r[i * htar]
    int head = wtar;
    for (int from = cc + 1; from < to; from = (from & ~63) + 64) {
      const Word b = r[size_t(from >> 6) * stride] & (~Word(0) << (from & 63));
      if (b) {
        const int k = (from & ~63) + __builtin_ctzll(b);
        if (k < to) head = k;
        break;
      }
    }
    rowHead[y] = head;
    if (head < wtar) reachBits[y >> 6] |= Word(1) << (y & 63);
  }
}

// The columns lo .. hi (at most 64) in the rows below their splits
// (non-increasing from lo to hi): there the candidates lie on the grid, far
// enough from any off it, and each row's
// candidates, from right to left, duel the row's heads alone, as ABFacross
// would have them do (whose downward sweep then finds nothing left to do).
// A candidate meets the nearest candidate standing on its right within
// reach; it stays without a witness, is dropped (and leaves col) when the
// head wins, and otherwise eliminates the head and meets the next. Most
// candidates meet only their right neighbour: that duel is read for the
// word's 64 candidates at once, and a run of candidates that each beat
// their right neighbour leaves just its leftmost standing.
void ABFmatch::ABFacrossRows(int lo, int hi, const int* split) {
  const int w = wpat, lastRowPos = htar - hpat;
  const size_t stride = size_t(htar), tarStride = size_t(wtar) * 3;
  // The duel with a head dx columns right, by dx.
  DuelStep* const steps = duelSteps;
  for (int dx = 1; dx < w; ++dx) steps[dx] = stepOf(*this, wit(dx, 0));
  const bool neighbour = steps[1].code != kNoWitness;
  const Vect2D w1 = neighbour ? wit(1, 0) : Vect2D(0, 0);
  const OnePixel neighbourPixel(pattern + size_t(w1.y()) * size_t(wimag) * 3 + 3 * size_t(w1.x()));
  const int span = hi - lo;  // bits 0 .. span of a word are these columns
  const Word inWord = span == 63 ? ~Word(0) : (Word(2) << span) - 1;
  Word block[64];
  const int fromRow = split[span] + 1;
  int byColumns = hi;  // row y is worked along from column byColumns + 1
  for (int yb = fromRow >> 6; yb <= lastRowPos >> 6; ++yb) {
    bool any = false;
    for (int k = 0; k < 64; ++k) {
      block[k] = k <= span ? col.line(lo + k)[yb] : 0;
      any |= block[k] != 0;
    }
    if (!any) continue;
    transpose64(block);  // block[j]: row yb * 64 + j, bit k column lo + k
    for (int j = yb * 64 < fromRow ? fromRow & 63 : 0; j < 64; ++j) {
      const int y = yb * 64 + j;
      while (byColumns >= lo && split[byColumns - lo] < y) --byColumns;
      if (byColumns == hi) continue;
      Word cand = block[j] & inWord & (~Word(0) << (byColumns + 1 - lo));
      if (!cand) continue;
      Word* const r = mismatch + y;  // the row's bits: word i at r[i * htar]
      const uchar* const trow = target + size_t(y) * tarStride;
      auto standing = [&](int x) { return (r[size_t(x >> 6) * stride] >> (x & 63)) & 1; };
      auto nextStanding = [&](int from, int to) {
        for (; from < to; from = (from & ~63) + 64) {
          const Word b = r[size_t(from >> 6) * stride] & (~Word(0) << (from & 63));
          if (b) {
            const int k = (from & ~63) + __builtin_ctzll(b);
            return k < to ? k : -1;
          }
        }
        return -1;
      };
      auto clear = [&](int x) { r[size_t(x >> 6) * stride] &= ~(Word(1) << (x & 63)); };
      auto stand = [&](int x) { r[size_t(x >> 6) * stride] |= Word(1) << (x & 63); };
      // Bit k: candidate lo + k loses to a head at lo + k + 1 (or is not
      // read: then every bit says "look").
      Word beaten = ~Word(0);
      if (neighbour) {
        const int first = lo + 1 + w1.x();
        if (first + 64 <= wtar)
          beaten =
              samePixels64(trow + size_t(w1.y()) * tarStride + 3 * size_t(first), neighbourPixel);
      }
      while (cand) {
        const int k = 63 - __builtin_clzll(cand);
        const int cc = lo + k, to = cc + w;
        // The head is the right neighbour alone, and it loses: so do the
        // heads of the candidates below in a run, down to its end.
        if (neighbour && !((beaten >> k) & 1) && cc + 1 < wtar && standing(cc + 1) &&
            nextStanding(cc + 2, to) < 0) {
          const Word run = (cand | (Word(1) << k)) & ~beaten;  // beats its neighbour
          // the lowest bit of the run of ones in `run` ending at k
          const Word below = ~run & ((Word(1) << k) - 1);
          const int low = below ? 64 - __builtin_clzll(below) : 0;
          clear(cc + 1);
          stand(lo + low);
          cand &= ~(k == 63 ? ~Word(0) << low : ((Word(2) << k) - 1) & (~Word(0) << low));
          continue;
        }
        cand &= ~(Word(1) << k);
        bool dropped = false;
        for (int head = nextStanding(cc + 1, to); head >= 0; head = nextStanding(head + 1, to)) {
          const DuelStep& d = steps[head - cc];
          if (d.code == kNoWitness) break;
          if (codeAt(trow + 3 * size_t(head) + d.off) == d.code) {
            dropped = true;
            break;
          }
          clear(head);
        }
        if (dropped)
          col.line(cc)[y >> 6] &= ~(Word(1) << (y & 63));
        else
          stand(cc);
      }
    }
  }
}

// Duels of column cc's candidates at rows up to `last` against the
// candidates still standing in the rows, which all lie in the columns to
// the right. In each row the
// nearest one (the row's head) is the one a candidate meets; a loser in a
// row leaves it and the candidate meets the next. First an upward sweep
// against the rows at or below each candidate, then a downward sweep
// against the rows at or above, then the candidates left in col[cc] join
// the rows. Only a head less than wpat columns away overlaps, and the
// columns worked later are further left: so a row's head is kept in
// rowHead only while it is that near (wtar when none is), and a row's bits
// are read only to find the next head when one is eliminated.
void ABFmatch::ABFacross(int cc, int last) {
  const int w = wpat, h = hpat, lastRowPos = htar - hpat;
  Word* const cbits = col.line(cc);
  const int cw = col.wordsPerLine();
  Word* const reach = reachBits;
  Word* const band = mismatch;  // the rows' bits (see duelAndVerify)
  const size_t stride = size_t(htar);
  // A candidate meets at most h rows in each sweep: for a few, their heads
  // are read one by one; for more, the rows out of reach are passed over
  // through reachBits, which is then kept up to date.
  const bool useReach = h > kFewRows;
  auto setReach = [reach](int y) { reach[y >> 6] |= Word(1) << (y & 63); };
  auto clearReach = [reach](int y) { reach[y >> 6] &= ~(Word(1) << (y & 63)); };
  if (w > 1) {
    const int to = cc + w;
    // Heads that column cc no longer reaches: those of column cc + w.
    if (useReach && to <= wtar - w) {
      const Word* const gone = col.line(to);
      for (int i = 0; i < cw; ++i)
        for (Word b = gone[i]; b; b &= b - 1) {
          const int y = i * 64 + __builtin_ctzll(b);
          if (rowHead[y] == to) clearReach(y);
        }
    }
    const Duel duel{target, size_t(wtar) * 3, pattern, size_t(wimag) * 3, witness + wTh, wpat};
    const bool useSteps = size_t(w) * size_t(2 * h - 1) <= kNearSteps;
    const size_t tarStride = size_t(wtar) * 3;
    // The duel of the candidate (cc, xy) with the head hx of row rw: -1
    // without a witness, 1 when the head wins, 0 when the candidate does.
    auto duelWith = [&](int hx, int rw, int xy) {
      const int dx = hx - cc, dy = rw - xy;
      if (useSteps) {
        const DuelStep& d = nearSteps[size_t(dy + h - 1) * size_t(w) + size_t(dx)];
        if (d.code == kNoWitness) return -1;
        return int(codeAt(target + size_t(rw) * tarStride + 3 * size_t(hx) + d.off) == d.code);
      }
      const Vect2D& wt = duel.wit(dx, dy);
      if (wt.x() == INT_MAX) return -1;
      return int(duel.yWins(hx, rw, wt));
    };
    int* const cand = lineRows;
    int n = 0;
    for (int i = 0; i <= last >> 6; ++i)
      for (Word b = cbits[i] & (i < last >> 6 ? ~Word(0) : ~Word(0) >> (63 - (last & 63))); b;
           b &= b - 1)
        cand[n++] = i * 64 + __builtin_ctzll(b);
    // The head hx of row rw leaves it; the next one within reach is found.
    auto eliminate = [&](int rw, int hx) {
      Word* const r = band + rw;  // word i at r[i * htar]
      r[size_t(hx >> 6) * stride] &= ~(Word(1) << (hx & 63));
      int next = -1;
      for (int from = hx + 1; from < to; from = (from & ~63) + 64) {
        const Word b = r[size_t(from >> 6) * stride] & (~Word(0) << (from & 63));
        if (b) {
          next = (from & ~63) + __builtin_ctzll(b);
          if (next >= to) next = -1;
          break;
        }
      }
      if (next < 0) {
        rowHead[rw] = wtar;
        if (useReach) clearReach(rw);
      } else {
        rowHead[rw] = next;
      }
    };

    // Upward: rows rw from the candidate's last overlapping row up to its
    // own, passing over the rows whose head is out of reach.
    int rw = lastRowPos;
    int kept = n;
    for (int k = n - 1; k >= 0; --k) {
      const int xy = cand[k];
      if (rw > xy + h - 1) rw = xy + h - 1;
      for (;;) {
        if (useReach) {
          rw = lastSetAtOrBefore(reach, rw, xy);
        } else {
          while (rw >= xy && rowHead[rw] >= to) --rw;
        }
        if (rw < xy) break;
        const int hx = rowHead[rw];
        const int d = duelWith(hx, rw, xy);
        if (d < 0) {
          --rw;
          continue;
        }
        if (d) {  // the candidate is dropped
          cand[k] = -1;
          --kept;
          break;
        }
        eliminate(rw, hx);  // the head: the candidate meets the next one
      }
    }
    // Downward: rows from the candidate's first overlapping row down to its
    // own.
    rw = 0;
    for (int k = 0; k < n; ++k) {
      const int xy = cand[k];
      if (xy < 0) continue;
      if (rw < xy - h + 1) rw = xy - h + 1;
      for (;;) {
        if (useReach) {
          const int found = firstSet(reach, rw, xy + 1);
          rw = found < 0 ? xy + 1 : found;
        } else {
          while (rw <= xy && rowHead[rw] >= to) ++rw;
        }
        if (rw > xy) break;
        const int hx = rowHead[rw];
        const int d = duelWith(hx, rw, xy);
        if (d < 0) {
          ++rw;
          continue;
        }
        if (d) {
          cand[k] = -1;
          --kept;
          break;
        }
        eliminate(rw, hx);
      }
    }
    if (kept < n) {
      for (int i = 0; i <= last >> 6; ++i)
        cbits[i] &= i < last >> 6 ? Word(0) : ~(~Word(0) >> (63 - (last & 63)));
      for (int k = 0; k < n; ++k)
        if (cand[k] >= 0) cbits[cand[k] >> 6] |= Word(1) << (cand[k] & 63);
    }
  }
  // The survivors up to row `last` join the rows.
  const Word bit = Word(1) << (cc & 63);
  const int wi = cc >> 6;
  Word* const rows = band + size_t(wi) * stride;
  for (int i = 0; i <= last >> 6; ++i)
    for (Word b = cbits[i] & (i < last >> 6 ? ~Word(0) : ~Word(0) >> (63 - (last & 63))); b;
         b &= b - 1) {
      const int y = i * 64 + __builtin_ctzll(b);
      rows[y] |= bit;
      rowHead[y] = cc;
      if (useReach) setReach(y);
    }
}

// The duels across columns for a pattern one row high: a candidate then
// overlaps the candidates of its own row only, so each row is worked on its
// own, its columns from right to left, with the same duels in the same
// order as ABFacross (whose downward sweep then finds nothing left to do).
// Reading the target along rows keeps it in cache. A dropped candidate
// leaves col[cc]. The cancel flag is read once per row.
bool ABFmatch::ABFflatRows() {
  const int w = wpat, lastCol = wtar - wpat;
  // The duel of a head dx columns right of the candidate, by dx.
  DuelStep* const steps = duelSteps;
  for (int dx = 0; dx < w; ++dx) steps[dx] = stepOf(*this, wit(dx, 0));
  const bool neighbour = w > 1 && steps[1].code != kNoWitness;
  const Vect2D w1 = neighbour ? wit(1, 0) : Vect2D(0, 0);
  const OnePixel neighbourPixel(neighbour ? pattern + 3 * size_t(w1.x()) : pattern);
  const int n = row.wordsPerLine();
  for (int y = 0; y < htar; ++y) {
    if (stopRequested()) return false;
    const uchar* const trow = target + size_t(y) * size_t(wtar) * 3;
    Word* const r = row.line(y);
    std::memset(r, 0, sizeof(Word) * size_t(n));
    if (w == 1) {  // nothing overlaps in a row either: every column stays
      for (int i = 0; i < lastCol >> 6; ++i) r[i] = ~Word(0);
      r[lastCol >> 6] = (lastCol & 63) == 63 ? ~Word(0) : (Word(2) << (lastCol & 63)) - 1;
      continue;
    }
    const int yw = y >> 6;
    const Word ybit = Word(1) << (y & 63);
    // The row's candidates standing so far, as a stack: the head (the
    // leftmost) in `top` (kNone when there is none), the others below it,
    // the nearest last. Those out of reach stay below, never read again.
    const int kNone = INT_MAX;
    int* const stack = lastSeen;
    int n = 0;
    int top = lastCol;
    // Most candidates meet just their right neighbour: its duel, with the
    // witness of displacement (1, 0), is read for 64 candidates at once
    // (bit k of `beaten`: candidate c0 + k loses to c0 + k + 1), where the
    // 64 pixels it reads lie inside the row.
    int c0 = -1;
    Word beaten = 0;
    for (int cc = lastCol - 1; cc >= 0; --cc) {
      const int to = cc + w;
      if (top == cc + 1 && neighbour) {
        if ((cc & ~63) != c0) {
          c0 = cc & ~63;
          const int first = c0 + 1 + w1.x();  // the first pixel read
          beaten = first + 64 <= wtar ? samePixels64(trow + 3 * size_t(first), neighbourPixel)
                                      : ~Word(0);  // (not read: every bit says "look")
        }
        // The head cc + 1 loses and nothing else is within reach: the
        // candidate takes its place. When that holds for every candidate
        // down to c0, each taking the place of the one before, the block
        // is done at once.
        if (n == 0 || stack[n - 1] >= to) {
          const int span = cc - c0;
          const Word down = span == 63 ? ~Word(0) : (Word(2) << span) - 1;
          if (!(beaten & down)) {
            top = c0;
            cc = c0;
            continue;
          }
          if (!((beaten >> span) & 1)) {
            top = cc;
            continue;
          }
        }
      }
      bool dropped = false;
      while (top < to) {
        const DuelStep& d = steps[top - cc];
        if (d.code == kNoWitness) break;
        if (codeAt(trow + 3 * size_t(top) + d.off) == d.code) {
          dropped = true;
          break;
        }
        top = n > 0 ? stack[--n] : kNone;  // the head is eliminated
      }
      if (dropped) {
        col.line(cc)[yw] &= ~ybit;
      } else {
        if (top != kNone) stack[n++] = top;
        top = cc;
      }
    }
    if (top != kNone) stack[n++] = top;
    // The row's bits, from the stack (leftmost on top).
    Word word = 0;
    int at = 0;
    for (int k = n - 1; k >= 0; --k) {
      const int x = stack[k];
      if (x >> 6 != at) {
        r[at] = word;
        word = 0;
        at = x >> 6;
      }
      word |= Word(1) << (x & 63);
    }
    r[at] |= word;
  }
  return true;
}

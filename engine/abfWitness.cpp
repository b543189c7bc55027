// abfWitness.cpp - the witness table of the ABF search.
//
// For each displacement (dx, dy), 0 <= dx < wpat, |dy| < hpat, the table
// holds the first pattern pixel (r, s) in row-major order of the overlap
// with P(r, s) != P(r + dx, s + dy), or kNoVect when the pattern agrees with
// its displaced copy over the whole overlap (the displacement is a period).
//
// Plainly: for every displacement, scan the overlap until two pixels
// differ. That costs the square of the pattern's area on a flat pattern, so
// the table is built by row pairs (step 1 of docs/ABF.md):
//
// - For one dy the overlap is a run of row pairs (s, s + dy), and the
//   entry of dx is settled by the first pair whose rows differ somewhere
//   under that shift, at the first such column. So the pairs are taken in
//   order of s, and each pair settles all the dx still open at once.
// - Where a pair's rows differ under a shift, they mostly differ within a
//   few pixels: the open dx are compared one by one while that stays
//   cheap (settleOneByOne).
// - The rest are settled by one Z-function pass over the two rows laid end
//   to end, a gap between (settleByZ): z at w + 1 + dx is the common
//   prefix of row s and row s + dy from column dx.
// - What a pair settles depends only on the contents of its two rows, so
//   the rows are numbered by content first (numberRowsByContent), and a
//   pair of contents met before under the same dy settles nothing new and
//   is passed over: a flat pattern costs one pass per dy.
#include "abfPixels.h"
#include "patternMatch.h"
#include "uchar.h"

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

// No pixel, between two rows laid end to end.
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

// The pattern's rows as the witness table reads them.
struct PatternRows {
  const uchar* first;
  size_t stride;
  int w, h;
  const uchar* at(int s) const { return first + size_t(s) * stride; }
};

// Hash of one row's bytes.
std::uint64_t rowHash(const uchar* p, size_t bytes) {
  std::uint64_t v = 0x243F6A8885A308D3ull;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    v = (v ^ word) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 29;
  }
  for (; i < bytes; ++i) v = (v ^ p[i]) * 0x100000001B3ull;
  return v;
}

// rowId[s]: the first row equal to row s.
void numberRowsByContent(const PatternRows& rows, std::uint32_t* rowId) {
  const size_t bytes = size_t(rows.w) * 3;
  std::vector<std::uint64_t> hash(size_t(rows.h), 0);
  for (int s = 0; s < rows.h; ++s) hash[size_t(s)] = rowHash(rows.at(s), bytes);
  size_t n = 16;
  while (n < 2 * size_t(rows.h)) n *= 2;
  std::vector<int> firstWithHash(n, -1);  // open addressing on the hash
  for (int s = 0; s < rows.h; ++s) {
    for (size_t i = size_t(hash[size_t(s)]) & (n - 1);; i = (i + 1) & (n - 1)) {
      const int t = firstWithHash[i];
      if (t < 0) {
        firstWithHash[i] = s;
        rowId[s] = std::uint32_t(s);
        break;
      }
      if (hash[size_t(t)] == hash[size_t(s)] && std::memcmp(rows.at(t), rows.at(s), bytes) == 0) {
        rowId[s] = std::uint32_t(t);
        break;
      }
    }
  }
}

// The displacements of one dy not settled yet, and what settling them
// needs.
struct OpenShifts {
  std::vector<int> dx;  // the open dx, first `count` of them
  int count = 0;
  std::vector<std::uint32_t> codes;  // row s, a gap, row s + dy
  std::vector<int> z;
  explicit OpenShifts(int w) : dx(size_t(w), 0), codes(2 * size_t(w) + 1, 0), z(codes.size(), 0) {}
};

}  // namespace

// Settles the open dx of the pair of rows (s, s + dy): those under which
// the rows differ get their witness and leave the open ones. The first ones
// are compared one by one within a budget in steps of the Z pass (which
// makes about 2w of them), the rest by the Z pass.
static void settlePair(ABFmatch& m, const PatternRows& rows, int s, int dy, OpenShifts& open) {
  const int w = rows.w;
  const uchar* const ra = rows.at(s);
  const uchar* const rb = rows.at(s + dy);
  long budget = 8 * long(w);
  int kept = 0, i = 0;
  auto settle = [&](int dx, int r) {
    if (r < w - dx)
      m.Swit(dx, dy, r, s);
    else
      open.dx[size_t(kept++)] = dx;
  };
  for (; i < open.count && budget > 0; ++i) {
    const int dx = open.dx[size_t(i)];
    const uchar* b = rb + 3 * size_t(dx);
    int r = 0;
    if (abf::same3(ra, b)) {
      r = firstDiff(ra, b, w - dx);
      budget -= 4 + r / 4;  // memcmp's call and its reads
    } else {
      budget -= 1;
    }
    settle(dx, r);
  }
  if (i < open.count) {
    std::uint32_t* const codes = open.codes.data();
    for (int r = 0; r < w; ++r) {
      codes[r] = abf::pixelCode(ra + 3 * size_t(r));
      codes[w + 1 + r] = abf::pixelCode(rb + 3 * size_t(r));
    }
    codes[w] = kGap;
    zFunction(codes, 2 * w + 1, open.z.data());
    for (; i < open.count; ++i) {
      const int dx = open.dx[size_t(i)];
      settle(dx, open.z[size_t(w) + 1 + size_t(dx)]);
    }
  }
  open.count = kept;
}

void ABFmatch::Witness() {
  witnessFresh = false;
  const PatternRows rows{pattern, size_t(wimag) * 3, wpat, hpat};
  std::vector<std::uint32_t> rowId(size_t(hpat), 0);
  numberRowsByContent(rows, rowId.data());
  OpenShifts open(wpat);
  PairSet seen(hpat);

  for (int dy = 1 - hpat; dy < hpat; ++dy) {
    const int s0 = dy < 0 ? -dy : 0;
    const int s1 = dy > 0 ? hpat - dy : hpat;
    for (int dx = 0; dx < wpat; ++dx) {
      Swit(dx, dy, kNoVect);
      open.dx[size_t(dx)] = dx;
    }
    open.count = wpat;
    seen.nextRound();
    for (int s = s0; s < s1 && open.count > 0; ++s) {
      const std::uint32_t* const id = rowId.data();
      const std::uint32_t a = id[s], b = id[s + dy];
      if (s > s0 && a == id[s - 1] && b == id[s - 1 + dy]) continue;
      if (!seen.insert(a, b)) continue;
      if (stopRequested()) return;  // the table stays marked stale
      settlePair(*this, rows, s, dy, open);
    }
  }
  witnessFresh = true;
}

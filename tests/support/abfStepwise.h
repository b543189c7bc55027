// A plain, step-by-step ABF search for the tests: the same duels and the
// same verification as ABFmatch::ABFsearch, one sweep after the other over
// whole arrays, with standard containers and no shortcut (no occupancy
// bits, no spans, no merged passes). The engine's search must leave exactly
// the same solution list and column lists as this one on every input.
#ifndef PM_TESTSUPPORT_ABFSTEPWISE_H
#define PM_TESTSUPPORT_ABFSTEPWISE_H

#include "patternMatch.h"
#include "uchar.h"

#include <climits>
#include <deque>
#include <vector>

namespace pmtest {

class StepwiseABF {
 public:
  typedef std::deque<Vect2D> List;  // front = the list's head

  // The pattern is read in place at `pattern`, rows `wimag` pixels apart.
  StepwiseABF(const uchar* pattern, int wimag, int wpat, int hpat, const uchar* target, int wtar,
              int htar)
      : pattern_(pattern),
        wimag_(wimag),
        wpat_(wpat),
        hpat_(hpat),
        target_(target),
        wtar_(wtar),
        htar_(htar) {}

  // Runs the whole search; the results are in sol (head first) and col.
  void run() {
    sol.clear();
    col.assign(wtar_, List());
    row.assign(htar_, List());
    if (wpat_ > wtar_ || hpat_ > htar_) return;
    witness();
    const int lastCol = wtar_ - wpat_, lastRow = htar_ - hpat_;
    for (int c = 0; c <= lastCol; ++c) algoB(col[c], c);
    for (int y = 0; y <= lastRow; ++y) row[y].clear();
    std::vector<Vect2D> snap(col[lastCol].begin(), col[lastCol].end());
    for (const Vect2D& v : snap) row[v.y()].push_front(v);
    for (int c = lastCol - 1; c >= 0; --c) {
      snap.assign(col[c].begin(), col[c].end());
      bottomUp(snap, c);
      snap.assign(col[c].begin(), col[c].end());
      topDown(snap, c);
      snap.assign(col[c].begin(), col[c].end());
      for (const Vect2D& v : snap) row[v.y()].push_front(v);
    }
    verif();
  }

  List sol;
  std::vector<List> col, row;
  bool readUnsetLabel = false;  // a step read a label no step had written

 private:
  // What the verification knows of a covered pixel.
  enum class Label : unsigned char {
    Mismatch,  // differs from its pattern pixel, or eliminated by one
    Agrees,    // agrees, and no mismatch within reach (so far)
  };
  // A label no step writes: records start with it, so that reading one
  // before it is set shows.
  static constexpr Label kUnset = Label(7);

  struct Record {
    Vect2D vp;
    Label label;
  };

  static bool equal(const uchar* a, const uchar* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
  const uchar* P(int r, int s) const { return pattern_ + (size_t(s) * wimag_ + r) * 3; }
  const uchar* T(int x, int y) const { return target_ + (size_t(y) * wtar_ + x) * 3; }
  Vect2D& wit(int dx, int dy) { return table_[size_t(dy + hpat_ - 1) * wpat_ + dx]; }

  void witness() {
    table_.assign(size_t(2 * hpat_ - 1) * wpat_, kNoVect);
    for (int dy = 1 - hpat_; dy < hpat_; ++dy)
      for (int dx = 0; dx < wpat_; ++dx) {
        Vect2D w = kNoVect;
        const int s0 = dy < 0 ? -dy : 0, s1 = dy > 0 ? hpat_ - dy : hpat_;
        for (int s = s0; s < s1 && w == kNoVect; ++s)
          for (int r = 0; r < wpat_ - dx; ++r)
            if (!equal(P(r, s), P(r + dx, s + dy))) {
              w = Vect2D(r, s);
              break;
            }
        wit(dx, dy) = w;
      }
  }

  // Duel of X and Y = X + (dx, dy) through witness w: true when Y wins.
  bool yWins(const Vect2D& y, const Vect2D& w) const {
    return equal(T(y.x() + w.x(), y.y() + w.y()), P(w.x(), w.y()));
  }

  void algoB(List& cl, int cc) {
    cl.clear();
    for (int j = htar_ - hpat_; j >= 0; --j) {
      const Vect2D y(cc, j);
      for (;;) {
        if (cl.empty()) {
          cl.push_front(y);
          break;
        }
        const Vect2D x = cl.front();
        if (x.y() - j >= hpat_) {
          cl.push_front(y);
          break;
        }
        const Vect2D w = wit(0, j - x.y());
        if (w == kNoVect) {
          cl.push_front(y);
          break;
        }
        if (!yWins(y, w)) break;
        cl.pop_front();
      }
    }
  }

  void bottomUp(const std::vector<Vect2D>& pv, int cc) {
    List& out = col[cc];
    out.clear();
    int rw = htar_ - hpat_, k = int(pv.size()) - 1;
    while (k >= 0) {
      const Vect2D x = pv[k];
      if (x.y() > rw) {
        out.push_front(x);
        --k;
      } else if (row[rw].empty()) {
        --rw;
      } else {
        const Vect2D y = row[rw].front();
        const int dx = y.x() - cc, dy = y.y() - x.y();
        if (dx >= wpat_ || dy >= hpat_ || wit(dx, dy) == kNoVect)
          --rw;
        else if (yWins(y, wit(dx, dy)))
          --k;
        else
          row[rw].pop_front();
      }
    }
  }

  void topDown(const std::vector<Vect2D>& pv, int cc) {
    List& out = col[cc];
    out.clear();
    int rw = 0, k = 0;
    while (k < int(pv.size())) {
      const Vect2D x = pv[k];
      if (x.y() < rw) {
        out.push_back(x);
        ++k;
      } else if (row[rw].empty()) {
        ++rw;
      } else {
        const Vect2D y = row[rw].front();
        const int dx = y.x() - cc, dy = y.y() - x.y();
        if (dx >= wpat_ || x.y() - y.y() >= hpat_ || wit(dx, dy) == kNoVect)
          ++rw;
        else if (yWins(y, wit(dx, dy)))
          ++k;
        else
          row[rw].pop_front();
      }
    }
  }

  void verif() {
    const int W = wtar_, H = htar_;
    std::vector<Record> a(size_t(W) * H, Record{kNoVect, kUnset});
    auto rec = [&](int x, int y) -> Record& { return a[size_t(y) * W + x]; };
    auto covered = [&](int x, int y) { return rec(x, y).vp != kNoVect; };
    auto label = [&](int x, int y) {
      Record& c = rec(x, y);
      c.label = equal(T(x, y), P(c.vp.x(), c.vp.y())) ? Label::Agrees : Label::Mismatch;
    };
    // 1 is the initial value above.
    // 2.
    for (int y = 0; y <= H - hpat_; ++y)
      while (!row[y].empty()) {
        const Vect2D v = row[y].front();
        row[y].pop_front();
        rec(v.x(), v.y()).vp = Vect2D(0, 0);
      }
    // 3.
    for (int x = 0; x <= W - wpat_; ++x)
      for (int y = 1; y < H; ++y) {
        const Vect2D up = rec(x, y - 1).vp;
        if (!covered(x, y) && up.y() < hpat_ - 1) rec(x, y).vp = Vect2D(up.x(), up.y() + 1);
        if (covered(x, y)) label(x, y);
      }
    // 4.
    for (int y = 0; y < H; ++y)
      for (int x = 1; x < W; ++x) {
        const Vect2D left = rec(x - 1, y).vp;
        if (!covered(x, y) && left.x() < wpat_ - 1) rec(x, y).vp = Vect2D(left.x() + 1, left.y());
        if (covered(x, y)) label(x, y);
      }
    // 5.
    if (covered(0, 0)) label(0, 0);
    for (const Record& c : a)
      if (c.vp != kNoVect && c.label == kUnset) readUnsetLabel = true;
    // 6.
    for (int x = 0; x < W; ++x)
      for (int y = H - 1; y >= 0; --y) {
        if (!covered(x, y)) continue;
        Record& c = rec(x, y);
        if (c.label == Label::Mismatch) {
          c.vp = Vect2D(0, 0);
        } else if (y + 1 < H && covered(x, y + 1)) {
          const Record& b = rec(x, y + 1);
          if (b.label == Label::Mismatch && b.vp.y() < hpat_ - 1) {
            c.label = Label::Mismatch;
            c.vp = Vect2D(b.vp.x(), b.vp.y() + 1);
          }
        }
      }
    // 7.
    for (int y = 0; y < H; ++y)
      for (int x = W - 1; x >= 0; --x) {
        if (!covered(x, y) || rec(x, y).label == Label::Mismatch) continue;
        Record& c = rec(x, y);
        if (x + 1 < W && covered(x + 1, y) && rec(x + 1, y).label == Label::Mismatch &&
            rec(x + 1, y).vp.x() < wpat_ - 1) {
          c.label = Label::Mismatch;
          c.vp = Vect2D(rec(x + 1, y).vp.x() + 1, rec(x + 1, y).vp.y());
        } else if (c.vp == Vect2D(0, 0)) {
          sol.push_front(Vect2D(x, y));
        }
      }
  }

  const uchar* pattern_;
  int wimag_, wpat_, hpat_;
  const uchar* target_;
  int wtar_, htar_;
  std::vector<Vect2D> table_;
};

}  // namespace pmtest

#endif  // PM_TESTSUPPORT_ABFSTEPWISE_H

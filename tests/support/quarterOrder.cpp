// quarterOrder.cpp - the region-histogram list's order (see quarterOrder.h).
#include "quarterOrder.h"

#include <set>
#include <utility>

namespace pmtest {

// Returns at once on an empty block, appends a lone cell, and otherwise recurses into the four
// quarters in order. For the 2 x 2 block 0..1, 0..1 this gives (0,0), (1,0), (1,1), (0,1).
void quarterOrder(int x1, int y1, int x2, int y2, std::vector<Vect2D>& out) {
  // An empty block arises from a one-wide or one-high parent, where xm equals x1 and so xm + 1
  // exceeds x2.
  if (x2 < x1 || y2 < y1) return;
  if (x1 == x2 && y1 == y2) {
    out.push_back(Vect2D(x1, y1));
    return;
  }
  // Integer division gives the first half the extra cell: for 0..2, xm is 1, so the halves are
  // 0..1 and 2..2.
  const int xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
  quarterOrder(x1, y1, xm, ym, out);
  quarterOrder(xm + 1, y1, x2, ym, out);
  quarterOrder(xm + 1, ym + 1, x2, y2, out);
  quarterOrder(x1, ym + 1, xm, y2, out);
}

std::vector<Vect2D> inQuarterListOrder(const std::vector<Vect2D>& found, int positionsW,
                                       int positionsH) {
  // Duplicates in found collapse here, so each position appears at most once in the result.
  std::set<std::pair<int, int>> hits;
  for (const Vect2D& v : found) hits.insert({v.x(), v.y()});
  std::vector<Vect2D> all, out;
  quarterOrder(0, 0, positionsW - 1, positionsH - 1, all);
  // The whole grid is generated and walked backwards, so the kept hits come out in the reverse of
  // the quarter order.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (hits.count({it->x(), it->y()})) out.push_back(*it);
  return out;
}

}  // namespace pmtest

// quarterOrder.h - the order of the region-histogram search's list, for
// the tests that check it: positions in depth-first quarter order, and a
// set of positions put in the list's order.
#ifndef PM_TESTSUPPORT_QUARTERORDER_H
#define PM_TESTSUPPORT_QUARTERORDER_H

#include <vector>

#include "patternMatch.h"

namespace pmtest {

// Appends every position of the block x1..x2, y1..y2 (inclusive) to out in
// depth-first quarter order: each block split at its middle into top-left,
// top-right, bottom-right, bottom-left.
void quarterOrder(int x1, int y1, int x2, int y2, std::vector<Vect2D>& out);

// The positions of `found` in the list's order over positionsW x
// positionsH positions: the reverse of the quarter order.
std::vector<Vect2D> inQuarterListOrder(const std::vector<Vect2D>& found, int positionsW,
                                       int positionsH);

}  // namespace pmtest

#endif

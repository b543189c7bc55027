// Vect2D and the list container: stack at the head, append, snapshot,
// assignment, copying, and node reuse.
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <random>

using pmtest::contents;

namespace {

typedef ZO_Dlist<Vect2D> List;

// Exposes the protected fields, to check the invariants and to break one.
class OpenList : public List {
 public:
  bool noNodes() const { return head == kNil && tail == kNil && len == 0; }
  bool singleNode() const { return head != kNil && head == tail && len == 1; }
  void breakLength() { len = 2; }
};

List listOf(std::initializer_list<Vect2D> items) {
  List l;
  for (const Vect2D& v : items) l.append(v);
  return l;
}

TEST(Vect2DTest, SettersAndComparisonUseBothCoordinates) {
  Vect2D v(3, 4);
  EXPECT_EQ(3, v.x());
  EXPECT_EQ(4, v.y());
  EXPECT_NE(Vect2D(3, 5), v);
  EXPECT_NE(Vect2D(2, 4), v);

  v.setX(7);
  v.setY(-1);
  EXPECT_EQ(Vect2D(7, -1), v);
  const int pair[2] = {9, 8};
  v.set(pair);
  EXPECT_EQ(Vect2D(9, 8), v);
  v.set(Vect2D(1, 2));
  EXPECT_EQ(1, v.get()[0]);
  EXPECT_EQ(2, v.get()[1]);
}

TEST(ZO_DlistTest, PrependThenGetPopsInReverseOrderAndEmptiesTheList) {
  OpenList l;
  l.prepend(Vect2D(1, 1));
  l.prepend(Vect2D(2, 2));
  l.prepend(Vect2D(3, 3));
  ASSERT_EQ(3, l.length());

  Vect2D head(0, 0);
  l.getHead(head);
  EXPECT_EQ(Vect2D(3, 3), head);
  EXPECT_EQ(3, l.length()) << "getHead must not remove";

  Vect2D v(0, 0);
  l.get(v);
  EXPECT_EQ(Vect2D(3, 3), v);
  l.get(v);
  EXPECT_EQ(Vect2D(2, 2), v);
  l.get(v);
  EXPECT_EQ(Vect2D(1, 1), v);
  EXPECT_TRUE(l.empty());
  EXPECT_TRUE(l.noNodes());
}

TEST(ZO_DlistTest, AppendKeepsInsertionOrderAndGetLeavesASingleNode) {
  OpenList l;
  l.append(Vect2D(1, 1));
  l.append(Vect2D(2, 2));

  Vect2D v(0, 0);
  l.get(v);
  EXPECT_EQ(Vect2D(1, 1), v);
  EXPECT_TRUE(l.singleNode());

  l.prepend(Vect2D(0, 0));
  l.append(Vect2D(3, 3));
  EXPECT_EQ((std::vector<Vect2D>{{0, 0}, {2, 2}, {3, 3}}), contents(l));
}

TEST(ZO_DlistTest, GetAndGetHeadOnAnEmptyListLeaveTheArgumentUnchanged) {
  OpenList l;
  Vect2D v(5, 6);
  l.get(v);
  EXPECT_EQ(Vect2D(5, 6), v);
  l.getHead(v);
  EXPECT_EQ(Vect2D(5, 6), v);
  EXPECT_TRUE(l.noNodes());
}

TEST(ZO_DlistTest, ToArrayCopiesHeadToTailAndLeavesTheList) {
  List l = listOf({{1, 2}, {3, 4}, {5, 6}});
  int n = -1;
  Vect2D* a = l.toArray(n);
  ASSERT_EQ(3, n);
  EXPECT_EQ(Vect2D(1, 2), a[0]);
  EXPECT_EQ(Vect2D(3, 4), a[1]);
  EXPECT_EQ(Vect2D(5, 6), a[2]);
  delete[] a;
  EXPECT_EQ(3, l.length());

  List none;
  n = -1;
  a = none.toArray(n);
  EXPECT_EQ(0, n);
  EXPECT_NE(nullptr, a);
  delete[] a;
}

TEST(ZO_DlistTest, AssignmentReplacesOldNodesAndKeepsTheSourceOrder) {
  const List source = listOf({{1, 1}, {2, 2}, {3, 3}});
  List l = listOf({{9, 9}, {8, 8}});
  l = source;
  EXPECT_EQ((std::vector<Vect2D>{{1, 1}, {2, 2}, {3, 3}}), contents(l));
  EXPECT_EQ(contents(l), contents(source));

  // The copy is independent: draining it leaves the source whole.
  Vect2D v(0, 0);
  while (!l.empty()) l.get(v);
  EXPECT_EQ(3, source.length());
}

TEST(ZO_DlistTest, SelfAssignmentLeavesTheListUnchanged) {
  List l = listOf({{1, 1}, {2, 2}});
  List& same = l;
  l = same;
  EXPECT_EQ((std::vector<Vect2D>{{1, 1}, {2, 2}}), contents(l));
}

TEST(ZO_DlistTest, CopyConstructionMakesAnIndependentCopy) {
  List a = listOf({{1, 1}, {2, 2}});
  List b(a);
  a.clear();
  b.append(Vect2D(3, 3));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ((std::vector<Vect2D>{{1, 1}, {2, 2}, {3, 3}}), contents(b));
}

// Nodes are recycled inside the list; a long random mix of every operation
// must keep the list equal to a plain double-ended queue.
TEST(ZO_DlistTest, RandomOperationMixMatchesADeque) {
  std::mt19937 rng(7);
  List l;
  std::deque<Vect2D> model;
  for (int step = 0; step < 20000; ++step) {
    const Vect2D v(step, -step);
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2:
        l.prepend(v);
        model.push_front(v);
        break;
      case 3:
      case 4:
        l.append(v);
        model.push_back(v);
        break;
      case 5:
      case 6: {
        Vect2D got(-1, -1);
        l.get(got);
        if (model.empty()) {
          EXPECT_EQ(Vect2D(-1, -1), got);
        } else {
          EXPECT_EQ(model.front(), got);
          model.pop_front();
        }
        break;
      }
      default:
        if (rng() % 50 == 0) {
          l.clear();
          model.clear();
        } else {
          List copy;
          copy = l;
          l = copy;
        }
    }
    ASSERT_EQ(int(model.size()), l.length()) << "step " << step;
  }
  EXPECT_EQ(std::vector<Vect2D>(model.begin(), model.end()), contents(l));
}

// A large list gives its storage back once emptied, by clear() or by get();
// it must then work as a new list.
TEST(ZO_DlistTest, LargeListEmptiedByClearOrGetIsUsableAgain) {
  List l;
  for (int i = 0; i < 40000; ++i) l.prepend(Vect2D(i, 0));
  l.clear();
  l.append(Vect2D(1, 1));
  l.prepend(Vect2D(0, 0));
  EXPECT_EQ((std::vector<Vect2D>{{0, 0}, {1, 1}}), contents(l));

  for (int i = 0; i < 40000; ++i) l.append(Vect2D(i, 1));
  Vect2D v(0, 0);
  int popped = 0;
  while (!l.empty()) {
    l.get(v);
    ++popped;
  }
  EXPECT_EQ(40002, popped);
  EXPECT_EQ(Vect2D(39999, 1), v);
  l.prepend(Vect2D(5, 5));
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(5, 5)}, contents(l));
}

// Past 2 MiB of nodes (131,072) a list's array is a mapping of its own that
// grows by moving pages; with keepNodes() an emptied list keeps it. Given a
// list filled well past that from both ends, with and without keepNodes,
// then emptied by clear() and by get(), refilled, swapped with a small list
// and shrunk: every element stays in its place throughout.
class LargeList : public ::testing::TestWithParam<bool> {};

TEST_P(LargeList, KeepsEveryElementThroughItsOwnMapping) {
  const bool keep = GetParam();
  List l;
  l.keepNodes(keep);
  std::deque<Vect2D> model;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300000; ++i) {
      const Vect2D v(i, round);
      if (i % 3 == 0) {
        l.prepend(v);
        model.push_front(v);
      } else {
        l.append(v);
        model.push_back(v);
      }
    }
    ASSERT_EQ(std::vector<Vect2D>(model.begin(), model.end()), contents(l));
    if (round == 0) {
      l.clear();
      model.clear();
    }
  }
  Vect2D v(-1, -1);
  for (int k = 0; k < 1000; ++k) {
    l.get(v);
    ASSERT_EQ(model.front(), v);
    model.pop_front();
  }
  List small = listOf({{1, 2}});
  small.swap(l);
  EXPECT_EQ(std::vector<Vect2D>(model.begin(), model.end()), contents(small));
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(1, 2)}, contents(l));
  while (!small.empty()) small.get(v);
  EXPECT_EQ(Vect2D(299999, 1), v);
  small.shrink();
  small.append(Vect2D(3, 4));
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(3, 4)}, contents(small));
}

INSTANTIATE_TEST_SUITE_P(Lists, LargeList, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "keepNodes" : "release"; });

TEST(ZO_DlistTest, ForEachVisitsHeadToTailWithoutChangingTheList) {
  List l = listOf({{1, 1}, {2, 2}, {3, 3}});
  l.prepend(Vect2D(0, 0));
  std::vector<Vect2D> seen;
  l.forEach([&](const Vect2D& v) { seen.push_back(v); });
  EXPECT_EQ((std::vector<Vect2D>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}), seen);
  EXPECT_EQ(seen, contents(l));
}

// Swapping exchanges contents and storage: each list keeps working with the
// other's nodes (reuse, release when emptied) and both destroy cleanly.
TEST(ZO_DlistTest, SwapExchangesContentsAndBothListsStayUsable) {
  // Given a large list (storage in many blocks) and a small one
  List big, small = listOf({{1, 2}, {3, 4}});
  for (int i = 0; i < 20000; ++i) big.append(Vect2D(i, 7));
  // When they are swapped
  big.swap(small);
  // Then each holds the other's elements in the same order
  EXPECT_EQ((std::vector<Vect2D>{{1, 2}, {3, 4}}), contents(big));
  ASSERT_EQ(20000, small.length());
  Vect2D head(0, 0), tail(0, 0);
  small.getHead(head);
  small.getTail(tail);
  EXPECT_EQ(Vect2D(0, 7), head);
  EXPECT_EQ(Vect2D(19999, 7), tail);
  // And both go on working: popping, refilling, clearing
  Vect2D v(0, 0);
  small.get(v);
  EXPECT_EQ(Vect2D(0, 7), v);
  small.prepend(Vect2D(-1, -1));
  small.clear();
  small.append(Vect2D(9, 9));
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(9, 9)}, contents(small));
  big.swap(big);
  EXPECT_EQ((std::vector<Vect2D>{{1, 2}, {3, 4}}), contents(big));
}

// ------------------------------------------------------- ABFlines

struct LinesCase {
  const char* name;
  ABFlines::Kind kind;
  int lines, length;
  std::vector<int> positions;  // set on line 1, in any order
};

void PrintTo(const LinesCase& c, std::ostream* os) {
  *os << c.name;
}

class ABFlinesTest : public ::testing::TestWithParam<LinesCase> {};

// Given lines whose length is not a whole number of words, with positions
// set on either side of word boundaries, when line 1 is read, then it gives
// exactly those positions in ascending order, as (line, position) for
// columns and (position, line) for rows; its neighbours stay empty; and
// resetting and clearing take positions away again.
TEST_P(ABFlinesTest, LineReadsItsPositionsInAscendingOrder) {
  const LinesCase& c = GetParam();
  ABFlines l;
  l.make(c.kind, c.lines, c.length);
  ASSERT_EQ(c.lines, l.lineCount());
  ASSERT_EQ(c.length, l.lineLength());
  for (int i = 0; i < c.lines; ++i) ASSERT_TRUE(l[i].empty()) << "made empty";

  for (int k : c.positions) l.set(1, k);
  std::vector<int> sorted = c.positions;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Vect2D> want;
  for (int k : sorted)
    want.push_back(c.kind == ABFlines::Kind::Columns ? Vect2D(1, k) : Vect2D(k, 1));
  EXPECT_EQ(want, contents(l[1]));
  EXPECT_EQ(int(sorted.size()), l[1].length());
  EXPECT_FALSE(l[1].empty());
  EXPECT_TRUE(l[0].empty());
  EXPECT_TRUE(l[2].empty());
  for (int k = 0; k < c.length; ++k)
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), k) > 0, l.has(1, k)) << k;

  l.reset(1, sorted.back());
  want.pop_back();
  EXPECT_EQ(want, contents(l[1]));
  l.clear(0, c.lines - 1);
  EXPECT_TRUE(l[1].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ABFlinesTest,
    ::testing::Values(
        LinesCase{"OnePosition", ABFlines::Kind::Columns, 3, 1, {0}},
        LinesCase{"WordEdges", ABFlines::Kind::Columns, 3, 130, {129, 0, 63, 64, 65, 127, 128}},
        LinesCase{"RowsOneShortOfAWord", ABFlines::Kind::Rows, 4, 63, {62, 1, 31}},
        LinesCase{"RowsOfExactlyTwoWords", ABFlines::Kind::Rows, 3, 128, {127, 64, 63, 0}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

TEST(ZO_DlistDeathTest, GetOnAListWithoutNodesButALengthStopsTheProgram) {
  // The check stays in every build type, optimised ones included.
  OpenList l;
  l.breakLength();
  Vect2D v(0, 0);
  EXPECT_DEATH(l.get(v), "check `len == 0' failed");
  l.clear();  // restores the invariant before destruction
}

}  // namespace

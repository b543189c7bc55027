// Cancelling the ABF search: a raised flag stops it and says so, a lowered
// one changes nothing, and a cancelled search (in the witness table or
// anywhere later) leaves the matcher ready for the next, complete one.
#include "raster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using pmtest::contents;
using pmtest::Raster;
using pmtest::Rgb;

namespace {

struct CancelCase {
  const char* name;
  Raster target;
  int sx, sy, pw, ph;  // the pattern, cut from the target
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<CancelCase> cancelCases() {
  std::mt19937 rng(31);
  std::vector<CancelCase> cases;
  cases.push_back({"FlatEveryPosition", Raster(60, 50, Rgb{9, 9, 9}), 3, 4, 12, 7});
  cases.push_back({"Tiled", pmtest::tiledImage(rng, 70, 55, 4, 3, 2), 5, 2, 9, 8});
  cases.push_back({"Random", pmtest::randomImage(rng, 64, 48, 2), 20, 10, 3, 2});
  cases.push_back({"OnePixel", pmtest::randomImage(rng, 30, 20, 3), 7, 7, 1, 1});
  return cases;
}

// The list a matcher without a cancel flag gives.
std::vector<Vect2D> uncancelled(const CancelCase& c) {
  ABFmatch m(c.target.data(), c.target.w, c.target.h, c.target.data(), c.target.w, c.target.h);
  m.SetNewPattern(c.pw, c.ph, c.target.at(c.sx, c.sy));
  m.search(Method::ABF);
  return contents(m.solutions(Method::ABF));
}

class ABFcancel : public ::testing::TestWithParam<CancelCase> {};

// Given a raised flag, when ABF searches, then it stops before reporting
// everything, says so, and leaves its witness table stale; given the flag
// lowered again, when it searches, then it is not cancelled and gives the
// list (same positions, same order) of a matcher that never had a flag,
// with the table made when it took the duels (the one-pixel pattern's
// candidates are verified in place, without the table).
TEST_P(ABFcancel, RaisedFlagStopsItLoweredFlagGivesTheFullList) {
  const CancelCase& c = GetParam();
  const std::vector<Vect2D> full = uncancelled(c);
  ASSERT_FALSE(full.empty());

  std::atomic<bool> flag(true);
  ABFmatch m(c.target.data(), c.target.w, c.target.h, c.target.data(), c.target.w, c.target.h);
  m.setCancelFlag(&flag);
  m.SetNewPattern(c.pw, c.ph, c.target.at(c.sx, c.sy));

  m.search(Method::ABF);
  EXPECT_TRUE(m.cancelled());
  EXPECT_LT(m.solutions(Method::ABF).length(), int(full.size()));
  EXPECT_FALSE(m.witnessCurrent());

  flag = false;
  m.clearSolutions();
  m.search(Method::ABF);
  EXPECT_FALSE(m.cancelled());
  EXPECT_EQ(m.lastSearchDueled(), m.witnessCurrent());
  EXPECT_EQ(full, contents(m.solutions(Method::ABF)));
}

// Given the table built, when a search is cancelled (after the table, in
// the duels), then the table stays current and the next search, without
// the flag, gives the full list.
TEST_P(ABFcancel, CancelAfterTheTableKeepsTheTable) {
  const CancelCase& c = GetParam();
  std::atomic<bool> flag(false);
  ABFmatch m(c.target.data(), c.target.w, c.target.h, c.target.data(), c.target.w, c.target.h);
  m.setCancelFlag(&flag);
  m.SetNewPattern(c.pw, c.ph, c.target.at(c.sx, c.sy));
  m.Witness();
  ASSERT_TRUE(m.witnessCurrent());

  flag = true;
  m.search(Method::ABF);
  EXPECT_TRUE(m.cancelled());
  EXPECT_TRUE(m.witnessCurrent());

  flag = false;
  m.clearSolutions();
  m.search(Method::ABF);
  EXPECT_FALSE(m.cancelled());
  EXPECT_EQ(uncancelled(c), contents(m.solutions(Method::ABF)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ABFcancel, ::testing::ValuesIn(cancelCases()),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                           return std::string(info.param.name);
                         });

// Given a search running while another thread raises the flag after a
// varying delay (so that it stops in the table, the duels or the
// verification, or finishes first), when it returns, then it is either
// cancelled or complete, and the search after it, with the flag lowered,
// is complete: nothing a cancelled search leaves behind spoils the next.
TEST(ABFcancelFromAnotherThread, StopsAnywhereAndTheNextSearchIsComplete) {
  std::mt19937 rng(8);
  const Raster target = pmtest::tiledImage(rng, 600, 450, 5, 4, 2);
  const CancelCase c{"TiledLarge", target, 11, 6, 40, 30};
  const std::vector<Vect2D> full = uncancelled(c);
  ASSERT_FALSE(full.empty());

  std::atomic<bool> flag(false);
  ABFmatch m(target.data(), target.w, target.h, target.data(), target.w, target.h);
  m.setCancelFlag(&flag);
  // How long a whole search takes here, the table included.
  m.SetNewPattern(c.pw, c.ph, target.at(c.sx + 5, c.sy));
  const auto begin = std::chrono::steady_clock::now();
  m.search(Method::ABF);
  const auto took = std::chrono::steady_clock::now() - begin;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // A new rectangle every other round, so that the table is rebuilt.
    const int shift = round % 2;
    m.SetNewPattern(c.pw, c.ph, target.at(c.sx + shift * 5, c.sy));
    flag = false;
    m.clearSolutions();
    // Delays from none to a little more than a whole search.
    const auto delay = took * round / 10;
    std::thread raiser([&flag, delay] {
      std::this_thread::sleep_for(delay);
      flag = true;
    });
    m.search(Method::ABF);
    raiser.join();
    if (!m.cancelled()) {
      EXPECT_EQ(full, contents(m.solutions(Method::ABF)));
    }

    flag = false;
    m.clearSolutions();
    m.search(Method::ABF);
    ASSERT_FALSE(m.cancelled());
    ASSERT_EQ(full, contents(m.solutions(Method::ABF)));
  }
}

}  // namespace

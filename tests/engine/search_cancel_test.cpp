// Cancelling a search: a raised flag stops it and says so; a flag that stays
// down changes nothing in the result or its order.
#include "openMatcher.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using pmtest::bruteForce;
using pmtest::contents;
using pmtest::Raster;

namespace {

const Method kCancellable[] = {Method::Naive, Method::KOD};

class SearchCancel : public ::testing::TestWithParam<Method> {
 protected:
  // A two-colour target with its pattern cut from it: many positions, some
  // occurrences in several rows and blocks.
  SearchCancel() : rng(11), target(pmtest::randomImage(rng, 48, 40, 2)) {}
  std::mt19937 rng;
  Raster target;
};

TEST_P(SearchCancel, RaisedFlagStopsTheSearchAndSaysSo) {
  // Given a matcher whose cancel flag is up,
  ABFmatch m(target.data(), 48, 40, target.data(), 48, 40);
  m.SetNewPattern(2, 2, target.at(5, 7));
  std::atomic<bool> flag(true);
  m.setCancelFlag(&flag);
  // when the search runs,
  m.clearSolutions();
  m.search(GetParam());
  // then it reports the cancel and stops before the full result.
  EXPECT_TRUE(m.cancelled());
  EXPECT_LT(size_t(m.solutions(GetParam()).length()),
            bruteForce(target, 5, 7, 2, 2, target).size());
}

TEST_P(SearchCancel, FlagThatStaysDownGivesTheFullResultInItsOrder) {
  // Given a matcher whose flag is down, after a search that was cancelled,
  ABFmatch with(target.data(), 48, 40, target.data(), 48, 40);
  ABFmatch without(target.data(), 48, 40, target.data(), 48, 40);
  for (ABFmatch* m : {&with, &without}) m->SetNewPattern(2, 2, target.at(5, 7));
  std::atomic<bool> flag(true);
  with.setCancelFlag(&flag);
  with.search(GetParam());
  flag = false;
  // when both search again,
  with.clearSolutions();
  without.clearSolutions();
  with.search(GetParam());
  without.search(GetParam());
  // then the flag's matcher is not cancelled and finds the same list, in
  // the same order, as a matcher without a flag.
  EXPECT_FALSE(with.cancelled());
  const std::vector<Vect2D> got = contents(with.solutions(GetParam()));
  EXPECT_EQ(bruteForce(target, 5, 7, 2, 2, target).size(), got.size());
  EXPECT_EQ(contents(without.solutions(GetParam())), got);
}

TEST(SearchCancelTest, CountsInterruptedByACancelAreMadeAtTheNextSearch) {
  // Given a region-histogram search cancelled before its first search had
  // made its colour counts,
  std::mt19937 rng(4);
  const Raster target = pmtest::randomImage(rng, 40, 30, 3);
  OpenMatcher m(target.data(), 40, 30, target.data(), 40, 30);
  m.SetNewPattern(3, 2, target.at(20, 10));
  std::atomic<bool> flag(true);
  m.setCancelFlag(&flag);
  m.search(Method::KOD);
  ASSERT_TRUE(m.cancelled());
  EXPECT_FALSE(m.kodCountsMade);
  // when the flag is lowered and the search runs again,
  flag = false;
  m.clearSolutions();
  m.search(Method::KOD);
  // then it finds every occurrence.
  EXPECT_EQ(bruteForce(target, 20, 10, 3, 2, target).size(),
            size_t(m.solutions(Method::KOD).length()));
}

INSTANTIATE_TEST_SUITE_P(Methods, SearchCancel, ::testing::ValuesIn(kCancellable),
                         [](const ::testing::TestParamInfo<Method>& i) {
                           return i.param == Method::Naive ? "Naive" : "KOD";
                         });

}  // namespace

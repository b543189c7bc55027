// The region-histogram search on targets large enough for its pruning to
// work: colour counts per grid cell, and occurrences near every edge, in the
// order of the quarters.
#include "kodCounts.h"
#include "quarterOrder.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using pmtest::bruteForce;
using pmtest::contents;
using pmtest::Raster;
using pmtest::Rgb;

namespace {

class KODProbe : public ABFmatch {
 public:
  using ABFmatch::ABFmatch;
  using ABFmatch::RegionHist;
  using ABFmatch::tarH;
};

// Patches of size `patch` in colours spread over the whole HSV range, so
// that regions differ in their histograms and blocks get pruned.
Raster patchwork(std::mt19937& rng, int w, int h, int patch) {
  Raster im(w, h);
  const int across = (w + patch - 1) / patch;
  std::vector<Rgb> colours(size_t(across) * size_t((h + patch - 1) / patch));
  for (Rgb& c : colours) c = Rgb{uchar(rng()), uchar(rng()), uchar(rng())};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, colours[size_t(y / patch) * across + x / patch]);
  return im;
}

using pmtest::inQuarterListOrder;

struct Size {
  int w, h;
};

class KODCounts : public ::testing::TestWithParam<std::tuple<Size, ZO_Isa>> {
 protected:
  void SetUp() override {
    if (!forced_.ok()) GTEST_SKIP() << "this build or processor does not run it";
  }
  const ZO_ForcedKernel forced_{ZO_countKernels(), std::get<1>(GetParam())};
};

TEST_P(KODCounts, EveryGridPointHoldsTheCountsAboveAndToItsLeft) {
  // Given a random target of this size (counted with the kernel),
  const Size sz = std::get<0>(GetParam());
  std::mt19937 rng(sz.w * 100 + sz.h);
  Raster target(sz.w, sz.h);
  for (uchar& b : target.px) b = uchar(rng());
  KODProbe m(target.data(), sz.w, sz.h, target.data(), sz.w, sz.h);
  m.RGB2HSV();
  // when the counts are made,
  m.KODcounts();
  // then grid point (i, j) holds the histogram of the pixels above and to
  // the left of (8 i, 16 j), clipped to the target.
  const int nx = (sz.w + 7) / 8, ny = (sz.h + 15) / 16;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      m.RegionHist(0, 0, std::min(8 * i, sz.w) - 1, std::min(16 * j, sz.h) - 1);
      const unsigned* got = m.regionCounts() + (size_t(j) * (nx + 1) + i) * 24;
      for (int b = 0; b < 24; ++b)
        ASSERT_EQ(unsigned(m.tarH.histo[b]), got[b]) << "point " << i << "," << j << " bin " << b;
    }
}

// Given a target of one colour, whose cells put all their pixels into one
// bin per channel (the most a cell's byte counter holds), when the counts
// are made, then each grid point counts the whole area above and to its
// left in those bins and nothing in the others.
TEST_P(KODCounts, OneColourFillsOneBinPerChannel) {
  const Size sz = std::get<0>(GetParam());
  Raster target(sz.w, sz.h, Rgb{250, 40, 90});
  KODProbe m(target.data(), sz.w, sz.h, target.data(), sz.w, sz.h);
  m.RGB2HSV();
  m.KODcounts();
  const uchar* hsv = m.hsvTarget();
  const int nx = (sz.w + 7) / 8, ny = (sz.h + 15) / 16;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const unsigned area = unsigned(std::min(8 * i, sz.w) * std::min(16 * j, sz.h));
      const unsigned* got = m.regionCounts() + (size_t(j) * (nx + 1) + i) * 24;
      for (int b = 0; b < 24; ++b) {
        const bool full = b % 8 == hsv[b / 8] >> 5;
        ASSERT_EQ(full ? area : 0u, got[b]) << "point " << i << "," << j << " bin " << b;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KODCounts,
                         ::testing::Combine(::testing::Values(Size{1, 1}, Size{8, 8}, Size{9, 7},
                                                              Size{37, 23}, Size{64, 17},
                                                              Size{5, 70}, Size{131, 45}),
                                            ::testing::ValuesIn(ZO_allIsas)),
                         [](const ::testing::TestParamInfo<std::tuple<Size, ZO_Isa>>& i) {
                           const Size sz = std::get<0>(i.param);
                           return std::to_string(sz.w) + "x" + std::to_string(sz.h) + "_" +
                                  ZO_isaName(std::get<1>(i.param));
                         });

struct Placement {
  const char* name;
  int pw, ph;
};

class KODPruned : public ::testing::TestWithParam<Placement> {};

TEST_P(KODPruned, FindsOccurrencesAtEveryEdgeInQuarterOrder) {
  const Placement pl = GetParam();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Given a patchwork target (its size not a multiple of the cells) with
    // a pattern planted in the corners, at the middle and next to itself,
    std::mt19937 rng(seed);
    const int w = 150 + 3 * pl.pw + int(seed), h = 110 + 3 * pl.ph + 2 * int(seed);
    Raster target = patchwork(rng, w, h, 5 + int(seed % 4));
    const Raster source = patchwork(rng, pl.pw + 4, pl.ph + 4, 2);
    const int spots[][2] = {{0, 0},
                            {w - pl.pw, 0},
                            {0, h - pl.ph},
                            {w - pl.pw, h - pl.ph},
                            {w / 2 - pl.pw, h / 2},
                            {w / 2, h / 2}};
    for (const auto& at : spots) target.paste(source, 2, 2, pl.pw, pl.ph, at[0], at[1]);
    ABFmatch m(source.data(), source.w, source.h, target.data(), w, h);
    m.RGB2HSV();
    m.SetNewPattern(pl.pw, pl.ph, source.at(2, 2));
    // when the region-histogram search runs,
    m.clearSolutions();
    m.search(Method::KOD);
    // then it finds the brute-force set, in reverse quarter order.
    const std::vector<Vect2D> want = bruteForce(source, 2, 2, pl.pw, pl.ph, target);
    ASSERT_GE(want.size(), 6u);
    EXPECT_EQ(inQuarterListOrder(want, w - pl.pw + 1, h - pl.ph + 1),
              contents(m.solutions(Method::KOD)));
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, KODPruned,
                         ::testing::Values(Placement{"OnePixel", 1, 1}, Placement{"Row", 9, 1},
                                           Placement{"Column", 1, 9}, Placement{"Block", 13, 11},
                                           Placement{"Large", 40, 40}),
                         [](const ::testing::TestParamInfo<Placement>& i) { return i.param.name; });

TEST(KODsearchTest, CountsFollowTheTargetWhenItIsConvertedAgain) {
  // Given a search that made the counts of a grey target,
  std::mt19937 rng(5);
  Raster target(90, 70, Rgb{128, 128, 128});
  const Raster source = patchwork(rng, 12, 12, 3);
  ABFmatch m(source.data(), 12, 12, target.data(), 90, 70);
  m.RGB2HSV();
  m.SetNewPattern(12, 12, source.data());
  m.search(Method::KOD);
  ASSERT_TRUE(m.solutions(Method::KOD).empty());
  // when the pattern is drawn into the target and the copies are made again,
  target.paste(source, 0, 0, 12, 12, 70, 50);
  m.RGB2HSV();
  m.clearSolutions();
  m.search(Method::KOD);
  // then the search finds it: the counts were made anew.
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(70, 50)}, contents(m.solutions(Method::KOD)));
}

}  // namespace

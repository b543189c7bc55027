// The matcher object: construction, the placeholder without images, pattern
// setting and the witness-table reuse rule, HSV copies, histograms and the
// witness table itself.
#include "openMatcher.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <tuple>

using pmtest::Raster;
using pmtest::Rgb;

namespace {

const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGrey{90, 90, 90};

// ------------------------------------------------------------ construction

TEST(ABFmatchTest, ConstructionStoresTheRastersAndHasNoPatternYet) {
  Raster left(6, 4), right(5, 3);
  OpenMatcher m(left.data(), 6, 4, right.data(), 5, 3);
  EXPECT_EQ(left.data(), m.sourceImage());
  EXPECT_EQ(right.data(), m.targetImage());
  EXPECT_EQ(6, m.sourceWidth());
  EXPECT_EQ(3, m.ht());
  EXPECT_EQ(nullptr, m.patternImage());
  EXPECT_EQ(nullptr, m.witness);
  EXPECT_TRUE(m.solutions(Method::ABF).empty() && m.solutions(Method::KOD).empty() &&
              m.solutions(Method::Naive).empty());
  EXPECT_FALSE(m.ready());

  m.SetNewPattern(2, 2, left.at(1, 1));
  EXPECT_TRUE(m.ready());
}

// The matcher only reads the rasters, so read-only ones will do.
TEST(ABFmatchTest, TakesReadOnlyRasters) {
  const Raster left(6, 4, kGrey), right(5, 3, kGrey);
  ABFmatch m(left.data(), 6, 4, right.data(), 5, 3);
  m.SetNewPattern(2, 2, left.at(1, 1));
  EXPECT_TRUE(m.ready());
  m.search(Method::ABF);
  EXPECT_EQ(8, m.solutions(Method::ABF).length())
      << "a grey pattern in a grey target matches everywhere";
}

// The matcher made after a failed load has no rasters: it must stay inert.
TEST(ABFmatchTest, PlaceholderWithoutImagesNeverSearches) {
  ABFmatch m(nullptr, 1, 1, nullptr, 1, 1);
  m.SetNewPattern(1, 1, nullptr);
  m.RGB2HSV();
  EXPECT_FALSE(m.ready());
  for (const MethodInfo& mi : kMethods) {
    SCOPED_TRACE(mi.name);
    EXPECT_EQ(0, m.search(mi.id));
    EXPECT_TRUE(m.solutions(mi.id).empty());
  }
}

TEST(ABFmatchTest, SearchesWithoutAPatternFindNothing) {
  Raster im(4, 4, kGrey);
  ABFmatch m(im.data(), 4, 4, im.data(), 4, 4);
  m.RGB2HSV();
  for (const MethodInfo& mi : kMethods) {
    SCOPED_TRACE(mi.name);
    EXPECT_EQ(0, m.search(mi.id));
    EXPECT_TRUE(m.solutions(mi.id).empty());
  }
}

// A rectangle that does not lie inside the source image would be read out
// of bounds: it is refused and the matcher has no pattern.
class SetNewPatternBounds : public ::testing::TestWithParam<std::tuple<int, int, int, int, bool>> {
};

TEST_P(SetNewPatternBounds, AcceptsOnlyRectanglesInsideTheSourceImage) {
  const int x = std::get<0>(GetParam()), y = std::get<1>(GetParam());
  const int w = std::get<2>(GetParam()), h = std::get<3>(GetParam());
  Raster left(8, 5, kGrey), right(8, 5, kGrey);
  ABFmatch m(left.data(), 8, 5, right.data(), 8, 5);
  m.SetNewPattern(w, h, left.data() + (x + y * 8) * 3);
  EXPECT_EQ(std::get<4>(GetParam()), m.ready());
  EXPECT_EQ(m.ready(), m.hasPattern());
  const ABFmatch::Rect none{0, 0, 0, 0}, rect{x, y, w, h};
  EXPECT_TRUE(m.patternRect() == (m.ready() ? rect : none));
  if (!m.ready()) {
    EXPECT_EQ(0, m.NaiveSearch());
    EXPECT_TRUE(m.solutions(Method::Naive).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, SetNewPatternBounds,
                         ::testing::Values(std::make_tuple(0, 0, 8, 5, true),  // whole image
                                           std::make_tuple(7, 4, 1, 1, true),  // last pixel
                                           std::make_tuple(3, 2, 5, 3, true),  // to both edges
                                           std::make_tuple(4, 0, 5, 1,
                                                           false),  // past the right edge
                                           std::make_tuple(0, 3, 1, 3, false),  // past the bottom
                                           std::make_tuple(2, 2, 0, 1, false),  // no width
                                           std::make_tuple(2, 2, 1, -1, false)));

TEST(ABFmatchTest, PatternAddressIsInsideTheSourceImage) {
  Raster left(7, 6, kGrey), right(3, 3, kGrey);
  OpenMatcher m(left.data(), 7, 6, right.data(), 3, 3);
  m.SetNewPattern(2, 3, left.at(4, 2));
  EXPECT_EQ(left.at(4, 2), m.patternImage());
  EXPECT_EQ(2, m.wp());
  EXPECT_EQ(3, m.hp());
  EXPECT_EQ(6, m.wTh);
  EXPECT_TRUE((m.patternRect() == ABFmatch::Rect{4, 2, 2, 3}));
}

// ---------------------------------------------------------------- timing

// The workbench compares searches that take well under a millisecond on
// small images. A clock that only moves at scheduler ticks would report
// most of them as 0; every one must report the time it took.
TEST(ABFmatchTest, SearchesShorterThanASchedulerTickReportTheirTime) {
  Raster im(150, 150, kGrey);
  im.set(7, 7, kRed);  // the pattern's bottom-right pixel: found at (0, 0) only
  ABFmatch m(im.data(), 150, 150, im.data(), 150, 150);
  m.SetNewPattern(8, 8, im.data());
  for (int run = 0; run < 5; ++run) {
    m.solutions(Method::Naive).clear();
    EXPECT_GT(m.NaiveSearch(), 0) << "run " << run;
  }
}

// --------------------------------------------------- witness-table reuse

TEST(ABFmatchTest, WitnessTableIsReplacedOnlyWhenTheAreaGrows) {
  Raster left(12, 12, kGrey), right(12, 12, kGrey);
  OpenMatcher m(left.data(), 12, 12, right.data(), 12, 12);

  m.SetNewPattern(10, 10, left.data());
  const Vect2D* first = m.witness;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(100, m.wTh);

  m.SetNewPattern(5, 5, left.data());
  EXPECT_EQ(first, m.witness) << "a smaller pattern keeps the table";
  EXPECT_EQ(25, m.wTh);

  // 30 > 25: the table is made anew for 60 entries although 200 would do.
  // The search writes all 2 * wTh entries, which the sanitizer build checks.
  m.SetNewPattern(6, 5, left.data());
  EXPECT_EQ(30, m.wTh);
  m.ABFsearch();
  EXPECT_EQ(Vect2D(INT_MAX, INT_MAX), m.wit(5, 4));
  EXPECT_EQ(7 * 8, m.solutions(Method::ABF).length()) << "every position of a uniform target";
}

TEST(ABFmatchTest, OnePixelPatternGetsATableOfTwoEntries) {
  Raster im(3, 3, kGrey);
  OpenMatcher m(im.data(), 3, 3, im.data(), 3, 3);
  m.SetNewPattern(1, 1, im.data());
  EXPECT_EQ(1, m.wTh);
  ASSERT_NE(nullptr, m.witness);
  m.Witness();
  EXPECT_EQ(Vect2D(INT_MAX, INT_MAX), m.witness[1]) << "(0, 0) lives at index 1";
}

// ------------------------------------------------------------------ HSV

struct HsvCase {
  Rgb rgb;
  Rgb hsv;
};

class RGB2HSVTest : public ::testing::TestWithParam<HsvCase> {};

TEST_P(RGB2HSVTest, ConvertsEachPixelInPlaceOrderToFullRangeBytes) {
  // The pixel is placed second in a 2 x 1 image of each side, so that the
  // layout and the order are checked too.
  Raster left(2, 1, kGrey), right(2, 1, kGrey);
  left.set(1, 0, GetParam().rgb);
  right.set(1, 0, GetParam().rgb);
  ABFmatch m(left.data(), 2, 1, right.data(), 2, 1);
  m.RGB2HSV();
  ASSERT_NE(nullptr, m.hsvSource());
  ASSERT_NE(nullptr, m.hsvTarget());
  const Rgb want = GetParam().hsv;
  for (const uchar* hsv : {m.hsvSource(), m.hsvTarget()}) {
    EXPECT_EQ(want, (Rgb{hsv[3], hsv[4], hsv[5]}));
    EXPECT_EQ((Rgb{0, 0, 90}), (Rgb{hsv[0], hsv[1], hsv[2]})) << "grey has no hue or saturation";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, RGB2HSVTest,
    ::testing::Values(HsvCase{{0, 0, 0}, {0, 0, 0}},            // black
                      HsvCase{{255, 255, 255}, {0, 0, 255}},    // white
                      HsvCase{{255, 0, 0}, {0, 255, 255}},      // red
                      HsvCase{{0, 255, 0}, {85, 255, 255}},     // green, 120 degrees
                      HsvCase{{0, 0, 255}, {170, 255, 255}},    // blue, 240 degrees
                      HsvCase{{255, 0, 1}, {255, 255, 255}},    // just below 360 degrees
                      HsvCase{{100, 50, 50}, {0, 127, 100}}));  // dark red, half saturated

TEST(RGB2HSVTest, EqualRgbPixelsGiveEqualHsvPixelsAcrossBothImages) {
  std::mt19937 rng(3);
  Raster left = pmtest::randomImage(rng, 9, 7, 3);
  Raster right(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) right.set(x, y, left.get((x * 7 + y) % 9, (x + y) % 7));
  ABFmatch m(left.data(), 9, 7, right.data(), 5, 5);
  m.RGB2HSV();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const uchar* a = m.hsvTarget() + (y * 5 + x) * 3;
      const uchar* b = m.hsvSource() + (((x + y) % 7) * 9 + (x * 7 + y) % 9) * 3;
      EXPECT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << "," << y;
    }
}

// ------------------------------------------------------------- histogram

TEST(HistogramTest, AddPixelCountsOneBinOfThirtyTwoValuesPerChannel) {
  Histogram h;
  h.clrHist();
  const uchar a[3] = {0, 128, 255};
  h.addPixel(a);
  const uchar b[3] = {31, 32, 224};
  h.addPixel(b);
  int expected[24] = {};
  expected[0] = 2;   // 0 and 31
  expected[12] = 1;  // 128
  expected[9] = 1;   // 32
  expected[23] = 2;  // 255 and 224
  for (int i = 0; i < 24; ++i) EXPECT_EQ(expected[i], h.histo[i]) << "bin " << i;
}

TEST(HistogramTest, LessthanIsBinwiseLessOrEqual) {
  Histogram empty, some;
  empty.clrHist();
  some.clrHist();
  for (int i = 0; i < 24; ++i) some.histo[i] = i % 5;
  EXPECT_EQ(1, empty.lessthan(some));
  EXPECT_EQ(1, some.lessthan(some));

  for (int bin : {0, 13, 23}) {
    Histogram lower = some;
    lower.histo[bin] = some.histo[bin] - 1;
    EXPECT_EQ(0, some.lessthan(lower)) << "bin " << bin;
    EXPECT_EQ(1, lower.lessthan(some)) << "bin " << bin;
  }
}

// --------------------------------------------------------- witness table

// Builds a matcher whose pattern is the whole of `pat`.
struct PatternOnly {
  Raster pat;
  ABFmatch m;
  explicit PatternOnly(const Raster& p)
      : pat(p), m(pat.data(), pat.w, pat.h, pat.data(), pat.w, pat.h) {
    m.SetNewPattern(pat.w, pat.h, pat.data());
    m.Witness();
  }
};

TEST(WitnessTest, UniformPatternHasNoWitnessAnywhere) {
  PatternOnly p(Raster(4, 3, kGrey));
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = 0; dx < 4; ++dx) EXPECT_EQ(kNoVect, p.m.wit(dx, dy)) << dx << "," << dy;
}

TEST(WitnessTest, TwoColourPairDisagreesAtItsFirstPixel) {
  Raster pat(2, 1, kRed);
  pat.set(1, 0, kBlue);
  PatternOnly p(pat);
  EXPECT_EQ(kNoVect, p.m.wit(0, 0));
  EXPECT_EQ(Vect2D(0, 0), p.m.wit(1, 0));
}

TEST(WitnessTest, RowsRepeatingEveryTwoRowsAreAPeriodOfTwoButNotOne) {
  Raster pat(3, 5, kRed);
  for (int y = 1; y < 5; y += 2)
    for (int x = 0; x < 3; ++x) pat.set(x, y, x == 1 ? kBlue : kGrey);
  PatternOnly p(pat);
  EXPECT_EQ(kNoVect, p.m.wit(0, 2));
  EXPECT_EQ(kNoVect, p.m.wit(0, -2));
  EXPECT_NE(kNoVect, p.m.wit(0, 1));
  EXPECT_NE(kNoVect, p.m.wit(0, -1));
  EXPECT_EQ(Vect2D(0, 0), p.m.wit(0, 1));
  EXPECT_EQ(Vect2D(0, 1), p.m.wit(0, -1));
}

TEST(WitnessTest, UpwardDisplacementScansFromTheSecondRow) {
  Raster pat(5, 2, kGrey);
  pat.set(3, 1, kBlue);
  pat.set(4, 1, kRed);
  PatternOnly p(pat);
  EXPECT_EQ(Vect2D(3, 1), p.m.wit(0, -1));
  EXPECT_EQ(Vect2D(3, 0), p.m.wit(0, 1));
}

// Every entry, against its definition: the first (r, s) in row-major order of
// the overlap where the pattern and its displaced copy differ.
TEST(WitnessTest, EveryEntryIsTheFirstDisagreementOfTheOverlap) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 1 + rng() % 6, h = 1 + rng() % 6;
    PatternOnly p(trial % 2 ? pmtest::tiledImage(rng, w, h, 1 + rng() % 3, 1 + rng() % 3, 2)
                            : pmtest::randomImage(rng, w, h, 2));
    for (int dy = 1 - h; dy < h; ++dy)
      for (int dx = 0; dx < w; ++dx) {
        Vect2D want = kNoVect;
        for (int s = std::max(0, -dy); s < std::min(h, h - dy) && want == kNoVect; ++s)
          for (int r = 0; r < w - dx; ++r)
            if (p.pat.get(r, s) != p.pat.get(r + dx, s + dy)) {
              want = Vect2D(r, s);
              break;
            }
        ASSERT_EQ(want, p.m.wit(dx, dy)) << "trial " << trial << " d=(" << dx << "," << dy << ")";
      }
  }
}

// ------------------------------------------------------- new targets

// A target w x h: the source's tiling carried on (every position of a
// repeat holds a copy: dense candidates, the duels), or noise of every
// colour with the pattern pasted at three places (sparse ones; the colour
// counts of one such target do not fit another's copies).
Raster targetLike(std::mt19937& rng, const Raster& src, int w, int h, bool tiled, const Vect2D& pat,
                  int pw, int ph) {
  if (tiled) {
    Raster t(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) t.set(x, y, src.get(x % 5, y % 4));
    return t;
  }
  Raster t(w, h);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t.set(x, y, Rgb{uchar(byte(rng)), uchar(byte(rng)), uchar(byte(rng))});
  for (const Vect2D& at : {Vect2D(0, 0), Vect2D(w - pw, h - ph), Vect2D(w / 3, (h - ph) / 2)})
    t.paste(src, pat.x(), pat.y(), pw, ph, at.x(), at.y());
  return t;
}

// Given one matcher moved from target to target (larger, smaller, the same
// size, another kind), when each method searches each target, then its list
// is the one a matcher made for that target gives, in the same order, and
// its positions are the plain search's.
TEST(SetNewTargetTest, SearchesEachTargetAsAFreshMatcherDoes) {
  std::mt19937 rng(11);
  const Raster src = pmtest::tiledImage(rng, 40, 30, 5, 4, 2);
  const Vect2D pat(3, 2);
  const int pw = 6, ph = 5;
  struct Size {
    int w, h;
    bool tiled;
  };
  const Size sizes[] = {{70, 50, true},  {150, 120, false}, {100, 60, false}, {30, 20, false},
                        {200, 7, false}, {9, 140, true},    {160, 130, true}, {160, 130, false}};
  std::vector<Raster> targets;
  for (const Size& z : sizes)
    targets.push_back(targetLike(rng, src, z.w, z.h, z.tiled, pat, pw, ph));

  ABFmatch moved(src.data(), src.w, src.h, targets[0].data(), targets[0].w, targets[0].h);
  moved.SetNewPattern(pw, ph, src.at(pat.x(), pat.y()));
  for (size_t k = 0; k < targets.size(); ++k) {
    const Raster& t = targets[k];
    SCOPED_TRACE("target " + std::to_string(k));
    if (k > 0) moved.SetNewTarget(t.data(), t.w, t.h);
    ASSERT_TRUE(moved.ready());
    EXPECT_TRUE(moved.solutions(Method::ABF).empty() && moved.solutions(Method::KOD).empty() &&
                moved.solutions(Method::Naive).empty());
    ABFmatch fresh(src.data(), src.w, src.h, t.data(), t.w, t.h);
    fresh.SetNewPattern(pw, ph, src.at(pat.x(), pat.y()));
    std::vector<Vect2D> want = pmtest::bruteForce(src, pat.x(), pat.y(), pw, ph, t);
    ASSERT_FALSE(want.empty());
    for (const MethodInfo& mi : kMethods) {
      SCOPED_TRACE(mi.name);
      moved.search(mi.id);
      fresh.search(mi.id);
      std::vector<Vect2D> got = pmtest::contents(moved.solutions(mi.id));
      EXPECT_EQ(pmtest::contents(fresh.solutions(mi.id)), got);
      std::sort(got.begin(), got.end(), [](const Vect2D& a, const Vect2D& b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
      });
      EXPECT_EQ(want, got);
    }
  }
  // A null target leaves it not ready; a real one makes it ready again.
  moved.SetNewTarget(nullptr, 10, 10);
  EXPECT_FALSE(moved.ready());
  EXPECT_EQ(0, moved.search(Method::ABF));
  moved.SetNewTarget(targets[1].data(), targets[1].w, targets[1].h);
  moved.search(Method::Naive);
  EXPECT_EQ(3, moved.solutions(Method::Naive).length());
}

// Given a matcher whose target's HSV copy and colour counts are made, when
// it is given new sources in turn (one in a buffer of its own, then the
// same buffer with other pixels), then it has no pattern until one is set,
// its target's copy stays, the source's copy is the new source's, and each
// method finds what the plain search finds.
TEST(SetNewSourceTest, KeepsTheTargetsPreparationAndForgetsThePattern) {
  std::mt19937 rng(5);
  const Raster target = pmtest::tiledImage(rng, 60, 40, 4, 3, 2);
  Raster first(4, 3), second(5, 2);
  first.paste(target, 8, 6, 4, 3, 0, 0);
  second.paste(target, 21, 30, 5, 2, 0, 0);
  ABFmatch m(first.data(), 4, 3, target.data(), 60, 40);
  m.SetNewPattern(4, 3, first.data());
  m.search(Method::KOD);
  m.search(Method::ABF);
  ASSERT_TRUE(m.witnessCurrent());
  const unsigned char* hsvTarget = m.hsvTarget();
  ASSERT_NE(nullptr, hsvTarget);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Raster& src = round == 0 ? second : first;
    if (round == 1) first.paste(target, 40, 11, 4, 3, 0, 0);  // the first buffer, other pixels
    m.SetNewSource(src.data(), src.w, src.h);
    EXPECT_FALSE(m.ready());
    EXPECT_FALSE(m.hasPattern());
    EXPECT_EQ(src.data(), m.sourceImage());
    EXPECT_EQ(src.w, m.sourceWidth());
    EXPECT_EQ(src.h, m.sourceHeight());
    EXPECT_EQ(hsvTarget, m.hsvTarget()) << "the target's copy stays";
    ABFmatch fresh(src.data(), src.w, src.h, target.data(), 60, 40);
    fresh.RGB2HSV();
    ASSERT_NE(nullptr, m.hsvSource());
    EXPECT_EQ(0, std::memcmp(fresh.hsvSource(), m.hsvSource(), size_t(src.w * src.h * 3)));

    m.SetNewPattern(src.w, src.h, src.data());
    EXPECT_FALSE(m.witnessCurrent()) << "the table of the pixels before is not kept";
    const std::vector<Vect2D> want = pmtest::bruteForce(src, 0, 0, src.w, src.h, target);
    ASSERT_FALSE(want.empty());
    for (const MethodInfo& mi : kMethods) {
      SCOPED_TRACE(mi.name);
      m.clearSolutions();
      m.search(mi.id);
      std::vector<Vect2D> got = pmtest::contents(m.solutions(mi.id));
      std::sort(got.begin(), got.end(), [](const Vect2D& a, const Vect2D& b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
      });
      EXPECT_EQ(want, got);
    }
  }
  // A null source leaves a matcher without one.
  m.SetNewSource(nullptr, 4, 3);
  EXPECT_EQ(nullptr, m.sourceImage());
  EXPECT_EQ(nullptr, m.hsvSource());
  EXPECT_FALSE(m.ready());
}

}  // namespace

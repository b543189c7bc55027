// The ABF search against a plain step-by-step run of the same duels and the
// same verification (abfStepwise.h): the engine's search merges and narrows
// the sweeps, and must still leave the same solution list, in the same
// order, and the same column lists. Targets are chosen to make the duels and
// the mismatch spreading work hard: periodic textures (with and without
// defects, with skewed periods, two textures meeting), few colours, and
// patterns cut across them. Every test runs with each configuration of
// the search's fast paths and kernels (abfConfigs.h). The check itself is
// shared: pmtest::expectSameAsStepwise (tests/support/abfStepwiseCheck.h).
#include "abfConfigs.h"
#include "abfScratch.h"
#include "abfStepwiseCheck.h"
#include "openMatcher.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

using pmtest::ABFconfig;
using pmtest::contents;
using pmtest::Raster;

namespace {

enum Texture { kNoise, kTiles, kTilesWithDefects, kSkewedStripes, kTwoTilings };

const char* textureName(Texture t) {
  static const char* names[] = {"Noise", "Tiles", "TilesWithDefects", "SkewedStripes",
                                "TwoTilings"};
  return names[t];
}

int uniform(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

Raster makeTarget(Texture kind, std::mt19937& rng, int w, int h) {
  const int colours = uniform(rng, 1, 3);
  switch (kind) {
    case kNoise:
      return pmtest::randomImage(rng, w, h, colours);
    case kTiles:
      return pmtest::tiledImage(rng, w, h, uniform(rng, 1, 5), uniform(rng, 1, 5), colours);
    case kTilesWithDefects: {
      Raster im = pmtest::tiledImage(rng, w, h, uniform(rng, 1, 4), uniform(rng, 1, 4), colours);
      for (int k = uniform(rng, 1, 4); k > 0; --k)
        im.set(uniform(rng, 0, w - 1), uniform(rng, 0, h - 1),
               pmtest::paletteColour(uniform(rng, 0, 2)));
      return im;
    }
    case kSkewedStripes: {  // row y is row 0 shifted by `skew * y`
      const Raster stripe = pmtest::randomImage(rng, uniform(rng, 1, 5), 1, colours);
      const int skew = uniform(rng, 0, 4);
      Raster im(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.set(x, y, stripe.get((x + skew * y) % stripe.w, 0));
      return im;
    }
    case kTwoTilings: {  // two textures of the same colours meeting at a line
      Raster a = pmtest::tiledImage(rng, w, h, uniform(rng, 1, 4), uniform(rng, 1, 4), colours);
      const Raster b =
          pmtest::tiledImage(rng, w, h, uniform(rng, 1, 4), uniform(rng, 1, 4), colours);
      const bool vertical = uniform(rng, 0, 1);
      const int cut = uniform(rng, 0, vertical ? w : h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if ((vertical ? x : y) >= cut) a.set(x, y, b.get(x, y));
      return a;
    }
  }
  return Raster();
}

// Each suite's parameter with a configuration of the search: the test
// runs with the configuration's kernel, and its matchers take its fast
// paths (configure()).
template <class P>
class Configured : public ::testing::TestWithParam<std::tuple<P, ABFconfig>> {
 protected:
  const P& param() const { return std::get<0>(this->GetParam()); }
  void configure(ABFmatch& m) const { m.fastPaths = std::get<1>(this->GetParam()).paths; }

 private:
  pmtest::UsingPixelKernel kernel{std::get<1>(this->GetParam())};
};

template <class P>
std::string configuredName(const std::string& param,
                           const ::testing::TestParamInfo<std::tuple<P, ABFconfig>>& info) {
  return param + "_" + std::get<1>(info.param).name;
}

class ABFsearchStepwise : public Configured<Texture> {};

// Given a target of the texture and a pattern cut from it (in one case of
// four, from a copy with one pixel changed), when the engine and the
// stepwise run search it, then both leave the same solutions in the same
// order and the same candidates in every column list; a second pattern on
// the same matcher (reusing its records and lists) gives the same again.
// The stepwise run itself must find exactly the brute-force set.
TEST_P(ABFsearchStepwise, SameSolutionsInTheSameOrderAndSameColumnLists) {
  const Texture kind = param();
  int withHits = 0, withSeveral = 0;
  for (int seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed * 7919 + kind);
    const int limit = seed % 4 == 0 ? 40 : 14;
    const int tw = uniform(rng, 1, limit), th = uniform(rng, 1, limit);
    const Raster target = makeTarget(kind, rng, tw, th);
    Raster source = target;
    const bool altered = uniform(rng, 0, 3) == 0;
    if (altered)
      source.set(uniform(rng, 0, tw - 1), uniform(rng, 0, th - 1),
                 pmtest::paletteColour(uniform(rng, 0, 2)));

    OpenMatcher m(source.data(), tw, th, target.data(), tw, th);
    configure(m);
    for (int round = 0; round < 2; ++round) {
      const int pw = uniform(rng, 1, tw), ph = uniform(rng, 1, th);
      const int sx = uniform(rng, 0, tw - pw), sy = uniform(rng, 0, th - ph);
      SCOPED_TRACE(::testing::Message()
                   << "seed " << seed << ", round " << round << ": target " << tw << "x" << th
                   << ", pattern " << pw << "x" << ph << " at (" << sx << ", " << sy << ")");
      m.SetNewPattern(pw, ph, source.at(sx, sy));
      m.clearSolutions();
      m.search(Method::ABF);

      std::vector<Vect2D> want;  // the brute-force set, as the stepwise run found it
      ASSERT_NO_FATAL_FAILURE(
          pmtest::expectSameAsStepwise(m, source, sx, sy, pw, ph, target, true, want));
      withHits += !want.empty();
      withSeveral += want.size() > 2;
    }
  }
  EXPECT_GT(withHits, 100) << "the generator must produce occurrences";
  EXPECT_GT(withSeveral, 20) << "and overlapping or repeated ones";
}

// Given a target of the texture and a pattern cut from it that has more
// displacements (wpat * (2 hpat - 1)) than the engine keeps in its table of
// near duels, and more rows than it reads one by one, when the engine and
// the stepwise run search it, then both again leave the same solutions and
// the same column lists.
TEST_P(ABFsearchStepwise, PatternsWithManyDisplacementsTakeTheSameDuels) {
  const Texture kind = param();
  for (int seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed * 104729 + kind);
    const int tw = uniform(rng, 130, 160), th = uniform(rng, 50, 60);
    const Raster target = makeTarget(kind, rng, tw, th);
    const int pw = uniform(rng, 70, 100), ph = uniform(rng, 30, 45);
    ASSERT_GT(size_t(pw) * size_t(2 * ph - 1), ABFmatch::kNearSteps);
    ASSERT_GT(ph, ABFmatch::kFewRows);
    const int sx = uniform(rng, 0, tw - pw), sy = uniform(rng, 0, th - ph);
    SCOPED_TRACE(::testing::Message()
                 << "seed " << seed << ": target " << tw << "x" << th << ", pattern " << pw << "x"
                 << ph << " at (" << sx << ", " << sy << ")");
    OpenMatcher m(target.data(), tw, th, target.data(), tw, th);
    configure(m);
    m.SetNewPattern(pw, ph, target.at(sx, sy));
    m.search(Method::ABF);

    std::vector<Vect2D> stepwise;
    ASSERT_NO_FATAL_FAILURE(
        pmtest::expectSameAsStepwise(m, target, sx, sy, pw, ph, target, false, stepwise));
    ASSERT_FALSE(stepwise.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Textures, ABFsearchStepwise,
                         ::testing::Combine(::testing::Values(kNoise, kTiles, kTilesWithDefects,
                                                              kSkewedStripes, kTwoTilings),
                                            ::testing::ValuesIn(pmtest::abfConfigs())),
                         [](const ::testing::TestParamInfo<std::tuple<Texture, ABFconfig>>& info) {
                           return configuredName(textureName(std::get<0>(info.param)), info);
                         });

// Targets of many colours, several words wide, where the column duels
// leave candidates a pattern's height apart in every column, so that the
// duels across columns stay within rows over whole words of columns; with
// copies of the pattern pasted in (some overlapping, so that a copy beats
// its neighbours), and in some cases a band of few colours whose columns
// break that order, so that the work passes between rows and columns.
struct ManyColourCase {
  const char* name;
  int pw, ph;
};

void PrintTo(const ManyColourCase& c, std::ostream* os) {
  *os << c.name;
}

class ABFrowsApart : public Configured<ManyColourCase> {};

// Given such a target and the pattern, when the engine and the stepwise run
// search it, then both find the brute-force set in the same order and leave
// the same column lists.
TEST_P(ABFrowsApart, CopiesAmongManyColoursAreFoundAsStepByStep) {
  const ManyColourCase& c = param();
  int withCopies = 0;
  for (int seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed * 6151 + c.pw * 37 + c.ph);
    const int tw = uniform(rng, c.pw + 64, c.pw + 200), th = uniform(rng, c.ph + 10, c.ph + 50);
    Raster target(tw, th);
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x)
        target.set(x, y, pmtest::Rgb{uchar(uniform(rng, 0, 255)), uchar(uniform(rng, 0, 3)), 7});
    const int sx = uniform(rng, 0, tw - c.pw), sy = uniform(rng, 0, th - c.ph);
    const Raster source = target;
    for (int k = uniform(rng, 1, 6); k > 0; --k) {  // copies, the later ones next to the last
      const int x = uniform(rng, 0, tw - c.pw), y = uniform(rng, 0, th - c.ph);
      target.paste(source, sx, sy, c.pw, c.ph, x, y);
      if (k % 2 && x + 1 <= tw - c.pw) target.paste(source, sx, sy, c.pw, c.ph, x + 1, y);
    }
    if (seed % 3 == 0) {  // a band of two colours
      const int x0 = uniform(rng, 0, tw - 4), bw = uniform(rng, 2, 12);
      for (int y = 0; y < th; ++y)
        for (int x = x0; x < x0 + bw && x < tw; ++x)
          target.set(x, y, pmtest::paletteColour(uniform(rng, 0, 1)));
    }
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ": target " << tw << "x" << th
                                      << ", pattern at (" << sx << ", " << sy << ")");
    OpenMatcher m(source.data(), tw, th, target.data(), tw, th);
    configure(m);
    m.SetNewPattern(c.pw, c.ph, source.at(sx, sy));
    m.search(Method::ABF);

    std::vector<Vect2D> want;  // the brute-force set, as the stepwise run found it
    ASSERT_NO_FATAL_FAILURE(
        pmtest::expectSameAsStepwise(m, source, sx, sy, c.pw, c.ph, target, true, want));
    withCopies += want.size() > 1;
  }
  EXPECT_GT(withCopies, 6) << "the copies must survive to be found";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ABFrowsApart,
    ::testing::Combine(::testing::Values(ManyColourCase{"TwoByTwo", 2, 2},
                                         ManyColourCase{"TenByThree", 10, 3},
                                         ManyColourCase{"ThreeByTen", 3, 10},
                                         ManyColourCase{"WiderThanAWord", 70, 2},
                                         ManyColourCase{"FiveByFive", 5, 5},
                                         ManyColourCase{"TallerThanAWord", 3, 70},
                                         ManyColourCase{"OneColumn", 1, 9}),
                       ::testing::ValuesIn(pmtest::abfConfigs())),
    [](const ::testing::TestParamInfo<std::tuple<ManyColourCase, ABFconfig>>& info) {
      return configuredName(std::get<0>(info.param).name, info);
    });

// Narrow patterns on targets several words wide: nearly every position
// survives the duels, so the duels of one-row patterns and the
// verification meet whole words of candidates. The target is mostly two
// colours in alternate columns, with pixels that differ from the first in
// one byte only (each of the three in turn), so that a comparison that
// skipped a byte or a pixel of a word would keep a wrong position.
struct NarrowCase {
  const char* name;
  int pw, ph;
};

void PrintTo(const NarrowCase& c, std::ostream* os) {
  *os << c.name;
}

class ABFnarrowPatterns : public Configured<NarrowCase> {};

// Given such a target and a pattern cut from it, when the engine and the
// stepwise run search it, then both find the brute-force set in the same
// order and leave the same column lists.
TEST_P(ABFnarrowPatterns, WholeWordsOfSurvivorsAreVerifiedPixelByPixel) {
  const NarrowCase& c = param();
  for (int seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed * 7727 + c.pw * 31 + c.ph);
    const int tw = uniform(rng, 129, 260), th = uniform(rng, c.ph, c.ph + 4);
    // Two colours in alternate columns, so that a wider pattern has no
    // witness for a shift of two columns but one for a shift of one.
    const pmtest::Rgb even{120, 80, 40}, oddColumn{120, 80, 41};
    Raster target(tw, th);
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x) target.set(x, y, x % 2 ? oddColumn : even);
    for (int k = tw * th / 6; k > 0; --k) {
      pmtest::Rgb odd = even;
      odd[uniform(rng, 0, 2)] += 1;
      target.set(uniform(rng, 0, tw - 1), uniform(rng, 0, th - 1), odd);
    }
    const int sx = uniform(rng, 0, tw - c.pw), sy = uniform(rng, 0, th - c.ph);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ": target " << tw << "x" << th
                                      << ", pattern at (" << sx << ", " << sy << ")");
    OpenMatcher m(target.data(), tw, th, target.data(), tw, th);
    configure(m);
    m.SetNewPattern(c.pw, c.ph, target.at(sx, sy));
    m.search(Method::ABF);

    std::vector<Vect2D> want;
    ASSERT_NO_FATAL_FAILURE(
        pmtest::expectSameAsStepwise(m, target, sx, sy, c.pw, c.ph, target, true, want));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ABFnarrowPatterns,
    ::testing::Combine(::testing::Values(NarrowCase{"OnePixel", 1, 1}, NarrowCase{"TwoWide", 2, 1},
                                         NarrowCase{"ThreeHigh", 1, 3},
                                         NarrowCase{"TwoByTwo", 2, 2},
                                         NarrowCase{"FourWide", 4, 1}),
                       ::testing::ValuesIn(pmtest::abfConfigs())),
    [](const ::testing::TestParamInfo<std::tuple<NarrowCase, ABFconfig>>& info) {
      return configuredName(std::get<0>(info.param).name, info);
    });

}  // namespace

namespace {

// Searches the pattern at (sx, sy) of source in target with m and checks
// it against the stepwise run and the brute-force set. source must be m's
// source image.
void searchSameAsStepwise(OpenMatcher& m, const Raster& source, int sx, int sy, int pw, int ph,
                          const Raster& target) {
  m.SetNewPattern(pw, ph, source.at(sx, sy));
  m.clearSolutions();
  m.search(Method::ABF);
  std::vector<Vect2D> want;
  pmtest::expectSameAsStepwise(m, source, sx, sy, pw, ph, target, true, want);
}

// A matcher whose duel records can be looked at.
class InspectedMatcher : public OpenMatcher {
 public:
  using OpenMatcher::OpenMatcher;
  bool readsNeighbourWords() const { return abfWork->neighbourDuels; }
};

// Given a matcher that searched a pattern whose shift of one column has a
// witness, when it then searches a one-column pattern (which has no such
// shift: the record of shift one is left from the wider pattern), then the
// duels along rows do not read neighbours 64 at a time; and again after a
// wide one.
TEST(ABFoneColumn, NoNeighbourDuelsAreLeftFromAWiderPattern) {
  std::mt19937 rng(31);
  const Raster target = pmtest::randomImage(rng, 80, 20, 3);
  Raster source(3, 2);
  const pmtest::Rgb red{250, 0, 0}, blue{0, 0, 240};
  for (int x = 0; x < 3; ++x) source.set(x, 0, x % 2 ? blue : red);
  for (int x = 0; x < 3; ++x) source.set(x, 1, x % 2 ? red : blue);
  InspectedMatcher m(source.data(), 3, 2, target.data(), 80, 20);
  m.fastPaths.probe = false;  // every candidate dueled
  for (int w : {3, 1, 3}) {
    m.SetNewPattern(w, 2, source.data());
    m.search(Method::ABF);
    EXPECT_EQ(w > 1, m.readsNeighbourWords()) << "pattern " << w << " wide";
  }
}

// Given a target of many colours holding pairs of side-by-side copies of a
// one-column pattern on the rows the column duels leave (every ninth from
// the bottom), so that they are dueled along their rows, and a matcher that
// first searched a wider pattern (whose shift of one column has a witness,
// left in the matcher's duel records), when it searches the one-column
// pattern, then the duels along rows take nothing from the wider pattern's
// records: every copy is found, as by the stepwise run.
TEST(ABFoneColumn, AfterAWiderPatternFindsTheSameAsStepByStep) {
  std::mt19937 rng(4099);
  const int tw = 150, th = 40;
  Raster target(tw, th);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      target.set(x, y, pmtest::Rgb{uchar(uniform(rng, 0, 255)), uchar(uniform(rng, 0, 3)), 7});
  const Raster source = target;
  for (int x = 10; x + 1 < tw; x += 5) {
    const int y = th - 9 - 9 * (x % 4);
    target.paste(source, 5, 3, 1, 9, x, y);
    target.paste(source, 5, 3, 1, 9, x + 1, y);
  }
  OpenMatcher m(source.data(), tw, th, target.data(), tw, th);
  m.fastPaths.probe = false;  // every candidate dueled
  searchSameAsStepwise(m, source, 5, 3, 3, 9, target);
  searchSameAsStepwise(m, source, 5, 3, 1, 9, target);
}

// Given the smallest column where a candidate eliminates its head and then
// meets the next candidate below within reach (pattern rows A B A B, whose
// rows repeat every two; target A A B A A A A A), when the engine searches
// it, then the candidate loses that second duel and the column list is the
// stepwise run's. (The debug build checks that it loses, see abfColumns.)
TEST(ABFcolumnDuels, ACandidateThatBeatsItsHeadLosesToTheNextOne) {
  const pmtest::Rgb a{10, 20, 30}, b{10, 20, 31};
  Raster pat(1, 4), target(1, 8);
  for (int y = 0; y < 4; ++y) pat.set(0, y, y % 2 ? b : a);
  for (int y = 0; y < 8; ++y) target.set(0, y, y == 2 ? b : a);
  OpenMatcher m(pat.data(), 1, 4, target.data(), 1, 8);
  m.fastPaths.probe = false;  // every candidate dueled
  searchSameAsStepwise(m, pat, 0, 0, 1, 4, target);
  EXPECT_EQ((std::vector<Vect2D>{Vect2D(0, 0), Vect2D(0, 4)}), contents(m.col[0]));
}

// Given every one-column pattern of two to four rows and every one-column
// target of nine rows, both of two colours, when the engine searches each,
// then it finds what the stepwise run finds and leaves the same column
// list: the column duels on every small case.
TEST(ABFcolumnDuels, EverySmallColumnOfTwoColoursAsStepByStep) {
  const pmtest::Rgb colours[2] = {{0, 0, 0}, {0, 0, 1}};
  const int th = 9;
  for (int ph = 2; ph <= 4; ++ph)
    for (int pc = 0; pc < 1 << ph; ++pc) {
      Raster pat(1, ph);
      for (int y = 0; y < ph; ++y) pat.set(0, y, colours[(pc >> y) & 1]);
      for (int tc = 0; tc < 1 << th; ++tc) {
        Raster target(1, th);
        for (int y = 0; y < th; ++y) target.set(0, y, colours[(tc >> y) & 1]);
        SCOPED_TRACE(::testing::Message()
                     << "pattern " << pc << " of " << ph << " rows, target " << tc);
        OpenMatcher m(pat.data(), 1, ph, target.data(), 1, th);
        m.fastPaths.probe = false;  // every candidate dueled
        searchSameAsStepwise(m, pat, 0, 0, 1, ph, target);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
}

}  // namespace

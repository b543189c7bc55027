// The ABF search's sparse candidates: positions found by the pattern's
// rarest pixels and verified in place must give exactly the brute-force
// set in the duels' order, on every 64-pixel kernel, and the search must
// leave dense candidates to the duels (and give the same there).
#include "abfPixels.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using pmtest::contents;
using pmtest::Raster;
using pmtest::Rgb;

namespace {

// Many colours: a gradient with a little grain, as in a photograph.
Raster manyColours(std::mt19937& rng, int w, int h) {
  Raster im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      im.set(x, y,
             Rgb{uchar((x * 3 + y) & 255), uchar((y * 2 + int(rng() % 3)) & 255),
                 uchar((x + y * 5 + int(rng() % 2)) & 255)});
  return im;
}

// Black text on white: short strokes and gaps, two colours.
Raster textLike(std::mt19937& rng, int w, int h) {
  Raster im(w, h, Rgb{255, 255, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (y % 12 < 9 && rng() % 5 == 0) im.set(x, y, Rgb{0, 0, 0});
  return im;
}

enum class Kind {
  ManyColours,
  ManyColoursPlanted,
  OneUnitOff,
  Text,
  Uniform,
  DenseOffSample,
  RareByte
};

struct ProbeCase {
  const char* name;
  Kind kind;
  int tw, th, pw, ph;
  bool dueled;  // whether the search is expected to leave it to the duels
  // Whether it skips rows to a rare byte: 1 it must, 0 it must not, -1
  // either (bytes of a gradient are all about as rare).
  int skips = -1;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.name;
}

const ProbeCase kCases[] = {
    // Every width of the last 64-position word, one-pixel and one-row
    // patterns, patterns as wide as the target.
    {"ManyColours1x1", Kind::ManyColours, 200, 90, 1, 1, false},
    {"ManyColours3x1", Kind::ManyColours, 131, 70, 3, 1, false},
    {"ManyColours8x8", Kind::ManyColours, 190, 80, 8, 8, false},
    {"ManyColours40x30", Kind::ManyColours, 257, 120, 40, 30, false},
    {"ManyColoursOneColumn", Kind::ManyColours, 70, 90, 1, 9, false},
    {"ManyColoursFullWidth", Kind::ManyColours, 90, 60, 90, 5, false},
    // Copies planted next to each other and overlapping.
    {"Planted6x5", Kind::ManyColoursPlanted, 200, 100, 6, 5, false},
    {"Planted1x1", Kind::ManyColoursPlanted, 150, 60, 1, 1, false},
    // The copies differ from the pattern by one unit in one byte of the
    // pixel that is compared last.
    {"OneUnitOff", Kind::OneUnitOff, 160, 80, 7, 6, false},
    // Few colours: a few of the pattern's pixels together are rare on
    // text, not on a uniform target.
    {"Text16x16", Kind::Text, 300, 120, 16, 16, false, 0},
    {"Text1x1", Kind::Text, 300, 120, 1, 1, false, 0},
    {"Uniform", Kind::Uniform, 150, 70, 10, 4, true, 0},
    // Sparse on the rows read to tell sparse from dense, dense elsewhere.
    {"DenseOffTheSampleRows", Kind::DenseOffSample, 400, 80, 5, 3, true},
    // A byte of the pattern (250) rare in the target: rows are searched for
    // it; it also lies in other channels and off the pixels' starts.
    {"RareByte6x4", Kind::RareByte, 260, 90, 6, 4, false, 1},
    {"RareByte1x1", Kind::RareByte, 200, 60, 1, 1, false, 1},
    {"RareByteOneRow", Kind::RareByte, 600, 40, 5, 1, false, 1},
};

struct Built {
  Raster source, target;
  int sx, sy;
};

Built build(const ProbeCase& c, std::mt19937& rng) {
  Built b;
  const int px = int(rng() % unsigned(c.tw - c.pw + 1)),
            py = int(rng() % unsigned(c.th - c.ph + 1));
  switch (c.kind) {
    case Kind::ManyColours:
      b.target = manyColours(rng, c.tw, c.th);
      b.source = b.target, b.sx = px, b.sy = py;
      break;
    case Kind::ManyColoursPlanted:
    case Kind::OneUnitOff:
    case Kind::RareByte: {
      b.target = manyColours(rng, c.tw, c.th);
      b.source = pmtest::randomImage(rng, c.pw, c.ph, 3);
      if (c.kind == Kind::RareByte) {
        // Bytes of the target under 200 but for a few 250s in green, and
        // a pattern whose every pixel's red is 250.
        for (uchar& v : b.target.px) v = uchar(v % 200);
        for (int k = 0; k < 9; ++k)
          b.target.set(int(rng() % unsigned(c.tw)), int(rng() % unsigned(c.th)), Rgb{3, 250, 4});
        for (int y = 0; y < c.ph; ++y)
          for (int x = 0; x < c.pw; ++x) b.source.at(x, y)[0] = 250;
      }
      b.sx = b.sy = 0;
      // A copy, one to its right overlapping it, one below, one at the
      // bottom-right corner.
      const int at[][2] = {{px, py},
                           {std::min(px + 1, c.tw - c.pw), py},
                           {px, std::min(py + c.ph / 2 + 1, c.th - c.ph)},
                           {c.tw - c.pw, c.th - c.ph}};
      for (const auto& a : at) {
        b.target.paste(b.source, 0, 0, c.pw, c.ph, a[0], a[1]);
        if (c.kind == Kind::OneUnitOff) {
          uchar* last = b.target.at(a[0] + c.pw - 1, a[1] + c.ph - 1);
          last[2] ^= 1;
        }
      }
      if (c.kind == Kind::OneUnitOff)  // and one true copy
        b.target.paste(b.source, 0, 0, c.pw, c.ph, 0, 0);
      break;
    }
    case Kind::Text:
      b.target = textLike(rng, c.tw, c.th);
      b.source = b.target, b.sx = px, b.sy = py;
      break;
    case Kind::Uniform:
      b.target = Raster(c.tw, c.th, Rgb{40, 50, 60});
      b.source = b.target, b.sx = px, b.sy = py;
      break;
    case Kind::DenseOffSample: {
      // One colour everywhere but on every eleventh row, noise: the
      // pattern, of that colour, occurs wherever its rows miss the noise.
      b.target = manyColours(rng, c.tw, c.th);
      for (int y = 0; y < c.th; ++y)
        if (y % 11 != 0)
          for (int x = 0; x < c.tw; ++x) b.target.set(x, y, Rgb{7, 7, 7});
      b.source = Raster(c.pw, c.ph, Rgb{7, 7, 7});
      b.sx = b.sy = 0;
      break;
    }
  }
  return b;
}

// The duels' order: by rows from the last, within a row from left to right.
std::vector<Vect2D> inSearchOrder(std::vector<Vect2D> v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const Vect2D& a, const Vect2D& b) { return a.y() > b.y(); });
  return v;
}

class ABFprobe : public ::testing::TestWithParam<std::tuple<ProbeCase, ZO_Isa>> {
 protected:
  void SetUp() override {
    if (!forced_.ok()) GTEST_SKIP() << "this build or processor does not run it";
  }
  const ZO_ForcedKernel forced_{ZO_pixelKernels(), std::get<1>(GetParam())};
};

// Given a target and a pattern of the case, when ABF searches with all its
// fast paths, then it finds the brute-force set in its order, takes the
// duels exactly where candidates are dense, skips to a rare byte where
// there is one and not on a picture of two colours, and a matcher without the rare byte and one
// that only duels give the same list; a second search on the same matcher gives the same again.
TEST_P(ABFprobe, SameListAsBruteForceAndAsTheDuels) {
  const ProbeCase& c = std::get<0>(GetParam());
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed * 7u + 1u);
    const Built b = build(c, rng);
    const std::vector<Vect2D> want =
        inSearchOrder(pmtest::bruteForce(b.source, b.sx, b.sy, c.pw, c.ph, b.target));
    ASSERT_FALSE(want.empty());

    ABFmatch m(b.source.data(), b.source.w, b.source.h, b.target.data(), c.tw, c.th);
    m.SetNewPattern(c.pw, c.ph, b.source.at(b.sx, b.sy));
    for (int round = 0; round < 2; ++round) {
      m.clearSolutions();
      m.search(Method::ABF);
      EXPECT_EQ(c.dueled, m.lastSearchDueled()) << "round " << round;
      if (c.skips >= 0) {
        EXPECT_EQ(c.skips == 1, m.lastSearchSkipped()) << "round " << round;
      }
      ASSERT_EQ(want, contents(m.solutions(Method::ABF))) << "round " << round;
    }

    ABFmatch n(b.source.data(), b.source.w, b.source.h, b.target.data(), c.tw, c.th);
    n.fastPaths.rareByte = false;
    n.SetNewPattern(c.pw, c.ph, b.source.at(b.sx, b.sy));
    n.search(Method::ABF);
    EXPECT_FALSE(n.lastSearchSkipped());
    EXPECT_EQ(want, contents(n.solutions(Method::ABF))) << "without the rare byte";

    ABFmatch d(b.source.data(), b.source.w, b.source.h, b.target.data(), c.tw, c.th);
    d.fastPaths.probe = false;
    d.SetNewPattern(c.pw, c.ph, b.source.at(b.sx, b.sy));
    d.search(Method::ABF);
    EXPECT_TRUE(d.lastSearchDueled());
    EXPECT_EQ(want, contents(d.solutions(Method::ABF)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ABFprobe,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(ZO_allIsas)),
                         [](const ::testing::TestParamInfo<std::tuple<ProbeCase, ZO_Isa>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" +
                                  ZO_isaName(std::get<1>(i.param));
                         });

}  // namespace

// The witness table against its plain definition, over patterns that make
// the table work hard (long runs of equal rows, periods in both directions,
// a single odd pixel that only some displacements see), and its life across
// searches: built once per pattern, rebuilt when the rectangle changes.
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

using pmtest::Raster;
using pmtest::Rgb;

namespace {

const Rgb kGrey{90, 90, 90}, kOdd{90, 90, 91};

// The plain definition: the first (r, s) in row-major order of the overlap
// of the w x h rectangle of src at (sx, sy) with its copy displaced by
// (dx, dy) where the two differ, or kNoVect.
Vect2D plainWitness(const Raster& src, int sx, int sy, int w, int h, int dx, int dy) {
  for (int s = std::max(0, -dy); s < std::min(h, h - dy); ++s)
    for (int r = 0; r < w - dx; ++r)
      if (src.get(sx + r, sy + s) != src.get(sx + r + dx, sy + s + dy)) return Vect2D(r, s);
  return kNoVect;
}

// Every entry of m's table against the definition; stops at the first
// difference.
void expectPlainTable(const ABFmatch& m, const Raster& src, int sx, int sy) {
  const int w = m.wp(), h = m.hp();
  for (int dy = 1 - h; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx)
      ASSERT_EQ(plainWitness(src, sx, sy, w, h, dx, dy), m.wit(dx, dy))
          << "displacement (" << dx << ", " << dy << ")";
}

struct PatternCase {
  const char* name;
  std::function<Raster(std::mt19937&)> make;
};
void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << c.name;
}

Raster flat(int w, int h) {
  return Raster(w, h, kGrey);
}

Raster flatWithOdd(int w, int h, int x, int y) {
  Raster im = flat(w, h);
  im.set(x, y, kOdd);
  return im;
}

// A tiling with one pixel changed, so that its periods hold almost
// everywhere.
Raster tiledWithDefect(std::mt19937& rng, int w, int h, int tw, int th, int x, int y) {
  Raster im = pmtest::tiledImage(rng, w, h, tw, th, 2);
  im.set(x, y,
         im.get(x, y) == pmtest::paletteColour(0) ? pmtest::paletteColour(1)
                                                  : pmtest::paletteColour(0));
  return im;
}

// Random inside a flat frame: every row differs, yet the frame's columns
// agree under many displacements.
Raster framed(std::mt19937& rng, int w, int h) {
  Raster im = pmtest::randomImage(rng, w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) im.set(x, y, kGrey);
  return im;
}

// Row y is row 0 shifted left by y: each row differs, and displacement
// (d, -d) is a period.
Raster skewed(std::mt19937& rng, int w, int h) {
  const Raster line = pmtest::randomImage(rng, w + h, 1, 2);
  Raster im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, line.get(x + y, 0));
  return im;
}

const PatternCase kPatterns[] = {
    {"Flat", [](std::mt19937&) { return flat(37, 29); }},
    {"FlatOddTopLeft", [](std::mt19937&) { return flatWithOdd(37, 29, 0, 0); }},
    {"FlatOddTopRight", [](std::mt19937&) { return flatWithOdd(37, 29, 36, 0); }},
    {"FlatOddBottomLeft", [](std::mt19937&) { return flatWithOdd(37, 29, 0, 28); }},
    {"FlatOddBottomRight", [](std::mt19937&) { return flatWithOdd(37, 29, 36, 28); }},
    {"Tiled3x2", [](std::mt19937& rng) { return pmtest::tiledImage(rng, 31, 23, 3, 2, 2); }},
    {"Tiled7x5", [](std::mt19937& rng) { return pmtest::tiledImage(rng, 33, 27, 7, 5, 3); }},
    {"TiledRowsOnly", [](std::mt19937& rng) { return pmtest::tiledImage(rng, 30, 24, 30, 4, 2); }},
    {"TiledColumnsOnly",
     [](std::mt19937& rng) { return pmtest::tiledImage(rng, 30, 24, 6, 24, 2); }},
    {"Tiled4x3WithDefect",
     [](std::mt19937& rng) { return tiledWithDefect(rng, 32, 26, 4, 3, 17, 11); }},
    {"TwoColourRandom", [](std::mt19937& rng) { return pmtest::randomImage(rng, 35, 25, 2); }},
    {"TwoColourRandomSmall", [](std::mt19937& rng) { return pmtest::randomImage(rng, 6, 5, 2); }},
    {"Framed", [](std::mt19937& rng) { return framed(rng, 34, 26); }},
    {"Skewed", [](std::mt19937& rng) { return skewed(rng, 30, 22); }},
    {"OneRowFlat", [](std::mt19937&) { return flatWithOdd(50, 1, 49, 0); }},
    {"OneRowPeriodic", [](std::mt19937& rng) { return tiledWithDefect(rng, 50, 1, 3, 1, 40, 0); }},
    {"OneColumnFlat", [](std::mt19937&) { return flatWithOdd(1, 50, 0, 49); }},
    {"OneColumnPeriodic",
     [](std::mt19937& rng) { return tiledWithDefect(rng, 1, 50, 1, 4, 0, 45); }},
    {"OnePixel", [](std::mt19937&) { return flat(1, 1); }},
};

class WitnessTable : public ::testing::TestWithParam<PatternCase> {};

// Given the pattern inside a larger source image (so that the table reads
// rows a source row apart, not a pattern row), when the table is built,
// then every entry is the first disagreement of its overlap or kNoVect.
TEST_P(WitnessTable, EveryEntryIsThePlainFirstDisagreement) {
  std::mt19937 rng(2027);
  const Raster pat = GetParam().make(rng);
  Raster src(pat.w + 5, pat.h + 3, Rgb{1, 2, 3});
  src.paste(pat, 0, 0, pat.w, pat.h, 3, 2);
  ABFmatch m(src.data(), src.w, src.h, src.data(), src.w, src.h);
  m.SetNewPattern(pat.w, pat.h, src.at(3, 2));
  m.Witness();
  EXPECT_TRUE(m.witnessCurrent());
  expectPlainTable(m, src, 3, 2);
}

INSTANTIATE_TEST_SUITE_P(Patterns, WitnessTable, ::testing::ValuesIn(kPatterns),
                         [](const ::testing::TestParamInfo<PatternCase>& info) {
                           return std::string(info.param.name);
                         });

// Given a matcher whose search built the table, when the same rectangle is
// set again, then the next search keeps the table; when another rectangle
// (another size at the same address, or the same size elsewhere) is set,
// then the table is marked stale and the next search rebuilds it to that
// rectangle's entries, and its solutions are the brute-force ones. (The
// search takes the duels, the table's use, for every pattern here.)
TEST(WitnessTableLife, BuiltOncePerRectangleAndRebuiltWhenItChanges) {
  std::mt19937 rng(5);
  const Raster target = pmtest::tiledImage(rng, 40, 30, 4, 3, 2);
  ABFmatch m(target.data(), target.w, target.h, target.data(), target.w, target.h);
  m.fastPaths.probe = false;

  struct Step {
    int x, y, w, h;
  };
  const Step steps[] = {{1, 1, 9, 7}, {1, 1, 9, 7}, {1, 1, 6, 7}, {2, 1, 6, 7}, {1, 1, 9, 7}};
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& st = steps[i];
    SCOPED_TRACE(::testing::Message() << "step " << i);
    const bool same = i > 0 && st.x == steps[i - 1].x && st.y == steps[i - 1].y &&
                      st.w == steps[i - 1].w && st.h == steps[i - 1].h;
    m.SetNewPattern(st.w, st.h, target.at(st.x, st.y));
    EXPECT_EQ(same, m.witnessCurrent());
    m.clearSolutions();
    m.search(Method::ABF);
    EXPECT_TRUE(m.witnessCurrent());
    expectPlainTable(m, target, st.x, st.y);
    std::vector<Vect2D> want = pmtest::bruteForce(target, st.x, st.y, st.w, st.h, target);
    std::vector<Vect2D> got = pmtest::contents(m.solutions(Method::ABF));
    auto scan = [](const Vect2D& a, const Vect2D& b) {
      return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    };
    std::sort(got.begin(), got.end(), scan);
    EXPECT_EQ(want, got);
  }
}

// Given a matcher with a table, when a rectangle outside the source is set
// (no pattern), then the table is stale; setting the old rectangle again
// rebuilds it.
TEST(WitnessTableLife, NoPatternLeavesNoCurrentTable) {
  Raster im(10, 10, kGrey);
  ABFmatch m(im.data(), 10, 10, im.data(), 10, 10);
  m.SetNewPattern(3, 3, im.data());
  m.Witness();
  ASSERT_TRUE(m.witnessCurrent());
  m.SetNewPattern(11, 3, im.data());
  EXPECT_FALSE(m.witnessCurrent());
  m.SetNewPattern(3, 3, im.data());
  EXPECT_FALSE(m.witnessCurrent());
}

}  // namespace

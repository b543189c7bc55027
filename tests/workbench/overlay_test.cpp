// The overlay's geometry, built without GL: which mode a result gets, the
// layers' order, widths and widening, the line vertices, and the coverage
// texels against the plain definition (a texel is set when it lies within
// the widening of some outline's border pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

#include "overlay.h"

namespace {

typedef ZO_Dlist<Vect2D> List;

PM_OverlaySpec smallSpec(int w, int h, long denseLimit) {
  PM_OverlaySpec s;
  s.w = w;
  s.h = h;
  s.wtar = 23;
  s.htar = 17;
  s.wtex = 64;
  s.htex = 64;
  s.denseLimit = denseLimit;
  s.viewScale = 1.0;
  return s;
}

// The plain definition of a coverage texel.
bool covered(int x, int y, const std::vector<Vect2D>& places, const PM_OverlaySpec& s, int d) {
  for (const Vect2D& p : places) {
    const int x0 = p.x(), y0 = p.y(), x1 = p.x() + s.w - 1, y1 = p.y() + s.h - 1;
    // Chebyshev distance from (x, y) to the border pixels of the rectangle
    for (int by = y0; by <= y1; ++by)
      for (int bx = x0; bx <= x1; ++bx) {
        const bool border = bx == x0 || bx == x1 || by == y0 || by == y1;
        if (border && std::abs(bx - x) <= d && std::abs(by - y) <= d) return true;
      }
  }
  return false;
}

struct CoverCase {
  const char* what;
  int w, h;
  int lists;  // how many methods found the places (widening 0, 1, 2)
  std::vector<Vect2D> places;
};

void PrintTo(const CoverCase& c, std::ostream* os) {
  *os << c.what;
}

class OverlayCoverage : public ::testing::TestWithParam<CoverCase> {};

TEST_P(OverlayCoverage, TexelsAreTheWidenedBorderPixelsOfTheOutlines) {
  const CoverCase& c = GetParam();
  // Given lists of the same places for the first `lists` methods, and a
  // limit that makes any result dense
  List l[kMethodCount];
  const List* lists[kMethodCount];
  for (int k = 0; k < kMethodCount; ++k) {
    if (k < c.lists)
      for (const Vect2D& p : c.places) l[k].prepend(p);
    lists[k] = &l[k];
  }
  const PM_OverlaySpec s = smallSpec(c.w, c.h, 0);
  // When the geometry is built
  std::unique_ptr<PM_OverlayGeometry> g = PM_OverlayGeometry::build(lists, s);
  // Then it is a coverage layer per list, each texel as the definition
  // says, the texture's padding empty
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->coverage);
  ASSERT_EQ(int(g->layers.size()), c.lists);
  for (const PM_OverlayLayer& layer : g->layers) {
    ASSERT_EQ(layer.cov.size(), size_t(s.wtex) * s.htex);
    for (int y = 0; y < s.htex; ++y)
      for (int x = 0; x < s.wtex; ++x) {
        const bool inside = x < s.wtar && y < s.htar;
        const bool want = inside && covered(x, y, c.places, s, layer.widen);
        ASSERT_EQ(layer.cov[size_t(y) * s.wtex + x] != 0, want)
            << "texel " << x << "," << y << " widen " << layer.widen;
      }
  }
}

std::vector<Vect2D> randomPlaces(int n, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Vect2D> v;
  for (int i = 0; i < n; ++i)
    v.push_back(Vect2D(int(rng() % unsigned(23 - w + 1)), int(rng() % unsigned(17 - h + 1))));
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Places, OverlayCoverage,
    ::testing::Values(CoverCase{"one_outline", 5, 4, 1, {{3, 2}}},
                      CoverCase{
                          "corners_of_the_target", 4, 3, 1, {{0, 0}, {19, 14}, {0, 14}, {19, 0}}},
                      CoverCase{"widened_at_the_edges", 4, 3, 3, {{0, 0}, {19, 14}}},
                      CoverCase{"two_by_two", 2, 2, 2, {{5, 5}, {6, 6}, {20, 10}}},
                      CoverCase{"one_pixel", 1, 1, 3, {{7, 7}, {22, 16}}},
                      CoverCase{"whole_target", 23, 17, 2, {{0, 0}}},
                      CoverCase{"overlapping_random", 6, 5, 3, randomPlaces(40, 6, 5, 7)},
                      CoverCase{"dense_random", 3, 3, 1, randomPlaces(200, 3, 3, 11)}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return info.param.what; });

struct ModeCase {
  const char* what;
  int n;  // outlines
  int w, h;
  double scale;
  long limit;
  bool coverage;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.what;
}

class OverlayMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OverlayMode, CoverageOnlyWhenDenserThanTheViewsPixels) {
  const ModeCase& c = GetParam();
  List sol, none;
  for (int i = 0; i < c.n; ++i) sol.prepend(Vect2D(i % 10, i / 10 % 10));
  const List* lists[kMethodCount] = {&none, &sol, &none};
  PM_OverlaySpec s = smallSpec(c.w, c.h, c.limit);
  s.viewScale = c.scale;
  std::unique_ptr<PM_OverlayGeometry> g = PM_OverlayGeometry::build(lists, s);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->coverage, c.coverage);
  EXPECT_EQ(g->outlines, c.n);
  EXPECT_EQ(g->lengths[1], c.n);
  ASSERT_EQ(g->layers.size(), 1u);
  if (c.coverage)
    EXPECT_TRUE(g->layers[0].lines.empty());
  else
    EXPECT_EQ(g->layers[0].lines.size(), size_t(c.n) * 16);
}

INSTANTIATE_TEST_SUITE_P(Results, OverlayMode,
                         ::testing::Values(
                             // perimeter 2 * (5 + 5) * 1.0 = 20 pixels an outline
                             ModeCase{"lines_fit", 10, 5, 5, 1.0, 200, false},
                             ModeCase{"lines_one_pixel_over", 11, 5, 5, 1.0, 200, true},
                             // at a quarter scale the perimeter is 5 pixels
                             ModeCase{"small_on_screen", 40, 5, 5, 0.25, 200, false},
                             // tiny outlines count at least one pixel a side
                             ModeCase{"at_least_four_pixels", 51, 1, 1, 0.01, 200, true},
                             ModeCase{"more_outlines_than_pixels", 300, 1, 1, 0.0, 200, true}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return info.param.what;
                         });

struct LayerCase {
  const char* what;
  bool found[kMethodCount];   // which methods' lists hold positions
  std::vector<int> methods;   // layers, in drawing order
  std::vector<float> widths;  // their line widths
};

void PrintTo(const LayerCase& c, std::ostream* os) {
  *os << c.what;
}

class OverlayLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(OverlayLayers, LastMethodFirstWithNestedWidths) {
  const LayerCase& c = GetParam();
  List l[kMethodCount];
  const List* lists[kMethodCount];
  for (int k = 0; k < kMethodCount; ++k) {
    if (c.found[k]) l[k].prepend(Vect2D(1, 2));
    lists[k] = &l[k];
  }
  std::unique_ptr<PM_OverlayGeometry> g = PM_OverlayGeometry::build(lists, smallSpec(3, 4, 1000));
  ASSERT_TRUE(g);
  ASSERT_EQ(g->layers.size(), c.methods.size());
  for (size_t i = 0; i < c.methods.size(); ++i) {
    EXPECT_EQ(g->layers[i].method, c.methods[i]);
    EXPECT_FLOAT_EQ(g->layers[i].lineWidth, c.widths[i]);
    EXPECT_EQ(g->layers[i].widen, int(c.methods.size() - 1 - i));
    // One outline on the pixel edges of (1, 2) .. (1 + 3, 2 + 4)
    const std::vector<GLfloat> want = {1, 2, 4, 2, 4, 2, 4, 6, 4, 6, 1, 6, 1, 6, 1, 2};
    EXPECT_EQ(g->layers[i].lines, want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, OverlayLayers,
    ::testing::Values(LayerCase{"none", {false, false, false}, {}, {}},
                      LayerCase{"abf_alone", {true, false, false}, {0}, {1.0f}},
                      LayerCase{"kod_alone", {false, true, false}, {1}, {1.0f}},
                      LayerCase{"abf_and_naive", {true, false, true}, {2, 0}, {4.0f, 1.0f}},
                      LayerCase{"comparison", {true, true, true}, {2, 1, 0}, {7.0f, 4.0f, 1.0f}}),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return info.param.what; });

TEST(OverlayBuild, ARaisedCancelFlagGivesNoGeometry) {
  List big, none;
  for (int i = 0; i < 200000; ++i) big.prepend(Vect2D(i % 20, i % 15));
  std::atomic<bool> cancel{true};
  for (long limit : {0L, 1L << 40}) {  // coverage, then lines
    const List* lists[kMethodCount] = {&big, &none, &none};
    EXPECT_EQ(PM_OverlayGeometry::build(lists, smallSpec(3, 2, limit), &cancel), nullptr);
  }
  cancel = false;
  const List* lists[kMethodCount] = {&big, &none, &none};
  EXPECT_NE(PM_OverlayGeometry::build(lists, smallSpec(3, 2, 0), &cancel), nullptr);
}

}  // namespace

// The three search methods: each must find exactly the positions a plain
// brute-force scan finds, in the order its list documents.
#include "abfConfigs.h"
#include "quarterOrder.h"
#include "openMatcher.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>

using pmtest::bruteForce;
using pmtest::contents;
using pmtest::Raster;
using pmtest::Rgb;

namespace {

// Short names for test names and messages (the table's names hold dashes
// and spaces, which test names may not).
const char* methodName(Method m) {
  return m == Method::Naive ? "Naive" : m == Method::ABF ? "ABF" : "KOD";
}

const Method kAllMethods[] = {Method::Naive, Method::ABF, Method::KOD};

// Runs one method through the matcher's single entry (the lists emptied
// first, as the callers do) and returns its list from head to tail.
std::vector<Vect2D> search(ABFmatch& m, Method method) {
  m.clearSolutions();
  EXPECT_GE(m.search(method), 0);
  return contents(m.solutions(method));
}

// The documented order of each list, from the set of positions in scan
// order.
std::vector<Vect2D> expectedOrder(Method method, std::vector<Vect2D> found, int wtar, int htar,
                                  int wpat, int hpat) {
  switch (method) {
    case Method::Naive:  // reverse scan order
      std::reverse(found.begin(), found.end());
      return found;
    case Method::ABF:  // largest y first, x ascending within a row
      std::stable_sort(found.begin(), found.end(),
                       [](const Vect2D& a, const Vect2D& b) { return a.y() > b.y(); });
      return found;
    case Method::KOD:  // reverse depth-first quarter order
      return pmtest::inQuarterListOrder(found, wtar - wpat + 1, htar - hpat + 1);
  }
  return {};
}

// --------------------------------------------------- randomised agreement

enum TargetKind { kRandom, kTiled, kPlanted };
enum Source { kFromTarget, kFromOther };

struct Scenario {
  TargetKind kind;
  int colours;
  Source source;
};

std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  const Scenario& s = info.param;
  static const char* kinds[] = {"Random", "Tiled", "Planted"};
  return std::string(kinds[s.kind]) + std::to_string(s.colours) + "Colours" +
         (s.source == kFromTarget ? "CutFromTarget" : "CutFromOther");
}

// One generated case: a source image with a pattern rectangle, and a target.
struct Case {
  Raster source, target;
  int sx = 0, sy = 0, pw = 1, ph = 1;
};

int uniform(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

void pickRectangle(std::mt19937& rng, Case& c, int maxW, int maxH) {
  c.pw = uniform(rng, 1, std::min(c.source.w, maxW));
  c.ph = uniform(rng, 1, std::min(c.source.h, maxH));
  c.sx = uniform(rng, 0, c.source.w - c.pw);
  c.sy = uniform(rng, 0, c.source.h - c.ph);
}

Case makeCase(const Scenario& sc, std::mt19937& rng) {
  Case c;
  // Small targets are the interesting ones; a third of them up to 40 square.
  const int limit = uniform(rng, 0, 2) == 0 ? 40 : 12;
  const int tw = uniform(rng, 1, limit), th = uniform(rng, 1, limit);
  const int tileW = uniform(rng, 1, 4), tileH = uniform(rng, 1, 4);
  switch (sc.kind) {
    case kRandom:
      c.target = pmtest::randomImage(rng, tw, th, sc.colours);
      break;
    case kTiled:
      c.target = pmtest::tiledImage(rng, tw + tileW, th + tileH, tileW, tileH, sc.colours);
      break;
    case kPlanted:
      c.target = pmtest::randomImage(rng, tw, th, sc.colours);
      break;
  }
  if (sc.source == kFromTarget) {
    c.source = c.target;
    pickRectangle(rng, c, c.target.w, c.target.h);
  } else if (sc.kind == kTiled) {
    // Another picture of the same periodic texture, a little larger than
    // the target, so that the pattern may not fit.
    Raster bigger(c.target.w + 4, c.target.h + 4);
    for (int y = 0; y < bigger.h; ++y)
      for (int x = 0; x < bigger.w; ++x) bigger.set(x, y, c.target.get(x % tileW, y % tileH));
    c.source = bigger;
    pickRectangle(rng, c, c.target.w + 2, c.target.h + 2);
  } else {
    c.source = pmtest::randomImage(rng, c.target.w + 3, c.target.h + 3, sc.colours);
    pickRectangle(rng, c, c.target.w + 2, c.target.h + 2);
  }
  if (sc.kind == kPlanted && c.pw <= c.target.w && c.ph <= c.target.h) {
    for (int k = uniform(rng, 1, 4); k > 0; --k)
      c.target.paste(c.source, c.sx, c.sy, c.pw, c.ph, uniform(rng, 0, c.target.w - c.pw),
                     uniform(rng, 0, c.target.h - c.ph));
    if (sc.source == kFromTarget) c.source = c.target;  // the cut stays a cut
  }
  return c;
}

// The scenario's 60 seeded cases, two patterns each on one matcher (the
// second reusing its storage): configure(m) once per matcher, then
// check(m, c, want) with the pattern set and the brute-force set, under a
// trace naming the case. Returns how many patterns occur.
template <class Configure, class Check>
int forEachSeededCase(const Scenario& sc, Configure configure, Check check) {
  int withHits = 0;
  for (int seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed * 131 + sc.kind * 17 + sc.colours * 5 + sc.source);
    Case c = makeCase(sc, rng);
    OpenMatcher m(c.source.data(), c.source.w, c.source.h, c.target.data(), c.target.w, c.target.h);
    configure(m);
    for (int round = 0; round < 2; ++round) {
      if (round == 1) pickRectangle(rng, c, c.target.w + 1, c.target.h + 1);
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", round " << round << ": target "
                                        << c.target.w << "x" << c.target.h << ", pattern " << c.pw
                                        << "x" << c.ph << " at (" << c.sx << ", " << c.sy << ")");
      m.SetNewPattern(c.pw, c.ph, c.source.at(c.sx, c.sy));
      const std::vector<Vect2D> want = bruteForce(c.source, c.sx, c.sy, c.pw, c.ph, c.target);
      withHits += !want.empty();
      check(m, c, want);
      if (::testing::Test::HasFatalFailure()) return withHits;
    }
  }
  return withHits;
}

class AgreesWithBruteForce : public ::testing::TestWithParam<Scenario> {};

// Given many generated image pairs, when each method searches for a pattern
// (then for a second pattern on the same matcher, reusing its storage), it
// finds exactly the brute-force set, in its own documented order.
TEST_P(AgreesWithBruteForce, OnManySeededCases) {
  const Scenario sc = GetParam();
  const int withHits = forEachSeededCase(
      sc, [](ABFmatch& m) { m.RGB2HSV(); },
      [](OpenMatcher& m, const Case& c, const std::vector<Vect2D>& want) {
        ASSERT_TRUE(m.ready());
        for (Method method : kAllMethods) {
          const std::vector<Vect2D> got = search(m, method);
          ASSERT_EQ(expectedOrder(method, want, c.target.w, c.target.h, c.pw, c.ph), got)
              << methodName(method);
        }
        for (int y = 0; y < c.target.h; ++y)
          ASSERT_TRUE(m.row[y].empty()) << "the ABF search leaves its row lists empty";
      });
  // The generator must actually produce occurrences to compare.
  if (sc.source == kFromTarget || sc.kind != kRandom || sc.colours == 1) {
    EXPECT_GT(withHits, 30);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, AgreesWithBruteForce,
    ::testing::Values(Scenario{kRandom, 1, kFromTarget}, Scenario{kRandom, 2, kFromTarget},
                      Scenario{kRandom, 3, kFromTarget}, Scenario{kRandom, 1, kFromOther},
                      Scenario{kRandom, 2, kFromOther}, Scenario{kRandom, 3, kFromOther},
                      Scenario{kTiled, 1, kFromTarget}, Scenario{kTiled, 2, kFromTarget},
                      Scenario{kTiled, 3, kFromTarget}, Scenario{kTiled, 2, kFromOther},
                      Scenario{kTiled, 3, kFromOther}, Scenario{kPlanted, 2, kFromTarget},
                      Scenario{kPlanted, 3, kFromTarget}, Scenario{kPlanted, 2, kFromOther},
                      Scenario{kPlanted, 3, kFromOther}),
    scenarioName);

// The ABF search with each of its fast paths off, all of them off and the
// plain pixel kernel (abfConfigs.h): the same scenarios, the same
// brute-force set in the same order.
class ABFConfigsAgreeWithBruteForce
    : public ::testing::TestWithParam<std::tuple<Scenario, pmtest::ABFconfig>> {
 private:
  pmtest::UsingPixelKernel kernel{std::get<1>(GetParam())};
};

TEST_P(ABFConfigsAgreeWithBruteForce, OnManySeededCases) {
  const ABFfastPaths paths = std::get<1>(GetParam()).paths;
  forEachSeededCase(
      std::get<0>(GetParam()), [&](ABFmatch& m) { m.fastPaths = paths; },
      [](ABFmatch& m, const Case& c, const std::vector<Vect2D>& want) {
        ASSERT_EQ(expectedOrder(Method::ABF, want, c.target.w, c.target.h, c.pw, c.ph),
                  search(m, Method::ABF));
      });
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ABFConfigsAgreeWithBruteForce,
    ::testing::Combine(
        ::testing::Values(Scenario{kRandom, 2, kFromTarget}, Scenario{kRandom, 2, kFromOther},
                          Scenario{kTiled, 1, kFromTarget}, Scenario{kTiled, 2, kFromTarget},
                          Scenario{kTiled, 3, kFromOther}, Scenario{kPlanted, 2, kFromTarget},
                          Scenario{kPlanted, 3, kFromOther}),
        ::testing::ValuesIn(pmtest::abfConfigs())),
    [](const ::testing::TestParamInfo<std::tuple<Scenario, pmtest::ABFconfig>>& info) {
      return scenarioName(::testing::TestParamInfo<Scenario>(std::get<0>(info.param), info.index)) +
             "_" + std::get<1>(info.param).name;
    });

// ------------------------------------------------------------ edge cases

const Rgb kGrey{90, 90, 90}, kRed{250, 0, 0}, kBlue{0, 0, 240}, kOdd{200, 150, 200};

// Every method on the same small, hand-made configurations.
class EachMethod : public ::testing::TestWithParam<Method> {
 protected:
  // Searches target for the whole of pat (held in its own image).
  std::vector<Vect2D> find(Raster& pat, Raster& target) {
    m.reset(new ABFmatch(pat.data(), pat.w, pat.h, target.data(), target.w, target.h));
    m->SetNewPattern(pat.w, pat.h, pat.data());
    m->RGB2HSV();
    return search(*m, GetParam());
  }
  std::unique_ptr<ABFmatch> m;
};

std::string methodParamName(const ::testing::TestParamInfo<Method>& info) {
  return methodName(info.param);
}

TEST_P(EachMethod, UniformTargetAndPatternGiveEveryPositionInListOrder) {
  Raster target(9, 7, kGrey), pat(3, 2, kGrey);
  const std::vector<Vect2D> got = find(pat, target);
  ASSERT_EQ(size_t(7 * 6), got.size());
  switch (GetParam()) {
    case Method::Naive:
      EXPECT_EQ(Vect2D(6, 5), got.front()) << "last position scanned";
      break;
    case Method::ABF:
      EXPECT_EQ(Vect2D(0, 5), got.front()) << "bottom row, leftmost";
      break;
    case Method::KOD:
      EXPECT_EQ(Vect2D(0, 0), got.back()) << "found first, listed last";
      break;
  }
}

TEST_P(EachMethod, PatternOfTheTargetsSizeIsTriedAtTheOriginOnly) {
  std::mt19937 rng(5);
  Raster target = pmtest::randomImage(rng, 6, 5, 3);
  Raster pat = target;
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(0, 0)}, find(pat, target));

  for (Vect2D at : {Vect2D(0, 0), Vect2D(5, 4), Vect2D(2, 3)}) {
    Raster changed = target;
    changed.set(at.x(), at.y(), kOdd);
    EXPECT_TRUE(find(pat, changed).empty()) << "differs at (" << at.x() << ", " << at.y() << ")";
  }
}

TEST_P(EachMethod, PatternLargerThanTheTargetFindsNothing) {
  Raster target(5, 4, kGrey);
  for (auto size : {std::make_pair(6, 1), std::make_pair(1, 5), std::make_pair(6, 5)}) {
    Raster pat(size.first, size.second, kGrey);
    EXPECT_TRUE(find(pat, target).empty()) << size.first << "x" << size.second;
  }
}

TEST_P(EachMethod, OnePixelWidePatternIsFoundInTheLastColumn) {
  Raster target(6, 5, kGrey), pat(1, 2, kRed);
  pat.set(0, 1, kBlue);
  target.set(5, 1, kRed);
  target.set(5, 2, kBlue);
  target.set(2, 3, kRed);
  target.set(2, 4, kBlue);
  std::vector<Vect2D> got = find(pat, target);
  std::sort(got.begin(), got.end(), [](const Vect2D& a, const Vect2D& b) { return a.x() < b.x(); });
  EXPECT_EQ((std::vector<Vect2D>{{2, 3}, {5, 1}}), got);
}

TEST_P(EachMethod, OccurrencesAPeriodApartAreBothFound) {
  // Pattern: two equal halves side by side; target: three such halves.
  std::mt19937 rng(9);
  const Raster half = pmtest::randomImage(rng, 3, 2, 3);
  Raster pat(6, 2), target(9, 2);
  for (int k = 0; k < 3; ++k) {
    if (k < 2) pat.paste(half, 0, 0, 3, 2, 3 * k, 0);
    target.paste(half, 0, 0, 3, 2, 3 * k, 0);
  }
  std::vector<Vect2D> got = find(pat, target);
  std::sort(got.begin(), got.end(), [](const Vect2D& a, const Vect2D& b) { return a.x() < b.x(); });
  EXPECT_EQ((std::vector<Vect2D>{{0, 0}, {3, 0}}), got);
}

TEST_P(EachMethod, ADifferenceInTheBottomRightPixelAloneRejectsThePosition) {
  // The naive method's worst case: everything agrees but the last pixel.
  Raster target(12, 10, kGrey), pat(4, 3, kGrey);
  pat.set(3, 2, kOdd);
  EXPECT_TRUE(find(pat, target).empty());

  target.set(8, 6, kOdd);  // completes the pattern at (5, 4) only
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(5, 4)}, find(pat, target));
}

TEST_P(EachMethod, OneUnitOfBlueMakesADifference) {
  Raster target(4, 3, Rgb{10, 100, 200}), pat(2, 2, Rgb{10, 100, 200});
  target.set(1, 1, Rgb{10, 100, 201});
  // Every position but (2, 0), (2, 1) covers the changed pixel.
  std::vector<Vect2D> got = find(pat, target);
  std::sort(got.begin(), got.end(), [](const Vect2D& a, const Vect2D& b) { return a.y() < b.y(); });
  EXPECT_EQ((std::vector<Vect2D>{{2, 0}, {2, 1}}), got);
}

TEST_P(EachMethod, SameSourceAndTargetFindsTheSelectionItself) {
  std::mt19937 rng(21);
  Raster im = pmtest::randomImage(rng, 15, 11, 2);
  m.reset(new ABFmatch(im.data(), im.w, im.h, im.data(), im.w, im.h));
  m->SetNewPattern(4, 3, im.at(7, 5));
  m->RGB2HSV();
  const std::vector<Vect2D> got = search(*m, GetParam());
  EXPECT_NE(got.end(), std::find(got.begin(), got.end(), Vect2D(7, 5)));
}

TEST_P(EachMethod, SamePixelsInAnotherArrangementAreRejected) {
  // The target holds exactly the pattern's pixels (so every histogram test
  // passes), swapped.
  Raster pat(2, 1, kRed), target(2, 1, kBlue);
  pat.set(1, 0, kBlue);
  target.set(1, 0, kRed);
  EXPECT_TRUE(find(pat, target).empty());
}

INSTANTIATE_TEST_SUITE_P(Methods, EachMethod, ::testing::ValuesIn(kAllMethods), methodParamName);

// ------------------------------------------------------- the method table

struct TableRow {
  Method id;
  const char* name;
  const char* shortName;
  RgbColour outline, plot;
};

bool sameColour(const RgbColour& a, const RgbColour& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The table in Method order, with the names the workbench and the finder
// show and the colours the workbench has always drawn them in.
TEST(MethodTableTest, RowsAreInMethodOrderWithTheirNamesAndColours) {
  const RgbColour yellow{255, 255, 0}, orange{255, 128, 0}, blue{0, 0, 255}, black{0, 0, 0};
  const TableRow want[] = {{Method::ABF, "Amir-Benson-Farach", "abf", yellow, black},
                           {Method::KOD, "Korrin-Obrad-Dasvel", "kod", orange, orange},
                           {Method::Naive, "Naive Method", "naive", blue, blue}};
  ASSERT_EQ(int(sizeof(want) / sizeof(want[0])), kMethodCount);
  for (int i = 0; i < kMethodCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Method(i), kMethods[i].id);
    EXPECT_EQ(want[i].id, kMethods[i].id);
    EXPECT_STREQ(want[i].name, kMethods[i].name);
    EXPECT_STREQ(want[i].shortName, kMethods[i].shortName);
    EXPECT_TRUE(sameColour(want[i].outline, kMethods[i].outline));
    EXPECT_TRUE(sameColour(want[i].plot, kMethods[i].plot));
    EXPECT_EQ(&kMethods[i], &methodInfo(Method(i)));
  }
}

// The short names are option values and CSV, JSON and plain-text fields:
// lower-case letters and digits, none "all" (the finder's every method),
// no two alike; no two methods share a name or an outline colour (the
// outlines of a comparison are told apart by colour).
TEST(MethodTableTest, NamesAndOutlinesTellTheMethodsApart) {
  std::set<std::string> names, shortNames;
  std::set<std::tuple<int, int, int>> outlines;
  for (const MethodInfo& mi : kMethods) {
    SCOPED_TRACE(mi.name);
    const std::string s = mi.shortName;
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    })) << s;
    EXPECT_NE("all", s);
    EXPECT_TRUE(names.insert(mi.name).second);
    EXPECT_TRUE(shortNames.insert(s).second) << s;
    EXPECT_TRUE(outlines.emplace(mi.outline.r, mi.outline.g, mi.outline.b).second);
  }
}

// Each method called by its own name, and the list it fills.
long directSearch(ABFmatch& m, Method method, ZO_Dlist<Vect2D>*& list) {
  switch (method) {
    case Method::Naive:
      list = &m.solutions(Method::Naive);
      return m.NaiveSearch();
    case Method::ABF:
      list = &m.solutions(Method::ABF);
      return m.ABFsearch();
    case Method::KOD:
      list = &m.solutions(Method::KOD);
      return m.KODsearch();
  }
  list = nullptr;
  return -1;
}

class SearchEntry : public ::testing::TestWithParam<Method> {};

// Given generated cases with occurrences, when a method runs through
// search(m), then solutions(m) is the list its direct call fills, holding
// the same positions in the same order (the brute-force set in the method's
// order), and the other two lists stay empty.
TEST_P(SearchEntry, FillsTheMethodsOwnListAsTheDirectCallDoes) {
  const Method method = GetParam();
  int withHits = 0;
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed * 977);
    Case c = makeCase(Scenario{kPlanted, 2, kFromTarget}, rng);
    ABFmatch m(c.source.data(), c.source.w, c.source.h, c.target.data(), c.target.w, c.target.h);
    m.SetNewPattern(c.pw, c.ph, c.source.at(c.sx, c.sy));
    m.RGB2HSV();
    const std::vector<Vect2D> want =
        expectedOrder(method, bruteForce(c.source, c.sx, c.sy, c.pw, c.ph, c.target), c.target.w,
                      c.target.h, c.pw, c.ph);
    withHits += !want.empty();

    ZO_Dlist<Vect2D>* direct = nullptr;
    m.clearSolutions();
    EXPECT_GE(directSearch(m, method, direct), 0);
    ASSERT_EQ(direct, &m.solutions(method)) << "solutions(m) is the list the method fills";
    EXPECT_EQ(want, contents(*direct));

    m.clearSolutions();
    EXPECT_GE(m.search(method), 0);
    EXPECT_EQ(want, contents(m.solutions(method)));
    for (Method other : kAllMethods)
      if (other != method) {
        EXPECT_TRUE(m.solutions(other).empty()) << methodName(other);
      }
  }
  EXPECT_GT(withHits, 10) << "the cases must hold occurrences";
}

INSTANTIATE_TEST_SUITE_P(Methods, SearchEntry, ::testing::ValuesIn(kAllMethods), methodParamName);

// ---------------------------------------------- region-histogram details

class KODProbe : public ABFmatch {
 public:
  using ABFmatch::ABFmatch;
  using ABFmatch::KODrecurs;
  using ABFmatch::part;
  using ABFmatch::RegionHist;
  using ABFmatch::tarH;
};

TEST(KODsearchTest, PatternWithMoreOfAColourThanTheTargetIsRejectedAtTheTop) {
  Raster target(30, 30, kGrey), pat(2, 2, kRed);
  target.set(3, 3, kRed);  // one red pixel; the pattern needs four
  OpenMatcher m(pat.data(), 2, 2, target.data(), 30, 30);
  m.SetNewPattern(2, 2, pat.data());
  m.RGB2HSV();
  m.KODsearch();
  EXPECT_TRUE(m.solutions(Method::KOD).empty());
  EXPECT_EQ(0, m.part) << "no block was explored";
}

TEST(KODsearchTest, ATwoPositionBlockChecksLeftThenRight) {
  Raster target(3, 1, kGrey), pat(2, 1, kGrey);
  KODProbe m(pat.data(), 2, 1, target.data(), 3, 1);
  m.SetNewPattern(2, 1, pat.data());
  m.RGB2HSV();
  m.KODsearch();  // sets up the pattern histogram
  m.solutions(Method::KOD).clear();
  m.part = 1;
  m.KODrecurs(0, 0, 1, 0);
  EXPECT_EQ((std::vector<Vect2D>{{1, 0}, {0, 0}}), contents(m.solutions(Method::KOD)));
}

TEST(KODsearchTest, RegionHistCountsTheRectangleOnly) {
  Raster target(4, 3, kGrey);
  target.set(2, 1, Rgb{255, 255, 255});  // V = 255 -> bin 23
  KODProbe m(target.data(), 4, 3, target.data(), 4, 3);
  m.RGB2HSV();
  m.RegionHist(1, 1, 2, 2);
  EXPECT_EQ(1, m.tarH.histo[23]);
  EXPECT_EQ(4, m.tarH.histo[0]) << "every pixel has hue 0";
  m.RegionHist(3, 0, 2, 2);
  EXPECT_EQ(0, m.tarH.histo[0]) << "an empty rectangle leaves the histogram cleared";
}

// Every rectangle width (so every unrolled remainder), against one
// addPixel per pixel.
TEST(KODsearchTest, RegionHistEqualsAPlainCountOfTheRectangle) {
  std::mt19937 rng(17);
  Raster target(37, 23);
  for (uchar& b : target.px) b = uchar(rng());
  KODProbe m(target.data(), 37, 23, target.data(), 37, 23);
  m.RGB2HSV();
  for (int trial = 0; trial < 200; ++trial) {
    const int x1 = rng() % 37, y1 = rng() % 23;
    const int x2 = x1 + int(rng() % (38 - x1)) - 1, y2 = y1 + int(rng() % (24 - y1)) - 1;
    Histogram want;
    want.clrHist();
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) want.addPixel(m.hsvTarget() + (y * 37 + x) * 3);
    m.RegionHist(x1, y1, x2, y2);
    for (int b = 0; b < 24; ++b)
      ASSERT_EQ(want.histo[b], m.tarH.histo[b])
          << "bin " << b << " of [" << x1 << ", " << x2 << "] x [" << y1 << ", " << y2 << "]";
  }
}

TEST(KODsearchTest, WorksWhenTheHsvCopiesWereNotMadeBeforehand) {
  Raster target(5, 5, kGrey), pat(2, 2, kGrey);
  ABFmatch m(pat.data(), 2, 2, target.data(), 5, 5);
  m.SetNewPattern(2, 2, pat.data());
  m.KODsearch();
  EXPECT_EQ(16, m.solutions(Method::KOD).length());
}

}  // namespace

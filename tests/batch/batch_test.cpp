// The batch library: loading without printing, the ordered parallel run
// and its cancel flag, the names --annotate writes, the searches of one
// target with a run's limits, the kept workspace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "orderedRun.h"
#include "pngio.h"
#include "raster.h"
#include "runInputs.h"
#include "targetSearch.h"
#include "workspace.h"

namespace {

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "pmbatch_" + std::to_string(::getpid()) + "_" + name;
}

struct LoadCase {
  const char* what;
  std::string bytes;  // written as the file; "-" for no file at all
  const char* reason;
};

class QuietLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(QuietLoad, GivesTheReasonAndPrintsNothing) {
  // Given a file that cannot be read as an image
  const LoadCase& c = GetParam();
  const std::string path = tempPath(std::string(c.what) + ".png");
  if (c.bytes != "-") std::ofstream(path, std::ios::binary) << c.bytes;
  // When the finder loads it
  pmbatch::Image img;
  std::string why;
  ::testing::internal::CaptureStderr();
  const bool ok = pmbatch::loadImage(path, img, why);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Then the load fails with the reason, and nothing went to the stream
  EXPECT_FALSE(ok);
  EXPECT_NE(std::string::npos, why.find(c.reason)) << why;
  EXPECT_EQ("", printed);
  EXPECT_EQ(nullptr, img.rgb);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Batch, QuietLoad,
    ::testing::Values(LoadCase{"missing", "-", "No such file or directory"},
                      LoadCase{"text", "hello, world\n", "not a PNG or JPEG file"},
                      LoadCase{"cut", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "PNG"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(QuietLoad, ReadsAGoodFile) {
  pmtest::Raster r(5, 4, {1, 2, 3});
  r.set(4, 3, {200, 100, 50});
  const std::string path = tempPath("good.png");
  ASSERT_TRUE(pmtest::writePng(path, r));
  pmbatch::Image img;
  std::string why;
  ASSERT_TRUE(pmbatch::loadImage(path, img, why)) << why;
  EXPECT_EQ(5, img.w);
  EXPECT_EQ(4, img.h);
  EXPECT_EQ(0, std::memcmp(r.data(), img.rgb.get(), r.px.size()));
  std::remove(path.c_str());
}

class OrderedRun : public ::testing::TestWithParam<int> {};

TEST_P(OrderedRun, EmitsInIndexOrderEachAfterItsWork) {
  // Given 40 works that finish in scrambled order on N threads
  const size_t n = 40;
  std::vector<std::atomic<bool>> done(n);
  std::vector<size_t> emitted;
  std::atomic<int> running{0}, most{0};
  bool emittedBeforeDone = false;
  // When they run
  pmbatch::runOrdered(
      n, GetParam(),
      [&](size_t i) {
        const int now = ++running;
        int m = most.load();
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 13 * 300));
        --running;
        done[i] = true;
      },
      [&](size_t i) {
        if (!done[i]) emittedBeforeDone = true;
        emitted.push_back(i);
      },
      [](size_t) {});
  // Then every work is emitted once, in index order, after it finished,
  // with never more than N running at once
  std::vector<size_t> expected(n);
  for (size_t i = 0; i < n; ++i) expected[i] = i;
  EXPECT_EQ(expected, emitted);
  EXPECT_FALSE(emittedBeforeDone);
  EXPECT_LE(most.load(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Batch, OrderedRun, ::testing::Values(1, 2, 5, 64));

TEST(OrderedRun, ACancelStartsNoFurtherWorkYetEmitsEveryIndex) {
  // Given 30 works on one thread, the fourth of which raises the cancel flag
  const size_t n = 30;
  std::atomic<bool> cancel{false};
  std::vector<size_t> ran, emitted;
  // When they run
  pmbatch::runOrdered(
      n, 1,
      [&](size_t i, size_t) {
        ran.push_back(i);
        if (i == 3) cancel = true;
      },
      [&](size_t i) { emitted.push_back(i); }, [](size_t) {}, &cancel);
  // Then no work after the fourth started, and every index was still
  // emitted, in order
  EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3}), ran);
  std::vector<size_t> expected(n);
  for (size_t i = 0; i < n; ++i) expected[i] = i;
  EXPECT_EQ(expected, emitted);
}

struct NamesCase {
  std::string dir;
  std::vector<std::string> targets;
  std::vector<std::string> names;
};

class AnnotateNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(AnnotateNames, AreOnePngPerTargetNeverTwiceTheSame) {
  EXPECT_EQ(GetParam().names, pmbatch::annotateNames(GetParam().dir, GetParam().targets));
}

INSTANTIATE_TEST_SUITE_P(
    Batch, AnnotateNames,
    ::testing::Values(
        // The extension and the folders stay: a.jpg and a.png, x.png of
        // two folders, never meet.
        NamesCase{"out",
                  {"mix/a.jpg", "mix/a.png", "b.png"},
                  {"out/mix/a.jpg.png", "out/mix/a.png.png", "out/b.png.png"}},
        NamesCase{"out/",
                  {"a/x.png", "b/x.png", "x.png"},
                  {"out/a/x.png.png", "out/b/x.png.png", "out/x.png.png"}},
        // Names that would leave the folder or meet another once cleaned.
        NamesCase{"d",
                  {"../x.png", "./x.png", "/x.png", "a//b/./c.png", "%2E%2E/x.png", "%2F/x.png",
                   "a/../x.png"},
                  {"d/%2E%2E/x.png.png", "d/x.png.png", "d/%2F/x.png.png", "d/a/b/c.png.png",
                   "d/%252E%252E/x.png.png", "d/%252F/x.png.png", "d/a/%2E%2E/x.png.png"}},
        NamesCase{"d",
                  {".hidden", "noext", "dir/", "."},
                  {"d/.hidden.png", "d/noext.png", "d/dir.png", "d/%2E.png"}}));

TEST(AnnotateNames, DifferentPathsNeverShareAName) {
  // Given paths that differ only in what a careless mapping would drop or
  // merge
  const std::vector<std::string> targets = {
      "x.png",   "x.jpg",   "../x.png", "/x.png",    "%2E%2E/x.png", "%2F/x.png",
      "a/x.png", "a/x.jpg", "b/x.png",  "a.x/png",   "a/../x.png",   "a/%2E%2E/x.png",
      "..x.png", "%x.png",  "%25x.png", "x.png.png", "../../x.png",  "/../x.png"};
  // When they are named under one folder
  const std::vector<std::string> names = pmbatch::annotateNames("out", targets);
  // Then every name is its own, lies under the folder and climbs out of it
  // nowhere
  std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(targets.size(), distinct.size());
  for (const std::string& n : names) {
    EXPECT_EQ(0u, n.rfind("out/", 0)) << n;
    EXPECT_EQ(std::string::npos, ("/" + n + "/").find("/../")) << n;
  }
}

// A target holding two copies of a 3 x 2 motif of the source.
struct Pair {
  pmbatch::Image src, target;
};

pmbatch::Image toImage(const pmtest::Raster& r) {
  pmbatch::Image img;
  img.w = r.w;
  img.h = r.h;
  img.rgb.reset(new unsigned char[r.px.size()]);
  std::memcpy(img.rgb.get(), r.data(), r.px.size());
  return img;
}

Pair twoCopies() {
  const pmtest::TwoCopies p = pmtest::twoCopies();
  return Pair{toImage(p.src), toImage(p.target)};
}

TEST(SearchImage, EveryMethodFindsTheCopiesInItsListOrder) {
  // Given a target with two copies of a rectangle of the source
  const Pair p = twoCopies();
  // When all three methods search it
  const pmres::TargetResult t = pmbatch::searchImage(
      p.src, pmbatch::Rect{1, 1, 3, 2}, p.target, "t", {Method::ABF, Method::KOD, Method::Naive});
  // Then each run holds exactly the two positions, size and name carried
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_EQ(20, t.width);
  EXPECT_EQ(12, t.height);
  ASSERT_EQ(3u, t.runs.size());
  for (const pmres::MethodRun& run : t.runs) {
    SCOPED_TRACE(methodInfo(run.method).name);
    ASSERT_EQ(2u, run.matches.size());
    EXPECT_TRUE((run.matches[0] == Vect2D(4, 3) && run.matches[1] == Vect2D(15, 9)) ||
                (run.matches[1] == Vect2D(4, 3) && run.matches[0] == Vect2D(15, 9)));
  }
  EXPECT_TRUE(t.found());
}

// One thread's workspace over a run of targets: given files of different
// sizes (larger, smaller, the same again), a missing one, and a second
// rectangle of the source, when each is loaded into the workspace and
// searched with it, then every method finds what a search without a
// workspace finds, in the same order, and a target no larger than the
// raster held is read into that raster.
TEST(Workspace, SearchesEachTargetAsAFreshSearchDoes) {
  const Pair p = twoCopies();
  const std::vector<Method> all{Method::ABF, Method::KOD, Method::Naive};
  struct Step {
    int w, h;  // 0: a missing file
    pmbatch::Rect r;
    bool keepsRaster;  // read into the raster the previous step held
  };
  const pmbatch::Rect r1{1, 1, 3, 2}, r2{1, 1, 2, 2};
  const Step steps[] = {{20, 12, r1, false}, {40, 30, r1, false}, {25, 10, r1, true},
                        {40, 30, r1, true},  {0, 0, r1, false},   {33, 21, r1, false},
                        {33, 21, r2, true},  {30, 20, r2, true}};
  pmtest::Raster motif(6, 5, {10, 20, 30});
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) motif.set(1 + x, 1 + y, {uchar(100 + x), uchar(50 * y), 7});
  pmbatch::Workspace space;
  const unsigned char* raster = nullptr;
  for (size_t k = 0; k < sizeof steps / sizeof steps[0]; ++k) {
    const Step& st = steps[k];
    SCOPED_TRACE("step " + std::to_string(k));
    const std::string file = tempPath("space" + std::to_string(k) + ".png");
    pmtest::Raster target(std::max(st.w, 1), std::max(st.h, 1), {10, 20, 30});
    if (st.w) {
      target.paste(motif, 1, 1, 3, 2, 0, 0);
      target.paste(motif, 1, 1, 3, 2, st.w - 3, st.h - 2);
      target.paste(motif, 1, 1, 3, 2, st.w / 2, st.h / 3);
      ASSERT_TRUE(pmtest::writePng(file, target));
    }
    std::string why;
    const bool loaded = space.load(file, why);
    std::remove(file.c_str());
    ASSERT_EQ(st.w != 0, loaded) << why;
    if (!loaded) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(st.w, space.image().w);
    EXPECT_EQ(st.h, space.image().h);
    if (st.keepsRaster) {
      EXPECT_EQ(raster, space.image().rgb.get());
    }
    raster = space.image().rgb.get();
    const pmres::TargetResult fresh = pmbatch::searchImage(p.src, st.r, toImage(target), "t", all);
    const pmres::TargetResult kept =
        pmbatch::searchImage(p.src, st.r, space.image(), "t", all, {}, &space);
    ASSERT_TRUE(kept.ok()) << kept.error;
    ASSERT_EQ(all.size(), kept.runs.size());
    for (size_t m = 0; m < kept.runs.size(); ++m) {
      EXPECT_EQ(fresh.runs[m].matches, kept.runs[m].matches);
      EXPECT_GE(kept.runs[m].matches.size(), 3u);
    }
  }
}

struct LimitCase {
  const char* what;
  pmbatch::SearchLimits limits;
  std::vector<Method> methods;
  std::vector<std::vector<Vect2D>> runs;  // the matches of each run, in order
};

class SearchLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SearchLimit, KeepsWhatItSays) {
  // Given a target holding three copies, two on one row, written right to
  // left and bottom up so that no list order is the position order by chance
  const LimitCase& c = GetParam();
  pmtest::Raster src(6, 5, {10, 20, 30});
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) src.set(1 + x, 1 + y, {uchar(100 + x), uchar(50 * y), 7});
  pmtest::Raster target(24, 14, {10, 20, 30});
  for (const Vect2D& v : {Vect2D(18, 9), Vect2D(2, 9), Vect2D(11, 1)})
    target.paste(src, 1, 1, 3, 2, v.x(), v.y());
  const pmbatch::Image s = toImage(src), t = toImage(target);
  // When searched with the limits
  const pmres::TargetResult r =
      pmbatch::searchImage(s, pmbatch::Rect{1, 1, 3, 2}, t, "t", c.methods, c.limits);
  // Then the runs hold what the limits keep, in that order
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(c.runs.size(), r.runs.size());
  for (size_t k = 0; k < c.runs.size(); ++k) {
    EXPECT_EQ(c.methods[k], r.runs[k].method);
    EXPECT_EQ(c.runs[k], r.runs[k].matches) << methodInfo(c.methods[k]).name;
  }
}

const std::vector<Method> kThree{Method::ABF, Method::KOD, Method::Naive};
const std::vector<Vect2D> kByPosition{Vect2D(11, 1), Vect2D(2, 9), Vect2D(18, 9)};
INSTANTIATE_TEST_SUITE_P(
    Batch, SearchLimit,
    ::testing::Values(LimitCase{"byPosition",
                                {true, -1, false, nullptr},
                                kThree,
                                {kByPosition, kByPosition, kByPosition}},
                      LimitCase{"firstTwo",
                                {true, 2, false, nullptr},
                                kThree,
                                {{kByPosition[0], kByPosition[1]},
                                 {kByPosition[0], kByPosition[1]},
                                 {kByPosition[0], kByPosition[1]}}},
                      LimitCase{"none", {true, 0, false, nullptr}, {Method::KOD}, {{}}},
                      // -l and -q: the first method that finds one is enough
                      LimitCase{
                          "untilFound", {true, 1, true, nullptr}, kThree, {{kByPosition[0]}}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SearchImage, ARaisedCancelFlagIsAnError) {
  const Pair p = twoCopies();
  const std::atomic<bool> raised{true};
  const pmres::TargetResult t = pmbatch::searchImage(
      p.src, pmbatch::Rect{1, 1, 3, 2}, p.target, "t", {Method::ABF}, {true, -1, false, &raised});
  EXPECT_FALSE(t.ok());
  EXPECT_TRUE(t.runs.empty());
}

struct AgreeCase {
  const char* what;
  std::vector<std::vector<Vect2D>> runs;
  const char* reasonHas;  // "" when they agree
};

class Disagreement : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(Disagreement, NeedsTheSamePositionsNotOnlyTheSameCounts) {
  const AgreeCase& c = GetParam();
  pmres::TargetResult t;
  for (size_t k = 0; k < c.runs.size(); ++k)
    t.runs.push_back(pmres::MethodRun{kMethods[k].id, 0, c.runs[k]});
  const std::string why = pmbatch::disagreement(t);
  if (*c.reasonHas == '\0')
    EXPECT_EQ("", why);
  else
    EXPECT_NE(std::string::npos, why.find(c.reasonHas)) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Batch, Disagreement,
    ::testing::Values(
        AgreeCase{"same", {{Vect2D(1, 2), Vect2D(3, 2)}, {Vect2D(1, 2), Vect2D(3, 2)}}, ""},
        AgreeCase{"noneFound", {{}, {}, {}}, ""},
        AgreeCase{"counts", {{Vect2D(1, 2)}, {Vect2D(1, 2)}, {}}, "found 1"},
        AgreeCase{"positions", {{Vect2D(1, 2)}, {Vect2D(2, 1)}}, "1 2 is not 2 1"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SearchImage, PatternLargerThanTheTargetIsAnError) {
  const Pair p = twoCopies();
  const pmres::TargetResult t =
      pmbatch::searchImage(p.target, pmbatch::Rect{0, 0, 20, 12}, p.src, "small", {Method::ABF});
  EXPECT_FALSE(t.ok());
  EXPECT_EQ("the pattern (20 x 12) is larger than the target (6 x 5)", t.error);
  EXPECT_TRUE(t.runs.empty());
}

TEST(FindInTarget, AnnotatesTheTargetWithTheOutlines) {
  // Given the pair on disk
  const Pair p = twoCopies();
  pmtest::Raster target(20, 12);
  std::memcpy(target.data(), p.target.rgb.get(), target.px.size());
  const std::string in = tempPath("annot_in.png"), out = tempPath("annot_out.png");
  ASSERT_TRUE(pmtest::writePng(in, target));
  // When the finder searches it and annotates
  const pmres::TargetResult t =
      pmbatch::findInTarget(p.src, pmbatch::Rect{1, 1, 3, 2}, in, {Method::Naive}, out);
  // Then the picture written is the target with blue borders at the copies
  ASSERT_TRUE(t.ok()) << t.error;
  pmtest::Raster back;
  ASSERT_TRUE(pmtest::readPng(out, back));
  const pmtest::Rgb blue{0, 0, 255};
  EXPECT_EQ(blue, back.get(4, 3));
  EXPECT_EQ(blue, back.get(6, 4));
  EXPECT_EQ(blue, back.get(17, 10));
  EXPECT_EQ(target.get(0, 0), back.get(0, 0));
  EXPECT_EQ(target.get(7, 3), back.get(7, 3));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace

// The finder's runs end to end in process, the plot's decades and the
// progress bar.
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

#include "finder.h"
#include "plot.h"
#include "progress.h"
#include "pngio.h"
#include "raster.h"
#include "uchar.h"

namespace {

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "pmfind_" + std::to_string(::getpid()) + "_" + name;
}

// Every row of the method table, from the command line to the outputs: its
// short name chooses it, and the CSV and JSON lines name it so.
class MethodByShortName : public ::testing::TestWithParam<int> {};

TEST_P(MethodByShortName, TheShortNameChoosesTheMethodAndNamesItInCsvAndJson) {
  // Given the pair on disk
  const MethodInfo& mi = kMethods[GetParam()];
  const auto [src, target] = pmtest::twoCopies();
  const std::string srcFile = tempPath(std::string("key_src_") + mi.shortName + ".png");
  const std::string targetFile = tempPath(std::string("key_t_") + mi.shortName + ".png");
  ASSERT_TRUE(pmtest::writePng(srcFile, src));
  ASSERT_TRUE(pmtest::writePng(targetFile, target));
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    // When the finder runs with the method's short name
    const pmfind::ParseResult r = pmfind::parseArgs(
        {"--method", mi.shortName, "--format", format, "--rect", "1,1,3,2", srcFile, targetFile});
    ASSERT_TRUE(r.ok) << r.error;
    std::ostringstream out, err;
    EXPECT_EQ(0, pmfind::runFind(r.options, pmfind::Streams{out, err}));
    EXPECT_EQ("", err.str());
    // Then that method's two matches come out under its short name
    const std::string csvName = pmres::csvField(targetFile);
    if (std::string(format) == "csv") {
      std::set<std::string> rows;
      std::istringstream lines(out.str());
      std::string line;
      std::getline(lines, line);
      EXPECT_EQ("target,method,x,y,width,height,error", line);
      while (std::getline(lines, line)) rows.insert(line);
      const std::string lead = csvName + "," + mi.shortName + ",";
      EXPECT_EQ((std::set<std::string>{lead + "4,3,3,2,", lead + "15,9,3,2,"}), rows) << out.str();
    } else {
      EXPECT_NE(std::string::npos,
                out.str().find(std::string("\"methods\": [{\"method\": \"") + mi.shortName +
                               "\", \"name\": " + pmres::jsonString(mi.name)))
          << out.str();
      EXPECT_NE(std::string::npos, out.str().find("\"count\": 2")) << out.str();
    }
  }
  std::remove(srcFile.c_str());
  std::remove(targetFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Finder, MethodByShortName, ::testing::Range(0, kMethodCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kMethods[info.param].shortName);
                         });

struct DecadeCase {
  std::vector<pmfind::Times> times;
  double lo, hi;
};

class PlotDecades : public ::testing::TestWithParam<DecadeCase> {};

TEST_P(PlotDecades, HoldEveryPointInWholeDecades) {
  double lo = 0, hi = 0;
  pmfind::plotDecades(GetParam().times, lo, hi);
  EXPECT_DOUBLE_EQ(GetParam().lo, lo);
  EXPECT_DOUBLE_EQ(GetParam().hi, hi);
}

INSTANTIATE_TEST_SUITE_P(
    Finder, PlotDecades,
    ::testing::Values(DecadeCase{{{1500, 20, 300000}}, 0.01, 1000},       // 1.5 ms, 0.02, 300 ms
                      DecadeCase{{{1000, 1000, 1000}}, 1, 10},            // one exact decade
                      DecadeCase{{{0, 5, 999}}, 0.001, 1},                // 0 us drawn at 1 us
                      DecadeCase{{{45, 45, 45}, {2, 2, 2}}, 0.001, 0.1},  // sub-ms only
                      DecadeCase{{{10000, 12000, 99999}}, 10, 100}));

}  // namespace

namespace {

struct BarCase {
  const char* what;
  bool enabled;
  int afterMs;
  bool drawn;
};

class ProgressBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressBar, ShowsOnlyWhenEnabledAndDue) {
  // Given a bar over 4 works
  const BarCase& c = GetParam();
  std::ostringstream err;
  pmfind::Progress bar(err, c.enabled, 4, std::chrono::milliseconds(c.afterMs));
  // When 3 are done, then it is cleared
  bar.show(3);
  const std::string shown = err.str();
  bar.clear();
  // Then it was drawn (and erased) only when enabled and due
  if (c.drawn) {
    EXPECT_NE(std::string::npos, shown.find("3/4")) << shown;
    EXPECT_EQ('\r', err.str().back());
  } else {
    EXPECT_EQ("", err.str());
  }
}

// With results and the bar on one terminal, the bar is wiped before each
// target's lines and drawn again after them: no result line starts after
// the bar's text.
TEST(ProgressBar, IsClearedBeforeResultsOnTheSameTerminal) {
  const auto [src, target] = pmtest::twoCopies();
  const std::string srcFile = tempPath("bar_src.png"), targetFile = tempPath("bar_t.png");
  ASSERT_TRUE(pmtest::writePng(srcFile, src));
  ASSERT_TRUE(pmtest::writePng(targetFile, target));
  std::vector<std::string> args{"-j1", "--rect", "1,1,3,2", srcFile};
  for (int k = 0; k < 6; ++k) args.push_back(targetFile);
  const pmfind::ParseResult r = pmfind::parseArgs(args);
  ASSERT_TRUE(r.ok) << r.error;
  std::ostringstream term;  // the one terminal
  pmfind::Streams s{term, term, true, true, std::chrono::milliseconds(0)};
  EXPECT_EQ(0, pmfind::runFind(r.options, s));
  const std::string all = term.str();
  ASSERT_NE(std::string::npos, all.find("pmfind [")) << all;
  size_t lines = 0;
  for (size_t at = 0; (at = all.find(targetFile + ":", at)) != std::string::npos; ++at) {
    ++lines;
    ASSERT_TRUE(at == 0 || all[at - 1] == '\n' || all[at - 1] == '\r') << all;
    // what precedes on its screen line is blank once the carriage returns act
    const size_t lineStart =
        all.rfind('\n', at - 1) == std::string::npos ? 0 : all.rfind('\n', at - 1) + 1;
    const std::string before = all.substr(lineStart, at - lineStart);
    const size_t lastCr = before.rfind('\r');
    const size_t drawnAt = before.rfind("pmfind [");
    EXPECT_TRUE(drawnAt == std::string::npos ||
                (lastCr != std::string::npos && lastCr > drawnAt &&
                 before.find_first_not_of(' ', before.rfind('\r', lastCr - 1) + 1) == lastCr))
        << before;
  }
  EXPECT_EQ(12u, lines);
  std::remove(srcFile.c_str());
  std::remove(targetFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Finder, ProgressBar,
                         ::testing::Values(BarCase{"due", true, 0, true},
                                           BarCase{"notTerminal", false, 0, false},
                                           BarCase{"tooEarly", true, 60000, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace

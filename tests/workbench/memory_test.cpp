// Memory running out in the workspace's commands: loading (a raster, the
// matcher, its HSV copies) and selecting a pattern (the witness table). Each
// case runs in a child process whose address space is limited once the
// workbench is up; the child reports what it finds by its exit status and
// its standard error stream.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "addressSpace.h"
#include "pngio.h"
#include "testBench.h"

namespace {

using pmtest::addressSpaceNow;
using pmtest::kAddressSanitizer;

bool limitAddressSpace(long long spareMiB) {
  const rlim_t limit = rlim_t(addressSpaceNow() + spareMiB * 1024 * 1024);
  const rlimit rl{limit, limit};
  return setrlimit(RLIMIT_AS, &rl) == 0;
}

enum class Step { LoadRight, SelectWholeLeft, SearchOnePixel };

struct MemoryCase {
  const char* name;
  int leftSide, rightSide;  // square pictures; 0: the sample picture
  Step step;                // what runs under the limit
  long long spareMiB;       // address space allowed beyond what the child holds then
  bool enough;              // the step succeeds
  const char* message;      // what the standard error stream must show (a regex)
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << c.name;
}

// Checks, in the child, that the workspace is as the case expects after
// the step; says what is wrong on the standard error stream.
bool workspaceAsExpected(const MemoryCase& c, PM_ImageInfo& ws) {
  bool ok = true;
  auto expect = [&](bool cond, const char* what) {
    if (!cond) std::fprintf(stderr, "\nNOT AS EXPECTED: %s\n", what);
    ok = ok && cond;
  };
  // The window shows the reason exactly when memory ran out.
  bool shown = false;
  for (const std::string& a : TestBench::alerts())
    shown = shown || a.find("not enough memory for ") != std::string::npos;
  expect(shown == !c.enough, "an alert says \"not enough memory for ...\" when memory ran out");
  if (c.step == Step::LoadRight) {
    expect(ws.imagesLoaded() == c.enough, "images loaded exactly when there is memory enough");
    if (!c.enough) {
      expect(ws.abf != nullptr, "a matcher without images");
      expect(!ws.imag || !ws.target, "an empty raster slot");
      expect(ws.wtar == c.rightSide || !ws.target, "the right size or no right raster");
    }
  } else if (c.step == Step::SearchOnePixel) {
    expect(ws.imagesLoaded(), "the images stay loaded");
    expect(ws.rectWidth() == 1 && ws.abf->wp() == 1, "the pattern stays");
    const int found = ws.abf->solutions(Method::Naive).length();
    expect(found == (c.enough ? c.rightSide * c.rightSide : 0),
           "every position found, or none kept when memory ran out");
  } else {
    expect(ws.imagesLoaded(), "the images stay loaded");
    const bool whole = ws.ra.x() == 0 && ws.ra.y() == 0 && ws.rectWidth() == c.leftSide &&
                       ws.rectHeight() == c.leftSide;
    expect(whole == c.enough, "the rectangle is the whole image exactly when it fits in memory");
    expect(ws.abf->wp() == ws.rectWidth() && ws.abf->hp() == ws.rectHeight(),
           "the matcher's pattern is the rectangle");
    expect(ws.abf->patternImage() == ws.imag + (ws.ra.x() + ws.ra.y() * ws.wimag) * 3,
           "the pattern lies at the rectangle");
  }
  return ok;
}

// The child's part: pictures written, workbench loaded, limit set, step run.
[[noreturn]] void runUnderLimit(const MemoryCase& c) {
  PM_ImageInfo& ws = TestBench::ws();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pm-memory-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto picture = [&](int side, const char* name) {
    if (side == 0) return TestBench::image("left.png");
    const std::string path = (dir / name).string();
    if (!pmtest::writePng(path, pmtest::Raster(side, side, pmtest::Rgb{90, 120, 150})))
      std::_Exit(3);
    return path;
  };
  const std::string left = picture(c.leftSide, "left.png"),
                    right = picture(c.rightSide, "right.png");
  int status = 0;
  if (c.step == Step::LoadRight) {
    TestBench::load(left, TestBench::image("target.png"));
    if (!ws.imagesLoaded() || !limitAddressSpace(c.spareMiB)) std::_Exit(4);
    TestBench::clearAlerts();
    TestBench::load(left, right);
  } else if (c.step == Step::SearchOnePixel) {
    // One-colour pictures and a one-pixel pattern: every position matches.
    TestBench::load(right, right);
    ws.ra.set(0, 0);
    ws.rb.set(0, 0);
    TestBench::leftView().pick(GLF_releaseMarker, GLF_releaseMarker);
    ws.setMethod(Method::Naive);
    if (!ws.imagesLoaded() || !limitAddressSpace(c.spareMiB)) std::_Exit(4);
    TestBench::clearAlerts();
    PM_StartSearch(nullptr, 0);
    ws.finishSearch();  // the search runs beside the event loop: wait for its end
  } else {
    TestBench::load(left, right);
    if (!ws.imagesLoaded() || !limitAddressSpace(c.spareMiB)) std::_Exit(4);
    TestBench::clearAlerts();
    ws.ra.set(0, 0);
    ws.rb.set(c.leftSide - 1, c.leftSide - 1);
    TestBench::leftView().pick(GLF_releaseMarker, GLF_releaseMarker);
  }
  if (!workspaceAsExpected(c, ws)) status = 1;
  std::filesystem::remove_all(dir);
  TestBench::removeImages();
  std::fflush(stderr);
  std::_Exit(status);
}

class OutOfMemoryDeathTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemoryDeathTest, IsReportedAndLeavesAUsableWorkspace) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no display connection shared
  // Given a workbench up and running and an address-space limit, when the
  // step runs, then the child ends normally with the workspace as expected
  // and the standard error stream shows the reason
  const MemoryCase& c = GetParam();
  EXPECT_EXIT(runUnderLimit(c), ::testing::ExitedWithCode(0), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OutOfMemoryDeathTest,
    ::testing::Values(
        // An 8192 x 8192 target: its raster (192 MiB) is refused.
        MemoryCase{"raster", 0, 8192, Step::LoadRight, 100, false,
                   "not enough memory for an image of 8192 x 8192 pixels.*No way to load"},
        // A 4096 x 4096 target: its raster made (48 MiB, the filtered rows
        // inflated into it), the matcher (10 MiB more: its bitmaps, in one
        // block) refused.
        MemoryCase{"matcher", 0, 4096, Step::LoadRight, 55, false,
                   "Loading the images: not enough memory for the matcher of a target of 4096 x "
                   "4096 pixels.*No way to load"},
        // Raster and matcher made, the HSV copies (48 MiB more) refused.
        MemoryCase{"hsv_copies", 0, 4096, Step::LoadRight, 85, false,
                   "Loading the images: not enough memory for the HSV copies of the images.*No way "
                   "to load"},
        MemoryCase{"enough_for_all", 0, 4096, Step::LoadRight, 600, true, "Done"},
        // The whole of a 4096 x 4096 left image as pattern: its witness
        // table (256 MiB) is refused, the previous pattern stays.
        MemoryCase{"witness_table", 4096, 64, Step::SelectWholeLeft, 64, false,
                   "Selecting the pattern: not enough memory for the witness table of a 4096 x "
                   "4096 pattern"},
        MemoryCase{"witness_table_enough", 4096, 64, Step::SelectWholeLeft, 600, true, ""},
        // Every one of 2048 x 2048 positions a solution: the list's nodes
        // outgrow the limit during the search.
        MemoryCase{"solutions", 0, 2048, Step::SearchOnePixel, 48, false,
                   "Start Search: not enough memory for the search"},
        MemoryCase{"solutions_enough", 0, 256, Step::SearchOnePixel, 1000, true, ""}),
    [](const ::testing::TestParamInfo<MemoryCase>& i) { return std::string(i.param.name); });

}  // namespace

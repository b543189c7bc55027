// The error route of the workbench: one line on the standard error stream
// and the same texts handed to the alert, through a hook that tests replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "errorReport.h"

namespace {

std::vector<std::string> shown;

void record(const char* what, const char* reason) {
  shown.push_back(std::string(what ? what : "<null>") + "|" + (reason ? reason : "<null>"));
}

class ErrorReport : public ::testing::Test {
 protected:
  void SetUp() override {
    shown.clear();
    previous = PM_setAlertHook(record);
  }
  void TearDown() override { PM_setAlertHook(previous); }
  PM_AlertHook previous = nullptr;
};

TEST_F(ErrorReport, ReportWritesOneLineAndShowsTheSameTexts) {
  ::testing::internal::CaptureStderr();
  PM_reportError("samples/x.png", "not enough memory for 16384 x 16384 pixels");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "samples/x.png: not enough memory for 16384 x 16384 pixels\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "samples/x.png|not enough memory for 16384 x 16384 pixels");
}

TEST_F(ErrorReport, ShowWritesNothingOnTheErrorStream) {
  ::testing::internal::CaptureStderr();
  PM_showError("No way to load the images !", "a.png: No such file or directory\nb.png: x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "No way to load the images !|a.png: No such file or directory\nb.png: x");
}

TEST_F(ErrorReport, HookIsReplacedAndRestored) {
  // The hook installed by SetUp is handed back, and null brings back the
  // toolkit's alert, which shows nothing while the toolkit has no display
  EXPECT_EQ(PM_setAlertHook(nullptr), &record);
  ::testing::internal::CaptureStderr();
  PM_reportError(nullptr, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), ": \n");
  EXPECT_TRUE(shown.empty());
}

// A hook that, while its alert is "up", runs what a callback inside the
// alert's loop would: more reports. Each is shown once the one up is
// closed, in the order asked, never over it.
std::vector<std::string> nestedAsks;
int depth = 0, deepest = 0;
bool upDuringHook = false;

void recordAndAsk(const char* what, const char* reason) {
  ++depth;
  deepest = std::max(deepest, depth);
  upDuringHook = upDuringHook || PM_alertShowing();
  record(what, reason);
  std::vector<std::string> asks;
  asks.swap(nestedAsks);
  for (const std::string& a : asks) PM_showError(a.c_str(), "later");
  --depth;
}

struct NestedCase {
  const char* what;
  std::vector<std::string> asked;     // reports made while the first alert is up
  std::vector<std::string> expected;  // every alert shown, in order
};

class NestedAlerts : public ::testing::TestWithParam<NestedCase> {};

TEST_P(NestedAlerts, FollowOneAnotherNeverOverTheOneUp) {
  const NestedCase& c = GetParam();
  shown.clear();
  depth = deepest = 0;
  upDuringHook = false;
  nestedAsks = c.asked;
  const PM_AlertHook previous = PM_setAlertHook(recordAndAsk);
  PM_showError("first", "now");
  PM_setAlertHook(previous);
  EXPECT_EQ(shown, c.expected);
  EXPECT_EQ(deepest, 1) << "an alert was shown over another";
  EXPECT_TRUE(upDuringHook);
  EXPECT_FALSE(PM_alertShowing());
}

INSTANTIATE_TEST_SUITE_P(
    Asks, NestedAlerts,
    ::testing::Values(
        NestedCase{"none", {}, {"first|now"}},
        NestedCase{"one", {"second"}, {"first|now", "second|later"}},
        NestedCase{"two", {"second", "third"}, {"first|now", "second|later", "third|later"}}),
    [](const ::testing::TestParamInfo<NestedCase>& info) { return std::string(info.param.what); });

}  // namespace

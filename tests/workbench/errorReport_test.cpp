// The error route of the workbench: one line on the standard error stream
// and the same texts handed to the alert, through a hook that tests replace.
#include <gtest/gtest.h>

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

}  // namespace

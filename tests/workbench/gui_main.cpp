// gui_main.cpp - test entry of the GUI tests: initialises the toolkit on the
// test display once, before any form is built. Listing the tests (as CTest
// discovery does at build time) needs no display.
#include <gtest/gtest.h>

#include "errorReport.h"
#include "launchGLforms.h"
#include "testBench.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    ::testing::internal::CaptureStderr();  // the mouse help
    FirstXformsInit();
    ::testing::internal::GetCapturedStderr();
  }
  // Alerts are recorded, not shown: a modal alert would wait for a click.
  PM_setAlertHook(TestBench::recordAlert);
  const int result = RUN_ALL_TESTS();
  TestBench::removeImages();
  return result;
}

// main.cpp - entry point of the pattern-matching workbench.
//
//   patternmatch [LEFT] [-t TARGET]
//
// LEFT is the image the pattern is cut from, TARGET the image searched; a
// single name serves both sides. "--help" and "--version" are answered
// before the toolkit starts, so they work without a display.
#include "imageNames.h"
#include "launchGLforms.h"
#include "workbench.h"

int main(int argc, char** argv) {
  if (PM_EarlyAnswer(argc, argv)) return 0;

  FirstXformsInit();

  const char* left = nullptr;
  const char* right = nullptr;
  PM_ReadNames(argc, argv, left, right);

  PM_LaunchForm(left, right);
  return 0;
}

// testBench.h - the one workbench that the GUI tests of this directory share.
//
// The toolkit is initialised once (gui_main.cpp). TestBench::ws() makes the
// workspace on first use exactly as start-up does (views, frame, form shown
// under the test display, sample pair loaded, records and plot ready) and
// returns it; PMii points to it. Test images are written once into a
// temporary directory.
#ifndef PM_TESTBENCH_H
#define PM_TESTBENCH_H

#include <string>
#include <vector>

#include "workbench.h"

namespace TestBench {

PM_ImageInfo& ws();

// Path of a generated test image ("300x200.png", "256x256.png",
// "100x300.png", "100x60.png", "30x20.png", "260x170.png", "64x64.png",
// "flat.png" (800 x 600 of one colour), "broken.png" (not an image)) or of a committed sample
// ("left.png", "target.png", "periodic.png").
std::string image(const std::string& name);

// Loads the two files into the workspace as load_the_images does.
void load(const std::string& left, const std::string& right);

// Back to the start-up state of a run on the sample pair: rectangle
// (10, 10)-(49, 49), method ABF, views idle, no solutions, sample pair loaded.
void reset();

XFPatForm& leftView();
XFPatForm& rightView();

std::string label(FL_OBJECT* obj);

// What the workbench would have shown in alerts since the last
// clearAlerts(), "<what>|<reason>" each. The GUI tests install this
// recorder in place of the modal alert (gui_main.cpp).
std::vector<std::string>& alerts();
void clearAlerts();
void recordAlert(const char* what, const char* reason);

// Removes the temporary directory of the test images, if one was made.
void removeImages();

}  // namespace TestBench

#endif

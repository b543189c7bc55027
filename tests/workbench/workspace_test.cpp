// Loading images into the workspace: sizes, ratios, textures, labels, the
// rectangle across loads, and what a failed load leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "testBench.h"
#include "uchar.h"

namespace {

using TestBench::image;
using TestBench::label;

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override { TestBench::reset(); }
  PM_ImageInfo& ws = TestBench::ws();
  FD_XF_PatternMatching* fd() { return ws.Fstruc; }

  // Loads and returns what the loading reported on the standard error stream.
  std::string loadReporting(const std::string& left, const std::string& right) {
    ::testing::internal::CaptureStderr();
    TestBench::load(left, right);
    return ::testing::internal::GetCapturedStderr();
  }
};

struct RatioCase {
  const char* file;
  int w, h, texw, texh;
  double xrat, yrat, pixel;
  bool rasterIsTexture;
};

void PrintTo(const RatioCase& c, std::ostream* os) {
  *os << c.file;
}

class WorkspaceRatios : public Workspace, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(WorkspaceRatios, FitTheLargerSideToTheSquareWithSquarePixels) {
  const RatioCase& c = GetParam();
  // Given the same picture on both sides, when it is loaded
  loadReporting(image(c.file), image(c.file));

  // Then sizes, texture sides, ratios, pixel sizes and labels describe it
  ASSERT_TRUE(ws.imagesLoaded());
  EXPECT_EQ(ws.wimag, c.w);
  EXPECT_EQ(ws.himag, c.h);
  EXPECT_EQ(ws.wleft, c.texw);
  EXPECT_EQ(ws.hleft, c.texh);
  EXPECT_EQ(ws.wright, c.texw);
  EXPECT_EQ(ws.hright, c.texh);
  EXPECT_DOUBLE_EQ(ws.Lxrat, c.xrat);
  EXPECT_DOUBLE_EQ(ws.Lyrat, c.yrat);
  EXPECT_DOUBLE_EQ(ws.Rxrat, c.xrat);
  EXPECT_DOUBLE_EQ(ws.Ryrat, c.yrat);
  EXPECT_DOUBLE_EQ(ws.Lxtex, c.pixel);
  EXPECT_DOUBLE_EQ(ws.Lytex, c.pixel);
  EXPECT_DOUBLE_EQ(ws.Rxtex, c.pixel);
  EXPECT_DOUBLE_EQ(ws.Rytex, c.pixel);
  EXPECT_EQ(ws.texleft == ws.imag, c.rasterIsTexture);
  EXPECT_EQ(ws.texright == ws.target, c.rasterIsTexture);
  const std::string size = std::to_string(c.w) + " x " + std::to_string(c.h);
  EXPECT_EQ(label(fd()->XF_posit[3]), size);
  EXPECT_EQ(label(fd()->XF_posit[4]), size);
  EXPECT_EQ(ws.abf->sourceImage(), ws.imag);
  EXPECT_EQ(ws.abf->targetImage(), ws.target);
}

INSTANTIATE_TEST_SUITE_P(
    Images, WorkspaceRatios,
    ::testing::Values(RatioCase{"300x200.png", 300, 200, 512, 256, 300.0 / 512, 300.0 / 256,
                                2.0 / 300, false},
                      RatioCase{"256x256.png", 256, 256, 256, 256, 1.0, 1.0, 2.0 / 256, true},
                      RatioCase{"100x300.png", 100, 300, 128, 512, (512.0 / 128) * (300.0 / 512),
                                300.0 / 512, 2.0 / 300, false}),
    [](const ::testing::TestParamInfo<RatioCase>& info) {
      std::string n = info.param.file;
      return "image" + n.substr(0, n.find('.'));
    });

TEST_F(Workspace, StartUpShowsTheInitialRectangleAndSizes) {
  EXPECT_EQ(label(fd()->XF_posit[0]), "(10, 10)   w: 40  h: 40");
  EXPECT_EQ(label(fd()->XF_posit[3]), "300 x 200");
  EXPECT_EQ(label(fd()->XF_posit[4]), "360 x 270");
  EXPECT_EQ(ws.abf->wp(), 40);
  EXPECT_EQ(ws.abf->hp(), 40);
  EXPECT_EQ(ws.abf->patternImage(), ws.imag + (10 + 10 * 300) * 3);
  EXPECT_EQ(ws.methode, Method::ABF);
}

TEST_F(Workspace, SmallerImageAfterASharedRasterGetsItsOwnTexture) {
  // Given a picture whose raster is its texture
  loadReporting(image("256x256.png"), image("256x256.png"));
  ASSERT_EQ(ws.texleft, ws.imag);

  // When a smaller picture is loaded into the same slots
  const std::string err = loadReporting(image("100x60.png"), image("100x60.png"));

  // Then the texture is a buffer of its own with the padded sides, and both
  // canvases draw from valid buffers
  EXPECT_EQ(err.find("too small"), std::string::npos) << err;
  EXPECT_NE(ws.texleft, ws.imag);
  EXPECT_NE(ws.texright, ws.target);
  EXPECT_EQ(ws.wleft, 128);
  EXPECT_EQ(ws.hleft, 64);
  EXPECT_EQ(label(fd()->XF_posit[3]), "100 x 60");
  ws.patform->render(0);
  ws.patform->render(1);
}

// The centre pixel of the right canvas as the screen shows it.
std::array<uchar, 3> rightCentre(FD_XF_PatternMatching* fd) {
  std::array<uchar, 3> p{};
  fl_activate_glcanvas(fd->GLCanvas[1]);
  glFinish();
  Display* dpy = fl_get_display();
  XSync(dpy, False);
  XImage* im =
      XGetImage(dpy, fl_get_canvas_id(fd->GLCanvas[1]), 270, 270, 1, 1, AllPlanes, ZPixmap);
  if (!im) return p;
  const unsigned long v = XGetPixel(im, 0, 0);
  XDestroyImage(im);
  p = {uchar(v >> 16), uchar(v >> 8), uchar(v)};  // the test display's 24-bit TrueColor
  return p;
}

TEST_F(Workspace, ARedrawOnlyBindsTheTextureAndALoadUploadsItAgain) {
  // Given the sample target drawn (its texture is a buffer of its own)
  ws.patform->render(1);
  const std::array<uchar, 3> picture = rightCentre(fd());
  ASSERT_NE(ws.texright, ws.target);
  const size_t bytes = size_t(ws.wright) * ws.hright * 3;
  const std::array<uchar, 3> white{255, 255, 255};
  ASSERT_NE(picture, white);

  // When the texture buffer changes without a load and the view is redrawn
  std::memset(ws.texright, 255, bytes);
  ws.patform->render(1);
  // Then it still shows the picture it uploaded
  EXPECT_EQ(rightCentre(fd()), picture);

  // When the pair is loaded again and the buffer is then changed the same way
  loadReporting(image("left.png"), image("target.png"));
  std::memset(ws.texright, 255, bytes);
  ws.patform->render(1);
  // Then the first redraw after the load uploads what the buffer holds
  EXPECT_EQ(rightCentre(fd()), white);
  // Put the picture back for the next test
  loadReporting(image("left.png"), image("target.png"));
  ws.patform->render(1);
}

// A texture the GL cannot make is said on the standard error stream and in
// an alert, and its view stays empty; the other view and the next load that
// fits are drawn as usual.
struct TextureCase {
  const char* what;
  const char* left;  // the left picture, beside the sample target
  int limit;         // largest texture side allowed, 0 for the GL's own
  bool rightFails;   // the target's 512 x 512 texture is over the limit
  bool leftFails;    // the left picture's texture is over the limit
};

void PrintTo(const TextureCase& c, std::ostream* os) {
  *os << c.what;
}

class WorkspaceTexture : public Workspace, public ::testing::WithParamInterface<TextureCase> {};

TEST_P(WorkspaceTexture, ThatCannotBeMadeIsReportedAndShownEmpty) {
  const TextureCase& c = GetParam();
  const std::array<uchar, 3> black{0, 0, 0};
  // Given the GL's largest texture side at the case's limit, when the left
  // picture and the sample target (360 x 270) are loaded and drawn
  XFPatForm::textureLimit = c.limit;
  TestBench::clearAlerts();
  ::testing::internal::CaptureStderr();
  TestBench::load(image(c.left), image("target.png"));
  ws.patform->render(0);
  ws.patform->render(1);
  for (int i = 0; i < 5; ++i) fl_check_forms();  // the report follows from the loop
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::array<uchar, 3> centre = rightCentre(fd());
  XFPatForm::textureLimit = 0;

  // Then each texture over the limit is said once, and the right view is
  // empty exactly when its texture failed
  const int failures = (c.rightFails ? 1 : 0) + (c.leftFails ? 1 : 0);
  EXPECT_EQ(TestBench::alerts().size(), size_t(failures)) << err;
  for (const std::string& a : TestBench::alerts())
    EXPECT_NE(a.find("Showing the images|"), std::string::npos) << a;
  EXPECT_EQ(err.find("the right picture cannot be shown") != std::string::npos, c.rightFails)
      << err;
  EXPECT_EQ(err.find("the left picture cannot be shown") != std::string::npos, c.leftFails) << err;
  EXPECT_EQ(centre == black, c.rightFails);
  EXPECT_TRUE(ws.imagesLoaded());  // the search still has its pictures

  // And with the GL's own limit the next load is drawn again
  loadReporting(image("left.png"), image("target.png"));
  ws.patform->render(1);
  EXPECT_NE(rightCentre(fd()), black);
  TestBench::clearAlerts();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WorkspaceTexture,
    ::testing::Values(TextureCase{"gl_own_limit", "left.png", 0, false, false},
                      TextureCase{"target_over", "100x60.png", 256, true, false},
                      TextureCase{"both_over", "left.png", 256, true, true}),
    [](const ::testing::TestParamInfo<TextureCase>& info) { return std::string(info.param.what); });

struct RectCase {
  const char* what;
  int ax, ay, bx, by;
  const char* file;
  int iw;              // width of the file's picture
  int ex, ey, ew, eh;  // expected rectangle after the load
};

void PrintTo(const RectCase& c, std::ostream* os) {
  *os << c.what;
}

class WorkspaceRectangle : public Workspace, public ::testing::WithParamInterface<RectCase> {};

TEST_P(WorkspaceRectangle, StaysInsideTheNewLeftImage) {
  const RectCase& c = GetParam();
  // Given a rectangle chosen on the previous picture
  ws.ra.set(c.ax, c.ay);
  ws.rb.set(c.bx, c.by);
  // When another left picture is loaded
  loadReporting(image(c.file), image("target.png"));
  // Then the rectangle lies inside it, moved in first and shrunk only where
  // the picture is smaller, and the pattern is that rectangle
  ASSERT_TRUE(ws.imagesLoaded());
  EXPECT_EQ(ws.ra.x(), c.ex);
  EXPECT_EQ(ws.ra.y(), c.ey);
  EXPECT_EQ(ws.rb.x(), c.ex + c.ew - 1);
  EXPECT_EQ(ws.rb.y(), c.ey + c.eh - 1);
  EXPECT_EQ(ws.rectWidth(), c.ew);
  EXPECT_EQ(ws.rectHeight(), c.eh);
  EXPECT_EQ(ws.abf->wp(), c.ew);
  EXPECT_EQ(ws.abf->hp(), c.eh);
  EXPECT_EQ(ws.abf->patternImage(), ws.imag + (c.ex + c.ey * c.iw) * 3);
  EXPECT_TRUE(ws.abf->ready());
  char expected[80];
  std::snprintf(expected, sizeof expected, "(%d, %d)   w: %d  h: %d", c.ex, c.ey, c.ew, c.eh);
  EXPECT_EQ(label(fd()->XF_posit[0]), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, WorkspaceRectangle,
    ::testing::Values(
        RectCase{"inside stays", 10, 10, 49, 49, "100x60.png", 100, 10, 10, 40, 40},
        RectCase{"past the corner moves in", 80, 40, 119, 79, "100x60.png", 100, 60, 20, 40, 40},
        RectCase{"far outside moves in", 250, 150, 289, 189, "260x170.png", 260, 220, 130, 40, 40},
        RectCase{"larger than image shrinks", 10, 10, 49, 49, "30x20.png", 30, 0, 0, 30, 20},
        RectCase{"wider only shrinks in x", 5, 5, 144, 14, "100x60.png", 100, 0, 5, 100, 10}),
    [](const ::testing::TestParamInfo<RectCase>& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

struct FailCase {
  const char* what;
  const char *left, *right;
  const char* loaderSays;
  // What the window shows after "No way to load the images !": each failed
  // file with the loader's reason, "%L" and "%R" standing for the left and
  // right paths.
  const char* shown;
};

std::string expand(std::string text, const std::string& left, const std::string& right) {
  for (size_t at; (at = text.find("%L")) != std::string::npos;) text.replace(at, 2, left);
  for (size_t at; (at = text.find("%R")) != std::string::npos;) text.replace(at, 2, right);
  return text;
}

void PrintTo(const FailCase& c, std::ostream* os) {
  *os << c.what;
}

class WorkspaceFailedLoad : public Workspace, public ::testing::WithParamInterface<FailCase> {};

TEST_P(WorkspaceFailedLoad, ReportsAndLeavesAMatcherWithoutImages) {
  const FailCase& c = GetParam();
  // Given a working pair and a search result
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  ASSERT_EQ(label(fd()->XF_posit[2]), "4 sol");
  const int nrec = ws.nrec;
  const int points = fl_get_xyplot_numdata(fd()->XF_plot, 0);

  // When a pair with a bad file is loaded
  TestBench::clearAlerts();
  const std::string err = loadReporting(image(c.left), image(c.right));

  // Then the window shows each failed file with the loader's reason
  ASSERT_EQ(TestBench::alerts().size(), 1u);
  EXPECT_EQ(TestBench::alerts()[0],
            "No way to load the images !|" + expand(c.shown, image(c.left), image(c.right)));
  // ... a failed side is drawn empty with a blank size, a loaded side shows
  // its size, and the time and count of the earlier search are blank
  const bool leftFailed = std::string(c.shown).find("%L") != std::string::npos;
  const bool rightFailed = std::string(c.shown).find("%R") != std::string::npos;
  EXPECT_EQ(ws.texleft == nullptr, leftFailed);
  EXPECT_EQ(ws.texright == nullptr, rightFailed);
  EXPECT_EQ(label(fd()->XF_posit[3]), leftFailed ? "" : "300 x 200");
  EXPECT_EQ(label(fd()->XF_posit[4]), rightFailed ? "" : "360 x 270");
  EXPECT_EQ(label(fd()->XF_processtime), "");
  EXPECT_EQ(label(fd()->XF_posit[2]), "");

  // Then the loader and the workspace say so, and the matcher has no images
  EXPECT_NE(err.find(c.loaderSays), std::string::npos) << err;
  // ... the workspace's report last, with no system error text after it
  const std::string report = "\nNo way to load the images !\n";
  ASSERT_GE(err.size(), report.size()) << err;
  EXPECT_EQ(err.substr(err.size() - report.size()), report) << err;
  ASSERT_NE(ws.abf, nullptr);
  EXPECT_FALSE(ws.imagesLoaded());
  EXPECT_FALSE(ws.abf->ready());
  EXPECT_EQ(ws.ra.x(), 10);
  EXPECT_EQ(ws.rb.x(), 49);
  EXPECT_EQ(label(fd()->XF_posit[0]), "(10, 10)   w: 40  h: 40");

  // And searching and comparing read nothing, record nothing and say so
  PM_StartSearch(nullptr, 0);
  EXPECT_EQ(label(fd()->XF_processtime), "no images");
  EXPECT_EQ(label(fd()->XF_posit[2]), "0 sol");
  PM_Compare(nullptr, 0);
  EXPECT_EQ(label(fd()->XF_processtime), "no images");
  EXPECT_EQ(ws.nrec, nrec);
  EXPECT_EQ(fl_get_xyplot_numdata(fd()->XF_plot, 0), points);
  for (const MethodInfo& mi : kMethods) EXPECT_TRUE(ws.abf->solutions(mi.id).empty()) << mi.name;

  // And drawing both views is still safe
  ws.patform->render(0);
  ws.patform->render(1);
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, WorkspaceFailedLoad,
    ::testing::Values(FailCase{"missing_left", "no-such-file.png", "target.png",
                               "Unable to open img file ", "%L: No such file or directory"},
                      FailCase{"missing_right", "left.png", "no-such-file.png",
                               "Unable to open img file ", "%R: No such file or directory"},
                      FailCase{"undecodable_left", "broken.png", "target.png", "Unable to ",
                               "%L: not a PNG or JPEG file"},
                      FailCase{"both_bad", "broken.png", "no-such-file.png", "Unable to ",
                               "%L: not a PNG or JPEG file\n%R: No such file or directory"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.what); });

TEST_F(Workspace, SharedTextureSlotIsEmptyAfterAFailedReload) {
  // Given pictures whose rasters are their textures
  loadReporting(image("256x256.png"), image("256x256.png"));
  ASSERT_EQ(ws.texleft, ws.imag);
  // When the reload fails
  loadReporting(image("no-such-file.png"), image("no-such-file.png"));
  // Then nothing is drawn through the old shared slots
  EXPECT_EQ(ws.texleft, nullptr);
  EXPECT_EQ(ws.texright, nullptr);
  ws.patform->render(0);
  ws.patform->render(1);
  // And the next good load restores everything
  loadReporting(image("left.png"), image("target.png"));
  EXPECT_TRUE(ws.abf->ready());
  EXPECT_NE(ws.texleft, nullptr);
}

TEST_F(Workspace, NamesLongerThan255CharactersAreRefusedWhole) {
  const std::string longName = "/tmp/" + std::string(251, 'x');
  const std::string before = ws.imLeft;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ws.setNames(longName.c_str(), ws.imRight));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(ws.imLeft), before);
  EXPECT_NE(err.find("refused"), std::string::npos);
  const std::string name255 = "/tmp/" + std::string(250, 'y');
  EXPECT_TRUE(ws.setNames(name255.c_str(), ws.imRight));
  EXPECT_EQ(std::string(ws.imLeft), name255);
}

}  // namespace

namespace {

// Colours drawn in the middle of a view that are no pixel's colour of its
// picture: blends of neighbouring pixels.
int blendedPixels(PM_ImageInfo& ws, int view, const unsigned char* raster, int w, int h) {
  FL_OBJECT* canvas = ws.Fstruc->GLCanvas[view];
  fl_activate_glcanvas(canvas);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  ws.formGLc[view]->displayGLCan();
  glFinish();
  const int side = 200;  // a block in the middle of the 540-pixel canvas
  std::vector<unsigned char> px(side * side * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(170, 170, side, side, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  std::set<std::vector<unsigned char>> colours;
  for (int i = 0; i < w * h; ++i)
    colours.insert({raster[i * 3], raster[i * 3 + 1], raster[i * 3 + 2]});
  int blended = 0;
  for (int i = 0; i < side * side; ++i) {
    const std::vector<unsigned char> c = {px[i * 3], px[i * 3 + 1], px[i * 3 + 2]};
    if (c != std::vector<unsigned char>{0, 0, 0} && !colours.count(c)) ++blended;
  }
  return blended;
}

}  // namespace

TEST_F(Workspace, MagnifiedPixelsAreDrawnWholeWithoutBlending) {
  // Given a 30 x 20 picture whose neighbouring pixels all differ, shown
  // about 17 screen pixels per image pixel
  loadReporting(image("30x20.png"), image("30x20.png"));
  ASSERT_TRUE(ws.imagesLoaded());
  // When the right view is drawn (the left one draws the same way, under
  // the selection), then every colour seen is a pixel's own
  EXPECT_EQ(blendedPixels(ws, 1, ws.target, ws.wtar, ws.htar), 0);
}

// The colours the workbench shows each method in: toolkit and GL colours
// made from the method table's bytes, the outlines of a comparison in the
// right view and the curves of the comparison plot on the test display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>
#include <tuple>
#include <vector>

#include "testBench.h"

namespace {

using Colour = std::tuple<int, int, int>;

Colour bytes(const RgbColour& c) {
  return Colour(c.r, c.g, c.b);
}

// The colour the display shows for a toolkit colour.
Colour onScreen(FL_COLOR c) {
  int r = -1, g = -1, b = -1;
  fl_getmcolor(c, &r, &g, &b);
  return Colour(r, g, b);
}

// ------------------------------------------------------- toolkit colours

const FL_COLOR kSpare = FL_FREE_COL1 + 20;

struct ToolkitCase {
  const char* what;
  RgbColour rgb;
  FL_COLOR expected;  // kSpare: none of the built-in colours
};

class ToolkitColour : public ::testing::TestWithParam<ToolkitCase> {};

TEST_P(ToolkitColour, IsTheBuiltInColourOfThoseBytesOrTheSpareMappedToThem) {
  const ToolkitCase& c = GetParam();
  const FL_COLOR got = PM_flColour(c.rgb, kSpare);
  EXPECT_EQ(c.expected, got);
  EXPECT_EQ(bytes(c.rgb), onScreen(got));
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ToolkitColour,
    ::testing::Values(ToolkitCase{"black", {0, 0, 0}, FL_BLACK},
                      ToolkitCase{"darkOrange", {255, 128, 0}, FL_DARKORANGE},
                      ToolkitCase{"blue", {0, 0, 255}, FL_BLUE},
                      ToolkitCase{"yellow", {255, 255, 0}, FL_YELLOW},
                      ToolkitCase{"noneBuiltIn", {1, 2, 3}, kSpare},
                      // the form's grey: a role the user may recolour, never used
                      ToolkitCase{"formGrey", {173, 173, 173}, kSpare}),
    [](const ::testing::TestParamInfo<ToolkitCase>& info) { return std::string(info.param.what); });

TEST(ToolkitColour, TheFormGreyCaseIsTheFormsGrey) {
  int r = -1, g = -1, b = -1;
  fl_get_icm_color(FL_COL1, &r, &g, &b);
  EXPECT_EQ(Colour(173, 173, 173), Colour(r, g, b));
}

// ------------------------------------------------------------ GL colours

struct GlCase {
  const char* what;
  RgbColour rgb;
  std::array<GLfloat, 4> expected;
};

class GlColour : public ::testing::TestWithParam<GlCase> {};

TEST_P(GlColour, IsTheFrameworksColourOfThoseBytesOrTheBytesOver255) {
  EXPECT_EQ(GetParam().expected, PM_glColour(GetParam().rgb));
}

INSTANTIATE_TEST_SUITE_P(
    Colours, GlColour,
    ::testing::Values(
        GlCase{"orange", {255, 128, 0}, {1.0f, 0.5f, 0.0f, 1.0f}},  // materlight_orange
        GlCase{"yellow", {255, 255, 0}, {1.0f, 1.0f, 0.0f, 1.0f}},
        GlCase{"blue", {0, 0, 255}, {0.0f, 0.0f, 1.0f, 1.0f}},
        GlCase{"darkGrey", {51, 51, 51}, {0.2f, 0.2f, 0.2f, 1.0f}},  // materlight_dgrey
        GlCase{"nextToOrange", {255, 127, 0}, {1.0f, 127 / 255.0f, 0.0f, 1.0f}},
        GlCase{"other", {10, 20, 30}, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f}}),
    [](const ::testing::TestParamInfo<GlCase>& info) { return std::string(info.param.what); });

// ------------------------------------------------------ on the test display

class Colours : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBench::reset();
    ws.InitRec();
  }
  PM_ImageInfo& ws = TestBench::ws();

  // The colours of the right view as it draws now.
  std::set<Colour> rightView() {
    FL_OBJECT* canvas = ws.Fstruc->GLCanvas[1];
    fl_activate_glcanvas(canvas);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ws.formGLc[1]->displayGLCan();
    glFinish();
    std::vector<unsigned char> px(size_t(canvas->w) * canvas->h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, canvas->w, canvas->h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    std::set<Colour> s;
    for (size_t i = 0; i < px.size(); i += 3) s.emplace(px[i], px[i + 1], px[i + 2]);
    return s;
  }

  // The colours of the comparison plot as the screen shows it.
  std::set<Colour> plot() {
    FL_OBJECT* p = ws.Fstruc->XF_plot;
    fl_redraw_object(p);
    Display* dpy = fl_get_display();
    XSync(dpy, False);
    std::set<Colour> s;
    XImage* im = XGetImage(dpy, p->form->window, p->x, p->y, p->w, p->h, AllPlanes, ZPixmap);
    if (!im) return s;
    for (int y = 0; y < p->h; ++y)
      for (int x = 0; x < p->w; ++x) {
        const unsigned long v = XGetPixel(im, x, y);  // the test display's 24-bit TrueColor
        s.emplace(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
      }
    XDestroyImage(im);
    return s;
  }
};

TEST_F(Colours, EachMethodsOutlinesShowInAColourOfItsOwn) {
  // Given a comparison, whose lists all hold the copies
  PM_Compare(nullptr, 0);
  ws.finishSearch();
  ZO_Dlist<Vect2D> found[kMethodCount];
  for (int k = 0; k < kMethodCount; ++k) found[k].swap(ws.abf->solutions(kMethods[k].id));
  const std::set<Colour> picture = rightView();
  // When each method's outlines are drawn alone
  std::set<Colour> seen;
  for (int k = 0; k < kMethodCount; ++k) {
    SCOPED_TRACE(kMethods[k].name);
    ZO_Dlist<Vect2D>& list = ws.abf->solutions(kMethods[k].id);
    list.swap(found[k]);
    std::set<Colour> added;
    for (const Colour& c : rightView())
      if (!picture.count(c)) added.insert(c);
    list.swap(found[k]);
    // Then they add one colour to the picture, no other method's
    ASSERT_EQ(1u, added.size());
    EXPECT_TRUE(seen.insert(*added.begin()).second);
  }
  for (int k = 0; k < kMethodCount; ++k) ws.abf->solutions(kMethods[k].id).swap(found[k]);
  // And together they show in those colours
  std::set<Colour> together;
  for (const Colour& c : rightView())
    if (!picture.count(c)) together.insert(c);
  EXPECT_EQ(seen, together);
}

TEST_F(Colours, EachMethodsCurveShowsInItsPlotColour) {
  // Given a record of each method inside the plot's bounds (1 to 10000 ms)
  PM_Compare(nullptr, 0);
  ws.finishSearch();
  for (int k = 0; k < kMethodCount; ++k) ws.dura[k][1] = 10.0f * (k + 1);
  // When the curves are drawn
  ws.plotRecords();
  const std::set<Colour> shown = plot();
  // Then every method's curve is on the screen in its plot colour
  for (const MethodInfo& mi : kMethods) {
    EXPECT_TRUE(shown.count(bytes(mi.plot))) << mi.name;
    EXPECT_EQ(bytes(mi.plot), onScreen(PM_plotColour(mi.id))) << mi.name;
  }
  // And the first one's is the plot's own colour, with the axes and text
  EXPECT_EQ(PM_plotColour(kMethods[0].id), ws.Fstruc->XF_plot->col2);
}

}  // namespace

// The image views' picks, called the way the canvas calls them: canvas
// positions in GL window coordinates with the canvas's own matrices, and the
// release marker at the end of a drag.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <limits>
#include <string>

#include "testBench.h"

namespace {

using TestBench::label;
using Drag = XFPatForm::Drag;

class Picking : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBench::reset();  // left picture 300 x 200, target 360 x 270
    for (int i = 0; i < 2; ++i) {
      ws.posReset(i);
      ws.patform->render(i);
    }
  }

  // Canvas position whose pixel centre lies at image position (ix, iy) of a
  // view whose square shows `side` image pixels across.
  static void canvasPos(FL_OBJECT* canvas, double side, double ix, double iy, int& X, int& Y) {
    fl_activate_glcanvas(canvas);
    GLdouble mv[16], pj[16];
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pj);
    glGetIntegerv(GL_VIEWPORT, vp);
    GLdouble x0, y0, x1, y1, z;
    gluProject(-1, -1, 0, mv, pj, vp, &x0, &y0, &z);
    gluProject(1, 1, 0, mv, pj, vp, &x1, &y1, &z);
    const double wx = x0 + ix / side * (x1 - x0);
    const double wy = y0 + (1.0 - iy / side) * (y1 - y0);
    X = static_cast<int>(std::lround(wx - 0.5));
    Y = static_cast<int>(std::lround(wy - 0.5));
  }

  // A pick at the centre of left-image pixel (x, y).
  void pickLeft(int x, int y) { pickLeftAt(x + 0.5, y + 0.5); }
  void pickLeftAt(double ix, double iy) {
    int X, Y;
    canvasPos(ws.Fstruc->GLCanvas[0], 300, ix, iy, X, Y);
    left.pick(X, Y);
  }
  void release() { left.pick(GLF_releaseMarker, GLF_releaseMarker); }

  void expectRect(int ax, int ay, int bx, int by) {
    EXPECT_EQ(ws.ra.x(), ax);
    EXPECT_EQ(ws.ra.y(), ay);
    EXPECT_EQ(ws.rb.x(), bx);
    EXPECT_EQ(ws.rb.y(), by);
  }

  PM_ImageInfo& ws = TestBench::ws();
  XFPatForm& left = TestBench::leftView();
  XFPatForm& right = TestBench::rightView();
};

TEST_F(Picking, PickNamesThePixelUnderThePointer) {
  pickLeft(123, 45);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[1]), "Pick in L (123, 45)");
  left.state = Drag::Idle;
}

TEST_F(Picking, ClickInsideCommitsTheRectangleAsPattern) {
  // Given a rectangle that is not yet the matcher's pattern
  ws.ra.set(100, 50);
  ws.rb.set(129, 69);
  // When the user presses and releases inside it, away from its corners
  pickLeft(115, 60);
  EXPECT_EQ(left.state, Drag::Move);
  release();
  // Then the rectangle is unchanged and becomes the pattern
  expectRect(100, 50, 129, 69);
  EXPECT_EQ(left.state, Drag::Idle);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[0]), "(100, 50)   w: 30  h: 20");
  EXPECT_EQ(ws.abf->wp(), 30);
  EXPECT_EQ(ws.abf->hp(), 20);
  EXPECT_EQ(ws.abf->patternImage(), ws.imag + (100 + 50 * 300) * 3);
}

// Whether the results of the last search are still shown after a drag.
struct ResultCase {
  const char* what;
  int fromX, fromY, toX, toY;  // press and last motion, left-image pixels
  bool kept;
};

void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.what;
}

class ResultsAfterSelection : public Picking, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultsAfterSelection, StayOnlyWhileThePatternIsTheOneSearched) {
  // Given a search of the initial rectangle, with its outlines, time and count
  const ResultCase& c = GetParam();
  PM_StartSearch(nullptr, 0);
  TestBench::ws().finishSearch();
  ASSERT_EQ(label(ws.Fstruc->XF_posit[2]), "4 sol");
  const std::string time = label(ws.Fstruc->XF_processtime);
  const int nrec = ws.nrec;

  // When the user drags and releases
  pickLeft(c.fromX, c.fromY);
  pickLeft(c.toX, c.toY);
  release();

  // Then a new pattern empties the outlines and blanks time and count; the
  // same pattern keeps them; the comparison records stay either way
  EXPECT_EQ(ws.abf->solutions(Method::ABF).length(), c.kept ? 4 : 0);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[2]), c.kept ? "4 sol" : "");
  EXPECT_EQ(label(ws.Fstruc->XF_processtime), c.kept ? time : "");
  EXPECT_EQ(ws.nrec, nrec);
}

INSTANTIATE_TEST_SUITE_P(Drags, ResultsAfterSelection,
                         ::testing::Values(ResultCase{"moved", 30, 30, 60, 50, false},
                                           ResultCase{"corner_dragged", 10, 10, 20, 20, false},
                                           ResultCase{"jumped", 200, 150, 200, 150, false},
                                           ResultCase{"clicked_inside", 30, 30, 30, 30, true}),
                         [](const ::testing::TestParamInfo<ResultCase>& info) {
                           return std::string(info.param.what);
                         });

struct GrabCase {
  const char* what;
  int x, y;
  Drag state;
  int ax, ay, bx, by;  // rectangle after the press
};

void PrintTo(const GrabCase& c, std::ostream* os) {
  *os << c.what;
}

class PickGrab : public Picking, public ::testing::WithParamInterface<GrabCase> {};

TEST_P(PickGrab, PressGrabsACornerTheWholeOrJumps) {
  // Given the initial rectangle (10, 10)-(49, 49) and an idle view
  const GrabCase& c = GetParam();
  // When the button goes down at the pixel
  pickLeft(c.x, c.y);
  // Then the drag mode and the rectangle are as expected
  EXPECT_EQ(left.state, c.state);
  expectRect(c.ax, c.ay, c.bx, c.by);
  left.state = Drag::Idle;
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PickGrab,
    ::testing::Values(GrabCase{"top_left", 12, 12, Drag::TopLeft, 10, 10, 49, 49},
                      GrabCase{"top_left_widened", 6, 6, Drag::TopLeft, 10, 10, 49, 49},
                      GrabCase{"bottom_left", 12, 47, Drag::BottomLeft, 10, 10, 49, 49},
                      GrabCase{"bottom_right", 47, 47, Drag::BottomRight, 10, 10, 49, 49},
                      GrabCase{"bottom_right_widened", 53, 53, Drag::BottomRight, 10, 10, 49, 49},
                      GrabCase{"top_right", 47, 12, Drag::TopRight, 10, 10, 49, 49},
                      GrabCase{"middle", 30, 30, Drag::Move, 10, 10, 49, 49},
                      GrabCase{"left_edge_middle", 6, 30, Drag::Move, 10, 10, 49, 49},
                      GrabCase{"just_outside_left", 5, 30, Drag::Idle, 5, 30, 44, 69},
                      GrabCase{"just_outside_bottom_right", 54, 54, Drag::Idle, 54, 54, 93, 93},
                      GrabCase{"jump_clamped_bottom_right", 295, 195, Drag::Idle, 260, 160, 299,
                               199}),
    [](const ::testing::TestParamInfo<GrabCase>& info) { return std::string(info.param.what); });

TEST_F(Picking, TopLeftCornerDragStopsOnePixelShortOfTheOpposite) {
  pickLeft(11, 11);
  ASSERT_EQ(left.state, Drag::TopLeft);
  pickLeft(30, 20);
  expectRect(30, 20, 49, 49);
  pickLeft(60, 60);  // beyond the opposite corner: ignored
  expectRect(30, 20, 49, 49);
  pickLeft(48, 48);
  expectRect(48, 48, 49, 49);
  pickLeft(49, 48);  // reaches the opposite column: ignored
  expectRect(48, 48, 49, 49);
  release();
  EXPECT_EQ(left.state, Drag::Idle);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[0]), "(48, 48)   w: 2  h: 2");
  EXPECT_EQ(ws.abf->wp(), 2);
  EXPECT_EQ(ws.abf->hp(), 2);
}

TEST_F(Picking, OtherCornersFollowThePointerWithinTheirLimits) {
  // bottom-left corner
  pickLeft(11, 48);
  ASSERT_EQ(left.state, Drag::BottomLeft);
  pickLeft(20, 80);
  expectRect(20, 10, 49, 80);
  pickLeft(25, 10);  // up to the top row: ignored
  expectRect(20, 10, 49, 80);
  release();
  // bottom-right corner
  pickLeft(48, 79);
  ASSERT_EQ(left.state, Drag::BottomRight);
  pickLeft(21, 11);
  expectRect(20, 10, 21, 11);
  pickLeft(20, 30);  // onto the left column: ignored
  expectRect(20, 10, 21, 11);
  release();
  // top-right corner
  ws.ra.set(10, 10);
  ws.rb.set(49, 49);
  pickLeft(48, 11);
  ASSERT_EQ(left.state, Drag::TopRight);
  pickLeft(70, 2);
  expectRect(10, 2, 70, 49);
  pickLeft(90, 49);  // down to the bottom row: ignored
  expectRect(10, 2, 70, 49);
  release();
}

TEST_F(Picking, MoveAgainstTheLeftEdgeKeepsSlidingVertically) {
  pickLeft(30, 30);
  ASSERT_EQ(left.state, Drag::Move);
  pickLeft(20, 32);
  expectRect(0, 12, 39, 51);
  pickLeft(15, 40);  // would pass the left edge: only y moves
  expectRect(0, 20, 39, 59);
  pickLeft(10, 50);
  expectRect(0, 30, 39, 69);
  pickLeft(25, 50);  // back toward the right from where x last moved (20)
  expectRect(5, 30, 44, 69);
  release();
  EXPECT_EQ(ws.abf->patternImage(), ws.imag + (5 + 30 * 300) * 3);
}

TEST_F(Picking, MoveStopsAtTheBottomAndRightEdges) {
  ws.ra.set(250, 150);
  ws.rb.set(289, 189);
  pickLeft(270, 170);
  ASSERT_EQ(left.state, Drag::Move);
  pickLeft(285, 185);  // rb would be (304, 204): refused on both axes
  expectRect(250, 150, 289, 189);
  pickLeft(280, 180);
  expectRect(260, 160, 299, 199);
  release();
}

TEST_F(Picking, PicksOutsideTheImageAreIgnored) {
  pickLeft(100, 100);  // a jump, to have a known label and rectangle
  const std::string before = label(ws.Fstruc->XF_posit[1]);
  pickLeftAt(-1.5, 100.5);  // a pixel and a half left of column 0
  pickLeft(150, 200);       // first row below the picture (in the padding)
  pickLeft(300, 20);        // first column right of the picture
  EXPECT_EQ(label(ws.Fstruc->XF_posit[1]), before);
  expectRect(100, 100, 139, 139);
  EXPECT_EQ(left.state, Drag::Idle);
}

TEST_F(Picking, LessThanAPixelBeforeTheImageCountsAsTheFirstColumnAndRow) {
  pickLeftAt(-0.4, 120.5);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[1]), "Pick in L (0, 120)");
  left.state = Drag::Idle;
  pickLeftAt(120.5, -0.4);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[1]), "Pick in L (120, 0)");
  left.state = Drag::Idle;
}

TEST_F(Picking, RightViewReportsTheTargetPixelOnly) {
  int X, Y;
  canvasPos(ws.Fstruc->GLCanvas[1], 360, 300.5, 250.5, X, Y);
  right.pick(X, Y);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[1]), "Pick in R (300, 250)");
  expectRect(10, 10, 49, 49);
  EXPECT_EQ(right.state, Drag::Idle);
  canvasPos(ws.Fstruc->GLCanvas[1], 360, 200.5, 280.5, X, Y);  // below the target
  right.pick(X, Y);
  EXPECT_EQ(label(ws.Fstruc->XF_posit[1]), "Pick in R (300, 250)");
}

struct FarPick {
  const char* what;
  float px, py;  // pick fractions across the view's square
};

void PrintTo(const FarPick& c, std::ostream* os) {
  *os << c.what;
}

class FarPicks : public Picking, public ::testing::WithParamInterface<FarPick> {};

TEST_P(FarPicks, MapOutsideBothImages) {
  // Given the sample pair loaded (left 300 x 200, target 360 x 270)
  const FarPick& c = GetParam();
  int x = 0, y = 0;
  // When fractions far beyond the square, infinite or not a number are
  // turned into pixels
  ws.Lpik2img(c.px, c.py, x, y);
  // Then the pixel lies outside the picture, where the views ignore it
  EXPECT_TRUE(x < 0 || y < 0 || x >= ws.wimag || y >= ws.himag) << x << ", " << y;
  ws.Rpik2img(c.px, c.py, x, y);
  EXPECT_TRUE(x < 0 || y < 0 || x >= ws.wtar || y >= ws.htar) << x << ", " << y;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Fractions, FarPicks,
    ::testing::Values(FarPick{"far_right", 1e30f, 0.5f}, FarPick{"far_left", -1e30f, 0.5f},
                      FarPick{"far_above", 0.5f, 1e30f}, FarPick{"far_below", 0.5f, -1e30f},
                      FarPick{"just_past_int_range", 1e7f, 0.5f},
                      FarPick{"infinite_right", kInf, 0.5f}, FarPick{"infinite_below", 0.5f, -kInf},
                      FarPick{"x_not_a_number", kNaN, 0.5f}, FarPick{"y_not_a_number", 0.5f, kNaN},
                      FarPick{"degenerate_view", -1.0f, -1.0f}),
    [](const ::testing::TestParamInfo<FarPick>& info) { return std::string(info.param.what); });

struct ExtremeView {
  const char* what;
  double sx, sy;  // scale of the view transform
};

void PrintTo(const ExtremeView& c, std::ostream* os) {
  *os << c.what;
}

class ExtremeViews : public Picking, public ::testing::WithParamInterface<ExtremeView> {};

TEST_P(ExtremeViews, PicksAwayFromThePictureAreIgnored) {
  // Given a rectangle and a pick label, and both views scaled to an extreme
  const ExtremeView& c = GetParam();
  pickLeft(100, 100);
  release();
  const std::string before = label(ws.Fstruc->XF_posit[1]);
  const int corners[4][2] = {{5, 5}, {534, 5}, {5, 534}, {534, 534}};
  for (int v = 0; v < 2; ++v) {
    fl_activate_glcanvas(ws.Fstruc->GLCanvas[v]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScaled(c.sx, c.sy, 1.0);
    // When the pointer is pressed near each corner of the canvas
    for (const auto& p : corners) (v == 0 ? left : right).pick(p[0], p[1]);
    glPopMatrix();
  }
  // Then nothing changes
  EXPECT_EQ(label(ws.Fstruc->XF_posit[1]), before);
  expectRect(100, 100, 139, 139);
  EXPECT_EQ(left.state, Drag::Idle);
}

INSTANTIATE_TEST_SUITE_P(Transforms, ExtremeViews,
                         ::testing::Values(ExtremeView{"zoomed_far_out", 1e-20, 1e-20},
                                           ExtremeView{"zoomed_far_in", 1e200, 1e200},
                                           ExtremeView{"edge_on_horizontally", 0.0, 1.0},
                                           ExtremeView{"edge_on_vertically", 1.0, 0.0}),
                         [](const ::testing::TestParamInfo<ExtremeView>& info) {
                           return std::string(info.param.what);
                         });

TEST_F(Picking, WithoutImagesPicksChangeNothing) {
  ::testing::internal::CaptureStderr();
  TestBench::load(TestBench::image("no-such-file.png"), TestBench::image("target.png"));
  ::testing::internal::GetCapturedStderr();
  pickLeft(100, 100);
  release();
  expectRect(10, 10, 49, 49);
  EXPECT_EQ(left.state, Drag::Idle);
  EXPECT_FALSE(ws.abf->ready());
}

}  // namespace

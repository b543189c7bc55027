// pick2Dtreat on a 540 x 540 canvas with the canvas's own projection: where
// the pick rectangle's corners land, what a pick gives, the release marker,
// and a picture turned in the image plane.
// GoogleTest before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "glTestSupport.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kSide = 540;
// The corners' window coordinates.
const double kNear = GLF_planeToWindow(-1.0, kSide), kFar = GLF_planeToWindow(1.0, kSide);

// Records the fractions pick2Dtreat gives for every pick.
class PickingDisplay : public DisplayGLCan {
 public:
  explicit PickingDisplay(unsigned char mode) {
    interactionMode = mode;
    setBound(-1.0f, -1.0f, 1.0f, 1.0f);
  }
  void pick(int x, int y) override {
    pick2Dtreat(x, y);
    double px, py;
    getPik(px, py);
    fractions.emplace_back(px, py);
  }
  std::vector<std::pair<double, double>> fractions;
};

class PickTest : public testing::Test {
 protected:
  void SetUp() override {
    can.initGL(&disp, 1, 0, form.canvas);
    can.render();  // the model-view matrix is now the view transform
  }
  void TearDown() override {
    if (can.animation == GLCan::Animation::Spinning) fl_remove_timeout(can.itmo);
  }
  void send(int type, unsigned button, int x, int y) {
    XEvent e = type == MotionNotify ? motionEvent(x, y) : buttonEvent(type, button, x, y);
    can.handleEvent(&e, kSide, kSide);
  }

  CanvasForm form{kSide, kSide};
  PickingDisplay disp{GLF_picking};
  GLCan can;
};

struct PickCase {
  const char* name;
  int x, y;           // GL window position
  double pikx, piky;  // expected fractions
};

std::ostream& operator<<(std::ostream& os, const PickCase& c) {
  return os << c.name;
}

class PickPositionTest : public PickTest, public testing::WithParamInterface<PickCase> {};

TEST_P(PickPositionTest, GivesTheFractionsOfTheProjectedRectangle) {
  // Given the identity view and the bound (-1, -1, 1, 1)
  const PickCase& pc = GetParam();
  // When a position is picked
  disp.pick2Dtreat(pc.x, pc.y);
  // Then the corners project where the perspective puts them
  EXPECT_NEAR(disp.Pbase[0], kNear, 1e-4);
  EXPECT_NEAR(disp.Pbase[1], kNear, 1e-4);
  EXPECT_NEAR(disp.Pbase[2], kFar, 1e-4);
  EXPECT_NEAR(disp.Pbase[3], kNear, 1e-4);
  EXPECT_NEAR(disp.Pbase[4], kNear, 1e-4);
  EXPECT_NEAR(disp.Pbase[5], kFar, 1e-4);
  EXPECT_EQ(disp.viewport[2], kSide);
  // ... and the pick is measured from the pixel's centre
  EXPECT_NEAR(disp.pikx, pc.pikx, 5e-5);
  EXPECT_NEAR(disp.piky, pc.piky, 5e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, PickPositionTest,
    testing::Values(PickCase{"middle", 270, 271, 0.50099, 0.50298},
                    PickCase{"bottomLeftPixel", 0, 1, -0.03491, -0.03292},
                    PickCase{"insideTopRight", 521, 521, (521.5 - kNear) / (kFar - kNear),
                             (521.5 - kNear) / (kFar - kNear)}),
    [](const testing::TestParamInfo<PickCase>& i) { return std::string(i.param.name); });

TEST_F(PickTest, ThePressPositionReachesThePickWithYFromTheBottom) {
  // When the left button goes down at X position (270, 269), then up
  send(ButtonPress, 1, 270, 269);
  send(ButtonRelease, 1, 270, 269);
  // Then the pick at GL position (270, 271) gave the middle, and the
  // release marker set pikx only
  ASSERT_EQ(disp.fractions.size(), 2u);
  EXPECT_NEAR(disp.fractions[0].first, 0.50099, 5e-5);
  EXPECT_NEAR(disp.fractions[0].second, 0.50298, 5e-5);
  EXPECT_EQ(disp.fractions[1].first, kMarker);
  EXPECT_EQ(disp.fractions[1].second, disp.fractions[0].second);
}

TEST_F(PickTest, TheReleaseMarkerReadsNoGLState) {
  // Given state left by an earlier pick
  disp.modelview[0] = 42;
  disp.Pbase[0] = 7;
  disp.viewport[2] = 3;
  disp.piky = 0.25;
  // When the release marker is treated
  disp.pick2Dtreat(kMarker, kMarker);
  // Then only pikx changed
  EXPECT_EQ(disp.pikx, kMarker);
  EXPECT_EQ(disp.piky, 0.25);
  EXPECT_EQ(disp.modelview[0], 42);
  EXPECT_EQ(disp.Pbase[0], 7);
  EXPECT_EQ(disp.viewport[2], 3);
}

TEST_F(PickTest, APictureTurnedAQuarterCounterClockwiseHasItsBaseCornerBottomRight) {
  // Given the view turned 90 degrees counter-clockwise by a left and middle
  // drag of 90 pixels to the left
  send(ButtonPress, 1, 300, 270);
  send(ButtonPress, 2, 300, 270);
  send(MotionNotify, 0, 210, 270);
  send(ButtonRelease, 2, 210, 270);
  disp.fractions.clear();

  // When the bottom right and the top right of the picture are picked
  disp.pick(515, 25);
  disp.pick(515, 515);

  // Then the first is near (0, 0) and the second near (1, 0): the first
  // edge now runs up the screen, the second to the left
  const double edge = kFar - kNear;
  ASSERT_EQ(disp.fractions.size(), 2u);
  EXPECT_NEAR(disp.fractions[0].first, (25.5 - kNear) / edge, 1e-4);
  EXPECT_NEAR(disp.fractions[0].second, (kFar - 515.5) / edge, 1e-4);
  EXPECT_NEAR(disp.fractions[1].first, (515.5 - kNear) / edge, 1e-4);
  EXPECT_NEAR(disp.fractions[1].second, (kFar - 515.5) / edge, 1e-4);
}

TEST_F(PickTest, AnEdgeSeenAsAPointCountsAsOutside) {
  // Given a bound whose first edge has no length
  disp.setBound(-1.0f, -1.0f, -1.0f, 1.0f);
  // When a pick is treated
  disp.pick2Dtreat(270, 271);
  // Then that fraction is outside 0..1 and the other one is measured
  EXPECT_EQ(disp.pikx, -1.0);
  EXPECT_NEAR(disp.piky, 0.50298, 5e-5);
}

TEST_F(PickTest, TheBaseDisplayDrawsNothingAndIgnoresPicks) {
  // Given a canvas showing a plain base display
  CanvasForm other{64, 64};
  DisplayGLCan plain;
  GLCan plainCan;
  plainCan.initGL(&plain, 1, 0, other.canvas);
  // When it is drawn and picked
  plainCan.render();
  plain.pick(10, 10);
  // Then the frame holds the cleared background only
  fl_activate_glcanvas(other.canvas);
  glReadBuffer(GL_FRONT);
  std::vector<unsigned char> px(64 * 64 * 3, 0x55);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  EXPECT_EQ(std::count(px.begin(), px.end(), 0), long(px.size()));
  EXPECT_NE(plain.displaylist, 0u);
  EXPECT_EQ(plain.getGLModify(), 1);
}

}  // namespace

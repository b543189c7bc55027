// The canvas controller driven by synthetic X events on a real 540 x 540
// canvas: which gestures pick and redraw per interaction mode, the view
// transform, the spin and its stop, wheel zoom, odd events.
// GoogleTest before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "glTestSupport.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

constexpr int kSide = 540;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Step {
  enum Kind { Press, Release, Motion } kind;
  unsigned button;
  int x, y;  // X event position: y from the top
};

class CanvasTest : public testing::Test {
 protected:
  void start(unsigned char mode) {
    disp = std::make_unique<RecordingDisplay>(mode);
    can.initGL(disp.get(), 1, 0, form.canvas);
  }
  void TearDown() override {
    if (can.animation == GLCan::Animation::Spinning) fl_remove_timeout(can.itmo);
  }
  void send(const Step& s) {
    XEvent e =
        s.kind == Step::Motion
            ? motionEvent(s.x, s.y)
            : buttonEvent(s.kind == Step::Press ? ButtonPress : ButtonRelease, s.button, s.x, s.y);
    can.handleEvent(&e, kSide, kSide);
  }
  void press(unsigned b, int x, int y) { send({Step::Press, b, x, y}); }
  void release(unsigned b, int x, int y) { send({Step::Release, b, x, y}); }
  void move(int x, int y) { send({Step::Motion, 0, x, y}); }
  void expectMatrix(const float (&want)[16], float tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(can.getMatrix()[i], want[i], tol) << "element " << i;
  }
  void expectIdentityExactly() {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(can.getMatrix()[i], kIdentity[i]) << "element " << i;
  }

  CanvasForm form{kSide, kSide};
  std::unique_ptr<RecordingDisplay> disp;
  ClockedCan can;
};

// --------------------------------------------------- gestures per mode --

const std::map<std::string, std::vector<Step>> kGestures = {
    {"click", {{Step::Press, 1, 100, 140}, {Step::Release, 1, 100, 140}}},
    {"drag",
     {{Step::Press, 1, 100, 140},
      {Step::Motion, 0, 110, 140},
      {Step::Motion, 0, 120, 150},
      {Step::Release, 1, 120, 150}}},
    {"leftPressWithMiddleDown",
     {{Step::Press, 2, 50, 50},
      {Step::Press, 1, 60, 60},
      {Step::Release, 1, 60, 60},
      {Step::Release, 2, 60, 60}}},
    {"rightPressWhileLeftHeld",
     {{Step::Press, 1, 100, 140},
      {Step::Press, 3, 200, 240},
      {Step::Release, 3, 200, 240},
      {Step::Release, 1, 200, 240}}},
    {"leftAndMiddleDrag",
     {{Step::Press, 1, 100, 140},
      {Step::Press, 2, 100, 140},
      {Step::Motion, 0, 130, 140},
      {Step::Release, 2, 130, 140},
      {Step::Release, 1, 130, 140}}},
    {"middleDrag",
     {{Step::Press, 2, 100, 140}, {Step::Motion, 0, 150, 100}, {Step::Release, 2, 150, 100}}},
    {"rightDrag",
     {{Step::Press, 3, 100, 140}, {Step::Motion, 0, 150, 140}, {Step::Release, 3, 150, 140}}},
    {"middleClick", {{Step::Press, 2, 100, 140}, {Step::Release, 2, 100, 140}}},
    {"wheelNotches",
     {{Step::Press, 4, 100, 140},
      {Step::Release, 4, 100, 140},
      {Step::Press, 5, 100, 140},
      {Step::Release, 5, 100, 140}}},
};

struct GestureCase {
  const char* gesture;
  int mode;
  std::vector<Pick> picks;  // GL window positions: y from the bottom
  int draws;
};

std::ostream& operator<<(std::ostream& os, const GestureCase& c) {
  return os << c.gesture << " in mode " << c.mode;
}

class GestureTest : public CanvasTest, public testing::WithParamInterface<GestureCase> {};

TEST_P(GestureTest, PicksAndRedrawsAsTheModeSays) {
  // Given a canvas whose display has the case's mode
  const GestureCase& gc = GetParam();
  start(static_cast<unsigned char>(gc.mode));

  // When the gesture's events arrive
  for (const Step& s : kGestures.at(gc.gesture)) send(s);

  // Then the display saw exactly these picks and redraws
  EXPECT_EQ(disp->picks, gc.picks);
  EXPECT_EQ(disp->draws, gc.draws);
  for (int b = 1; b <= 3; ++b) EXPECT_FALSE(can.buttonDown(b)) << "button " << b;
}

const Pick M{kMarker, kMarker};

INSTANTIATE_TEST_SUITE_P(
    Modes, GestureTest,
    testing::Values(
        // A click: mode 1 picks at the press and with the marker, redrawing
        // both times; modes 2 and 3 pick once, at the release, and do not redraw.
        GestureCase{"click", 1, {{100, 400}, M}, 2}, GestureCase{"click", 2, {{100, 400}}, 0},
        GestureCase{"click", 3, {{100, 400}}, 0},
        // A left drag picks on every motion in mode 1; turns the view in 2 and 3.
        GestureCase{"drag", 1, {{100, 400}, {110, 400}, {120, 390}, M}, 4},
        GestureCase{"drag", 2, {}, 2}, GestureCase{"drag", 3, {}, 2},
        // The middle button held: the left press picks nothing in mode 1.
        GestureCase{"leftPressWithMiddleDown", 1, {M}, 1},
        GestureCase{"leftPressWithMiddleDown", 2, {{60, 480}}, 0},
        GestureCase{"leftPressWithMiddleDown", 3, {{60, 480}}, 0},
        // The press test looks at the flags: a right press while the left is
        // held picks again in mode 1, at the right button's position.
        GestureCase{"rightPressWhileLeftHeld", 1, {{100, 400}, {200, 300}, M}, 3},
        GestureCase{"rightPressWhileLeftHeld", 2, {{200, 300}}, 0},
        GestureCase{"rightPressWhileLeftHeld", 3, {{200, 300}}, 0},
        // Both buttons turn the view in every mode.
        GestureCase{"leftAndMiddleDrag", 1, {{100, 400}, M}, 3},
        GestureCase{"leftAndMiddleDrag", 2, {}, 1}, GestureCase{"leftAndMiddleDrag", 3, {}, 1},
        // Middle and right drags, middle clicks and the wheel never pick.
        GestureCase{"middleDrag", 1, {}, 1}, GestureCase{"middleDrag", 2, {}, 1},
        GestureCase{"middleDrag", 3, {}, 1}, GestureCase{"rightDrag", 1, {}, 1},
        GestureCase{"rightDrag", 3, {}, 1}, GestureCase{"middleClick", 1, {}, 0},
        GestureCase{"middleClick", 2, {}, 0}, GestureCase{"wheelNotches", 1, {}, 2},
        GestureCase{"wheelNotches", 2, {}, 2}, GestureCase{"wheelNotches", 3, {}, 2}),
    [](const testing::TestParamInfo<GestureCase>& i) {
      return std::string(i.param.gesture) + "_mode" + std::to_string(i.param.mode);
    });

// ------------------------------------------------------ view transform --

class ZoomReverseTest : public CanvasTest, public testing::WithParamInterface<int> {};

// Distances whose two factors multiply back to exactly 1 in float: d = 0.25,
// 0.5, 1, 2 and 3.
TEST_P(ZoomReverseTest, DragRightThenBackRestoresTheMatrixExactly) {
  // Given a canvas with the identity view
  start(GLF_planeTurn);
  const int dx = GetParam();
  const double d = dx * 3.0 / kSide;

  // When the right button drags dx pixels to the right
  press(3, 100, 200);
  move(100 + dx, 200);
  // Then the picture shrinks by 1 / (1 + d)
  EXPECT_NEAR(can.getMatrix()[0], 1.0 / (1.0 + d), 1e-6);
  EXPECT_EQ(can.getMatrix()[0], can.getMatrix()[5]);
  EXPECT_EQ(can.getMatrix()[0], can.getMatrix()[10]);

  // When it drags the same distance back
  move(100, 200);
  release(3, 100, 200);
  // Then the view is the identity again, bit for bit
  expectIdentityExactly();
}

INSTANTIATE_TEST_SUITE_P(Distances, ZoomReverseTest, testing::Values(45, 90, 180, 360, 540));

TEST_F(CanvasTest, ZoomDragOfManyStepsAndItsReverseCancelToFloatPrecision) {
  // Given a canvas with the identity view
  start(GLF_picking);
  // When the right button drags right in ten steps of 7 pixels, then back
  press(3, 100, 200);
  for (int i = 1; i <= 10; ++i) move(100 + 7 * i, 200);
  EXPECT_LT(can.getMatrix()[0], 0.75f);
  for (int i = 9; i >= 0; --i) move(100 + 7 * i, 200);
  // Then the size is back, up to float rounding
  expectMatrix(kIdentity, 1e-6f);
}

TEST_F(CanvasTest, LeftDragInModeTwoTurnsInTheImagePlane) {
  // Given a mode 2 canvas
  start(GLF_planeTurn);
  // When the left button drags 90 pixels to the left (a sixth of the width)
  press(1, 300, 270);
  move(210, 270);
  // Then the picture is turned 90 degrees counter-clockwise about the z axis
  const float quarterTurn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  expectMatrix(quarterTurn, 1e-6f);
}

TEST_F(CanvasTest, MiddleDragTranslatesAlongTheScreen) {
  // Given a canvas
  start(GLF_picking);
  // When the middle button drags 54 pixels right and 27 up
  press(2, 100, 200);
  move(154, 173);
  // Then the view moves by (0.2, 0.1): the whole width is 2 units
  const float shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.2f, 0.1f, 0, 1};
  expectMatrix(shifted, 1e-6f);
}

TEST_F(CanvasTest, ATranslationAfterATurnStillFollowsTheScreen) {
  // Given a mode 2 canvas turned 90 degrees counter-clockwise
  start(GLF_planeTurn);
  press(1, 300, 270);
  move(210, 270);
  release(1, 210, 270);
  // When the middle button drags 54 pixels to the right
  press(2, 100, 200);
  move(154, 200);
  // Then the picture moves 0.2 to the right on the screen, not along its
  // own turned x axis: each increment acts in eye space, after the view
  const float turnedThenShifted[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.2f, 0, 0, 1};
  expectMatrix(turnedThenShifted, 1e-6f);
}

TEST_F(CanvasTest, TrackballMotionWithoutDistanceLeavesTheViewAlone) {
  // Given a trackball canvas
  start(GLF_trackball);
  // When a left drag reports a motion to the press position
  press(1, 100, 100);
  move(100, 100);
  // Then the view is unchanged, but redrawn
  expectIdentityExactly();
  EXPECT_EQ(disp->draws, 1);
}

TEST_F(CanvasTest, ResetReturnsToTheIdentityWithoutRedrawing) {
  // Given a turned, shifted and zoomed view
  start(GLF_planeTurn);
  press(1, 300, 270);
  move(200, 270);
  release(1, 200, 270);
  press(2, 100, 100);
  move(130, 120);
  release(2, 130, 120);
  press(3, 100, 100);
  move(170, 100);
  release(3, 170, 100);
  const int draws = disp->draws;
  // When the view is reset
  can.posReset();
  // Then it is the identity, and nothing was drawn
  expectIdentityExactly();
  EXPECT_EQ(disp->draws, draws);
}

TEST_F(CanvasTest, ExposeRedrawsAndANewSizeKeepsTheScaleOfTheHeight) {
  // Given a 540 x 540 canvas
  start(GLF_picking);
  GLdouble before[16];
  glGetDoublev(GL_PROJECTION_MATRIX, before);

  // When an Expose comes with the same size: only a redraw
  XEvent expose = otherEvent(Expose);
  can.handleEvent(&expose, kSide, kSide);
  EXPECT_EQ(disp->draws, 1);

  // When it comes with half the width
  can.handleEvent(&expose, kSide / 2, kSide);
  // Then the canvas takes the size, the viewport follows, and the
  // projection keeps its vertical scale with the new aspect
  EXPECT_EQ(disp->draws, 2);
  EXPECT_EQ(can.getWidth(), kSide / 2);
  EXPECT_EQ(can.getHeight(), kSide);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], kSide / 2);
  EXPECT_EQ(vp[3], kSide);
  GLdouble after[16];
  glGetDoublev(GL_PROJECTION_MATRIX, after);
  EXPECT_NEAR(after[5], before[5], 1e-9);
  EXPECT_NEAR(after[0], 2 * before[0], 1e-6);
}

TEST_F(CanvasTest, AHiddenFormsCanvasIsNotDrawnAndIsDrawnAgainOnceShown) {
  // Given a drawn canvas whose form is then hidden: its window is gone
  start(GLF_picking);
  can.render();
  fl_hide_form(form.form);
  ASSERT_EQ(fl_get_canvas_id(form.canvas), 0u);

  // When it is asked to redraw: nothing is drawn, and the X server has
  // nothing to complain about (a swap of the gone window would end the
  // program)
  can.render();
  XSync(fl_display, False);
  EXPECT_EQ(disp->draws, 1);

  // When the form is shown again, in a new window: redraws reach it
  fl_show_form(form.form, FL_PLACE_CENTER, FL_FULLBORDER, "glforms test");
  can.render();
  XSync(fl_display, False);
  EXPECT_EQ(disp->draws, 2);
}

// ---------------------------------------------------------------- wheel --

TEST_F(CanvasTest, WheelZoomsByAFixedStepAndLeavesTheButtonsAlone) {
  // Given a picking canvas with the left button held
  start(GLF_picking);
  press(1, 100, 100);
  ASSERT_EQ(disp->picks.size(), 1u);

  // When the wheel turns one notch up
  press(4, 300, 300);
  release(4, 300, 300);
  // Then the picture grows by 1.1, redrawn once, without a pick
  const float s = float(1.0 + GLCan::wheelStep);
  EXPECT_FLOAT_EQ(can.getMatrix()[0], s);
  EXPECT_FLOAT_EQ(can.getMatrix()[5], s);
  EXPECT_FLOAT_EQ(can.getMatrix()[10], s);
  EXPECT_EQ(disp->draws, 2);
  EXPECT_EQ(disp->picks.size(), 1u);
  EXPECT_TRUE(can.buttonDown(1));

  // When it turns one notch down, the size comes back
  press(5, 300, 300);
  release(5, 300, 300);
  EXPECT_FLOAT_EQ(can.getMatrix()[0], 1.0f);

  // ... and the left drag goes on picking from where it was
  move(110, 100);
  release(1, 110, 100);
  const std::vector<Pick> want = {{100, 440}, {110, 440}, {kMarker, kMarker}};
  EXPECT_EQ(disp->picks, want);
}

// ----------------------------------------------------------------- spin --

struct SpinCase {
  const char* name;
  long pressAt;      // time stamp of the press
  int dx;            // one motion of dx pixels
  long motionAfter;  // microseconds after the press
  long releaseAfter;
  bool spins;
};

std::ostream& operator<<(std::ostream& os, const SpinCase& c) {
  return os << c.name;
}

class SpinStartTest : public CanvasTest, public testing::WithParamInterface<SpinCase> {};

TEST_P(SpinStartTest, StartsOnlyAboveThreeQuartersPixelPer30msAndUnder250ms) {
  // Given a trackball canvas
  const SpinCase& sc = GetParam();
  start(GLF_trackball);

  // When a drag of one motion is released
  can.now = sc.pressAt;
  press(1, 100, 100);
  can.now = (sc.pressAt + sc.motionAfter) % 1000000;
  move(100 + sc.dx, 100);
  can.now = (sc.pressAt + sc.releaseAfter) % 1000000;
  release(1, 100 + sc.dx, 100);

  // Then it spins or not, and never picks
  EXPECT_EQ(can.animation, sc.spins ? GLCan::Animation::Spinning : GLCan::Animation::Idle);
  EXPECT_TRUE(disp->picks.empty());
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpinStartTest,
                         testing::Values(
                             // speed = 0.4 * dx * 30000 / motionAfter pixels per 30 ms
                             SpinCase{"fast", 0, 2, 16000, 17000, true},
                             SpinCase{"exactlyThreeQuarters", 0, 1, 16000, 17000, false},
                             SpinCase{"justAboveThreeQuarters", 0, 1, 15999, 17000, true},
                             SpinCase{"slow", 0, 2, 100000, 101000, false},
                             SpinCase{"releaseAt250ms", 0, 2, 16000, 250000, false},
                             SpinCase{"releaseJustUnder250ms", 0, 2, 16000, 249999, true},
                             SpinCase{"stampsWrapAroundTheSecond", 990000, 2, 16000, 17000, true}),
                         [](const testing::TestParamInfo<SpinCase>& i) {
                           return std::string(i.param.name);
                         });

class SpinTest : public CanvasTest {
 protected:
  // A spin at 1.5 pixels per 30 ms along x, released at time 17000.
  void startSpin() {
    start(GLF_trackball);
    can.now = 0;
    press(1, 100, 100);
    can.now = 16000;
    move(102, 100);
    can.now = 17000;
    release(1, 102, 100);
    ASSERT_EQ(can.animation, GLCan::Animation::Spinning);
  }
};

TEST_F(SpinTest, EachStepTurnsByTheDragSpeedTimesTheElapsedPeriods) {
  // Given a spin at 1.5 pixels per 30 ms to the right, after a drag of 2
  // pixels that turned the view by 2 * 180 / 540 degrees about y
  startSpin();
  const double dragDeg = 2.0 * 180 / kSide;
  const auto rad = [](double deg) { return deg * M_PI / 180; };
  EXPECT_NEAR(can.getMatrix()[8], std::sin(rad(dragDeg)), 1e-6);
  // When one 30 ms period has passed: 1.5 * 180 / 540 = 0.5 degrees more
  can.now = 17000 + 30000;
  can.animTimer();
  EXPECT_NEAR(can.getMatrix()[8], std::sin(rad(dragDeg + 0.5)), 1e-6);
  EXPECT_NEAR(can.getMatrix()[0], std::cos(rad(dragDeg + 0.5)), 1e-6);
  // When two more have passed: 1.5 degrees since the release
  can.now += 60000;
  can.animTimer();
  EXPECT_NEAR(can.getMatrix()[8], std::sin(rad(dragDeg + 1.5)), 1e-6);
  EXPECT_EQ(disp->draws, 1 + 2);  // the drag, then each step
}

TEST_F(SpinTest, RunsOnTheToolkitTimerUntilALeftPressAndThatClickPicksNothing) {
  // Given a running spin
  startSpin();
  // ... which redraws on the toolkit's timer
  EXPECT_TRUE(pumpToolkitUntil([&] { return disp->draws >= 1 + 2; }, 5000));

  // When the left button goes down: the spin stops and no timer is left
  press(1, 300, 300);
  EXPECT_EQ(can.animation, GLCan::Animation::Stopped);
  const int draws = disp->draws;
  pumpToolkit(100);
  EXPECT_EQ(disp->draws, draws);

  // When it comes up where it went down: nothing is picked
  release(1, 300, 300);
  EXPECT_EQ(can.animation, GLCan::Animation::Idle);
  EXPECT_TRUE(disp->picks.empty());

  // When the next click comes: it picks
  press(1, 310, 300);
  release(1, 310, 300);
  const std::vector<Pick> want = {{310, 240}};
  EXPECT_EQ(disp->picks, want);
}

TEST_F(SpinTest, MiddleRightAndWheelDoNotStopIt) {
  // Given a running spin
  startSpin();
  // When the middle and right buttons click and the wheel turns
  for (unsigned b : {2u, 3u, 4u, 5u}) {
    press(b, 200, 200);
    release(b, 200, 200);
  }
  // Then it still spins
  EXPECT_EQ(can.animation, GLCan::Animation::Spinning);
  const int draws = disp->draws;
  EXPECT_TRUE(pumpToolkitUntil([&] { return disp->draws > draws; }, 5000));
}

TEST_F(SpinTest, ASecondFastReleaseLeavesOneTimerThatALeftPressRemoves) {
  // Given a running spin, and a fast left release arriving without its press
  startSpin();
  can.now = 18000;
  move(110, 100);
  can.now = 19000;
  release(1, 120, 100);
  ASSERT_EQ(can.animation, GLCan::Animation::Spinning);

  // When the left button goes down
  press(1, 300, 300);
  // Then nothing spins any more
  const int draws = disp->draws;
  pumpToolkit(100);
  EXPECT_EQ(disp->draws, draws);
}

// --------------------------------------------------------- odd events --

TEST_F(CanvasTest, AnEventOfAnotherTypeIsReportedAndChangesNothing) {
  // Given a picking canvas
  start(GLF_picking);
  // When a key press reaches the controller
  XEvent key = otherEvent(KeyPress);
  CaptureStderr();
  can.handleEvent(&key, kSide, kSide);
  const std::string err = GetCapturedStderr();
  // Then the error stream says so, and nothing is drawn, picked or moved
  // ... in one line, without any system error text after it
  EXPECT_EQ(err, "Hey, strange event notify !!!\n");
  EXPECT_EQ(disp->draws, 0);
  EXPECT_TRUE(disp->picks.empty());
  expectIdentityExactly();
}

// ------------------------------------------------------- GL contexts --

// Checks, when it is asked to pick, that its own canvas's context is current.
class ContextCheckingDisplay : public RecordingDisplay {
 public:
  ContextCheckingDisplay(unsigned char mode, FL_OBJECT* canvas)
      : RecordingDisplay(mode), canvas_(canvas) {}
  void pick(int x, int y) override {
    RecordingDisplay::pick(x, y);
    pickedInOwnContext =
        pickedInOwnContext && glXGetCurrentContext() == fl_get_glcanvas_context(canvas_);
  }
  bool pickedInOwnContext = true;

 private:
  FL_OBJECT* canvas_;
};

using Send = std::function<void(const Step&)>;
using Act = std::function<void(ClockedCan&, const Send&)>;

struct ContextCase {
  const char* name;
  unsigned char mode;
  Act act;           // the operation under test
  Act prepare = {};  // run before the other context is made current
};

std::ostream& operator<<(std::ostream& os, const ContextCase& c) {
  return os << c.name;
}

class ContextTest : public testing::TestWithParam<ContextCase> {
 protected:
  void TearDown() override {
    if (can.animation == GLCan::Animation::Spinning) fl_remove_timeout(can.itmo);
  }
  CanvasForm other{64, 64};
  CanvasForm mine{kSide, kSide};
  ClockedCan can;
};

TEST_P(ContextTest, AnOperationWorksInItsOwnContextAndLeavesTheOtherCanvasAlone) {
  // Given a controller on one canvas, and the context of another canvas
  // current, with a model-view matrix of its own
  const ContextCase& cc = GetParam();
  ContextCheckingDisplay disp(cc.mode, mine.canvas);
  const Send send = [&](const Step& st) {
    XEvent e = st.kind == Step::Motion
                   ? motionEvent(st.x, st.y)
                   : buttonEvent(st.kind == Step::Press ? ButtonPress : ButtonRelease, st.button,
                                 st.x, st.y);
    can.handleEvent(&e, kSide, kSide);
  };
  can.initGL(&disp, 1, 0, mine.canvas);
  if (cc.prepare) cc.prepare(can, send);
  fl_activate_glcanvas(other.canvas);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(5, 6, 7);

  // When the operation runs
  cc.act(can, send);

  // Then its own context is current, picks ran in it, and the other
  // context's matrix is what it was
  EXPECT_EQ(glXGetCurrentContext(), fl_get_glcanvas_context(mine.canvas));
  EXPECT_TRUE(disp.pickedInOwnContext);
  fl_activate_glcanvas(other.canvas);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[12], 5.0f);
  EXPECT_EQ(m[13], 6.0f);
  EXPECT_EQ(m[14], 7.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ContextTest,
    testing::Values(
        ContextCase{"render", GLF_picking, [](ClockedCan& c, const Send&) { c.render(); }},
        ContextCase{"posReset", GLF_picking, [](ClockedCan& c, const Send&) { c.posReset(); }},
        ContextCase{"exposeNewSize", GLF_picking,
                    [](ClockedCan& c, const Send&) {
                      XEvent e = otherEvent(Expose);
                      c.handleEvent(&e, kSide / 2, kSide);
                    }},
        ContextCase{"pickOnPress", GLF_picking,
                    [](ClockedCan&, const Send& s) {
                      s({Step::Press, 1, 10, 10});
                    }},
        ContextCase{"clickPicksOnRelease", GLF_planeTurn,
                    [](ClockedCan&, const Send& s) {
                      s({Step::Press, 1, 10, 10});
                      s({Step::Release, 1, 10, 10});
                    }},
        ContextCase{"zoomDrag", GLF_picking,
                    [](ClockedCan&, const Send& s) {
                      s({Step::Press, 3, 10, 10});
                      s({Step::Motion, 0, 40, 10});
                    }},
        ContextCase{"translateDrag", GLF_picking,
                    [](ClockedCan&, const Send& s) {
                      s({Step::Press, 2, 10, 10});
                      s({Step::Motion, 0, 40, 30});
                    }},
        ContextCase{"turnDrag", GLF_planeTurn,
                    [](ClockedCan&, const Send& s) {
                      s({Step::Press, 1, 10, 10});
                      s({Step::Motion, 0, 40, 10});
                    }},
        ContextCase{"wheel", GLF_picking,
                    [](ClockedCan&, const Send& s) {
                      s({Step::Press, 4, 10, 10});
                    }},
        ContextCase{"spinStep", GLF_trackball,
                    [](ClockedCan& c, const Send&) {
                      c.now = 47000;
                      c.animTimer();
                    },
                    [](ClockedCan& c, const Send& s) {
                      c.now = 0;
                      s({Step::Press, 1, 100, 100});
                      c.now = 16000;
                      s({Step::Motion, 0, 102, 100});
                      c.now = 17000;
                      s({Step::Release, 1, 102, 100});
                    }}),
    [](const testing::TestParamInfo<ContextCase>& i) { return std::string(i.param.name); });

}  // namespace

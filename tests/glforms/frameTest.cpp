// The frame around a real form under the test display: its event loop,
// which objects end it, the canvas handlers per interaction mode, the spin
// stopped at the end, and start-up without a display.
// GoogleTest before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "glTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A form record as the form designer writes them: the form first, then the
// canvases in canvas order.
struct FD_TestForm {
  FL_FORM* TestForm;
  void* vdata;
  char* cdata;
  long ldata;
  FL_OBJECT* GLCanvas[3];
  FL_OBJECT* exitButton;
};

constexpr int kCan = 200;

FD_TestForm* create_form_TestForm() {
  auto* fd = new FD_TestForm{};
  fd->TestForm = fl_bgn_form(FL_NO_BOX, 640, 260);
  fl_add_box(FL_UP_BOX, 0, 0, 640, 260, "");
  for (int i = 0; i < 3; ++i) {
    fd->GLCanvas[i] = fl_add_glcanvas(FL_NORMAL_CANVAS, 10 + i * 210, 10, kCan, kCan, "");
    fl_set_object_boxtype(fd->GLCanvas[i], FL_NO_BOX);
  }
  fd->exitButton = fl_add_button(FL_NORMAL_BUTTON, 270, 220, 100, 30, "EXIT");
  fl_set_button_mouse_buttons(fd->exitButton, 1);  // the left button only
  fl_end_form();
  return fd;
}

// Runs fn once, after ms milliseconds, from the event loop.
struct Later {
  std::function<void()> fn;
  static void fire(int, void* self) { static_cast<Later*>(self)->fn(); }
  int at(long ms) { return fl_add_timeout(ms, fire, this); }
};

class FrameTest : public testing::Test {
 protected:
  FrameTest()
      : d0(GLF_noMouse),
        d1(GLF_picking),
        d3(GLF_trackball),
        displays{&d0, &d1, &d3},
        frame((initToolkit(), create_form_TestForm), 3, displays) {}
  void SetUp() override {
    frame.initFormsInteraction("glforms frame test");
    fd = frame.getFormStruct();
    // A loop that nothing ends would hang the test: end it, and fail.
    guard.fn = [this] {
      guardFired = true;
      fl_trigger_object(fd->exitButton);
    };
    guardId = guard.at(15000);
  }
  // Leaves nothing of this test for the toolkit to call later.
  void TearDown() override {
    fl_remove_timeout(guardId);
    for (int i = 0; i < 3; ++i)
      if (frame.canvas(i).animation == GLCan::Animation::Spinning)
        fl_remove_timeout(frame.canvas(i).itmo);
    if (fl_form_is_visible(fd->TestForm)) fl_hide_form(fd->TestForm);
  }

  // A spin on canvas 2, started by a fast synthetic trackball drag. The
  // frame's controllers read the real clock, and a busy machine can hold
  // the test between motion and release for a quarter of a second, which
  // turns the gesture into a plain drag: then the drag is tried again.
  void startSpin() {
    GLCan& can = frame.canvas(2);
    for (int attempt = 0; attempt < 10 && can.animation != GLCan::Animation::Spinning; ++attempt) {
      XEvent e = buttonEvent(ButtonPress, 1, 50, 50);
      can.handleEvent(&e, kCan, kCan);
      usleep(5000);
      e = motionEvent(90, 50);
      can.handleEvent(&e, kCan, kCan);
      e = buttonEvent(ButtonRelease, 1, 90, 50);
      can.handleEvent(&e, kCan, kCan);
    }
  }

  std::vector<float> viewOf(int i) {
    return {frame.canvas(i).getMatrix(), frame.canvas(i).getMatrix() + 16};
  }

  RecordingDisplay d0, d1, d3;
  DisplayGLCan* displays[3];
  XForms<FD_TestForm> frame;
  FD_TestForm* fd = nullptr;
  Later guard;
  int guardId = 0;
  bool guardFired = false;
};

TEST_F(FrameTest, TheFirstExposeDrawsEveryCanvas) {
  // Given a frame just initialised: nothing drawn yet
  EXPECT_EQ(d0.draws + d1.draws + d3.draws, 0);
  EXPECT_EQ(frame.getTheForm(), fd->TestForm);
  // When the toolkit delivers the exposures
  // Then each canvas draws, whatever its mode
  EXPECT_TRUE(
      pumpToolkitUntil([&] { return d0.draws >= 1 && d1.draws >= 1 && d3.draws >= 1; }, 5000))
      << d0.draws << " " << d1.draws << " " << d3.draws;
}

TEST_F(FrameTest, EveryCanvasHasAnRGBADoubleBufferedVisualWithDepth) {
  for (int i = 0; i < 3; ++i) {
    // Given a canvas of the frame
    XVisualInfo* vi = fl_get_glcanvas_xvisualinfo(fd->GLCanvas[i]);
    ASSERT_NE(vi, nullptr);
    // When its visual is asked for its properties
    int rgba = 0, doubled = 0, depth = 0;
    glXGetConfig(fl_display, vi, GLX_RGBA, &rgba);
    glXGetConfig(fl_display, vi, GLX_DOUBLEBUFFER, &doubled);
    glXGetConfig(fl_display, vi, GLX_DEPTH_SIZE, &depth);
    // Then it is the one the frame asks for
    EXPECT_TRUE(rgba) << "canvas " << i;
    EXPECT_TRUE(doubled) << "canvas " << i;
    EXPECT_GE(depth, 1) << "canvas " << i;
  }
}

TEST_F(FrameTest, RenderAndResetReachOnlyTheNamedCanvas) {
  // Given canvas 1 zoomed by a right drag
  GLCan& can = frame.canvas(1);
  XEvent e = buttonEvent(ButtonPress, 3, 10, 10);
  can.handleEvent(&e, kCan, kCan);
  e = motionEvent(60, 10);
  can.handleEvent(&e, kCan, kCan);
  ASSERT_NE(can.getMatrix()[0], 1.0f);
  const int draws0 = d0.draws, draws1 = d1.draws;

  // When the frame resets it: identity, no redraw
  frame.posReset(1);
  EXPECT_EQ(can.getMatrix()[0], 1.0f);
  EXPECT_EQ(d1.draws, draws1);
  // When the frame redraws it: that canvas only
  frame.render(1);
  EXPECT_EQ(d1.draws, draws1 + 1);
  EXPECT_EQ(d0.draws, draws0);
}

TEST_F(FrameTest, AnObjectOfAnotherFormOnlyHidesThatForm) {
  // Given a second form with a button of its own
  FL_FORM* other = fl_bgn_form(FL_UP_BOX, 120, 60);
  FL_OBJECT* otherButton = fl_add_button(FL_NORMAL_BUTTON, 10, 10, 100, 40, "Other");
  fl_end_form();
  fl_show_form(other, FL_PLACE_MOUSE, FL_FULLBORDER, "other");

  // When its button is pressed, then, a little later, the exit button
  Later first, second;
  bool mainShownAfterOther = false, otherShownAfterOther = true;
  // The exit is armed only once the other button is pressed: two timeouts
  // that fall due together may run in any order.
  first.fn = [&] {
    fl_trigger_object(otherButton);
    second.at(150);
  };
  second.fn = [&] {
    mainShownAfterOther = fl_form_is_visible(fd->TestForm);
    otherShownAfterOther = fl_form_is_visible(other);
    fl_trigger_object(fd->exitButton);
  };
  first.at(50);
  frame.mainLoopInteraction();

  // Then the other form was hidden and the loop went on until the exit
  EXPECT_FALSE(guardFired);
  EXPECT_FALSE(otherShownAfterOther);
  EXPECT_TRUE(mainShownAfterOther);
  EXPECT_FALSE(fl_form_is_visible(fd->TestForm));
  fl_free_form(other);
}

TEST_F(FrameTest, TheLoopEndsWithASpinningCanvasAndNoStepFollows) {
  // Given a spinning canvas
  startSpin();
  ASSERT_EQ(frame.canvas(2).animation, GLCan::Animation::Spinning);
  const std::vector<float> atStart = viewOf(2);
  Later exit;
  exit.fn = [&] { fl_trigger_object(fd->exitButton); };
  exit.at(300);

  // When the loop runs until the exit object is pressed
  frame.mainLoopInteraction();

  // Then the spin had been turning the view, and after the loop it does not
  EXPECT_FALSE(guardFired);
  const std::vector<float> atExit = viewOf(2);
  EXPECT_NE(atExit, atStart);
  EXPECT_NE(frame.canvas(2).animation, GLCan::Animation::Spinning);
  pumpToolkit(150);
  EXPECT_EQ(viewOf(2), atExit);
}

TEST_F(FrameTest, CanvasesSelectMouseEventsByModeAndMotionOnlyWithAButtonHeld) {
  // Given the frame initialised with displays of modes 0, 1 and 3
  for (int i = 0; i < 3; ++i) {
    // When the X server is asked what each canvas window listens to
    XWindowAttributes attr;
    ASSERT_NE(XGetWindowAttributes(fl_display, fl_get_canvas_id(fd->GLCanvas[i]), &attr), 0);
    const long mask = attr.your_event_mask;
    // Then every canvas hears exposures, only interactive ones hear the
    // buttons, and motion comes only with a button held, every event
    EXPECT_TRUE(mask & ExposureMask) << "canvas " << i;
    const bool interactive = displays[i]->interactionMode != 0;
    EXPECT_EQ(bool(mask & ButtonPressMask), interactive) << "canvas " << i;
    EXPECT_EQ(bool(mask & ButtonReleaseMask), interactive) << "canvas " << i;
    EXPECT_EQ(bool(mask & ButtonMotionMask), interactive) << "canvas " << i;
    EXPECT_FALSE(mask & PointerMotionMask) << "canvas " << i;
    EXPECT_FALSE(mask & PointerMotionHintMask) << "canvas " << i;
  }
}

// ------------------------------------------------- the real pointer --
// These move the display's one pointer: CTest runs them alone.

pid_t spawnXdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("xdotool"));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST_F(FrameTest, PointerClicksReachInteractiveCanvasesAndTheExitButtonEndsTheLoop) {
  // Given the frame with a spin running in canvas 2
  startSpin();
  ASSERT_EQ(frame.canvas(2).animation, GLCan::Animation::Spinning);
  const std::vector<float> atStart = viewOf(2);
  const std::string form = std::to_string(fd->TestForm->window);
  const std::string can0 = std::to_string(fl_get_canvas_id(fd->GLCanvas[0]));
  const std::string can1 = std::to_string(fl_get_canvas_id(fd->GLCanvas[1]));
  const std::string exitX = std::to_string(fd->exitButton->x + fd->exitButton->w / 2);
  const std::string exitY = std::to_string(fd->exitButton->y + fd->exitButton->h / 2);

  // When the pointer clicks into canvas 0 (mode 0) and canvas 1 (mode 1),
  // and then, a little later, on "EXIT"
  pid_t xdotool = -1;
  Later drive;
  drive.fn = [&] {
    xdotool = spawnXdotool(
        {"mousemove", "--sync",   "--window", can0, "100", "100",   "click", "1",     "mousemove",
         "--sync",    "--window", can1,       "60", "70",  "click", "1",     "sleep", "0.2",
         "mousemove", "--sync",   "--window", form, exitX, exitY,   "click", "1"});
  };
  drive.at(100);
  frame.mainLoopInteraction();
  int status = -1;
  ASSERT_GT(xdotool, 0) << "xdotool could not be started";
  waitpid(xdotool, &status, 0);

  // Then the exit button ended the loop, not the guard
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(guardFired);
  EXPECT_FALSE(fl_form_is_visible(fd->TestForm));
  // ... the mode 0 display never heard of the mouse
  EXPECT_TRUE(d0.picks.empty());
  // ... the mode 1 display got the click, y counted from the bottom
  const std::vector<Pick> click = {{60, kCan - 70}, {kMarker, kMarker}};
  EXPECT_EQ(d1.picks, click);
  // ... and the spin, which turned while the loop ran, is stopped
  const std::vector<float> atExit = viewOf(2);
  EXPECT_NE(atExit, atStart);
  pumpToolkit(150);
  EXPECT_EQ(viewOf(2), atExit);
}

// ------------------------------------------------------------ start-up --

TEST(StartUpTest, PrintsTheMouseHelpBeforeOpeningTheDisplay) {
  // A fresh process, so that no earlier test's toolkit is around.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FirstXformsInit();
        std::exit(fl_display ? 0 : 2);
      },
      testing::ExitedWithCode(0),
      "^\n---Mouse buttons:\n\n"
      "\t Left   button : Trackball & Picking\n"
      "\t Middle button : Translation\n"
      "\t Right  button : Zoom \\(move horizontally\\)\n"
      "\t Lf\\+Mid button : Rotate in image plane \\(move horizontally\\)\n\n$");
}

// ---------------------------------------------------------- no display --

struct NoDisplayCase {
  const char* name;
  const char* display;  // null: DISPLAY unset
  const char* shown;    // how the message names it
};

std::ostream& operator<<(std::ostream& os, const NoDisplayCase& c) {
  return os << c.name;
}

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, StartUpSaysWhichDisplayFailedAndExitsWithStatusOne) {
  // A fresh process, so that no earlier test's toolkit is around.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const NoDisplayCase& nc = GetParam();
  const std::string message = std::string("Cannot open the X display \"") + nc.shown +
                              "\"\\. Run the program under an X server, or under a virtual one, "
                              "for instance: xvfb-run -a <command>";
  EXPECT_EXIT(
      {
        if (nc.display)
          setenv("DISPLAY", nc.display, 1);
        else
          unsetenv("DISPLAY");
        FirstXformsInit();
        std::fprintf(stderr, "carried on\n");
      },
      testing::ExitedWithCode(1), message);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplayTest,
    testing::Values(NoDisplayCase{"absent", ":65001", ":65001"},
                    NoDisplayCase{"unset", nullptr, "\\(DISPLAY is not set\\)"}),
    [](const testing::TestParamInfo<NoDisplayCase>& i) { return std::string(i.param.name); });

}  // namespace

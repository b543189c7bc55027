// Shared pieces of the tests that need a display: the toolkit, a shown form
// with a GL canvas, a display that records what its controller asks of it,
// a controller with a settable clock, and synthetic X events.
#ifndef GLFORMS_TEST_GLSUPPORT_H
#define GLFORMS_TEST_GLSUPPORT_H

#include "launchGLforms.h"

#include <chrono>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

// Opens the toolkit once per test program.
inline void initToolkit() {
  static const bool done = (FirstXformsInit(), true);
  (void)done;
}

using Pick = std::pair<int, int>;
constexpr int kMarker = GLF_releaseMarker;

// Counts redraws and records every pick.
class RecordingDisplay : public DisplayGLCan {
 public:
  explicit RecordingDisplay(unsigned char mode) {
    interactionMode = mode;
    setBound(-1.0f, -1.0f, 1.0f, 1.0f);
  }
  void displayGLCan() override { ++draws; }
  void pick(int x, int y) override { picks.emplace_back(x, y); }

  int draws = 0;
  std::vector<Pick> picks;
};

// A controller whose pointer time stamps the test sets.
class ClockedCan : public GLCan {
 public:
  long now = 0;

 protected:
  long timeStamp() const override { return now; }
};

// A shown form that holds one GL canvas of w x h pixels.
class CanvasForm {
 public:
  CanvasForm(int w, int h) {
    initToolkit();
    form = fl_bgn_form(FL_NO_BOX, w, h);
    canvas = fl_add_glcanvas(FL_NORMAL_CANVAS, 0, 0, w, h, "");
    fl_set_object_boxtype(canvas, FL_NO_BOX);
    fl_end_form();
    fl_show_form(form, FL_PLACE_CENTER, FL_FULLBORDER, "glforms test");
  }
  ~CanvasForm() {
    fl_hide_form(form);
    fl_free_form(form);
  }
  CanvasForm(const CanvasForm&) = delete;
  CanvasForm& operator=(const CanvasForm&) = delete;

  FL_FORM* form;
  FL_OBJECT* canvas;
};

inline XEvent buttonEvent(int type, unsigned button, int x, int y) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xbutton.type = type;
  e.xbutton.button = button;
  e.xbutton.x = x;
  e.xbutton.y = y;
  return e;
}

inline XEvent motionEvent(int x, int y) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xmotion.type = MotionNotify;
  e.xmotion.x = x;
  e.xmotion.y = y;
  return e;
}

inline XEvent otherEvent(int type) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  return e;
}

// Runs the toolkit until done() holds or ms milliseconds have passed;
// returns done().
template <class Done>
bool pumpToolkitUntil(Done done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    fl_check_forms();
    usleep(1000);
  }
  return done();
}

// Runs the toolkit (events and timeouts) for about ms milliseconds.
inline void pumpToolkit(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    fl_check_forms();
    usleep(1000);
  }
}

#endif

// launchGLforms.h: a frame that binds one form, built with the forms
// toolkit, to a fixed number of OpenGL canvases.
//
// - XForms<FD>: creates and shows the form, prepares every canvas, routes
//   canvas events and the spin timer to the canvas controllers, and runs the
//   event loop until the form's exit object (an object without callback) is
//   pressed.
// - GLCan: the controller of one canvas: GL state, accumulated view
//   transform, mouse gestures (trackball, rotation in the image plane,
//   translation, zoom, wheel zoom), spin animation, picks.
// - DisplayGLCan: base of the objects that draw a canvas and answer picks.
// - ZO_loadImages, ZO_Image2GLtex: image files into rasters, with their
//   progress lines, and rasters into texture buffers (imageFiles.h). The
//   files are read by ZO_loadImage of the loader library (imageLoad.h,
//   loader/), which imageFiles.h includes; the buffers of both are released
//   with delete[] under the slot rule described there.
//
// Call FirstXformsInit() once, before any form is created.
// Displays draw with the fixed-function pipeline in the canvas's own
// context, and undo every GL state change they make before returning.
// Include GoogleTest (or anything else that names None or Bool) before this
// header: Xlib defines both as macros.
#ifndef GLFORMS_LAUNCHGLFORMS_H
#define GLFORMS_LAUNCHGLFORMS_H

#include <forms.h>
#include <glcanvas.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include "imageFiles.h"

#include <cmath>

// Colours and lights, as (red, green, blue, alpha).
inline constexpr GLfloat materlight_white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr GLfloat materlight_dgrey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
inline constexpr GLfloat materlight_red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr GLfloat materlight_blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr GLfloat materlight_yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr GLfloat materlight_orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
// A light position with w = 0: a direction, fixed relative to the viewer.
inline constexpr GLfloat light_direction[4] = {8.0f, 5.0f, 10.0f, 0.0f};

// The visual of every GL canvas: RGBA, double-buffered, with a depth buffer.
// clang-format off
inline constexpr int GLF_default_attrib[11] = {
    GLX_RGBA, GLX_DEPTH_SIZE, 1, GLX_DOUBLEBUFFER,
    GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
    None};
// clang-format on

// The pick position that ends a pick gesture in picking mode.
constexpr int GLF_releaseMarker = -10000;

// The projection of every canvas: a perspective of GLF_fieldOfView degrees
// across the height, near and far planes at GLF_zNear and GLF_zFar, the
// scene's origin GLF_eyeDistance units in front of the eye.
constexpr double GLF_fieldOfView = 30.0;
constexpr double GLF_zNear = 1.0;
constexpr double GLF_zFar = 100.0;
constexpr double GLF_eyeDistance = 4.0;

// Where coordinate c (along either axis) of the plane z = 0 lands, in window
// pixels from the left or bottom edge, on a square canvas `side` pixels
// across with the identity view transform. The image square's edges -1 and
// 1 land at about 18.09 and 521.91 on a 540-pixel canvas.
inline double GLF_planeToWindow(double c, int side) {
  const double halfAngle = GLF_fieldOfView / 2.0 * std::acos(-1.0) / 180.0;
  return 0.5 * side * (1.0 + c / (std::tan(halfAngle) * GLF_eyeDistance));
}

// What the mouse does on a canvas, by DisplayGLCan::interactionMode.
enum GLF_InteractionMode : unsigned char {
  GLF_noMouse = 0,    // no mouse events
  GLF_picking = 1,    // the left button picks
  GLF_planeTurn = 2,  // a left drag turns in the image plane
  GLF_trackball = 3   // a left drag turns the trackball, with spin
};

// Base of the objects that draw a canvas and answer picks. Subclasses set
// interactionMode and call setBound in their constructor.
//   interactionMode: a GLF_InteractionMode.
//   bound: the pick rectangle (x0, y0, x1, y1) in the plane z = 0.
//   pikx, piky: the last pick as fractions of the rectangle's two edges.
class DisplayGLCan {
 public:
  unsigned char interactionMode;
  GLuint displaylist;
  GLdouble modelview[16];
  GLdouble projmatr[16];
  GLint viewport[4];
  GLdouble Pbase[7];
  double pikx, piky;
  GLfloat bound[4];
  unsigned char modifyGLlist;

  DisplayGLCan();

  // Draws the canvas. Called with the buffers cleared and the model-view
  // matrix set to the canvas's view transform; must leave both matrices as
  // it found them. The base draws nothing.
  virtual void displayGLCan();
  // A pick at GL window position (x, y) (y from the bottom), or the
  // release marker (GLF_releaseMarker, GLF_releaseMarker). The canvas's
  // context is current.
  // The base does nothing.
  virtual void pick(int x, int y);

  virtual ~DisplayGLCan();

  // Turns a pick position into (pikx, piky), using the matrices and
  // viewport of the current GL context. The release marker only sets pikx
  // to GLF_releaseMarker and reads no GL state. An edge of bound that projects to a
  // point gives -1 (outside) for its fraction; a corner that cannot be
  // projected (gluProject fails) gives -1 for both.
  void pick2Dtreat(int Xpik, int Ypik);

  void getPik(double& x, double& y) const {
    x = pikx;
    y = piky;
  }
  void setBound(float x0, float y0, float x1, float y1) {
    bound[0] = x0;
    bound[1] = y0;
    bound[2] = x1;
    bound[3] = y1;
  }
  void SetGLModify() { modifyGLlist = 1; }
  void UnsetModify() { modifyGLlist = 0; }
  unsigned char getGLModify() const { return modifyGLlist; }
};

// The controller of one GL canvas. Every operation that issues GL calls
// makes the canvas's context current first.
//
// Mouse, by interaction mode of the display (GLF_noMouse gets no mouse
// events):
//   left:          GLF_picking picks on press, drag and release (release
//                  marker);
//                  GLF_planeTurn turns in the image plane, a click picks;
//                  GLF_trackball turns the trackball, a fast drag spins, a
//                  click picks.
//   left + middle: turn in the image plane; middle: translate;
//   right:         zoom (horizontal motion); wheel: zoom by a fixed step.
class GLCan {
 public:
  // The spin state.
  enum class Animation : unsigned char {
    Idle = 0,
    Stopped = 1,  // a left press stopped a spin; its release picks nothing
    Spinning = 2
  };

  int itmo;  // id of the pending spin timeout, while Spinning
  Animation animation;

  // Zoom factor of one wheel notch: 1 + wheelStep in, 1 / (1 + wheelStep) out.
  static constexpr double wheelStep = 0.1;

  GLCan();
  virtual ~GLCan();

  // Binds the controller to canvas ob (already shown) and display disp:
  // GL state, identity view, one display-list name stored in
  // disp->displaylist. A failed glGenLists (name 0) stops the program with
  // a failed ZO_CHECK, in every build.
  void initGL(DisplayGLCan* disp, int nGL, int idn, FL_OBJECT* ob);
  // Clears, loads the view transform into the model-view matrix (left
  // selected and loaded, for picks), lets the display draw, swaps. Does
  // nothing while the canvas has no window (its form hidden).
  void render();
  // Identity view transform, sensitivities 1. Does not redraw.
  void posReset();
  // One step of the spin animation, with redraw.
  void animTimer();
  // One X event of the canvas; wwin, hwin: the canvas's current size.
  // Expose and ResizeRequest redraw (a new size also sets the viewport and
  // the projection); buttons and motion act by interaction mode; any other
  // type is reported on the standard error stream with the line "Hey,
  // strange event notify !!!" and changes nothing.
  void handleEvent(XEvent* ev, int wwin, int hwin);
  // Translation and zoom sensitivities (1 after posReset).
  void changeTranslZoomScale(float tr, float zoom) {
    trScale = tr;
    zoomS = zoom;
  }

  // The accumulated view transform, a GL matrix (column-major).
  const float* getMatrix() const { return matr; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  // Whether pointer button b (1 left, 2 middle, 3 right) is held.
  bool buttonDown(int b) const { return b >= 1 && b <= 3 && MouseOn[b - 1]; }

 protected:
  // Time stamp of a pointer event: the microseconds part of the time of
  // day (0 .. 999999).
  virtual long timeStamp() const;

 private:
  DisplayGLCan* displC;
  int idnum;
  int numGLcan;
  FL_OBJECT* id;
  Window wind;
  int width, height;
  float aspect;
  float matr[16];
  float trScale;
  float zoomS;
  int cur_x, cur_y;
  int prev_x, prev_y;
  unsigned char MouseOn[3];
  unsigned char interact;
  float anim_vx, anim_vy;
  long anim_usec;
  long cur_usec, prev_usec;

  void basicsGL();
  void setProjection();
  void beginIncrement();
  void endIncrement();
  void updateBallRot(float dx, float dy);
  void updateBallZoom();
  void updateZoom(double d);
  void updateViewRot();
  void updateViewTranslate();
  void speed(XEvent* ev);
  void buttonPress(XEvent* ev);
  void buttonRelease(XEvent* ev);
  void motion(XEvent* ev);
};

// Toolkit initialisation: prints the mouse help, installs the canvas visual
// and opens the display. The process's command line is never shown to the
// toolkit. Without a display it prints which one could not be opened and
// exits with status 1; it returns only with the display open.
void FirstXformsInit();
// The toolkit's file selector (fl_show_fselector, same arguments and
// result), with one change: a typed relative name with a slash is taken
// relative to the directory shown (the toolkit's own selector would enter
// the name's directory part first and read the name from there), and the
// middle button's paste into the name field is done by the frame: the text
// of the selection (of the first cut buffer when no program owns one) up to
// its first line break, at the cursor, or nothing when there is none.
const char* GLF_showFselector(const char* prompt, const char* dir, const char* pattern,
                              const char* preset);
// Timeout callback of a running spin; tmpglcan is the GLCan.
void TempAnimTimer(int signl, void* tmpglcan);
// Canvas event handler; tmpglcan is the GLCan, wwin and hwin the canvas size.
int TempHandleEvent(FL_OBJECT* ob, Window win, int wwin, int hwin, XEvent* ev, void* tmpglcan);

// The frame. FD is a form record whose first member is the form (FL_FORM *)
// and which has a member GLCanvas, an array of the canvas objects in canvas
// order. Canvas i is driven by a GLCan and shows displays[i]; the displays
// belong to the caller. The frame and its controllers are never released.
template <class FD>
class XForms {
 public:
  XForms(FD* (*create)(), int n, DisplayGLCan** displays);

  // Builds and shows the form (centred, full border, this title), prepares
  // every canvas and installs the canvas handlers. No result of the form
  // builder or of the toolkit is checked.
  void initFormsInteraction(const char* title);
  // Runs the event loop until an object of this form without callback is
  // returned; an object of another form only hides that form. Stops any
  // running spin (its timeout removed, animation back to Idle).
  void mainLoopInteraction();

  FD* getFormStruct() const { return Xform; }
  FL_FORM* getTheForm() const { return TheForm; }
  // Redraws canvas i (0 <= i < n, not checked).
  void render(int i);
  // Resets the view transform of canvas i, without redraw.
  void posReset(int i);
  // The controller of canvas i.
  GLCan& canvas(int i) { return GLcan[i]; }

 private:
  int numGLcan;
  GLCan* GLcan;
  DisplayGLCan** displayClas;
  FD* Xform;
  FD* (*create_form_NAME)();
  FL_FORM* TheForm;
};

#include "launchGLforms.tpp"

#endif

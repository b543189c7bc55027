// launchGLforms2.cpp: toolkit initialisation, the toolkit callbacks, the
// canvas controller GLCan and the display base DisplayGLCan.
//
// GL state: each canvas has its own context and its GLCan owns that
// context's state. basicsGL sets it once (lighting, texturing parameters,
// blend function, projection); render leaves the model-view matrix selected
// and loaded with the view transform, which is what pick2Dtreat reads during
// a pick. Displays must undo whatever state they change while drawing.
// pick2Dtreat only reads GL state.

#include "launchGLforms.h"

#include "ZO_check.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ------------------------------------------------------ start-up --------

namespace {

// The toolkit sees this command line, never the process's own.
int Tempargc = 1;
char TempargvName[] = "Kestrin Computer Graphics Group";
char* Tempargv[] = {TempargvName, nullptr};

// Microseconds from stamp b to stamp a, both in 0 .. 999999.
long usecDelta(long a, long b) {
  return (a - b + 1000000) % 1000000;
}

}  // namespace

void FirstXformsInit() {
  std::fprintf(stderr, "\n---Mouse buttons:\n\n");
  std::fprintf(stderr, "\t Left   button : Trackball & Picking\n");
  std::fprintf(stderr, "\t Middle button : Translation\n");
  std::fprintf(stderr, "\t Right  button : Zoom (move horizontally)\n");
  std::fprintf(stderr, "\t Lf+Mid button : Rotate in image plane (move horizontally)\n\n");

  fl_set_glcanvas_defaults(GLF_default_attrib);
  // Forms in the screen's default visual, not the deepest one the server
  // offers. With the Composite extension that is a 32-bit visual, while the
  // GL canvases get one of the default depth: the canvases are then
  // composited into their form by the server and, without a compositing
  // window manager, drawn over every window placed above them (the file
  // selector, alerts).
  if (Display* d = XOpenDisplay(nullptr)) {
    FL_IOPT visual{};
    visual.vclass = DefaultVisual(d, DefaultScreen(d))->c_class;
    visual.depth = DefaultDepth(d, DefaultScreen(d));
    XCloseDisplay(d);
    fl_set_defaults(FL_PDClass | FL_PDDepth, &visual);
  }
  if (!fl_initialize(&Tempargc, Tempargv, "Kestrin Graphics Group", nullptr, 0)) {
    const char* name = XDisplayName(nullptr);
    std::fprintf(stderr,
                 "Cannot open the X display \"%s\". Run the program under an X server, "
                 "or under a virtual one, for instance: xvfb-run -a <command>\n",
                 name && *name ? name : "(DISPLAY is not set)");
    std::exit(1);
  }
}

namespace {

// The toolkit's selector takes a typed relative name with a slash wrongly:
// it enters the name's directory part and then appends the whole name
// ("samples/periodic.png" becomes <dir>/samples/samples/periodic.png). An
// absolute name it takes as typed. So, just before the selector acts on
// the name (Return in the name field, or "Ready"), such a name is made
// absolute from the directory shown.
void anchorTypedName() {
  FD_FSELECTOR* fs = fl_get_fselector_fdstruct();
  if (!fs || !fs->input) return;
  const char* typed = fl_get_input(fs->input);
  const char* dir = fl_get_directory();
  if (!typed || typed[0] == '/' || !std::strchr(typed, '/') || !dir) return;
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += typed;
  fl_set_input(fs->input, path.c_str());
}

bool isReturnKey(int key) {
  return key == XK_Return || key == XK_KP_Enter || key == '\r' || key == '\n';
}

// What the middle button pastes into the name field: the text up to its
// first line break, at the cursor. Called with no data (and size 0) when
// nothing owns the selection and the cut buffer is empty: nothing is pasted.
int pasteIntoName(FL_OBJECT* ob, long, const void* data, long size) {
  if (!ob || !data || size <= 0) return 0;
  const char* text = static_cast<const char*>(data);
  std::string piece(text, static_cast<size_t>(size));
  piece = piece.substr(0, piece.find_first_of("\r\n"));
  piece = piece.substr(0, piece.find('\0'));
  if (piece.empty()) return 0;
  const char* current = fl_get_input(ob);
  std::string name = current ? current : "";
  int x = 0, y = 0;
  const int at = fl_get_input_cursorpos(ob, &x, &y);
  const size_t pos = at >= 0 && static_cast<size_t>(at) <= name.size() ? at : name.size();
  name.insert(pos, piece);
  fl_set_input(ob, name.c_str());
  fl_set_input_cursorpos(ob, static_cast<int>(pos + piece.size()), 1);
  return 0;
}

// The text of the primary selection, asked of its owner for the window of
// the object (waiting a second at most), or, when no program owns it, the
// first cut buffer; "" when there is none.
std::string selectionText(FL_OBJECT* ob) {
  Display* d = fl_get_display();
  const Window w = ob && ob->form ? ob->form->window : 0;
  if (!d || !w) return std::string();
  std::string text;
  if (XGetSelectionOwner(d, XA_PRIMARY) == None) {
    int n = 0;
    if (char* buf = XFetchBuffer(d, &n, 0)) {
      text.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
      XFree(buf);
    }
    return text;
  }
  const Atom property = XInternAtom(d, "GLF_PASTE", False);
  XConvertSelection(d, XA_PRIMARY, XA_STRING, property, w, CurrentTime);
  XFlush(d);
  XEvent ev;
  for (int tries = 0; tries < 100; ++tries) {
    if (!XCheckTypedWindowEvent(d, w, SelectionNotify, &ev)) {
      usleep(10000);
      continue;
    }
    if (ev.xselection.property == None) return text;  // the owner has no text
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, True, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data) {
      if (format == 8) text.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return text;
  }
  return text;  // no answer in time: nothing pasted
}

int nameFieldPreHandler(FL_OBJECT* ob, int event, FL_Coord, FL_Coord, int key, void*) {
  if (event == FL_KEYPRESS && isReturnKey(key)) anchorTypedName();
  // The middle button's paste is done here: the field's own one hands its
  // receiver a null text when no program owns the selection and the cut
  // buffer is empty, which stops the program.
  if ((event == FL_PUSH || event == FL_RELEASE) && key == FL_MBUTTON2) {
    if (event == FL_PUSH) {
      const std::string text = selectionText(ob);
      pasteIntoName(ob, 0, text.data(), static_cast<long>(text.size()));
    }
    return FL_PREEMPT;
  }
  return 0;  // the field handles the event as usual
}

int readyPreHandler(FL_OBJECT*, int event, FL_Coord, FL_Coord, int, void*) {
  if (event == FL_PUSH || event == FL_SHORTCUT) anchorTypedName();
  return 0;
}

}  // namespace

const char* GLF_showFselector(const char* prompt, const char* dir, const char* pattern,
                              const char* preset) {
  if (FD_FSELECTOR* fs = fl_get_fselector_fdstruct()) {
    if (fs->input) fl_set_object_prehandler(fs->input, nameFieldPreHandler);
    if (fs->ready) fl_set_object_prehandler(fs->ready, readyPreHandler);
  }
  return fl_show_fselector(prompt, dir, pattern, preset);
}

void TempAnimTimer(int /*signl*/, void* tmpglcan) {
  GLCan* can = static_cast<GLCan*>(tmpglcan);
  can->animTimer();
  can->itmo = fl_add_timeout(30, TempAnimTimer, tmpglcan);
}

int TempHandleEvent(FL_OBJECT* /*ob*/, Window /*win*/, int wwin, int hwin, XEvent* ev,
                    void* tmpglcan) {
  static_cast<GLCan*>(tmpglcan)->handleEvent(ev, wwin, hwin);
  return 0;
}

// -------------------------------------------------------- display -------

DisplayGLCan::DisplayGLCan()
    : interactionMode(GLF_noMouse),
      displaylist(0),
      modelview{},
      projmatr{},
      viewport{},
      Pbase{},
      pikx(0),
      piky(0),
      bound{},
      modifyGLlist(1) {}

DisplayGLCan::~DisplayGLCan() = default;

void DisplayGLCan::displayGLCan() {}

void DisplayGLCan::pick(int, int) {}

void DisplayGLCan::pick2Dtreat(int Xpik, int Ypik) {
  if (Xpik == GLF_releaseMarker) {
    pikx = GLF_releaseMarker;
    return;
  }
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projmatr);
  glGetIntegerv(GL_VIEWPORT, viewport);

  const bool projected = gluProject(bound[0], bound[1], 0.0, modelview, projmatr, viewport,
                                    &Pbase[0], &Pbase[1], &Pbase[6]) &&
                         gluProject(bound[2], bound[1], 0.0, modelview, projmatr, viewport,
                                    &Pbase[2], &Pbase[3], &Pbase[6]) &&
                         gluProject(bound[0], bound[3], 0.0, modelview, projmatr, viewport,
                                    &Pbase[4], &Pbase[5], &Pbase[6]);

  // The pointer is the centre of its pixel.
  const double px = Xpik + 0.5 - Pbase[0];
  const double py = Ypik + 0.5 - Pbase[1];
  const double ux = Pbase[2] - Pbase[0], uy = Pbase[3] - Pbase[1];
  const double vx = Pbase[4] - Pbase[0], vy = Pbase[5] - Pbase[1];
  const double uu = ux * ux + uy * uy;
  const double vv = vx * vx + vy * vy;
  // A corner behind the eye or an edge seen end-on: the pointer cannot be
  // placed on that edge, so it counts as outside.
  pikx = projected && uu > 0.0 ? (px * ux + py * uy) / uu : -1.0;
  piky = projected && vv > 0.0 ? (px * vx + py * vy) / vv : -1.0;
}

// ------------------------------------------------------ controller -------

GLCan::GLCan()
    : itmo(0),
      animation(Animation::Idle),
      displC(nullptr),
      idnum(0),
      numGLcan(0),
      id(nullptr),
      wind(0),
      width(1),
      height(1),
      aspect(1.0f),
      matr{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      trScale(1.0f),
      zoomS(1.0f),
      cur_x(0),
      cur_y(0),
      prev_x(0),
      prev_y(0),
      MouseOn{0, 0, 0},
      interact(GLF_noMouse),
      anim_vx(0.0f),
      anim_vy(0.0f),
      anim_usec(0),
      cur_usec(0),
      prev_usec(0) {}

GLCan::~GLCan() = default;

long GLCan::timeStamp() const {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_usec;
}

void GLCan::initGL(DisplayGLCan* disp, int nGL, int idn, FL_OBJECT* ob) {
  fl_activate_glcanvas(ob);
  displC = disp;
  numGLcan = nGL;
  idnum = idn;
  id = ob;
  interact = disp->interactionMode;

  wind = fl_get_canvas_id(ob);
  fl_get_winsize(wind, &width, &height);

  animation = Animation::Idle;
  MouseOn[0] = MouseOn[1] = MouseOn[2] = 0;
  cur_x = cur_y = prev_x = prev_y = 0;
  aspect = static_cast<float>(width) / static_cast<float>(height);

  // The frame selects button motion again for interactive displays.
  fl_remove_selected_xevent(wind, PointerMotionMask | PointerMotionHintMask);
  fl_remove_selected_xevent(wind, ButtonMotionMask);

  basicsGL();
  posReset();

  displC->displaylist = glGenLists(1);
  ZO_CHECK(displC->displaylist);
}

void GLCan::basicsGL() {
  fl_activate_glcanvas(id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_LINE_SMOOTH);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  // Magnified, a texel stays one flat square, so single pixels can be told
  // apart; minified, neighbours are averaged.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Given while the model-view matrix is the identity: fixed to the viewer.
  glLightfv(GL_LIGHT0, GL_AMBIENT, materlight_dgrey);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, materlight_white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, materlight_white);
  glLightfv(GL_LIGHT0, GL_POSITION, light_direction);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, materlight_dgrey);
  glEnable(GL_NORMALIZE);
  setProjection();
}

// The canvas projection (GLF_fieldOfView and the planes and eye distance
// next to it in launchGLforms.h) for the current aspect.
// Leaves the projection matrix selected.
void GLCan::setProjection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(GLF_fieldOfView, aspect, GLF_zNear, GLF_zFar);
  glTranslated(0.0, 0.0, -GLF_eyeDistance);
}

void GLCan::render() {
  fl_activate_glcanvas(id);
  // The canvas window goes away while its form is hidden.
  const Window win = fl_get_canvas_id(id);
  if (!win) return;
  wind = win;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMultMatrixf(matr);
  displC->displayGLCan();
  glXSwapBuffers(fl_display, wind);
}

void GLCan::posReset() {
  zoomS = 1.0f;
  trScale = 1.0f;
  fl_activate_glcanvas(id);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glGetFloatv(GL_MODELVIEW_MATRIX, matr);
}

// A view increment T acts in eye space: matr <- T * matr.
void GLCan::beginIncrement() {
  fl_activate_glcanvas(id);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void GLCan::endIncrement() {
  glMultMatrixf(matr);
  glGetFloatv(GL_MODELVIEW_MATRIX, matr);
}

// Trackball: a drag over the whole width or height turns by 180 degrees,
// about the screen axis perpendicular to the drag.
void GLCan::updateBallRot(float dx, float dy) {
  if (dx == 0.0f && dy == 0.0f) return;
  const double ax = double(dx) * 180.0 / width;
  const double ay = double(dy) * 180.0 / height;
  const double theta = std::sqrt(ax * ax + ay * ay);
  if (!(theta > 0.0)) return;
  beginIncrement();
  glRotated(theta, -ay / theta, ax / theta, 0.0);
  endIncrement();
}

// Scales by 1 / (1 + d) for d > 0 and by 1 - d otherwise, so that d and -d
// cancel.
void GLCan::updateZoom(double d) {
  const double s = d > 0.0 ? 1.0 / (1.0 + d) : 1.0 - d;
  beginIncrement();
  glScaled(s, s, s);
  endIncrement();
}

void GLCan::updateBallZoom() {
  updateZoom(double(cur_x - prev_x) * zoomS * 3.0 / width);
}

// Moving right turns clockwise; the whole width is one and a half turns.
void GLCan::updateViewRot() {
  beginIncrement();
  glRotated(double(cur_x - prev_x) * (-540.0) / width, 0.0, 0.0, 1.0);
  endIncrement();
}

void GLCan::updateViewTranslate() {
  beginIncrement();
  glTranslated(double(cur_x - prev_x) / width * 2.0 * trScale,
               double(cur_y - prev_y) / height * 2.0 * trScale, 0.0);
  endIncrement();
}

void GLCan::speed(XEvent* ev) {
  const long now = timeStamp();
  prev_x = cur_x;
  prev_y = cur_y;
  prev_usec = cur_usec;
  cur_x = ev->xmotion.x;
  cur_y = height - ev->xmotion.y;
  cur_usec = now;
  if (cur_usec != prev_usec) {
    // Pixels per 30 ms, smoothed.
    const double vt = 30000.0 / double(usecDelta(cur_usec, prev_usec));
    anim_vx = float(0.6 * anim_vx + 0.4 * (cur_x - prev_x) * vt);
    anim_vy = float(0.6 * anim_vy + 0.4 * (cur_y - prev_y) * vt);
  }
}

void GLCan::animTimer() {
  const long now = timeStamp();
  const double step = double(usecDelta(now, anim_usec)) / 30000.0;
  anim_usec = now;
  updateBallRot(float(step * anim_vx), float(step * anim_vy));
  render();
}

void GLCan::handleEvent(XEvent* ev, int wwin, int hwin) {
  fl_activate_glcanvas(id);
  switch (ev->type) {
    case Expose:
    case ResizeRequest:
      if (wwin != width || hwin != height) {
        width = wwin;
        height = hwin;
        fl_activate_glcanvas(id);
        glViewport(0, 0, width, height);
        aspect = static_cast<float>(width) / static_cast<float>(height);
        setProjection();
      }
      render();
      break;
    case ButtonPress:
      buttonPress(ev);
      break;
    case ButtonRelease:
      buttonRelease(ev);
      break;
    case MotionNotify:
      motion(ev);
      break;
    default:
      std::fprintf(stderr, "Hey, strange event notify !!!\n");
      break;
  }
}

void GLCan::buttonPress(XEvent* ev) {
  const unsigned b = ev->xbutton.button;
  if (b == Button4 || b == Button5) {
    // Wheel: one zoom step a notch, up enlarges. Flags, positions and
    // spin are left alone.
    updateZoom(b == Button4 ? -wheelStep * zoomS : wheelStep * zoomS);
    render();
    return;
  }
  if (b < 1 || b > 3) return;

  const long now = timeStamp();
  if (b == 1 && animation == Animation::Spinning) {
    animation = Animation::Stopped;
    fl_remove_timeout(itmo);
  }
  MouseOn[b - 1] = 1;
  cur_x = prev_x = ev->xbutton.x;
  cur_y = prev_y = height - ev->xbutton.y;
  anim_vx = anim_vy = 0.0f;
  cur_usec = prev_usec = now;

  if (MouseOn[0] && !MouseOn[1] && interact == GLF_picking) {
    displC->pick(cur_x, cur_y);
    render();
  }
}

void GLCan::buttonRelease(XEvent* ev) {
  const unsigned b = ev->xbutton.button;
  if (b < 1 || b > 3) return;

  cur_usec = timeStamp();
  cur_x = ev->xbutton.x;
  cur_y = height - ev->xbutton.y;
  MouseOn[b - 1] = 0;
  if (b != 1) return;

  if (interact == GLF_picking) {
    displC->pick(GLF_releaseMarker, GLF_releaseMarker);
    render();
    return;
  }
  if (cur_x == prev_x && cur_y == prev_y) {
    if (animation == Animation::Stopped)
      animation = Animation::Idle;  // this click only stopped a spin
    else
      displC->pick(cur_x, cur_y);
    return;
  }
  if (interact != GLF_trackball) return;

  anim_usec = cur_usec;
  if (std::fabs(anim_vx) + std::fabs(anim_vy) > 0.75f && usecDelta(cur_usec, prev_usec) < 250000) {
    if (animation == Animation::Spinning)
      fl_remove_timeout(itmo);  // never leave a timeout nobody can remove
    animation = Animation::Spinning;
    itmo = fl_add_timeout(1, TempAnimTimer, this);
  }
}

void GLCan::motion(XEvent* ev) {
  speed(ev);
  if (MouseOn[0] && (MouseOn[1] || interact == GLF_planeTurn))
    updateViewRot();
  else if (MouseOn[0] && interact == GLF_picking)
    displC->pick(cur_x, cur_y);
  else if (MouseOn[0] && interact == GLF_trackball)
    updateBallRot(float(cur_x - prev_x), float(cur_y - prev_y));
  else if (MouseOn[1])
    updateViewTranslate();
  else if (MouseOn[2])
    updateBallZoom();
  else
    return;
  render();
}

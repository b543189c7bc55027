// The solution overlay of the right view: building it from solution lists
// and drawing it, against the per-outline immediate-mode drawing it
// replaces. Needs an X display with GLX (run it under tests/with-xvfb.sh):
//   tests/with-xvfb.sh build/bench/overlay_bench
// A 540 x 540 double-buffered window with the canvases' projection; the
// target is 2000 x 1500 (texture 2048 x 2048), outlines 40 x 40 spread
// evenly over the target's positions. A frame is one clear, the overlay and
// glFinish (the picture's own textured square is the same in every case).
#include <benchmark/benchmark.h>
#include <GL/glx.h>

#include <cstdio>
#include <memory>

#include "launchGLforms.h"
#include "overlay.h"

namespace {

const int kSide = 540;
const int kW = 2000, kH = 1500, kTex = 2048, kRect = 40;

struct GLWindow {
  Display* dpy = nullptr;
  Window win = 0;
  GLXContext ctx = nullptr;

  bool open() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    int attrs[] = {GLX_RGBA, GLX_DEPTH_SIZE, 1, GLX_DOUBLEBUFFER, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi) return false;
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, kSide, kSide, 0, vi->depth,
                        InputOutput, vi->visual, CWColormap, &swa);
    XMapWindow(dpy, win);
    ctx = glXCreateContext(dpy, vi, nullptr, True);
    XFree(vi);
    if (!ctx || !glXMakeCurrent(dpy, win, ctx)) return false;
    // The canvases' state (GLCan::basicsGL) as far as the overlay sees it.
    glViewport(0, 0, kSide, kSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(GLF_fieldOfView, 1.0, GLF_zNear, GLF_zFar);
    glTranslated(0.0, 0.0, -GLF_eyeDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LINE_SMOOTH);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glEnable(GL_NORMALIZE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    return true;
  }
};

void warmUp();

GLWindow& gl() {
  static GLWindow w;
  static bool ok = w.open();
  if (!ok) {
    std::fprintf(stderr, "overlay_bench: no GLX display (run it under tests/with-xvfb.sh)\n");
    std::exit(1);
  }
  static bool warm = false;
  if (!warm) {
    warm = true;
    warmUp();
  }
  return w;
}

// n distinct positions spread evenly over the target's positions, in scan
// order (as a search finds them, reversed).
void fill(ZO_Dlist<Vect2D>& l, long n) {
  const long across = kW - kRect + 1, total = across * (kH - kRect + 1);
  for (long i = 0; i < n; ++i) {
    const long p = i * total / n;
    l.prepend(Vect2D(static_cast<int>(p % across), static_cast<int>(p / across)));
  }
}

PM_OverlaySpec spec(bool allowCoverage) {
  PM_OverlaySpec s;
  s.w = s.h = kRect;
  s.wtar = kW;
  s.htar = kH;
  s.wtex = s.htex = kTex;
  s.denseLimit = allowCoverage ? long(kSide) * kSide : 1L << 40;
  s.viewScale = double(kSide) / kW;
  return s;
}

const double kXtex = 2.0 / kW, kYtex = 2.0 / kW, kXrat = double(kW) / kTex,
             kYrat = double(kW) / kTex;

void frameEnd() {
  glFinish();
  glXSwapBuffers(gl().dpy, gl().win);
}

// One frame of each kind before any is timed: the renderer compiles its
// pipelines for a state at its first use.
void warmUp() {
  ZO_Dlist<Vect2D> none, sol;
  fill(sol, 2000);
  const ZO_Dlist<Vect2D>* lists[kMethodCount] = {&sol, &none, &none};
  for (bool cover : {true, false}) {
    PM_Overlay ov;
    ov.set(PM_OverlayGeometry::build(lists, spec(cover)));
    ov.draw(kXtex, kYtex, kXrat, kYrat);
    frameEnd();
  }
}

// Building: geometry from the lists (the worker's part) and the first draw
// (the upload of a coverage layer).
void BM_OverlayBuild(benchmark::State& state) {
  gl();
  ZO_Dlist<Vect2D> none, sol;
  fill(sol, state.range(0));
  const ZO_Dlist<Vect2D>* lists[kMethodCount] = {&sol, &none, &none};
  for (auto _ : state) {
    PM_Overlay ov;
    ov.set(PM_OverlayGeometry::build(lists, spec(true)));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ov.draw(kXtex, kYtex, kXrat, kYrat);
    frameEnd();
  }
  state.counters["outlines"] = double(state.range(0));
}

// Drawing a frame of an overlay built once: lines below the view's pixel
// count, a coverage layer above it (the workbench's rule), or lines always
// (range(1) == 0).
void BM_OverlayDraw(benchmark::State& state) {
  gl();
  ZO_Dlist<Vect2D> none, sol;
  fill(sol, state.range(0));
  const ZO_Dlist<Vect2D>* lists[kMethodCount] = {&sol, &none, &none};
  PM_Overlay ov;
  ov.set(PM_OverlayGeometry::build(lists, spec(state.range(1) != 0)));
  ov.draw(kXtex, kYtex, kXrat, kYrat);  // the upload, once
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ov.draw(kXtex, kYtex, kXrat, kYrat);
    frameEnd();
  }
  state.counters["coverage"] = ov.geometry()->coverage ? 1 : 0;
}

// A comparison: three lists of the same positions, nested widths.
void BM_OverlayDrawThree(benchmark::State& state) {
  gl();
  ZO_Dlist<Vect2D> a, b, c;
  fill(a, state.range(0));
  fill(b, state.range(0));
  fill(c, state.range(0));
  const ZO_Dlist<Vect2D>* lists[kMethodCount] = {&a, &b, &c};
  PM_Overlay ov;
  ov.set(PM_OverlayGeometry::build(lists, spec(true)));
  ov.draw(kXtex, kYtex, kXrat, kYrat);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ov.draw(kXtex, kYtex, kXrat, kYrat);
    frameEnd();
  }
  state.counters["coverage"] = ov.geometry()->coverage ? 1 : 0;
}

// What the view did before: the list copied and one glRectf an outline at
// every frame.
void BM_ImmediateDraw(benchmark::State& state) {
  gl();
  ZO_Dlist<Vect2D> sol;
  fill(sol, state.range(0));
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushAttrib(GL_POLYGON_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glColor4fv(materlight_yellow);
    ZO_Dlist<Vect2D> tmp;
    tmp = sol;
    Vect2D p(0, 0);
    while (!tmp.empty()) {
      tmp.get(p);
      const float x1 = float(p.x() * kXtex - 1.0), y1 = float(1.0 - p.y() * kYtex);
      const float x2 = float((p.x() + kRect) * kXtex - 1.0),
                  y2 = float(1.0 - (p.y() + kRect) * kYtex);
      glRectf(x1, y1, x2, y2);
    }
    glPopAttrib();
    frameEnd();
  }
}

}  // namespace

BENCHMARK(BM_OverlayBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayDraw)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayDrawThree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImmediateDraw)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

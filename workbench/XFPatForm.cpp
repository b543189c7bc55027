// XFPatForm.cpp - the two image views and the solution overlay.
//
// GL state: every draw here restores what it changes before it returns
// (enables, lighting and material, texture environment, polygon mode, line
// width and current colour through glPushAttrib/glPopAttrib, the model-view matrix
// through glPushMatrix/glPopMatrix). The image lives in the context's
// default texture (object 0, whose parameters the canvas sets): it is
// uploaded when the workspace's texture generation has changed since the
// view's last upload, and is only used otherwise. The canvas clears, sets
// the view transform and swaps the buffers around displayGLCan.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "errorReport.h"

#include "workbench.h"

namespace {

// The image square, as four (x, y) corners: (-1,-1), (1,-1), (-1,1), (1,1).
const float XF_tex_rect[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

// Above the image, so the outlines are never hidden by it.
const float kOverlayLift = 0.0001f;

// Uploads the texture into the context's default texture. False, with the
// reason in `why`, when the GL cannot make it: a side over its largest
// texture (or over `limit`, when not 0), a size its proxy refuses, or an
// error (out of memory) after the upload.
bool uploadImage(const unsigned char* tex, int wtex, int htex, int limit, char* why, size_t n) {
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (limit > 0 && limit < largest) largest = limit;
  if (wtex > largest || htex > largest) {
    std::snprintf(why, n, "its %d x %d pixels are over the largest texture of the GL (%d)", wtex,
                  htex, largest);
    return false;
  }
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, 3, wtex, htex, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  GLint proxyWidth = 0;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
  if (proxyWidth == 0) {
    std::snprintf(why, n, "the GL refuses a texture of %d x %d pixels", wtex, htex);
    return false;
  }
  glTexImage2D(GL_TEXTURE_2D, 0, 3, wtex, htex, 0, GL_RGB, GL_UNSIGNED_BYTE, tex);
  const GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    const GLubyte* text = gluErrorString(e);
    std::snprintf(why, n, "GL error 0x%04x (%s) for a texture of %d x %d pixels", e,
                  text ? reinterpret_cast<const char*>(text) : "unknown", wtex, htex);
    return false;
  }
  return true;
}

// A texture that could not be made is reported from the loop, not from
// the drawing (which may run inside a dialog's loop or a canvas handler).
struct TextureFailure {
  std::string what, reason;
};

void reportTextureFailure(int, void* f) {
  std::unique_ptr<TextureFailure> failure(static_cast<TextureFailure*>(f));
  PM_reportError(failure->what.c_str(), failure->reason.c_str());
}

// Draws the texture (its image in the top-left corner, xrat x yrat of it
// shown) on the square, unlit, in decal mode.
void drawImage(double xrat, double yrat) {
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, materlight_white);
  glMaterialfv(GL_FRONT, GL_AMBIENT, materlight_white);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glEnable(GL_TEXTURE_2D);
  const float xr = static_cast<float>(xrat), yr = static_cast<float>(yrat);
  glBegin(GL_POLYGON);
  glNormal3f(0.0f, 0.0f, 1.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(XF_tex_rect[4], XF_tex_rect[5]);
  glTexCoord2f(0.0f, yr);
  glVertex2f(XF_tex_rect[0], XF_tex_rect[1]);
  glTexCoord2f(xr, yr);
  glVertex2f(XF_tex_rect[2], XF_tex_rect[3]);
  glTexCoord2f(xr, 0.0f);
  glVertex2f(XF_tex_rect[6], XF_tex_rect[7]);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void cornerMark(float cx, float cy) {
  glRectf(cx - 0.01f, cy - 0.01f, cx + 0.01f, cy + 0.01f);
}

}  // namespace

int XFPatForm::textureLimit = 0;

XFPatForm::XFPatForm(PM_ImageInfo* pi, View id)
    : DisplayGLCan(),
      pii(pi),
      state(Drag::Idle),
      xprev(0),
      yprev(0),
      uploaded(0),
      textureFailed(false) {
  interactionMode = id;
  setBound(-1.0f, -1.0f, 1.0f, 1.0f);
}

void XFPatForm::displayGLCan() {
  const bool left = interactionMode == leftView;
  const unsigned char* tex = left ? pii->texleft : pii->texright;
  if (!tex) return;  // nothing loaded into this slot: the cleared canvas stays

  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
  glBindTexture(GL_TEXTURE_2D, 0);
  const int wtex = left ? pii->wleft : pii->wright, htex = left ? pii->hleft : pii->hright;
  if (uploaded != pii->texGeneration) {
    uploaded = pii->texGeneration;
    char why[160];
    textureFailed = !uploadImage(tex, wtex, htex, textureLimit, why, sizeof why);
    if (textureFailed) {
      // Said on the standard error stream and in an alert; the view stays
      // empty, as for a failed load.
      auto* f =
          new TextureFailure{"Showing the images", std::string(left ? "the left" : "the right") +
                                                       " picture cannot be shown: " + why};
      fl_add_timeout(0, reportTextureFailure, f);
    }
  }
  if (textureFailed) {
    glPopAttrib();
    return;
  }
  glPushMatrix();
  if (left)
    drawImage(pii->Lxrat, pii->Lyrat);
  else
    drawImage(pii->Rxrat, pii->Ryrat);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);

  if (!left) {
    pii->displaySol();
  } else {
    float x1, y1, x2, y2;
    pii->Limg2tex(pii->ra.x(), pii->ra.y(), x1, y1);
    pii->Limg2tex(pii->rb.x() + 1, pii->rb.y() + 1, x2, y2);
    glTranslatef(0.0f, 0.0f, kOverlayLift);
    glColor4fv(materlight_red);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glRectf(x1, y1, x2, y2);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    cornerMark(x1, y1);
    cornerMark(x1, y2);
    cornerMark(x2, y2);
    cornerMark(x2, y1);
  }
  glPopMatrix();
  glPopAttrib();
}

PM_OverlaySpec PM_ImageInfo::overlaySpec() const {
  PM_OverlaySpec s;
  s.w = rectWidth();
  s.h = rectHeight();
  s.wtar = wtar;
  s.htar = htar;
  s.wtex = wright;
  s.htex = hright;
  // Denser than the right view's pixels: a coverage layer. The larger
  // image side spans about the canvas's width at the initial view.
  GLCan& right = patform->canvas(1);
  s.denseLimit = long(right.getWidth()) * long(right.getHeight());
  const int side = wtar > htar ? wtar : htar;
  s.viewScale = side > 0 ? double(right.getWidth()) / side : 1.0;
  return s;
}

// The overlay follows the lists and the outline size: it is made again
// when they differ from what it was made from (a new selection size, lists
// emptied or refilled outside a run, new images). Never during a run: the
// worker owns the lists then.
void PM_ImageInfo::refreshOverlay() {
  if (searching() || !abf) return;
  const PM_OverlaySpec want = overlaySpec();
  const PM_OverlayGeometry* g = overlay.geometry();
  bool current = g && g->spec.w == want.w && g->spec.h == want.h && g->spec.wtar == want.wtar &&
                 g->spec.htar == want.htar && g->spec.wtex == want.wtex &&
                 g->spec.htex == want.htex;
  const ZO_Dlist<Vect2D>* lists[kMethodCount];
  bool none = true;
  for (int k = 0; k < kMethodCount; ++k) {
    lists[k] = &abf->solutions(kMethods[k].id);
    none = none && lists[k]->empty();
    if (g && g->lengths[k] != lists[k]->length()) current = false;
  }
  if (current || (none && !g)) return;
  try {
    overlay.set(none ? nullptr : PM_OverlayGeometry::build(lists, want));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "not enough memory for the outlines\n");
    overlay.set(nullptr);
  }
}

// The outlines of the result on show, drawn over the target from the
// overlay made once for it.
void PM_ImageInfo::displaySol() {
  refreshOverlay();
  overlay.draw(Rxtex, Rytex, Rxrat, Ryrat);
}

void XFPatForm::pick(int px, int py) {
  // The left view's picks change the pattern, which a running search reads.
  if (interactionMode == leftView && pii->searching()) return;
  if (px == GLF_releaseMarker) {
    // End of a drag: the rectangle becomes the matcher's pattern.
    state = Drag::Idle;
    if (!pii->imagesLoaded()) return;
    ABFmatch* m = pii->abf;
    const ABFmatch::Rect before = m->patternRect();
    pii->setPattern();
    const bool samePattern = m->patternRect() == before;
    pii->showRect();
    if (!samePattern) {
      // The outlines, time and count were those of the previous pattern.
      pii->forgetResults();
      pii->patform->render(1);
    }
    return;
  }
  if (!pii->imagesLoaded()) return;  // no picture to pick in

  pick2Dtreat(px, py);
  int x, y;
  if (interactionMode == rightView) {
    pii->Rpik2img(static_cast<float>(pikx), static_cast<float>(piky), x, y);
    if (x < 0 || y < 0 || x >= pii->wtar || y >= pii->htar) return;
    pii->setLabel(pii->Fstruc->XF_posit[1], "Pick in R (%d, %d)", x, y);
    return;
  }
  pii->Lpik2img(static_cast<float>(pikx), static_cast<float>(piky), x, y);
  if (x < 0 || y < 0 || x >= pii->wimag || y >= pii->himag) return;
  pii->setLabel(pii->Fstruc->XF_posit[1], "Pick in L (%d, %d)", x, y);
  pickLeft(x, y);
}

// The drag state machine of the left view, on image pixel (x, y).
void XFPatForm::pickLeft(int x, int y) {
  switch (state) {
    case Drag::TopLeft:
    case Drag::BottomLeft:
    case Drag::BottomRight:
    case Drag::TopRight:
      dragCorner(x, y);
      return;
    case Drag::Move:
      dragMove(x, y);
      return;
    case Drag::Idle:
      break;
  }
  if (!grabRectangle(x, y)) jumpRectangle(x, y);
}

// The corner being dragged follows (x, y) while the rectangle keeps at
// least one pixel on each side.
void XFPatForm::dragCorner(int x, int y) {
  Vect2D& ra = pii->ra;
  Vect2D& rb = pii->rb;
  switch (state) {
    case Drag::TopLeft:
      if (x < rb.x() && y < rb.y()) ra.set(x, y);
      return;
    case Drag::BottomLeft:
      if (x < rb.x() && y > ra.y()) {
        ra.set(x, ra.y());
        rb.set(rb.x(), y);
      }
      return;
    case Drag::BottomRight:
      if (x > ra.x() && y > ra.y()) rb.set(x, y);
      return;
    case Drag::TopRight:
      if (x > ra.x() && y < rb.y()) {
        rb.set(x, rb.y());
        ra.set(ra.x(), y);
      }
      return;
    case Drag::Move:
    case Drag::Idle:
      return;
  }
}

// The whole rectangle follows the pointer, each axis on its own, as far as
// it stays inside the image.
void XFPatForm::dragMove(int x, int y) {
  Vect2D& ra = pii->ra;
  Vect2D& rb = pii->rb;
  const int xt = ra.x() + x - xprev, xb = rb.x() + x - xprev;
  if (xt >= 0 && xb < pii->wimag) {
    ra.set(xt, ra.y());
    rb.set(xb, rb.y());
    xprev = x;
  }
  const int yt = ra.y() + y - yprev, yb = rb.y() + y - yprev;
  if (yt >= 0 && yb < pii->himag) {
    ra.set(ra.x(), yt);
    rb.set(rb.x(), yb);
    yprev = y;
  }
}

// A press on the rectangle (widened by 5 pixels) grabs a corner, or the
// whole rectangle away from the corners. False when (x, y) is off it.
bool XFPatForm::grabRectangle(int x, int y) {
  const Vect2D& ra = pii->ra;
  const Vect2D& rb = pii->rb;
  if (!(ra.x() - 5 < x && x < rb.x() + 5 && ra.y() - 5 < y && y < rb.y() + 5)) return false;
  xprev = x;
  yprev = y;
  if (x < ra.x() + 5 && y < ra.y() + 5)
    state = Drag::TopLeft;
  else if (x < ra.x() + 5 && y > rb.y() - 5)
    state = Drag::BottomLeft;
  else if (x > rb.x() - 5 && y > rb.y() - 5)
    state = Drag::BottomRight;
  else if (x > rb.x() - 5 && y < ra.y() + 5)
    state = Drag::TopRight;
  else
    state = Drag::Move;
  return true;
}

// A press off the rectangle moves it, its size kept, to put its top-left
// pixel at (x, y), or as near as the image allows.
void XFPatForm::jumpRectangle(int x, int y) {
  const int w = pii->rectWidth(), h = pii->rectHeight();
  if (x > pii->wimag - w) x = pii->wimag - w;
  if (y > pii->himag - h) y = pii->himag - h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  pii->ra.set(x, y);
  pii->rb.set(x + w - 1, y + h - 1);
}

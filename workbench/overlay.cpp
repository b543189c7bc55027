// overlay.cpp - building and drawing the solution outlines.
#include "overlay.h"

#include <algorithm>
#include <cstdint>

#include "workbench.h"

namespace {

// Cancel is read once every this many outlines.
const int kCancelGrain = 1 << 16;

// A relaxed load is enough: the flag only asks the build to stop and guards no other data.
bool raised(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

// Appends four segments (eight vertices, 16 floats) on the rectangle's pixel edges. For p=(10,20),
// w=5, h=3 the corners are (10,20), (15,20), (15,23) and (10,23), so x1 lies on the right edge of
// the last column.
void addLines(std::vector<GLfloat>& v, const Vect2D& p, int w, int h) {
  const GLfloat x0 = static_cast<GLfloat>(p.x()), y0 = static_cast<GLfloat>(p.y());
  const GLfloat x1 = x0 + static_cast<GLfloat>(w), y1 = y0 + static_cast<GLfloat>(h);
  const GLfloat seg[16] = {x0, y0, x1, y0, x1, y0, x1, y1, x1, y1, x0, y1, x0, y1, x0, y0};
  v.insert(v.end(), seg, seg + 16);
}

// Marks the border pixels of every outline of list, widened by d, in cov
// (stride wtex) through a 2-D difference array over the target: four
// updates per band, one prefix pass at the end, whatever the outline size.
bool addCoverage(PM_OverlayLayer& layer, const ZO_Dlist<Vect2D>& list, const PM_OverlaySpec& s,
                 const std::atomic<bool>* cancel) {
  const int W = s.wtar, H = s.htar, d = layer.widen;
  // Rows are W+1 wide and there are H+1 of them, so the updates at x1+1 and y1+1 stay inside the
  // array after clipping to W-1 and H-1.
  const size_t stride = size_t(W) + 1;
  std::vector<int32_t> diff(stride * (size_t(H) + 1), 0);
  // Clips a band to the target and skips it when it lies wholly outside. It adds +1 at the
  // top-left, -1 just right of it and just below it, and +1 diagonally past it, so after the
  // prefix sums every pixel inside the band holds one more.
  auto band = [&](int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, W - 1);
    y1 = std::min(y1, H - 1);
    if (x0 > x1 || y0 > y1) return;
    diff[size_t(y0) * stride + x0] += 1;
    diff[size_t(y0) * stride + x1 + 1] -= 1;
    diff[size_t(y1 + 1) * stride + x0] -= 1;
    diff[size_t(y1 + 1) * stride + x1 + 1] += 1;
  };
  int count = 0;
  bool stop = false;
  list.forEach([&](const Vect2D& p) {
    if (stop) return;
    if (++count % kCancelGrain == 0 && raised(cancel)) {
      stop = true;
      return;
    }
    // xr and yb are the outline's last column and row. Each band is one border line widened by d
    // on every side; for example x=10, w=5, d=1 gives the right band columns 13 to 15.
    const int x = p.x(), y = p.y(), xr = x + s.w - 1, yb = y + s.h - 1;
    band(x - d, y - d, xr + d, y + d);    // top
    band(x - d, yb - d, xr + d, yb + d);  // bottom
    band(x - d, y - d, x + d, yb + d);    // left
    band(xr - d, y - d, xr + d, yb + d);  // right
  });
  // On cancel, cov is left untouched and the caller drops the whole geometry.
  if (stop) return false;
  // Prefix sums: along each row, then down the columns.
  for (int y = 0; y < H; ++y) {
    int32_t* r = &diff[size_t(y) * stride];
    for (int x = 1; x < W; ++x) r[x] += r[x - 1];
    // Row y adds row y-1, which is already fully summed, so one top-down pass yields the 2-D sums.
    // The spare column W and row H are never summed.
    if (y > 0) {
      const int32_t* up = r - stride;
      for (int x = 0; x < W; ++x) r[x] += up[x];
    }
  }
  // cov covers the whole texture grid (wtex×htex). build checks that this grid is at least the
  // target's size; texels beyond the target stay 0 and are never drawn.
  layer.cov.assign(size_t(s.wtex) * size_t(s.htex), 0);
  for (int y = 0; y < H; ++y) {
    const int32_t* r = &diff[size_t(y) * stride];
    unsigned char* c = &layer.cov[size_t(y) * size_t(s.wtex)];
    // Overlapping bands sum to more than 1, so any positive count marks a border texel: 255.
    for (int x = 0; x < W; ++x) c[x] = r[x] > 0 ? 255 : 0;
  }
  return true;
}

}  // namespace

std::unique_ptr<PM_OverlayGeometry> PM_OverlayGeometry::build(const ZO_Dlist<Vect2D>* const* lists,
                                                              const PM_OverlaySpec& spec,
                                                              const std::atomic<bool>* cancel) {
  std::unique_ptr<PM_OverlayGeometry> g(new PM_OverlayGeometry());
  g->spec = spec;
  int remaining = 0;
  for (int k = 0; k < kMethodCount; ++k) {
    g->lengths[k] = lists[k]->length();
    g->outlines += g->lengths[k];
    // remaining starts as the number of non-empty lists and counts down as their layers are built.
    remaining += g->lengths[k] > 0 ? 1 : 0;
  }
  // The lines' pixels: each outline's perimeter at the view's scale, at
  // least one pixel a side.
  const double perimeter = std::max(4.0, 2.0 * (spec.w + spec.h) * spec.viewScale);
  // The result is dense when the outlines alone, or their estimated line pixels, exceed the view's
  // pixels. For example, 1000 outlines of 10×10 at scale 1 give 40 000 line pixels, which is dense
  // with any denseLimit below that.
  const bool dense = g->outlines > spec.denseLimit || g->outlines * perimeter > spec.denseLimit;
  // Coverage mode needs a texel grid that holds the whole target; otherwise even a dense result is
  // drawn as lines.
  g->coverage =
      dense && spec.wtar > 0 && spec.htar > 0 && spec.wtex >= spec.wtar && spec.htex >= spec.htar;
  // The last method is built first, so it is drawn first and lies beneath the others. After the
  // decrement, remaining is the number of layers that will lie above it: with three lists, the
  // widths are 7, 4 and 1 and the widen values are 2, 1 and 0.
  for (int k = kMethodCount - 1; k >= 0; --k) {
    if (lists[k]->empty()) continue;
    --remaining;
    g->layers.emplace_back();
    PM_OverlayLayer& layer = g->layers.back();
    layer.method = k;
    layer.lineWidth = 1.0f + 3.0f * remaining;
    layer.widen = remaining;
    if (g->coverage) {
      // A cancelled build returns null, and the layers made so far are freed with g.
      if (!addCoverage(layer, *lists[k], spec, cancel)) return nullptr;
      continue;
    }
    layer.lines.reserve(size_t(lists[k]->length()) * 16);
    int count = 0;
    bool stop = false;
    lists[k]->forEach([&](const Vect2D& p) {
      if (stop) return;
      if (++count % kCancelGrain == 0 && raised(cancel)) stop = true;
      addLines(layer.lines, p, spec.w, spec.h);
    });
    if (stop) return nullptr;
  }
  return g;
}

void PM_Overlay::set(std::unique_ptr<PM_OverlayGeometry> g) {
  // Texture names can only be deleted with a GL context current, so the old geometry's names wait
  // for the next draw. The cleared textures_ makes that draw upload the new coverage layers.
  stale_.insert(stale_.end(), textures_.begin(), textures_.end());
  textures_.clear();
  geom_ = std::move(g);
}

void PM_Overlay::draw(double xtex, double ytex, double xrat, double yrat) {
  if (!stale_.empty()) {
    glDeleteTextures(static_cast<GLsizei>(stale_.size()), stale_.data());
    stale_.clear();
  }
  // This returns before any state is pushed, so there is nothing to restore.
  if (!geom_ || geom_->layers.empty()) return;
  glPushAttrib(GL_POLYGON_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT | GL_TEXTURE_BIT |
               GL_COLOR_BUFFER_BIT);
  glPushMatrix();
  glDisable(GL_DEPTH_TEST);
  // Lit as the outlines always were: facing away from the light, so only
  // the ambient terms colour them.
  glNormal3f(0.0f, 0.0f, -1.0f);

  if (geom_->coverage) {
    // Uploaded once; the texels are not kept afterwards.
    if (textures_.empty()) {
      // There is one texture per layer, at the layer's index. Each layer's cov is released after
      // its upload, which is why the upload runs only while textures_ is empty.
      textures_.resize(geom_->layers.size());
      glGenTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
      for (size_t i = 0; i < textures_.size(); ++i) {
        PM_OverlayLayer& layer = geom_->layers[i];
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Mipmaps with the alpha test below: a border seen from far
        // still shows wherever it lies in a screen pixel.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, geom_->spec.wtex, geom_->spec.htex, 0, GL_ALPHA,
                     GL_UNSIGNED_BYTE, layer.cov.data());
        std::vector<unsigned char>().swap(layer.cov);
      }
    }
    const float xr = static_cast<float>(xrat), yr = static_cast<float>(yrat);
    glTranslatef(0.0f, 0.0f, 0.0001f);
    // MODULATE gives each texel the current outline colour with the texel's alpha. The alpha test
    // then drops the 0 texels, so only border texels are drawn.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (size_t i = 0; i < textures_.size(); ++i) {
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      PM_glOutlineColour(geom_->layers[i].method);
      glBegin(GL_QUADS);
      // The texture coordinates run from (0,0) at the square's top-left to (xrat,yrat) at its
      // bottom-right, as the image texture does, so texel (x,y) falls on image pixel (x,y).
      glTexCoord2f(0.0f, 0.0f);
      glVertex2f(-1.0f, 1.0f);
      glTexCoord2f(0.0f, yr);
      glVertex2f(-1.0f, -1.0f);
      glTexCoord2f(xr, yr);
      glVertex2f(1.0f, -1.0f);
      glTexCoord2f(xr, 0.0f);
      glVertex2f(1.0f, 1.0f);
      glEnd();
    }
  } else {
    // Puts the origin at the square's top-left and flips y, so image pixel (x,y) lands at (-1 +
    // x*xtex, 1 - y*ytex).
    glTranslatef(-1.0f, 1.0f, 0.0001f);
    glScaled(xtex, -ytex, 1.0);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (const PM_OverlayLayer& layer : geom_->layers) {
      glLineWidth(layer.lineWidth);
      PM_glOutlineColour(layer.method);
      glVertexPointer(2, GL_FLOAT, 0, layer.lines.data());
      // Each vertex is two floats, so the vertex count is half the array's size.
      glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(layer.lines.size() / 2));
    }
    glPopClientAttrib();
  }
  glPopMatrix();
  glPopAttrib();
}

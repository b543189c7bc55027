// overlay.h - the solution outlines of the right view, built once per result.
//
// PM_OverlayGeometry is what the view draws for one result, made from the
// matcher's solution lists without GL (so a worker thread can make it):
//   - line mode: per method, the outlines as GL_LINES vertices in image
//     pixel units (x from the left, y from the top, on pixel edges);
//   - coverage mode, when the result is denser than the view's pixels (more
//     outlines than pixels, or more line pixels than the view has at its
//     initial scale): per method, one alpha byte per texel of the target's
//     texture, 255 where an outline's border pixels lie.
// The methods are layered last method first, each over the previous ones:
// with three lists the line widths are 7, 4 and 1 pixels (1 for a single
// list), and in coverage mode the borders are widened by 2, 1 and 0
// texels, so every colour of a comparison stays visible.
//
// PM_Overlay holds the geometry of the result on show and draws it in the
// current GL context; it uploads coverage textures at its first draw and
// only binds them afterwards.
#ifndef PM_OVERLAY_H
#define PM_OVERLAY_H

#include <GL/gl.h>

#include <atomic>
#include <memory>
#include <vector>

#include "patternMatch.h"

struct PM_OverlaySpec {
  int w = 0, h = 0;        // outline size: the pattern rectangle
  int wtar = 0, htar = 0;  // target image
  int wtex = 0, htex = 0;  // target texture (coverage texel grid)
  long denseLimit = 0;     // the view's pixels: a denser result is a coverage layer
  double viewScale = 1.0;  // view pixels per image pixel at the initial view
};

struct PM_OverlayLayer {
  int method = 0;                  // row of kMethods
  float lineWidth = 1.0f;          // line mode
  int widen = 0;                   // coverage mode: texels added around a border
  std::vector<GLfloat> lines;      // line mode: 16 floats an outline
  std::vector<unsigned char> cov;  // coverage mode: wtex * htex texels
};

class PM_OverlayGeometry {
 public:
  // Builds the layers of the non-empty lists (lists[k] is method row k's).
  // Returns null when cancel (may be null) is raised during the build.
  // Throws std::bad_alloc when memory runs out.
  static std::unique_ptr<PM_OverlayGeometry> build(const ZO_Dlist<Vect2D>* const* lists,
                                                   const PM_OverlaySpec& spec,
                                                   const std::atomic<bool>* cancel = nullptr);

  PM_OverlaySpec spec;
  long outlines = 0;  // over all layers
  bool coverage = false;
  int lengths[kMethodCount] = {};       // list lengths it was built from
  std::vector<PM_OverlayLayer> layers;  // in drawing order
};

class PM_Overlay {
 public:
  PM_Overlay() = default;
  PM_Overlay(const PM_Overlay&) = delete;
  PM_Overlay& operator=(const PM_Overlay&) = delete;

  // Shows g from the next draw on (null: nothing).
  void set(std::unique_ptr<PM_OverlayGeometry> g);
  const PM_OverlayGeometry* geometry() const { return geom_.get(); }

  // Draws the layers on the image square: image pixel (x, y) at
  // (-1 + x * xtex, 1 - y * ytex); a coverage texture shows xrat x yrat of
  // itself on the square, as the image texture does. Restores the GL state
  // it changes, the texture binding included.
  void draw(double xtex, double ytex, double xrat, double yrat);

 private:
  std::unique_ptr<PM_OverlayGeometry> geom_;
  std::vector<GLuint> textures_;  // of the coverage layers, once uploaded
  std::vector<GLuint> stale_;     // of a replaced geometry, deleted at the next draw
};

#endif

// batchImage.h - the rasters and rectangles a batch works on.
#ifndef PMBATCH_BATCHIMAGE_H
#define PMBATCH_BATCHIMAGE_H

#include <memory>

namespace pmbatch {

// An RGB raster as the loader makes it (3 bytes a pixel, rows top first).
struct Image {
  std::unique_ptr<unsigned char[]> rgb;
  int w = 0, h = 0;
};

// A rectangle of the source image: top-left pixel and sides.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The rectangle lies inside a w x h image.
inline bool rectInside(const Rect& r, int w, int h) {
  return r.x >= 0 && r.y >= 0 && r.w >= 1 && r.h >= 1 && long(r.x) + r.w <= w &&
         long(r.y) + r.h <= h;
}

}  // namespace pmbatch

#endif

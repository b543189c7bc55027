// Small RGB rasters for the engine tests, and the plain reference search the
// three methods are checked against.
#ifndef PM_TESTS_ENGINE_IMAGES_H
#define PM_TESTS_ENGINE_IMAGES_H

#include "patternMatch.h"

#include <array>
#include <ostream>
#include <random>
#include <vector>

// Lets GoogleTest print positions in failure messages.
inline void PrintTo(const Vect2D& v, std::ostream* os) { *os << "(" << v.x() << ", " << v.y() << ")"; }

namespace pmtest {

typedef std::array<uchar, 3> Rgb;

struct Image {
  int w = 0, h = 0;
  std::vector<uchar> px;

  Image() {}
  Image(int w_, int h_, Rgb fill = Rgb{0, 0, 0}) : w(w_), h(h_), px(size_t(w_) * h_ * 3) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, fill);
  }
  uchar* data() { return px.data(); }
  uchar* at(int x, int y) { return px.data() + (size_t(y) * w + x) * 3; }
  const uchar* at(int x, int y) const { return px.data() + (size_t(y) * w + x) * 3; }
  Rgb get(int x, int y) const {
    const uchar* p = at(x, y);
    return Rgb{p[0], p[1], p[2]};
  }
  void set(int x, int y, Rgb c) {
    uchar* p = at(x, y);
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  }
  // Copies the w x h rectangle of src at (sx, sy) to (x, y) of this image.
  void paste(const Image& src, int sx, int sy, int pw, int ph, int x, int y) {
    for (int s = 0; s < ph; ++s)
      for (int r = 0; r < pw; ++r) set(x + r, y + s, src.get(sx + r, sy + s));
  }
};

// Colours that differ from each other in a single channel by one unit as
// well as grossly, so that only an exact three-byte comparison separates
// them.
inline Rgb paletteColour(int i) {
  static const Rgb colours[] = {{200, 100, 50}, {200, 100, 51}, {10, 220, 30}};
  return colours[i % 3];
}

inline Image randomImage(std::mt19937& rng, int w, int h, int colours) {
  Image im(w, h);
  std::uniform_int_distribution<int> pick(0, colours - 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, paletteColour(pick(rng)));
  return im;
}

// A w x h image tiled from a random tw x th tile.
inline Image tiledImage(std::mt19937& rng, int w, int h, int tw, int th, int colours) {
  const Image tile = randomImage(rng, tw, th, colours);
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, tile.get(x % tw, y % th));
  return im;
}

// Every position of target where the pw x ph rectangle of src at (sx, sy)
// matches exactly, in scan order.
inline std::vector<Vect2D> bruteForce(const Image& src, int sx, int sy, int pw, int ph,
                                      const Image& target) {
  std::vector<Vect2D> found;
  for (int y = 0; y + ph <= target.h; ++y)
    for (int x = 0; x + pw <= target.w; ++x) {
      bool equal = true;
      for (int s = 0; s < ph && equal; ++s)
        for (int r = 0; r < pw && equal; ++r)
          equal = src.get(sx + r, sy + s) == target.get(x + r, y + s);
      if (equal) found.push_back(Vect2D(x, y));
    }
  return found;
}

// The list's elements from head to tail (the list is unchanged).
inline std::vector<Vect2D> contents(const ZO_Dlist<Vect2D>& l) {
  int n = 0;
  Vect2D* a = l.toArray(n);
  std::vector<Vect2D> v(a, a + n);
  delete[] a;
  return v;
}

}  // namespace pmtest

#endif  // PM_TESTS_ENGINE_IMAGES_H

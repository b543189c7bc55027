// raster.h - the one raster type of the tests, the benchmark and the sample
// generator, with small generators and helpers for the engine's types.
//
// A Raster holds w x h pixels of 3 bytes (R, G, B), interleaved, rows
// without padding, row 0 at the top: the layout the engine and the loader
// use, so data() can be handed to either.
#ifndef PM_TESTSUPPORT_RASTER_H
#define PM_TESTSUPPORT_RASTER_H

#include <array>
#include <cstddef>
#include <ostream>
#include <random>
#include <vector>

#include "patternMatch.h"
#include "uchar.h"

// Lets GoogleTest print positions in failure messages.
inline void PrintTo(const Vect2D& v, std::ostream* os) {
  *os << "(" << v.x() << ", " << v.y() << ")";
}
// And methods by their names.
inline void PrintTo(Method m, std::ostream* os) {
  *os << methodInfo(m).name;
}

namespace pmtest {

using Rgb = std::array<uchar, 3>;

struct Raster {
  int w = 0, h = 0;
  std::vector<uchar> px;

  Raster() {}
  Raster(int w_, int h_, Rgb fill = Rgb{0, 0, 0}) : w(w_), h(h_), px(size_t(w_) * size_t(h_) * 3) {
    for (size_t i = 0; i < px.size(); i += 3) {
      px[i] = fill[0];
      px[i + 1] = fill[1];
      px[i + 2] = fill[2];
    }
  }
  uchar* data() { return px.data(); }
  const uchar* data() const { return px.data(); }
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
  // Copies the pw x ph rectangle of src at (sx, sy) to (x, y) of this raster.
  void paste(const Raster& src, int sx, int sy, int pw, int ph, int x, int y) {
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

inline Raster randomImage(std::mt19937& rng, int w, int h, int colours) {
  Raster im(w, h);
  std::uniform_int_distribution<int> pick(0, colours - 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, paletteColour(pick(rng)));
  return im;
}

// A w x h raster tiled from a random tw x th tile.
inline Raster tiledImage(std::mt19937& rng, int w, int h, int tw, int th, int colours) {
  const Raster tile = randomImage(rng, tw, th, colours);
  Raster im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, tile.get(x % tw, y % th));
  return im;
}

// The reference search, plain on purpose: every position of target where
// the pw x ph rectangle of src at (sx, sy) equals the target block, all
// three bytes of every pixel, in scan order (by row, then column).
std::vector<Vect2D> bruteForce(const Raster& src, int sx, int sy, int pw, int ph,
                               const Raster& target);

// The list's elements from head to tail (the list is unchanged).
inline std::vector<Vect2D> contents(const ZO_Dlist<Vect2D>& l) {
  int n = 0;
  Vect2D* a = l.toArray(n);
  std::vector<Vect2D> v(a, a + n);
  delete[] a;
  return v;
}

// The line's positions in ascending order along it.
inline std::vector<Vect2D> contents(const ABFlines::Line& l) {
  std::vector<Vect2D> v;
  l.forEach([&v](const Vect2D& p) { v.push_back(p); });
  return v;
}

// A 6 x 5 source holding a 3 x 2 motif at (1, 1), and a 20 x 12 target
// holding two copies of the motif, at (4, 3) and (15, 9), on the source's
// background.
struct TwoCopies {
  Raster src, target;
};
inline TwoCopies twoCopies() {
  Raster src(6, 5, {10, 20, 30});
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) src.set(1 + x, 1 + y, {uchar(100 + x), uchar(50 * y), 7});
  Raster target(20, 12, {10, 20, 30});
  target.paste(src, 1, 1, 3, 2, 4, 3);
  target.paste(src, 1, 1, 3, 2, 15, 9);
  return TwoCopies{src, target};
}

}  // namespace pmtest

#endif  // PM_TESTSUPPORT_RASTER_H

// make_samples - writes the workbench's sample images and checks them.
//
//   make_samples OUTDIR
//
// Writes into OUTDIR:
//   left.png      300 x 200, a synthetic landscape (sky, sun, hills, trees,
//                 sensor-like noise), the picture the pattern is cut from;
//   target.png    360 x 270, another synthetic scene holding exact copies of
//                 regions of left.png pasted at fixed places, some of them
//                 overlapping (a later copy covers part of an earlier one);
//   periodic.png  256 x 256, a 24 x 18 motif repeated over the whole image.
// It then reads left.png and target.png back, finds every exact occurrence
// in target.png of the workbench's initial 40 x 40 rectangle (pixels
// (10, 10) to (49, 49) of left.png), prints them one per line as "x y" and
// writes them to OUTDIR/occurrences.txt. Exit status 1 when a file cannot be
// written or read or the occurrences are not the planned ones.
//
// All pictures are computed from fixed formulas and a fixed pseudo-random
// sequence, so every run writes the same bytes. Channel values stay within
// 12 to 243, so pure colours (as drawn by the workbench's outlines) never
// occur in the pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pngio.h"
#include "raster.h"

namespace {

using pmtest::Raster;

// Small deterministic generator (xorshift32).
struct Noise {
  uint32_t s;
  explicit Noise(uint32_t seed) : s(seed) {}
  int next(int amplitude) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<int>(s % (2u * amplitude + 1)) - amplitude;
  }
};

unsigned char clampChannel(double v) {
  return static_cast<unsigned char>(std::lround(std::min(243.0, std::max(12.0, v))));
}

void put(Raster& r, int x, int y, double cr, double cg, double cb, Noise& n, int amp) {
  unsigned char* p = r.at(x, y);
  p[0] = clampChannel(cr + n.next(amp));
  p[1] = clampChannel(cg + n.next(amp));
  p[2] = clampChannel(cb + n.next(amp));
}

// A landscape: sky gradient with soft clouds, a sun, rolling hills with
// furrows, a few trees. `variant` changes the shapes and the light.
Raster landscape(int w, int h, int variant, uint32_t seed) {
  Raster r(w, h);
  Noise n(seed);
  const double sunX = variant ? 0.2 * w : 0.77 * w, sunY = 0.2 * h, sunR = 0.09 * h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double t = static_cast<double>(y) / h;
      const double horizon = h * (0.6 + 0.07 * std::sin(x / (23.0 + 9 * variant) + variant) +
                                  0.04 * std::sin(x / 7.0 + 1.0));
      double cr, cg, cb;
      if (y < horizon) {
        // sky, lighter toward the horizon, with clouds
        const double cloud =
            std::max(0.0, std::sin(x / 31.0 + 2 * variant) * std::sin(y / 13.0 + x / 57.0) - 0.3);
        cr = 70 + 110 * t + 120 * cloud;
        cg = 110 + 95 * t + 100 * cloud;
        cb = 190 + 45 * t + 40 * cloud;
        const double d = std::hypot(x - sunX, y - sunY);
        if (d < sunR) {
          cr = 238;
          cg = 214;
          cb = 120;
        } else if (d < 2.2 * sunR) {
          const double g = (2.2 * sunR - d) / (1.2 * sunR);
          cr += (238 - cr) * 0.5 * g;
          cg += (214 - cg) * 0.5 * g;
          cb += (150 - cb) * 0.5 * g;
        }
      } else {
        // fields with furrows, darker toward the bottom
        const double furrow = 0.5 + 0.5 * std::sin((x + 2.5 * y) / (5.0 + variant));
        const double depth = (y - horizon) / (h - horizon + 1);
        cr = 70 + 60 * furrow - 30 * depth + 40 * variant;
        cg = 125 + 40 * furrow - 40 * depth;
        cb = 45 + 20 * furrow + 10 * variant;
      }
      put(r, x, y, cr, cg, cb, n, 7);
    }
  // trees: dark triangles standing on the horizon line
  const int trees = 5 + 2 * variant;
  for (int k = 0; k < trees; ++k) {
    const int tx = (37 + k * 53 + 17 * variant) % w;
    const int base = static_cast<int>(h * 0.64) + (k % 3) * 6;
    const int height = 22 + (k * 7) % 15;
    for (int dy = 0; dy < height; ++dy) {
      const int half = (dy * 8) / height + 1;
      for (int dx = -half; dx <= half; ++dx) {
        const int x = tx + dx, y = base - height + dy;
        if (x >= 0 && x < w && y >= 0 && y < h)
          put(r, x, y, 30 + 3 * dy % 20, 70 + (dx * 5) % 25, 35, n, 6);
      }
    }
  }
  return r;
}

Raster periodic(int w, int h) {
  const int pw = 24, ph = 18;
  Raster motif(pw, ph);
  Noise n(0x5eed);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const bool ring = std::abs(std::hypot(x - 11.5, y - 8.5) - 6) < 1.5;
      const bool bar = y == 2 || x == 20;
      put(motif, x, y,
          ring  ? 200
          : bar ? 60
                : 120 + 4 * x,
          ring  ? 80
          : bar ? 60
                : 150 - 3 * y,
          ring  ? 40
          : bar ? 180
                : 110,
          n, 10);
    }
  Raster r(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::copy(motif.at(x % pw, y % ph), motif.at(x % pw, y % ph) + 3, r.at(x, y));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples OUTDIR\n");
    return 1;
  }
  const std::string dir = argv[1];

  Raster left = landscape(300, 200, 0, 0x1234567u);
  Raster target = landscape(360, 270, 1, 0x89abcdefu);
  // Copies of regions of the left picture. Each copy that holds the block
  // (10, 10)-(49, 49) puts an occurrence of the initial rectangle at
  // (x + 10 - sx, y + 10 - sy), for a copy of (sx, sy) at (x, y), unless a
  // later copy covers part of it.
  target.paste(left, 0, 0, 80, 70, 20, 30);        // occurrence (30, 40)
  target.paste(left, 10, 10, 40, 40, 250, 20);     // occurrence (250, 20)
  target.paste(left, 0, 0, 120, 90, 150, 150);     // occurrence (160, 160)
  target.paste(left, 100, 80, 90, 70, 200, 115);   // overlaps the one above, not its block
  target.paste(left, 10, 10, 40, 40, 40, 190);     // covered below: no occurrence
  target.paste(left, 0, 0, 60, 60, 60, 200);       // occurrence (70, 210)
  target.paste(left, 150, 100, 100, 80, 110, 20);  // a region without the block
  const std::vector<Vect2D> planned = {{250, 20}, {30, 40}, {160, 160}, {70, 210}};

  Raster rep = periodic(256, 256);
  if (!pmtest::writePng(dir + "/left.png", left) ||
      !pmtest::writePng(dir + "/target.png", target) ||
      !pmtest::writePng(dir + "/periodic.png", rep))
    return 1;

  // Check what was written, from the files themselves.
  Raster l, t;
  if (!pmtest::readPng(dir + "/left.png", l) || !pmtest::readPng(dir + "/target.png", t)) return 1;
  const std::vector<Vect2D> found = pmtest::bruteForce(l, 10, 10, 40, 40, t);
  FILE* occ = std::fopen((dir + "/occurrences.txt").c_str(), "w");
  if (!occ) {
    std::perror("make_samples: occurrences.txt");
    return 1;
  }
  std::fprintf(occ, "# exact occurrences in target.png of left.png (10,10)-(49,49): x y\n");
  for (const Vect2D& p : found) {
    std::printf("%d %d\n", p.x(), p.y());
    std::fprintf(occ, "%d %d\n", p.x(), p.y());
  }
  std::fclose(occ);
  if (found != planned) {
    std::fprintf(stderr, "make_samples: found %zu occurrences, planned %zu\n", found.size(),
                 planned.size());
    return 1;
  }
  return 0;
}

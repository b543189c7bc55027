// Benchmarks of the witness table, built for square patterns of 16 to 256
// pixels on a side:
//
//   Witness/<kind>/<n>         the engine's table (ABFmatch::Witness)
//   WitnessRescan/<kind>/<n>   the same entries found by rescanning each
//                              displacement's overlap from its first row
//                              until a difference: the plain way, kept here
//                              as the yardstick
//
// kind 0 is a flat pattern (no displacement has a witness: every overlap is
// read in full, the worst case of the rescan), kind 1 a photo-like one
// (smooth noise over gradients with a little grain: most displacements
// differ at their first pixel).
#include "patternMatch.h"
#include "uchar.h"
#include "raster.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using pmtest::Raster;

// Smooth value noise at three scales, a gradient per channel and a grain of
// +-2: neighbouring pixels are close but rarely equal, as in a photograph.
Raster smoothNoisy(int n) {
  std::mt19937 rng(4099u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> acc(size_t(n) * size_t(n) * 3, 0.0);
  for (int cell : {64, 16, 4}) {
    const int g = n / cell + 2;
    std::vector<double> lattice(size_t(g) * size_t(g) * 3);
    for (double& v : lattice) v = u(rng);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        for (int c = 0; c < 3; ++c) {
          auto at = [&](int i, int j) {
            return lattice[(size_t(y / cell + j) * size_t(g) + size_t(x / cell + i)) * 3 +
                           size_t(c)];
          };
          const double top = at(0, 0) * (1 - sx) + at(1, 0) * sx;
          const double bottom = at(0, 1) * (1 - sx) + at(1, 1) * sx;
          acc[(size_t(y) * size_t(n) + size_t(x)) * 3 + size_t(c)] +=
              cell / 2.0 * (top * (1 - sy) + bottom * sy);
        }
      }
  }
  std::uniform_int_distribution<int> grain(-2, 2);
  Raster im(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < 3; ++c) {
        const double ramp = c == 0 ? 150.0 * x / n : c == 1 ? 150.0 * y / n : 75.0 * (x + y) / n;
        double v =
            50 + ramp + acc[(size_t(y) * size_t(n) + size_t(x)) * 3 + size_t(c)] + grain(rng);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        im.at(x, y)[c] = uchar(std::lround(v));
      }
  return im;
}

// The source image of each kind, made once: 256 x 256, patterns cut from
// its top-left corner.
const Raster& source(int kind) {
  static const Raster flat(256, 256, pmtest::Rgb{120, 130, 140});
  static const Raster photo = smoothNoisy(256);
  return kind == 0 ? flat : photo;
}

// The rescan: each displacement's overlap row by row from its first row.
void rescan(ABFmatch& m) {
  const size_t stride = size_t(m.sourceWidth()) * 3;
  const int w = m.wp(), h = m.hp();
  for (int dy = 1 - h; dy < h; ++dy) {
    const int s0 = dy < 0 ? -dy : 0, s1 = dy > 0 ? h - dy : h;
    for (int dx = 0; dx < w; ++dx) {
      const int n = w - dx;
      Vect2D found = kNoVect;
      for (int s = s0; s < s1 && found == kNoVect; ++s) {
        const uchar* a = m.patternImage() + size_t(s) * stride;
        const uchar* b = m.patternImage() + size_t(s + dy) * stride + 3 * size_t(dx);
        if (std::memcmp(a, b, size_t(n) * 3) == 0) continue;
        int r = 0;
        while (std::memcmp(a + 3 * size_t(r), b + 3 * size_t(r), 3) == 0) ++r;
        found.set(r, s);
      }
      m.Swit(dx, dy, found);
    }
  }
}

void run(benchmark::State& state, bool engine) {
  const int kind = int(state.range(0)), n = int(state.range(1));
  const Raster& src = source(kind);
  ABFmatch m(src.data(), src.w, src.h, src.data(), src.w, src.h);
  m.SetNewPattern(n, n, src.data());
  for (auto _ : state) {
    if (engine)
      m.Witness();
    else
      rescan(m);
    benchmark::ClobberMemory();
  }
}

void BM_Witness(benchmark::State& state) {
  run(state, true);
}
void BM_WitnessRescan(benchmark::State& state) {
  run(state, false);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "n"});
  for (int kind : {0, 1})
    for (int n : {16, 32, 64, 128, 256}) b->Args({kind, n});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Witness)->Apply(sizes);
BENCHMARK(BM_WitnessRescan)->Apply(sizes);

}  // namespace

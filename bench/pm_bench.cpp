// Benchmarks of the three search methods on generated images.
//
//   Photo/<n>      photo-like n x n target (smooth noise, gradients, a little
//                  grain), 40 x 40 pattern cut from it
//   Uniform        uniform 1024 x 1024 target, 32 x 32 pattern uniform but
//                  for its bottom-right pixel (the naive method's worst case)
//   Witness64      the witness table alone, 64 x 64 uniform pattern
//   ReadTarget     one plain read of the 1024 x 1024 target's bytes: the
//                  floor no search can beat
//
// Each search benchmark clears the method's list and runs the search; the
// time is that of the whole call. The counter "method_us" is the time the
// search itself reports (its timed section), averaged over the iterations.
// items_per_second counts target pixels.
#include "patternMatch.h"
#include "raster.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using pmtest::Raster;

// Smooth value noise: a random lattice every `cell` pixels, interpolated
// with a smoothstep, summed over octaves, plus a gradient per channel and a
// little per-pixel grain. Deterministic for a given size.
Raster photoLike(int n) {
  std::mt19937 rng(20261212u);
  Raster im;
  im.w = im.h = n;
  im.px.resize(size_t(n) * n * 3);
  std::vector<double> acc(size_t(n) * n * 3, 0.0);
  for (int cell : {128, 32, 8}) {
    const int g = n / cell + 2;
    std::vector<double> lattice(size_t(g) * g * 3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : lattice) v = u(rng);
    const double amp = cell / 2.0;
    for (int y = 0; y < n; ++y) {
      const int gy = y / cell;
      double fy = double(y % cell) / cell;
      fy = fy * fy * (3 - 2 * fy);
      for (int x = 0; x < n; ++x) {
        const int gx = x / cell;
        double fx = double(x % cell) / cell;
        fx = fx * fx * (3 - 2 * fx);
        for (int c = 0; c < 3; ++c) {
          auto L = [&](int i, int j) { return lattice[(size_t(j) * g + i) * 3 + c]; };
          const double top = L(gx, gy) * (1 - fx) + L(gx + 1, gy) * fx;
          const double bot = L(gx, gy + 1) * (1 - fx) + L(gx + 1, gy + 1) * fx;
          acc[(size_t(y) * n + x) * 3 + c] += amp * (top * (1 - fy) + bot * fy);
        }
      }
    }
  }
  std::uniform_int_distribution<int> grain(-2, 2);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < 3; ++c) {
        const double gradient = c == 0   ? 200.0 * x / n
                                : c == 1 ? 200.0 * y / n
                                         : 100.0 * (x + y) / n;
        double v = 30 + gradient * 0.6 + acc[(size_t(y) * n + x) * 3 + c] + grain(rng);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        im.px[(size_t(y) * n + x) * 3 + c] = uchar(std::lround(v));
      }
  return im;
}

Raster uniform(int w, int h, uchar r, uchar g, uchar b) {
  Raster im;
  im.w = w;
  im.h = h;
  im.px.resize(size_t(w) * h * 3);
  for (size_t i = 0; i < im.px.size(); i += 3) {
    im.px[i] = r;
    im.px[i + 1] = g;
    im.px[i + 2] = b;
  }
  return im;
}

// A matcher over a target, with its pattern in its own source raster (or
// cut from the target itself), made once per configuration.
struct Setup {
  Raster source, target;
  std::unique_ptr<ABFmatch> m;
};

Setup& photoSetup(int n) {
  static std::map<int, std::unique_ptr<Setup>> cache;
  std::unique_ptr<Setup>& s = cache[n];
  if (!s) {
    s.reset(new Setup);
    s->target = photoLike(n);
    // The pattern is cut from the target (source == target), away from the
    // borders.
    s->m.reset(new ABFmatch(s->target.px.data(), n, n, s->target.px.data(), n, n));
    s->m->SetNewPattern(40, 40, s->target.at(n * 5 / 8, n * 3 / 8));
    s->m->RGB2HSV();
  }
  return *s;
}

Setup& uniformSetup() {
  static std::unique_ptr<Setup> s;
  if (!s) {
    s.reset(new Setup);
    s->target = uniform(1024, 1024, 120, 130, 140);
    s->source = uniform(32, 32, 120, 130, 140);
    uchar* odd = s->source.at(31, 31);
    odd[2] = 141;
    s->m.reset(new ABFmatch(s->source.px.data(), 32, 32, s->target.px.data(), 1024, 1024));
    s->m->SetNewPattern(32, 32, s->source.px.data());
    s->m->RGB2HSV();
  }
  return *s;
}

void runSearch(benchmark::State& state, ABFmatch& m, Method method) {
  long reported = 0;
  int found = 0;
  ZO_Dlist<Vect2D>& list = m.solutions(method);
  for (auto _ : state) {
    list.clear();
    reported += m.search(method);
    found = list.length();
  }
  state.counters["method_us"] =
      benchmark::Counter(double(reported), benchmark::Counter::kAvgIterations);
  state.counters["found"] = found;
  state.SetItemsProcessed(int64_t(state.iterations()) * m.wtar * m.htar);
}

void BM_Photo_Naive(benchmark::State& s) {
  runSearch(s, *photoSetup(int(s.range(0))).m, Method::Naive);
}
void BM_Photo_ABF(benchmark::State& s) {
  runSearch(s, *photoSetup(int(s.range(0))).m, Method::ABF);
}
void BM_Photo_KOD(benchmark::State& s) {
  runSearch(s, *photoSetup(int(s.range(0))).m, Method::KOD);
}
BENCHMARK(BM_Photo_Naive)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Photo_ABF)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Photo_KOD)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_Uniform_Naive(benchmark::State& s) {
  runSearch(s, *uniformSetup().m, Method::Naive);
}
void BM_Uniform_ABF(benchmark::State& s) {
  runSearch(s, *uniformSetup().m, Method::ABF);
}
void BM_Uniform_KOD(benchmark::State& s) {
  runSearch(s, *uniformSetup().m, Method::KOD);
}
BENCHMARK(BM_Uniform_Naive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uniform_ABF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uniform_KOD)->Unit(benchmark::kMillisecond);

void BM_Witness64(benchmark::State& state) {
  Raster im = uniform(64, 64, 7, 8, 9);
  ABFmatch m(im.px.data(), 64, 64, im.px.data(), 64, 64);
  m.SetNewPattern(64, 64, im.px.data());
  for (auto _ : state) {
    m.Witness();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Witness64)->Unit(benchmark::kMillisecond);

void BM_ReadTarget(benchmark::State& state) {
  const Raster& t = photoSetup(1024).target;
  const size_t words = t.px.size() / 8;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < words; ++i) {
      uint64_t w;
      std::memcpy(&w, t.px.data() + 8 * i, 8);
      sum += w;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * t.w * t.h);
}
BENCHMARK(BM_ReadTarget)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Benchmarks of the three search methods on generated images.
//
//   Photo/<n>      photo-like n x n target (smooth noise, gradients, a little
//                  grain), 40 x 40 pattern cut from it
//   Uniform        uniform 1024 x 1024 target, 32 x 32 pattern uniform but
//                  for its bottom-right pixel (the naive method's worst case)
//   Witness64      the witness table alone, 64 x 64 uniform pattern
//   ReadTarget     one plain read of the 1024 x 1024 target's bytes: the
//                  floor no search can beat
//   Cmp/...        the three methods beside reference searches on
//                  1920 x 1080 targets (see the section below)
//   Real/...       the same on the PNG pictures of the folder named by the
//                  environment variable PM_BENCH_REAL, when it is set
//
// Each search benchmark clears the method's list and runs the search; the
// time is that of the whole call. The counter "method_us" is the time the
// search itself reports (its timed section), averaged over the iterations.
// items_per_second counts target pixels.
#include "memchrSearch.h"
#include "patternMatch.h"
#include "uchar.h"
#include "plainSearch.h"
#include "pngio.h"
#include "raster.h"
#include "rollingHash.h"
#include "targets.h"
#ifdef PM_HAVE_OPENCV
#include "cvMatch.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using pmtest::Raster;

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
    s->target = pmbench::photoLike(n, n);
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
  state.SetItemsProcessed(int64_t(state.iterations()) * m.wt() * m.ht());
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

// ------------------------------------------------- methods against peers
//
// Cmp/<target>/<pattern>/<row>: 1920 x 1080 targets, photo-like, a smooth
// wallpaper, screenshot-like and tiled (a 217 x 217 photo-like tile), each
// with patterns of 1x1,
// 4x1, 10x3 and 40x40 pixels cut from the target itself. Each iteration of
// a method sets the pattern (SetNewPattern), empties the list and searches,
// on one matcher per target made at the first row: the same rectangle is
// set again at every iteration, so ABF's witness table is built at the
// first iteration only, and KOD's HSV copies are made with the matcher and
// its colour counts at its first search (KOD's pattern histogram is made at
// every search). The Real/ rows' cold rows include them. For the reference
// searches, each iteration is the search into an emptied vector. Cmp/<target>/Read is
// one plain read of the target, the unit of the table. Cmp/<target>/HSV is
// the HSV conversion of the pair (source and target are the same picture,
// so two images are converted), Cmp/<target>/KODcounts the colour counts
// the region-histogram search makes at its first search on a matcher.

enum class Kind { Photo, Smooth, Screen, Tiled };
const char* kindName(Kind k) {
  return k == Kind::Photo    ? "Photo"
         : k == Kind::Smooth ? "Smooth"
         : k == Kind::Screen ? "Screen"
                             : "Tiled";
}

struct CmpSetup {
  Raster target;
  std::unique_ptr<ABFmatch> m;
  int px, py;  // where the patterns are cut
};

CmpSetup& cmpSetup(Kind k) {
  static std::map<Kind, std::unique_ptr<CmpSetup>> cache;
  std::unique_ptr<CmpSetup>& s = cache[k];
  if (!s) {
    const int w = 1920, h = 1080;
    s.reset(new CmpSetup);
    switch (k) {
      case Kind::Photo:
        s->target = pmbench::photoLike(w, h);
        s->px = w * 5 / 8, s->py = h * 3 / 8;
        break;
      case Kind::Smooth:
        s->target = pmbench::smoothLike(w, h);
        s->px = w / 2, s->py = h / 2;
        break;
      case Kind::Screen:
        s->target = pmbench::screenshotLike(w, h);
        s->px = 913, s->py = 590;  // on a line of text
        break;
      case Kind::Tiled:
        s->target = pmbench::tiledLike(w, h, 217, 217);
        s->px = 300, s->py = 250;
        break;
    }
    s->m.reset(new ABFmatch(s->target.px.data(), w, h, s->target.px.data(), w, h));
    s->m->RGB2HSV();
  }
  return *s;
}

struct PatSize {
  int w, h;
};
const PatSize kPatSizes[] = {{1, 1}, {4, 1}, {10, 3}, {40, 40}};

typedef void (*PeerFn)(const uchar*, int, int, size_t, const uchar*, int, int,
                       std::vector<Vect2D>&);

void cmpPeer(benchmark::State& state, Kind k, PatSize ps, PeerFn fn) {
  CmpSetup& s = cmpSetup(k);
  const Raster& t = s.target;
  const uchar* pat = t.at(s.px, s.py);
  size_t found = 0;
  // One vector for all iterations, emptied at each, as the methods' lists
  // reuse their nodes.
  std::vector<Vect2D> out;
  for (auto _ : state) {
    out.clear();
    fn(pat, ps.w, ps.h, size_t(t.w) * 3, t.px.data(), t.w, t.h, out);
    found = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["found"] = double(found);
}

void cmpMethod(benchmark::State& state, Kind k, PatSize ps, Method method) {
  CmpSetup& s = cmpSetup(k);
  ABFmatch& m = *s.m;
  const uchar* pat = s.target.at(s.px, s.py);
  ZO_Dlist<Vect2D>& list = m.solutions(method);
  long reported = 0;
  int found = 0;
  for (auto _ : state) {
    m.SetNewPattern(ps.w, ps.h, pat);
    list.clear();
    reported += m.search(method);
    found = list.length();
  }
  list.clear();
  state.counters["method_us"] =
      benchmark::Counter(double(reported), benchmark::Counter::kAvgIterations);
  state.counters["found"] = found;
}

void cmpRead(benchmark::State& state, Kind k) {
  const Raster& t = cmpSetup(k).target;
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
}

void cmpHsv(benchmark::State& state, Kind k) {
  ABFmatch& m = *cmpSetup(k).m;
  for (auto _ : state) {
    m.RGB2HSV();
    benchmark::DoNotOptimize(m.hsvTarget());
  }
}

// The colour counts of the region-histogram search, made once per matcher
// (at its first search).
void cmpKodCounts(benchmark::State& state, Kind k) {
  ABFmatch& m = *cmpSetup(k).m;
  for (auto _ : state) {
    m.KODcounts();
    benchmark::DoNotOptimize(m.regionCounts());
  }
}

// Cancel/<target>/<pattern>/<method>/<flag>: the search with no cancel flag
// (Null) and with a flag that stays down (Down), side by side.
void cancelRow(benchmark::State& state, Kind k, PatSize ps, Method method, bool withFlag) {
  static std::atomic<bool> down(false);
  CmpSetup& s = cmpSetup(k);
  s.m->setCancelFlag(withFlag ? &down : nullptr);
  cmpMethod(state, k, ps, method);
  s.m->setCancelFlag(nullptr);
}

void registerComparison() {
  for (Kind k : {Kind::Photo, Kind::Smooth, Kind::Screen, Kind::Tiled}) {
    const std::string base = std::string("Cmp/") + kindName(k) + "/";
    benchmark::RegisterBenchmark((base + "Read").c_str(), cmpRead, k)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "HSV").c_str(), cmpHsv, k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "KODcounts").c_str(), cmpKodCounts, k)
        ->Unit(benchmark::kMillisecond);
    for (PatSize ps : kPatSizes) {
      const std::string b = base + std::to_string(ps.w) + "x" + std::to_string(ps.h) + "/";
      benchmark::RegisterBenchmark((b + "Plain").c_str(), cmpPeer, k, ps, &plainSearch)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((b + "Memchr").c_str(), cmpPeer, k, ps, &memchrSearch)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((b + "Hash").c_str(), cmpPeer, k, ps, &rollingHashSearch)
          ->Unit(benchmark::kMillisecond);
#ifdef PM_HAVE_OPENCV
      benchmark::RegisterBenchmark((b + "OpenCV").c_str(), cmpPeer, k, ps, &cvMatchSearch)
          ->Unit(benchmark::kMillisecond);
#endif
      for (Method mt : {Method::Naive, Method::ABF, Method::KOD}) {
        const char* n = mt == Method::Naive ? "Naive" : mt == Method::ABF ? "ABF" : "KOD";
        benchmark::RegisterBenchmark((b + n).c_str(), cmpMethod, k, ps, mt)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

void registerCancelRows() {
  for (Kind k : {Kind::Photo, Kind::Smooth, Kind::Screen})
    for (PatSize ps : {PatSize{10, 3}, PatSize{40, 40}})
      for (Method mt : {Method::Naive, Method::KOD})
        for (bool flag : {false, true}) {
          const std::string name = std::string("Cancel/") + kindName(k) + "/" +
                                   std::to_string(ps.w) + "x" + std::to_string(ps.h) + "/" +
                                   (mt == Method::Naive ? "Naive" : "KOD") +
                                   (flag ? "/Down" : "/Null");
          benchmark::RegisterBenchmark(name.c_str(), cancelRow, k, ps, mt, flag)
              ->Unit(benchmark::kMillisecond);
        }
}

// ABFpaths/<target>/<pattern>/<switch>: the ABF search with all its fast
// paths (All) and with each one off, to tell what each buys where.
void pathsRow(benchmark::State& state, Kind k, PatSize ps, bool ABFfastPaths::*off) {
  CmpSetup& s = cmpSetup(k);
  const ABFfastPaths all = s.m->fastPaths;
  if (off) s.m->fastPaths.*off = false;
  cmpMethod(state, k, ps, Method::ABF);
  s.m->fastPaths = all;
}

void registerPathRows() {
  const struct {
    const char* name;
    bool ABFfastPaths::*off;
  } switches[] = {{"All", nullptr},
                  {"NoColumnGroup", &ABFfastPaths::columnGroup},
                  {"NoAlongRows", &ABFfastPaths::alongRows},
                  {"NoOneRow", &ABFfastPaths::oneRow},
                  {"NoWordRuns", &ABFfastPaths::wordRuns},
                  {"NoNearTable", &ABFfastPaths::nearTable},
                  {"NoWholeWords", &ABFfastPaths::wholeWords},
                  {"NoProbe", &ABFfastPaths::probe}};
  const struct {
    Kind k;
    PatSize ps;
  } cases[] = {{Kind::Photo, {40, 40}},
               {Kind::Smooth, {4, 1}},
               {Kind::Screen, {10, 3}},
               {Kind::Tiled, {10, 3}}};
  for (const auto& c : cases)
    for (const auto& sw : switches) {
      const std::string name = std::string("ABFpaths/") + kindName(c.k) + "/" +
                               std::to_string(c.ps.w) + "x" + std::to_string(c.ps.h) + "/" +
                               sw.name;
      benchmark::RegisterBenchmark(name.c_str(), pathsRow, c.k, c.ps, sw.off)
          ->Unit(benchmark::kMillisecond);
    }
}

// ------------------------------------------------- real pictures
//
// Real/<file>/<pattern>/<row>: each PNG picture of the folder PM_BENCH_REAL
// (photographs, screenshots), patterns of 1x1, 4x1, 16x16, 40x40 and
// 300x300 pixels cut from it at (5/8, 3/8) of its width and height. Rows:
// the reference searches (Plain, Memchr) and each method twice: warm (ABF,
// KOD: the matcher made once, as Cmp/... does, so the witness table and
// the colour counts are made at the first iteration only) and cold
// (ABFcold, KODcold: each iteration makes a fresh matcher, sets the pattern
// and searches, as the finder does for every target: ABF's witness table,
// KOD's HSV copies and colour counts included). Real/<file>/Read is one
// plain read of the picture, Real/<file>/KODcounts the colour counts alone
// (on the matcher made once), KODcountsCold the same on a fresh matcher.

struct RealSetup {
  Raster target;
  std::unique_ptr<ABFmatch> m;
};

std::vector<std::pair<std::string, std::unique_ptr<RealSetup>>>& realPictures() {
  static std::vector<std::pair<std::string, std::unique_ptr<RealSetup>>> all;
  return all;
}

const PatSize kRealSizes[] = {{1, 1}, {4, 1}, {16, 16}, {40, 40}, {300, 300}};

const uchar* realPattern(const RealSetup& s, PatSize ps) {
  const Raster& t = s.target;
  int x = t.w * 5 / 8, y = t.h * 3 / 8;
  if (x + ps.w > t.w) x = t.w - ps.w;
  if (y + ps.h > t.h) y = t.h - ps.h;
  return t.at(x, y);
}

void realPeer(benchmark::State& state, RealSetup* s, PatSize ps, PeerFn fn) {
  const Raster& t = s->target;
  std::vector<Vect2D> out;
  for (auto _ : state) {
    out.clear();
    fn(realPattern(*s, ps), ps.w, ps.h, size_t(t.w) * 3, t.px.data(), t.w, t.h, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["found"] = double(out.size());
}

void realWarm(benchmark::State& state, RealSetup* s, PatSize ps, Method method) {
  ABFmatch& m = *s->m;
  ZO_Dlist<Vect2D>& list = m.solutions(method);
  int found = 0;
  for (auto _ : state) {
    m.SetNewPattern(ps.w, ps.h, realPattern(*s, ps));
    list.clear();
    m.search(method);
    found = list.length();
  }
  list.clear();
  state.counters["found"] = found;
}

void realCold(benchmark::State& state, RealSetup* s, PatSize ps, Method method) {
  const Raster& t = s->target;
  int found = 0;
  for (auto _ : state) {
    ABFmatch m(t.px.data(), t.w, t.h, t.px.data(), t.w, t.h);
    m.SetNewPattern(ps.w, ps.h, realPattern(*s, ps));
    m.search(method);
    found = m.solutions(method).length();
  }
  state.counters["found"] = found;
}

void realRead(benchmark::State& state, RealSetup* s) {
  const Raster& t = s->target;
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
}

void realKodCounts(benchmark::State& state, RealSetup* s) {
  for (auto _ : state) {
    s->m->KODcounts();
    benchmark::DoNotOptimize(s->m->regionCounts());
  }
}

// The colour counts on a fresh matcher, as the finder makes them for every
// target: their storage is new (the HSV copies, made first, are not timed).
void realKodCountsCold(benchmark::State& state, RealSetup* s) {
  const Raster& t = s->target;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<ABFmatch> m(new ABFmatch(t.px.data(), t.w, t.h, t.px.data(), t.w, t.h));
    m->RGB2HSV();
    state.ResumeTiming();
    m->KODcounts();
    benchmark::DoNotOptimize(m->regionCounts());
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
}

void registerRealRows() {
  const char* dir = std::getenv("PM_BENCH_REAL");
  if (!dir || !*dir) return;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".png") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::unique_ptr<RealSetup> s(new RealSetup);
    if (!pmtest::readPng(f.string(), s->target)) continue;
    const Raster& t = s->target;
    s->m.reset(new ABFmatch(t.px.data(), t.w, t.h, t.px.data(), t.w, t.h));
    s->m->RGB2HSV();
    RealSetup* sp = s.get();
    realPictures().emplace_back(f.stem().string(), std::move(s));
    const std::string base = "Real/" + f.stem().string() + "/";
    benchmark::RegisterBenchmark((base + "Read").c_str(), realRead, sp)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "KODcounts").c_str(), realKodCounts, sp)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "KODcountsCold").c_str(), realKodCountsCold, sp)
        ->Unit(benchmark::kMillisecond);
    for (PatSize ps : kRealSizes) {
      if (ps.w > t.w || ps.h > t.h) continue;
      const std::string b = base + std::to_string(ps.w) + "x" + std::to_string(ps.h) + "/";
      const struct {
        const char* name;
        PeerFn fn;
      } peers[] = {{"Plain", &plainSearch}, {"Memchr", &memchrSearch}};
      for (const auto& p : peers)
        benchmark::RegisterBenchmark((b + p.name).c_str(), realPeer, sp, ps, p.fn)
            ->Unit(benchmark::kMillisecond);
      for (Method mt : {Method::ABF, Method::KOD}) {
        const std::string n = mt == Method::ABF ? "ABF" : "KOD";
        benchmark::RegisterBenchmark((b + n).c_str(), realWarm, sp, ps, mt)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((b + n + "cold").c_str(), realCold, sp, ps, mt)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerComparison();
  registerCancelRows();
  registerPathRows();
  registerRealRows();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

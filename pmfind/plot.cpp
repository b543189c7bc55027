// plot.cpp - the comparison plot: its range, its checks, and its drawing
// through the plot module.
#include "plot.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plotModule.h"
#include "safeWrite.h"

namespace pmfind {

namespace {

double toMs(long us) {
  return std::max(us / 1000.0, kPlotFloorMs);
}

// The whole file behind fd, from its start.
bool readAll(int fd, std::string& out) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, size_t(n));
  }
}

// The drawing module (plotModule.h): beside the program in the build tree,
// in the library folder of an installed one. Loaded once; null with the
// reason in why when it cannot be.
PmPlotDraw plotModule(std::string& why) {
  static PmPlotDraw draw = nullptr;
  static std::string failure;
  static bool tried = false;
  if (tried) {
    why = failure;
    return draw;
  }
  tried = true;
  char exe[4096];
  const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = len > 0 ? std::string(exe, size_t(len)) : std::string();
  dir = dir.substr(0, dir.rfind('/') + 1);
  const std::string beside = dir + PM_PLOT_MODULE;
  const std::string installed = dir + PM_PLOT_MODULE_FROM_BIN "/" PM_PLOT_MODULE;
  for (const std::string& path : {beside, installed}) {
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      failure = ::dlerror();
      continue;
    }
    draw = reinterpret_cast<PmPlotDraw>(::dlsym(lib, PM_PLOT_FUNCTION));
    if (draw) return draw;
    failure = path + ": no " PM_PLOT_FUNCTION;
  }
  failure = "cannot load the plot module " PM_PLOT_MODULE " (" + failure + ")";
  why = failure;
  return nullptr;
}

}  // namespace

void plotDecades(const std::vector<Times>& times, double& lo, double& hi) {
  double mn = 0, mx = 0;
  bool first = true;
  for (const Times& t : times)
    for (long us : t) {
      const double ms = toMs(us);
      if (first || ms < mn) mn = ms;
      if (first || ms > mx) mx = ms;
      first = false;
    }
  if (first) mn = mx = 1.0;
  // A little below one in log10 keeps an exact power of ten in its decade
  // and rounding noise out of the next.
  const double elo = std::floor(std::log10(mn) + 1e-9);
  double ehi = std::ceil(std::log10(mx) - 1e-9);
  if (ehi <= elo) ehi = elo + 1;
  lo = std::pow(10.0, elo);
  hi = std::pow(10.0, ehi);
}

bool plotComplete(const std::string& bytes, bool svg) {
  if (svg) {
    const size_t end = bytes.find_last_not_of(" \t\r\n");
    return bytes.compare(0, 5, "<?xml") == 0 && end != std::string::npos && end >= 5 &&
           bytes.compare(end - 5, 6, "</svg>") == 0;
  }
  // The signature, and an IEND chunk (empty, with its fixed CRC) last.
  static const char sig[] = "\x89PNG\r\n\x1a\n";
  static const char iend[] = "\0\0\0\0IEND\xae\x42\x60\x82";
  return bytes.size() >= 8 + 12 && bytes.compare(0, 8, sig, 8) == 0 &&
         bytes.compare(bytes.size() - 12, 12, iend, 12) == 0;
}

bool drawPlot(const std::string& file, const std::string& format, const std::vector<Times>& times,
              std::string& why) {
  // As asked, else by the name's ending; standard output ("-") gets SVG.
  const bool svg = !format.empty() ? format == "svg"
                                   : file == "-" || (file.size() >= 4 &&
                                                     file.compare(file.size() - 4, 4, ".png") != 0);
  const char* dev = svg ? "svg" : "pngcairo";
  const PmPlotDraw draw = plotModule(why);
  if (!draw) return false;
  // The module writes into a file in memory, whose bytes are checked and
  // then written out as any other output: the plotting library itself
  // reports no write error.
  const int mem = ::memfd_create("pmfind-plot", MFD_CLOEXEC);
  if (mem < 0) {
    why = std::strerror(errno);
    return false;
  }

  const int n = static_cast<int>(times.size());
  double lo, hi;
  plotDecades(times, lo, hi);
  // The methods' curves, in the workbench's plot colours.
  PmPlotCurve curves[kMethodCount];
  std::vector<double> y(size_t(kMethodCount) * size_t(n));
  for (int k = 0; k < kMethodCount; ++k) {
    const RgbColour c = kMethods[k].plot;
    curves[k] = PmPlotCurve{kMethods[k].name, c.r, c.g, c.b};
    for (int i = 0; i < n; ++i)
      y[size_t(k) * size_t(n) + size_t(i)] = std::log10(toMs(times[size_t(i)][size_t(k)]));
  }
  char failure[256] = "";
  if (draw(dev, curves, kMethodCount, n, y.data(), lo, hi, mem, failure, sizeof failure) != 0) {
    why = failure;
    ::close(mem);
    return false;
  }

  std::string bytes;
  const bool read = readAll(mem, bytes);
  ::close(mem);
  if (!read || !plotComplete(bytes, svg)) {
    why = "the plot could not be drawn whole";
    return false;
  }
  return pmres::writeOutput(file, bytes.data(), bytes.size(), why, true);
}

}  // namespace pmfind

// plot.cpp - the comparison plot with PLplot.
#include "plot.h"

#include <plplot.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "safeWrite.h"

namespace pmfind {

namespace {

double toMs(long us) {
  return std::max(us / 1000.0, kPlotFloorMs);
}

bool hasDevice(const char* dev) {
  // The caller provides the arrays; n holds their size on entry.
  const char* menuArr[128] = {};
  const char* devArr[128] = {};
  const char** menus = menuArr;
  const char** devs = devArr;
  int n = 128;
  plgDevs(&menus, &devs, &n);
  for (int k = 0; k < n; ++k)
    if (devs[k] && std::strcmp(devs[k], dev) == 0) return true;
  return false;
}

// Comparison numbers as integers; powers of ten as "10^k" in the library's
// superscript escape.
void label(PLINT axis, PLFLT value, char* text, PLINT length, void*) {
  if (axis == PL_X_AXIS) {
    std::snprintf(text, size_t(length), "%ld", std::lround(value));
  } else {
    const long e = std::lround(value);
    std::snprintf(text, size_t(length), "10#u%ld#d", e);
  }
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

// Cut off by PLplot's exit handler: return to drawPlot instead of leaving.
int noExit(const char*) {
  return 0;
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
  if (!hasDevice(dev)) {
    why = std::string("PLplot has no '") + dev + "' output (its driver package is missing)";
    return false;
  }
  // The library writes into a file in memory, whose bytes are checked and
  // then written out as any other output: the library itself reports no
  // write error.
  const int mem = ::memfd_create("pmfind-plot", MFD_CLOEXEC);
  const int keep = mem >= 0 ? ::dup(mem) : -1;
  FILE* fp = keep >= 0 ? ::fdopen(mem, "w+b") : nullptr;
  if (!fp) {
    why = std::strerror(errno);
    if (mem >= 0) ::close(mem);
    if (keep >= 0) ::close(keep);
    return false;
  }

  const int n = static_cast<int>(times.size());
  double lo, hi;
  plotDecades(times, lo, hi);

  plsexit(noExit);
  plsdev(dev);
  plsfile(fp);  // closed by the library at plend
  plspage(0, 0, 800, 500, 0, 0);
  // Colour map 0: background, axes and text, then the methods' curves.
  // The workbench's plot: black axes and text on a light ground, each
  // method's curve in its plot colour (the first method's black).
  PLINT red[2 + kMethodCount] = {255, 0};
  PLINT green[2 + kMethodCount] = {255, 0};
  PLINT blue[2 + kMethodCount] = {255, 0};
  for (int k = 0; k < kMethodCount; ++k) {
    const RgbColour c = kMethods[k].plot;
    red[2 + k] = c.r;
    green[2 + k] = c.g;
    blue[2 + k] = c.b;
  }
  plscmap0(red, green, blue, 2 + kMethodCount);
  plinit();
  plcol0(1);
  pladv(0);
  plvsta();
  const double xmin = 0.5, xmax = n + 0.5;
  plwind(xmin, xmax, std::log10(lo), std::log10(hi));
  plslabelfunc(label, nullptr);
  const double xtick = std::max(1.0, std::ceil(n / 10.0));
  plbox("bcnstio", xtick, 1, "bcnstlo", 1.0, 0);
  pllab("comparison", "ms (log scale)", "Comparison of the methods");

  std::vector<PLFLT> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[size_t(i)] = i + 1;
  const char* texts[kMethodCount];
  PLINT opts[kMethodCount], textColours[kMethodCount], lineColours[kMethodCount],
      lineStyles[kMethodCount], symbolColours[kMethodCount], symbolNumbers[kMethodCount];
  PLFLT lineWidths[kMethodCount], symbolScales[kMethodCount];
  const char* symbols[kMethodCount];
  // Drawn in table order with shrinking circles, so equal times stay visible.
  const char* const kCircle = "#(840)";
  for (int k = 0; k < kMethodCount; ++k) {
    for (int i = 0; i < n; ++i) y[size_t(i)] = std::log10(toMs(times[size_t(i)][size_t(k)]));
    plcol0(2 + k);
    plwidth(2.0);
    if (n > 1) plline(n, x.data(), y.data());
    plssym(0, std::max(0.2, 1.4 - 0.3 * k));
    plstring(n, x.data(), y.data(), kCircle);
    texts[k] = kMethods[k].name;
    opts[k] = PL_LEGEND_LINE | PL_LEGEND_SYMBOL;
    textColours[k] = 1;
    lineColours[k] = symbolColours[k] = 2 + k;
    lineStyles[k] = 1;
    lineWidths[k] = 2.0;
    symbolScales[k] = 1.0;
    symbolNumbers[k] = 1;
    symbols[k] = kCircle;
  }
  plwidth(1.0);
  plssym(0, 1.0);
  PLFLT legendW, legendH;
  pllegend(&legendW, &legendH, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_INSIDE | PL_POSITION_TOP | PL_POSITION_RIGHT, 0.02, 0.02, 0.08, 0, 1, 1, 0,
           0, kMethodCount, opts, 1.0, 0.8, 2.0, 0.0, textColours, texts, nullptr, nullptr, nullptr,
           nullptr, lineColours, lineStyles, lineWidths, symbolColours, symbolScales, symbolNumbers,
           symbols);
  plend();

  // The library closed fp; keep still reads the same file.
  std::string bytes;
  const bool read = readAll(keep, bytes);
  ::close(keep);
  if (!read || !plotComplete(bytes, svg)) {
    why = "the plot could not be drawn whole";
    return false;
  }
  return pmres::writeOutput(file, bytes.data(), bytes.size(), why, true);
}

}  // namespace pmfind

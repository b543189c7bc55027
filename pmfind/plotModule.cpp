// plotModule.cpp - the comparison plot drawn with PLplot (see plotModule.h).
#include "plotModule.h"

#include <plplot.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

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

// Cut off by PLplot's exit handler: return to the caller instead of leaving.
int noExit(const char*) {
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pmfind_plotDraw(
    const char* dev, const PmPlotCurve* curves, int ncurves, int n, const double* y, double lo,
    double hi, int fd, char* why, size_t whyBytes) {
  if (!hasDevice(dev)) {
    std::snprintf(why, whyBytes, "PLplot has no '%s' output (its driver package is missing)", dev);
    return -1;
  }
  const int own = ::dup(fd);
  FILE* fp = own >= 0 ? ::fdopen(own, "w+b") : nullptr;
  if (!fp) {
    std::snprintf(why, whyBytes, "%s", std::strerror(errno));
    if (own >= 0) ::close(own);
    return -1;
  }

  plsexit(noExit);
  plsdev(dev);
  plsfile(fp);  // closed by the library at plend
  plspage(0, 0, 800, 500, 0, 0);
  // Colour map 0: background, axes and text, then the curves: black axes
  // and text on a light ground, each curve in its colour.
  std::vector<PLINT> red{255, 0}, green{255, 0}, blue{255, 0};
  for (int k = 0; k < ncurves; ++k) {
    red.push_back(curves[k].r);
    green.push_back(curves[k].g);
    blue.push_back(curves[k].b);
  }
  plscmap0(red.data(), green.data(), blue.data(), 2 + ncurves);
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

  std::vector<PLFLT> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[size_t(i)] = i + 1;
  const size_t m = size_t(ncurves);
  std::vector<const char*> texts(m), symbols(m);
  std::vector<PLINT> opts(m), textColours(m), lineColours(m), lineStyles(m), symbolColours(m),
      symbolNumbers(m);
  std::vector<PLFLT> lineWidths(m), symbolScales(m);
  // Drawn in order with shrinking circles, so equal times stay visible.
  const char* const kCircle = "#(840)";
  for (int k = 0; k < ncurves; ++k) {
    const PLFLT* yk = y + size_t(k) * size_t(n);
    plcol0(2 + k);
    plwidth(2.0);
    if (n > 1) plline(n, x.data(), yk);
    plssym(0, std::max(0.2, 1.4 - 0.3 * k));
    plstring(n, x.data(), yk, kCircle);
    texts[size_t(k)] = curves[k].name;
    opts[size_t(k)] = PL_LEGEND_LINE | PL_LEGEND_SYMBOL;
    textColours[size_t(k)] = 1;
    lineColours[size_t(k)] = symbolColours[size_t(k)] = 2 + k;
    lineStyles[size_t(k)] = 1;
    lineWidths[size_t(k)] = 2.0;
    symbolScales[size_t(k)] = 1.0;
    symbolNumbers[size_t(k)] = 1;
    symbols[size_t(k)] = kCircle;
  }
  plwidth(1.0);
  plssym(0, 1.0);
  PLFLT legendW, legendH;
  pllegend(&legendW, &legendH, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_INSIDE | PL_POSITION_TOP | PL_POSITION_RIGHT, 0.02, 0.02, 0.08, 0, 1, 1, 0,
           0, ncurves, opts.data(), 1.0, 0.8, 2.0, 0.0, textColours.data(), texts.data(), nullptr,
           nullptr, nullptr, nullptr, lineColours.data(), lineStyles.data(), lineWidths.data(),
           symbolColours.data(), symbolScales.data(), symbolNumbers.data(), symbols.data());
  plend();
  return 0;
}

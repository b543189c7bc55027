// plotModule.h - the drawing of the comparison plot, in a module of its own
// (pmfind-plot.so) that pmfind loads only when a plot is asked for: the
// plotting library and the libraries it brings would otherwise be loaded,
// and cost some milliseconds, at every start of the program.
//
// The module knows nothing of the methods or the files: it is given the
// curves and draws them into an open file.
#ifndef PMFIND_PLOTMODULE_H
#define PMFIND_PLOTMODULE_H

#include <cstddef>

extern "C" {

// One method's curve: its name in the legend and its colour.
struct PmPlotCurve {
  const char* name;
  unsigned char r, g, b;
};

// Draws `curves` curves over n comparisons with the plotting library's
// device dev ("svg" or "pngcairo") into the file behind fd (which stays
// open). y[k * n + i] is curve k's value at comparison i + 1, as log10 of
// milliseconds, on a y axis from log10 lo to log10 hi. Returns 0, or -1
// with the reason in why (at most whyBytes bytes, ending in 0).
int pmfind_plotDraw(const char* dev, const PmPlotCurve* curves, int ncurves, int n, const double* y,
                    double lo, double hi, int fd, char* why, size_t whyBytes);
typedef int (*PmPlotDraw)(const char*, const PmPlotCurve*, int, int, const double*, double, double,
                          int, char*, size_t);
}

// The module's file name, and the function's name in it.
#define PM_PLOT_MODULE "pmfind-plot.so"
#define PM_PLOT_FUNCTION "pmfind_plotDraw"

#endif

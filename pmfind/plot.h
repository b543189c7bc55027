// plot.h - the comparison plot drawn with PLplot: one curve per method in
// its plot colour of the method table, comparison number on x, milliseconds
// on a logarithmic y axis, black axes and text on white.
#ifndef PMFIND_PLOT_H
#define PMFIND_PLOT_H

#include <array>
#include <string>
#include <vector>

#include "patternMatch.h"

namespace pmfind {

// The times of one comparison, microseconds, in Method order.
using Times = std::array<long, kMethodCount>;

// The shortest time drawn, in ms: the clock's unit (1 us). A search
// reported as 0 us is drawn there.
constexpr double kPlotFloorMs = 0.001;

// The y range: whole decades lo..hi (powers of ten, lo < hi) holding every
// point in ms, each time first raised to kPlotFloorMs.
void plotDecades(const std::vector<Times>& times, double& lo, double& hi);

// Writes the plot to file as format ("svg" or "png"; empty: PNG when the
// name ends in ".png", SVG otherwise; "-": standard output), through safeWrite.h once the library's
// whole file is drawn and checked (plotComplete). Returns false with the reason in why (no driver,
// an incomplete plot, cannot write). Not thread-safe (the plotting library keeps global state).
bool drawPlot(const std::string& file, const std::string& format, const std::vector<Times>& times,
              std::string& why);

}  // namespace pmfind

// The bytes are a whole SVG document (an XML declaration, "</svg>" last)
// or a whole PNG file (the signature, an IEND chunk last).
bool plotComplete(const std::string& bytes, bool svg);

#endif

// targets.h - generated targets of the benchmark and of the reference
// searches' tests, deterministic for a given size.
#ifndef PM_BENCH_TARGETS_H
#define PM_BENCH_TARGETS_H

#include "raster.h"

namespace pmbench {

// Smooth value noise over three octaves, a gradient per channel and a
// little per-pixel grain, as in a photograph.
pmtest::Raster photoLike(int w, int h);

// A desktop: a flat background, windows with gradient title bars and
// borders, flat panels, buttons and lines of text-like glyphs drawn from a
// small fixed set, so that words and widgets recur.
pmtest::Raster screenshotLike(int w, int h);

// A smooth wallpaper: gentle gradients with one unit of noise, where
// colour histograms tell little apart.
pmtest::Raster smoothLike(int w, int h);

// A tw x th photo-like tile repeated over w x h, as a tiled wallpaper.
pmtest::Raster tiledLike(int w, int h, int tw, int th);

}  // namespace pmbench

#endif  // PM_BENCH_TARGETS_H

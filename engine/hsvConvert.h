// hsvConvert.h - RGB pixels to H, S, V bytes for the region-histogram
// search: V the largest channel, S the spread relative to V (0-255), H the
// hue angle scaled from [0, 360) to [0, 256); grey pixels have H = S = 0.
// Integer results: every kernel gives the same bytes for the same pixel.
#ifndef PM_HSVCONVERT_H
#define PM_HSVCONVERT_H

#include <cstddef>

#include "ZO_kernels.h"

// Converts n pixels of rgb (3 bytes each, R G B) into out (3 bytes each,
// H S V). Reads and writes exactly 3 n bytes of each; the two must not
// overlap.
void ZO_hsvConvert(const unsigned char* rgb, size_t n, unsigned char* out);

// The conversion's kernels (Scalar, Avx2, Avx512): ZO_hsvConvert uses the
// family's active one, the fastest the processor runs unless a test forces
// another.
ZO_KernelFamily& ZO_hsvKernels();

#endif  // PM_HSVCONVERT_H

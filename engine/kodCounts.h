// kodCounts.h - the colour counts of one cell (8 pixels wide, up to 16
// high) of an HSV raster for
// the region-histogram search. Internal to the engine.
//
// A cell's counts are three words, one per channel (H, S, V), each holding
// eight byte-wide counters: byte b counts the cell's values in bin b (the
// value's top three bits). A cell has at most 128 pixels, so no byte
// carries into the next. The kernels give the same words: a plain one, a
// pixel at a time, an AVX2 one, 4 bytes at a time, and an AVX-512 one, 8
// at a time; the fastest the processor runs is chosen at start
// (ZO_kernels.h).
#ifndef PM_KODCOUNTS_H
#define PM_KODCOUNTS_H

#include <cstddef>
#include <cstdint>

#include "ZO_kernels.h"

// Adds the counts of the 8 pixels wide, `rows` high cell at p (rows
// `stride` bytes apart) to c[0..2].
void ZO_cellCounts(const unsigned char* p, size_t stride, int rows, std::uint64_t c[3]);

// The same for a cell `cols` (at most 8) pixels wide, a pixel at a time.
void ZO_cellCountsPlain(const unsigned char* p, size_t stride, int rows, int cols,
                        std::uint64_t c[3]);

// The counting kernels (Scalar, Avx2, Avx512): ZO_cellCounts uses the
// family's active one, the fastest the processor runs unless a test forces
// another.
ZO_KernelFamily& ZO_countKernels();

#endif  // PM_KODCOUNTS_H

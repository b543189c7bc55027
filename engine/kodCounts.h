// kodCounts.h - the colour counts of one cell (8 pixels wide, up to 16
// high) of an HSV raster for
// the region-histogram search. Internal to the engine.
//
// A cell's counts are three words, one per channel (H, S, V), each holding
// eight byte-wide counters: byte b counts the cell's values in bin b (the
// value's top three bits). A cell has at most 128 pixels, so no byte
// carries into the next. The kernels give the same words: a plain one, a
// pixel at a time, an AVX2 one, 4 bytes at a time, and an AVX-512 one, 8
// at a time; the fastest the processor runs is chosen at start.
#ifndef PM_KODCOUNTS_H
#define PM_KODCOUNTS_H

#include <cstddef>
#include <cstdint>

// Adds the counts of the 8 pixels wide, `rows` high cell at p (rows
// `stride` bytes apart) to c[0..2].
void ZO_cellCounts(const unsigned char* p, size_t stride, int rows, std::uint64_t c[3]);

// The same for a cell `cols` (at most 8) pixels wide, a pixel at a time.
void ZO_cellCountsPlain(const unsigned char* p, size_t stride, int rows, int cols,
                        std::uint64_t c[3]);

// The ways of counting; ZO_cellCounts uses the fastest the processor runs.
enum class CountKernel { Scalar, Avx2, Avx512 };
CountKernel ZO_countKernel();
// Makes ZO_cellCounts use k (for tests and benchmarks); false, and no
// change, when this processor cannot run it. Not for use while another
// thread counts.
bool ZO_setCountKernel(CountKernel k);

#endif  // PM_KODCOUNTS_H

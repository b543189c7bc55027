// pngUnfilter.h: undoing the PNG row filters (None, Sub, Up, Average,
// Paeth) for 8-bit pixels of 3 or 4 bytes. Every kernel gives the same bytes.
#ifndef PMLOADER_PNGUNFILTER_H
#define PMLOADER_PNGUNFILTER_H

#include <cstddef>

#include "ZO_kernels.h"

// Undoes filter `type` (0-4) of one row of n bytes (a whole number of
// pixels of bpp bytes, bpp 3 or 4): out = in + prediction, the prediction
// made from the row's own output and prev, the previous row's output (all
// zeros for the first row). out may be in; neither may overlap prev.
// Returns false, writing nothing, for a type over 4.
bool ZO_pngUnfilterRow(int type, const unsigned char* in, const unsigned char* prev,
                       unsigned char* out, size_t n, int bpp);

// Undoes the filters of two rows in a row: row 0 (filter type0, bytes in0,
// the row above it prev) into out0, then row 1 (type1, in1, the row above
// it out0) into out1; the same bytes as two ZO_pngUnfilterRow calls. The
// SIMD kernels work two Paeth rows side by side (most rows of a
// photograph): each row's pixels hang on their left neighbour, so one row
// keeps the processor waiting, two keep it busy. out0 may be in0 and out1
// in1; no other two may overlap. Returns false, writing nothing, for a
// type over 4.
bool ZO_pngUnfilterRowPair(int type0, int type1, const unsigned char* in0, const unsigned char* in1,
                           const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                           size_t n, int bpp);

// The unfiltering kernels (Scalar, Sse2, Avx2): ZO_pngUnfilterRow and
// ZO_pngUnfilterRowPair use the family's active one, the fastest the
// processor runs unless a test forces another.
ZO_KernelFamily& ZO_pngUnfilterKernels();

#endif

// pngUnfilter.cpp: the PNG row filters undone, plainly (Scalar) and with
// SSE2 or AVX2: Up many bytes at a time, Sub, Average and Paeth one pixel
// at a time (each pixel needs its left neighbour's output), the pixel's
// channels in the lanes of one register, and two Paeth rows side by side.
#include "pngUnfilter.h"

#include "pngUnfilterSimd.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int p = int(a) + int(b) - int(c);
  const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

void ZO_pngUnfilterScalar(int type, const unsigned char* in, const unsigned char* prev,
                          unsigned char* out, size_t n, int bpp) {
  const size_t b = size_t(bpp);
  switch (type) {
    case 0:
      if (out != in) std::memcpy(out, in, n);
      break;
    case 1:
      for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(in[i] + (i >= b ? out[i - b] : 0));
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] + prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(in[i] + (((i >= b ? out[i - b] : 0u) + prev[i]) >> 1));
      break;
    default:
      for (size_t i = 0; i < n; ++i) {
        const unsigned a = i >= b ? out[i - b] : 0, c = i >= b ? prev[i - b] : 0;
        out[i] = static_cast<unsigned char>(in[i] + paeth(a, prev[i], c));
      }
      break;
  }
}

namespace {

void unfilterSse2(int type, const unsigned char* in, const unsigned char* prev, unsigned char* out,
                  size_t n, int bpp) {
  if (type == 0 || (type == 2 && n < 16)) {
    ZO_pngUnfilterScalar(type, in, prev, out, n, bpp);
  } else if (type == 2) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] + prev[i]);
  } else {
    unfilterPixels(type, in, prev, out, n, bpp);
  }
}

using Kernel = void (*)(int, const unsigned char*, const unsigned char*, unsigned char*, size_t,
                        int);
using PaethPair = void (*)(const unsigned char*, const unsigned char*, const unsigned char*,
                           unsigned char*, unsigned char*, size_t, int);

// The plain kernel's pair: one row after the other.
void unpaethPairScalar(const unsigned char* in0, const unsigned char* in1,
                       const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                       size_t n, int bpp) {
  ZO_pngUnfilterScalar(4, in0, prev, out0, n, bpp);
  ZO_pngUnfilterScalar(4, in1, out0, out1, n, bpp);
}

Kernel kernelOf(ZO_Isa k) {
  switch (k) {
    case ZO_Isa::Avx2:
      return ZO_pngUnfilterAvx2;
    case ZO_Isa::Sse2:
      return unfilterSse2;
    default:
      return ZO_pngUnfilterScalar;
  }
}

PaethPair pairOf(ZO_Isa k) {
  switch (k) {
    case ZO_Isa::Avx2:
      return ZO_pngUnpaethPairAvx2;
    case ZO_Isa::Sse2:
      return unpaethPair;
    default:
      return unpaethPairScalar;
  }
}

// SSE2 on every x86-64 processor; the AVX2 kernel's file is built for AVX2
// (its Paeth blends are SSE4.1's, which every AVX2 processor has).
ZO_KernelFamily unfilterKernels{"PNG unfilter", 0, ZO_cpuSse2, ZO_cpuAvx2, ZO_notBuilt};

}  // namespace

bool ZO_pngUnfilterRow(int type, const unsigned char* in, const unsigned char* prev,
                       unsigned char* out, size_t n, int bpp) {
  if (type < 0 || type > 4) return false;
  kernelOf(unfilterKernels.active())(type, in, prev, out, n, bpp);
  return true;
}

bool ZO_pngUnfilterRowPair(int type0, int type1, const unsigned char* in0, const unsigned char* in1,
                           const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                           size_t n, int bpp) {
  if (type0 < 0 || type0 > 4 || type1 < 0 || type1 > 4) return false;
  const ZO_Isa k = unfilterKernels.active();  // the same kernel for both rows
  if (type0 == 4 && type1 == 4) {
    pairOf(k)(in0, in1, prev, out0, out1, n, bpp);
  } else {
    const Kernel kernel = kernelOf(k);
    kernel(type0, in0, prev, out0, n, bpp);
    kernel(type1, in1, out0, out1, n, bpp);
  }
  return true;
}

ZO_KernelFamily& ZO_pngUnfilterKernels() {
  return unfilterKernels;
}

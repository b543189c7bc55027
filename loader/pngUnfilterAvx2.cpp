// pngUnfilterAvx2.cpp: the AVX2 kernel of pngUnfilter.cpp, in a file of
// its own built for AVX2 (run only where the processor has it): Up 32 bytes
// at a time, the per-pixel filters with SSSE3's absolute value, two Paeth
// rows side by side.
#include "pngUnfilterSimd.h"

void ZO_pngUnfilterAvx2(int type, const unsigned char* in, const unsigned char* prev,
                        unsigned char* out, size_t n, int bpp) {
  if (type == 0 || (type == 2 && n < 32)) {
    ZO_pngUnfilterScalar(type, in, prev, out, n, bpp);
  } else if (type == 2) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      const __m256i v =
          _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] + prev[i]);
  } else {
    unfilterPixels(type, in, prev, out, n, bpp);
  }
}

void ZO_pngUnpaethPairAvx2(const unsigned char* in0, const unsigned char* in1,
                           const unsigned char* prev, unsigned char* out0, unsigned char* out1,
                           size_t n, int bpp) {
  unpaethPair(in0, in1, prev, out0, out1, n, bpp);
}

// abfPixels.cpp - the choice of the 64-pixel comparison kernel.
#include "abfPixels.h"

PixelKernel ZO_pixelKernel() {
  return abf::pixelKernel;
}

bool ZO_setPixelKernel(PixelKernel k) {
#ifndef PM_PIXELS_SSE2
  if (k == PixelKernel::Sse2) return false;
#endif
  abf::pixelKernel = k;
  return true;
}

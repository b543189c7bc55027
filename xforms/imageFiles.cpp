// imageFiles.cpp: image files into slots, with their progress lines;
// rasters into power-of-two texture buffers.
#include "imageFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Returns null for a zero size, for a size that does not fit size_t and, through nothrow new, for
// an exhausted heap, so callers test one pointer for every failure.
unsigned char* newBytes(uint64_t n) {
  if (n == 0 || n > SIZE_MAX) return nullptr;
  return new (std::nothrow) unsigned char[static_cast<size_t>(n)];
}

}  // namespace

// An open failure prints only its two lines; any other outcome prints the reading notice, then the
// grow notice and warning, then "Done" or the read-failure lines.
void ZO_printLoad(const char* name, const ZO_LoadResult& result) {
  if (!name) name = "(null)";
  if (result.failure == ZO_LoadFailure::Open) {
    std::fprintf(stderr, "Unable to open img file %s\n\t%s\n", name, result.message.c_str());
    return;
  }
  std::fprintf(stderr, "Reading img file %s...", name);
  if (result.grown) std::fprintf(stderr, "\nTarget array for image too small... resize it\n");
  if (!result.warning.empty()) std::fprintf(stderr, "\n\t%s\n", result.warning.c_str());
  // On a read failure the line break before the reason is added only when no warning line has
  // already ended the reading notice.
  if (result.loaded())
    std::fprintf(stderr, "Done\n");
  else
    std::fprintf(stderr, "%s\t%s\n\tUnable to read img file %s !!!\n",
                 result.warning.empty() ? "\n" : "", result.message.c_str(), name);
}

unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             ZO_LoadResult* result, const std::atomic<bool>* cancel) {
  // The slot's buffer, made for Xmax x Ymax pixels; released with the
  // raster on a failure, as the slot then takes null.
  ZO_Raster raster = ZO_Raster::adopt(RGBimg, RGBimg ? static_cast<long long>(Xmax) * Ymax : 0);
  ZO_LoadResult loaded = ZO_loadImage(imgFileName, raster, cancel);
  ZO_printLoad(imgFileName, loaded);
  // The outcome is taken before the result is moved out, because loaded must not be read after the
  // move.
  const bool ok = loaded.loaded();
  if (result) *result = std::move(loaded);
  // On failure Xmax and Ymax stay untouched and the slot takes null.
  if (!ok) return nullptr;
  Xmax = raster.width();
  Ymax = raster.height();
  // Releasing hands the buffer to the slot, so the raster's destructor does not free it.
  return raster.release();
}

int ZO_textureSide(int side) {
  // Doubles from 64: side 100 gives 128, and side 64 stays 64; the 1 << 30 cap stops t * 2 from
  // overflowing int.
  int t = 64;
  while (t < side && t < (1 << 30)) t *= 2;
  return t;
}

unsigned char* ZO_Image2GLtex(int wim, int him, unsigned char* img, int& wdest, int& hdest,
                              unsigned char* tex) {
  if (tex == img) tex = nullptr;  // the slot shares the raster: nothing of its own to release

  if (!img || wim < 1 || him < 1 || wim > ZO_maxImageSide || him > ZO_maxImageSide) {
    std::fprintf(stderr, "\nNo texture for an image of %d x %d pixels\n", wim, him);
    delete[] tex;
    wdest = hdest = 0;
    return nullptr;
  }

  const int tw = ZO_textureSide(wim);
  const int th = ZO_textureSide(him);
  // A 256 x 128 image already has texture sides, so the raster itself is returned and tex is
  // freed.
  if (tw == wim && th == him) {
    delete[] tex;
    wdest = tw;
    hdest = th;
    return img;
  }

  // A 100 x 300 image gives a 128 x 512 texture, which is 65536 pixels or 196608 bytes; 64-bit
  // arithmetic keeps large sides from overflowing.
  const int64_t texPixels = int64_t(tw) * int64_t(th);
  const uint64_t bytes = uint64_t(texPixels) * 3u;
  if (!tex) {
    tex = newBytes(bytes);
  } else if (int64_t(wdest) * int64_t(hdest) < texPixels) {
    std::fprintf(stderr, "\nTexture array too small... resize it to (%d, %d)\n", tw, th);
    delete[] tex;
    tex = newBytes(bytes);
  }
  if (!tex) {
    std::fprintf(stderr, "\nNot enough memory for a texture of %d x %d\n", tw, th);
    wdest = hdest = 0;
    return nullptr;
  }
  wdest = tw;
  hdest = th;

  // Zeroing first leaves every byte outside the top-left raster at 0.
  std::memset(tex, 0, static_cast<size_t>(bytes));
  const size_t srcRow = size_t(wim) * 3;
  const size_t dstRow = size_t(tw) * 3;
  // Each row copies wim * 3 bytes into a row of tw * 3 bytes, and the row's tail stays zero.
  for (int y = 0; y < him; ++y)
    std::memcpy(tex + size_t(y) * dstRow, img + size_t(y) * srcRow, srcRow);
  return tex;
}

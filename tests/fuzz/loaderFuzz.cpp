// libFuzzer target over the image loader: every input is a file, loaded into
// an empty raster and then into one that holds a small buffer. Built twice,
// one binary per format: inputs that do not start with the format's
// signature are left out of the corpus, so each run stays on its decoder.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "imageLoad.h"

#ifndef PM_FUZZ_PNG
#error "define PM_FUZZ_PNG as 1 (PNG target) or 0 (JPEG target)"
#endif

namespace {

const unsigned char kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
const unsigned char kJpegSig[3] = {0xff, 0xd8, 0xff};

// The input goes into one in-memory file, named through /proc so that the
// loader opens it as any regular file.
int memFd = -1;
char memName[64];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const unsigned char* sig = PM_FUZZ_PNG ? kPngSig : kJpegSig;
  const size_t sigLen = PM_FUZZ_PNG ? sizeof kPngSig : sizeof kJpegSig;
  if (size < sigLen || std::memcmp(data, sig, sigLen) != 0) return -1;

  if (memFd < 0) {
    memFd = memfd_create("pmloader-fuzz", MFD_CLOEXEC);
    if (memFd < 0) return 0;
    std::snprintf(memName, sizeof memName, "/proc/self/fd/%d", memFd);
  }
  if (ftruncate(memFd, 0) != 0 || pwrite(memFd, data, size, 0) != ssize_t(size)) return 0;

  // Into an empty raster, by libpng and by the loader's own PNG path: the
  // two accept the same files and give the same pixels.
  ZO_Raster first;
  bool firstLoaded = false;
  for (ZO_PngPath path : {ZO_PngPath::Libpng, ZO_PngPath::Own}) {
    ZO_setPngPath(path);
    ZO_Raster raster;
    const ZO_LoadResult r = ZO_loadImage(memName, raster);
    // A failure always says why; a success leaves a picture.
    if (r.loaded() != r.message.empty()) __builtin_trap();
    if (r.loaded() && raster.empty()) __builtin_trap();
    if (path == ZO_PngPath::Libpng) {
      first = std::move(raster);
      firstLoaded = r.loaded();
      continue;
    }
    if (r.loaded() != firstLoaded) __builtin_trap();
    if (r.loaded() && (raster.width() != first.width() || raster.height() != first.height() ||
                       std::memcmp(raster.pixels(), first.pixels(),
                                   size_t(raster.width()) * size_t(raster.height()) * 3) != 0))
      __builtin_trap();
  }

  // Into a raster that holds a 2 x 2 buffer: reused or replaced, never
  // leaked.
  ZO_Raster small = ZO_Raster::adopt(new unsigned char[2 * 2 * 3], 2 * 2);
  ZO_loadImage(memName, small);
  return 0;
}

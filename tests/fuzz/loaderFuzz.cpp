// libFuzzer target over the image loader: every input is a file, loaded into
// an empty slot and then into a slot that holds a small raster. Built twice,
// one binary per format: inputs that do not start with the format's
// signature are left out of the corpus, so each run stays on its decoder.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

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

  // Into an empty slot, by libpng and by the loader's own PNG path: the
  // two accept the same files and give the same pixels.
  unsigned char* first = nullptr;
  int firstW = 0, firstH = 0;
  for (ZO_PngPath path : {ZO_PngPath::Libpng, ZO_PngPath::Own}) {
    ZO_setPngPath(path);
    int w = 0, h = 0;
    ZO_LoadStatus st;
    unsigned char* raster = ZO_loadImages(memName, w, h, nullptr, &st);
    if ((raster != nullptr) != (st.failure == ZO_LoadFailure::Loaded)) __builtin_trap();
    if (path == ZO_PngPath::Libpng) {
      first = raster;
      firstW = w;
      firstH = h;
      continue;
    }
    if ((raster != nullptr) != (first != nullptr)) __builtin_trap();
    if (raster &&
        (w != firstW || h != firstH || std::memcmp(raster, first, size_t(w) * size_t(h) * 3) != 0))
      __builtin_trap();
    delete[] raster;
  }
  delete[] first;

  // Into a slot that holds a 2 x 2 raster: reused or replaced, never leaked.
  int w2 = 2, h2 = 2;
  unsigned char* slot = new unsigned char[2 * 2 * 3];
  slot = ZO_loadImages(memName, w2, h2, slot);
  delete[] slot;
  return 0;
}

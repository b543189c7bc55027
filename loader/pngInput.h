// pngInput.h: what the two PNG paths share: the file as libpng reads it,
// chunk by chunk, and the entry points of the loader's own path. Inside the
// loader only.
#ifndef PMLOADER_PNGINPUT_H
#define PMLOADER_PNGINPUT_H

#include "formats.h"
#include "imageLoad.h"

#include <png.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zoload {

// libpng reports errors by longjmp: the functions that call into libpng
// hold no object with a destructor, and only return after a jump.
//
// libpng reads the file through PngInput, which follows the chunks as they
// go by: it passes over a side chunk that is too large (seeking, not
// reading), counts what it hands on against what the picture can need, and
// watches the compressed data once the rows are complete.
struct PngInput {
  FILE* fp = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  uint64_t taken = 0;  // bytes read from the file after the signature
  uint64_t takeLimit = 0;
  uint64_t fileLeft = 0;  // bytes of the file after the signature
  unsigned char head[8] = {};
  unsigned headLeft = 0;  // bytes of head not yet handed on
  uint32_t dataLeft = 0;  // of the current chunk's data
  unsigned crcLeft = 0;
  bool inIdat = false;
  uint64_t sideBytes = 0;  // side chunk data handed on
  bool rowsDone = false;
  uint64_t idatAfterRows = 0;
  uint32_t w = 0, h = 0;  // known once the rows are read
  bool interlaced = false;
};

struct PngState {
  FILE* fp = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Why* why = nullptr;
  bool damaged = false;
  PngInput in;
};

// What the header phase may read: side chunks within their bounds and the
// headers of those passed over.
constexpr uint64_t kPngHeaderTake = 2 * uint64_t(ZO_maxSideChunksBytes);
// Compressed data a PNG may carry once its rows are complete: the end of
// the deflate stream and its check sum, with room for an empty block or two.
constexpr uint64_t kPngIdatTail = 1024;

// What may be taken from the file once the header is read, for rows of raw
// filtered bytes in all: twice their size is more than any encoder writes
// (a chunk header per row included), and the side chunks after them.
inline uint64_t pngPixelsTakeLimit(uint64_t taken, uint64_t raw, uint32_t h) {
  return taken + 2 * raw + 32 * uint64_t(h) + (1u << 20) + 2 * uint64_t(ZO_maxSideChunksBytes);
}

inline bool isSideChunk(const unsigned char* type) {
  return (type[0] & 0x20) != 0;
}

inline uint32_t bigEndian32(const unsigned char* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Leaves through png_error with the reason already given.
[[noreturn]] void pngStop(png_structp png, PngState& st, const char* reason);
// Fails as pngTake would when n more bytes may not be taken (a cancel, or
// more than the picture can need).
void pngMayTake(png_structp png, PngState& st, uint64_t n);
// n bytes of the file into out, counted.
void pngTake(png_structp png, PngState& st, unsigned char* out, size_t n);
// The next chunk header, passing over the side chunks that are too large.
void pngNextChunk(png_structp png, PngState& st);

// The loader's own path (pngOwn.cpp): 3 or 4 when it decodes the picture
// (8-bit RGB or RGBA, not interlaced, not too large, the path chosen), else
// 0; the room it wants past an RGB raster; the decode, after libpng has read
// the header.
int pngOwnBytesPerPixel(png_structp png, png_infop info, uint32_t w, uint32_t h);
size_t pngRoomWanted(uint32_t w, uint32_t h);
bool pngOwnDecode(PngState& st, unsigned char* dst, size_t room, uint32_t w, uint32_t h, int bpp);

}  // namespace zoload

#endif

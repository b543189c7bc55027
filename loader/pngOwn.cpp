// pngOwn.cpp: the loader's own PNG path.
//
// 8-bit RGB and RGBA pictures, not interlaced, are decoded here (unless
// ZO_setPngPath asks for libpng) after libpng has read the header: the IDAT
// chunks are gathered (every CRC checked), inflated in one call with
// libdeflate (the Adler sum checked, the output bounded by the declared rows)
// and unfiltered row by row: an RGB picture's rows into the raster itself
// when it has room after it (pngRoomWanted), others from a buffer of the
// thread. The rest goes to libpng row by row (pngLibpng.cpp).
#include "imageLoad.h"
#include "pngInput.h"
#include "pngUnfilter.h"

#include "ZO_largeBuffer.h"

#include <libdeflate.h>
#include <png.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zoload {

namespace {

ZO_PngPath pngPath = ZO_PngPath::Own;

// Largest filtered picture our own path inflates whole; a larger one goes
// to libpng, which needs no buffer for it.
constexpr uint64_t kOwnPathMaxBytes = 256u << 20;

// Memory of our own path. A batch decodes picture after picture on each of
// its threads, so the buffers stay with the thread for its next decode
// (and are released when it ends); the first is on huge pages
// (ZO_largeBuffer.h): page by page, the first touches of a 6 MB buffer cost
// more than inflating into it.
struct Scratch {
  ZO_LargeBuffer buf;
  unsigned char* p = nullptr;  // buf's bytes
  size_t size = 0;
  // At least n bytes, the first `keep` of them kept; false when memory
  // cannot be had (the buffer is then as it was). Its pages are made at
  // once: it is written whole (inflated into, or read into).
  bool reserve(size_t n, size_t keep = 0) {
    if (n <= size) return true;
    ZO_LargeBuffer more = ZO_LargeBuffer::tryMake(ZO_LargeBuffer::Kind::Aligned, n);
    if (more.empty()) return false;
    if (keep) std::memcpy(more.data(), p, keep);
    buf = std::move(more);
    p = buf.as<unsigned char>();
    size = n;
    return true;
  }
  void release() {
    buf.reset();
    p = nullptr;
    size = 0;
  }
};

// A thread keeps at most this much in each buffer between decodes; a larger
// picture's buffer is given back after its decode.
constexpr size_t kKeptBytes = 64u << 20;

struct KeptBuffers {
  Scratch comp, raw, zeros;
  libdeflate_decompressor* inflater = nullptr;
  ~KeptBuffers() {
    if (inflater) libdeflate_free_decompressor(inflater);
  }
};
thread_local KeptBuffers kept;

// The buffers of our own path for one decode: the thread's own.
struct PngOwn {
  Scratch& comp = kept.comp;  // the IDAT data
  size_t compLen = 0;
  Scratch& raw = kept.raw;  // the filtered rows, then a row of zeros (the row above the first)
  Scratch& zeros =
      kept.zeros;  // the row above the first, when the rows are inflated into the raster
  ~PngOwn() {
    if (comp.size > kKeptBytes) comp.release();
    if (raw.size > kKeptBytes) raw.release();
  }
};

[[noreturn]] void pngNoMemory(png_structp png, PngState& st, uint32_t w, uint32_t h) {
  st.why->noMemory = true;
  char msg[120];
  std::snprintf(msg, sizeof msg, "not enough memory for an image of %lu x %lu pixels",
                static_cast<unsigned long>(w), static_cast<unsigned long>(h));
  st.why->set("", msg);
  png_error(png, msg);
}

// Reads the CRC of the chunk whose header is in st.in.head and whose data
// is data..data+len, and fails on a mismatch as libpng does.
void pngCheckCrc(png_structp png, PngState& st, const unsigned char* data, size_t len) {
  unsigned char stored[4];
  pngTake(png, st, stored, 4);
  st.in.crcLeft = 0;
  uint32_t crc = libdeflate_crc32(0, st.in.head + 4, 4);
  crc = libdeflate_crc32(crc, data, len);
  if (bigEndian32(stored) != crc) {
    char msg[40];
    std::snprintf(msg, sizeof msg, "%.4s: CRC error",
                  reinterpret_cast<const char*>(st.in.head + 4));
    pngStop(png, st, msg);
  }
}

// The IDAT chunks, from the one whose header libpng has read, into own.comp.
void pngGatherIdat(png_structp png, PngState& st, PngOwn& own, uint32_t w, uint32_t h) {
  PngInput& in = st.in;
  while (in.inIdat) {
    const uint32_t len = in.dataLeft;
    // A chunk's length is checked against the file before room is made
    // for it: a few bytes that claim 2 GB of data get no 2 GB buffer.
    // (What the file still holds is at most its length after what was
    // read: side chunks passed over were not read.)
    const uint64_t fileHas = in.fileLeft > in.taken ? in.fileLeft - in.taken : 0;
    pngMayTake(png, st, len);
    if (len > fileHas) pngStop(png, st, "the file ends too early");
    if (own.compLen + len > own.comp.size) {
      // Room for what the file can still hold, within what the rows can need.
      uint64_t want = own.compLen ? 2 * uint64_t(own.comp.size) : fileHas;
      want = std::min(want, std::min(in.takeLimit - in.taken, fileHas) + own.compLen);
      want = std::max<uint64_t>(want, own.compLen + len);
      if (!own.comp.reserve(size_t(want), own.compLen)) pngNoMemory(png, st, w, h);
    }
    pngTake(png, st, own.comp.p + own.compLen, len);
    in.dataLeft = 0;
    pngCheckCrc(png, st, own.comp.p + own.compLen, len);
    own.compLen += len;
    pngNextChunk(png, st);
  }
}

// The chunks after the image data, to IEND: side chunks passed over, any
// other chunk refused as libpng refuses it.
void pngReadToEnd(png_structp png, PngState& st) {
  PngInput& in = st.in;
  for (;;) {
    const unsigned char* type = in.head + 4;
    in.headLeft = 0;
    if (std::memcmp(type, "IEND", 4) == 0) {
      unsigned char data[16];
      if (in.dataLeft > sizeof data) pngStop(png, st, "IEND: invalid");
      const size_t len = in.dataLeft;
      pngTake(png, st, data, len);
      pngCheckCrc(png, st, data, len);
      return;
    }
    char msg[40];
    if (std::memcmp(type, "IDAT", 4) == 0) pngStop(png, st, "Too many IDATs found");
    if (!isSideChunk(type)) {
      std::snprintf(msg, sizeof msg, "%.4s: out of place", reinterpret_cast<const char*>(type));
      pngStop(png, st, msg);
    }
    if (fseeko(in.fp, off_t(in.dataLeft) + 4, SEEK_CUR) != 0)
      pngStop(png, st, "cannot read the file");
    pngNextChunk(png, st);
  }
}

// The IDAT chunks and the chunks after them to IEND, read and checked;
// the image data gathered in own.comp.
void pngOwnRead(png_structp png, PngState& st, PngOwn& own, uint32_t w, uint32_t h, size_t raw) {
  st.in.w = w;
  st.in.h = h;
  st.in.takeLimit = pngPixelsTakeLimit(st.in.taken, raw, h);
  pngGatherIdat(png, st, own, w, h);
  pngReadToEnd(png, st);
}

// Where the filtered rows are inflated to, and the row of zeros above the
// first.
struct PngRows {
  unsigned char* filtered = nullptr;
  unsigned char* zeros = nullptr;
};

// The image data inflated whole into the raster (two rows in, see
// pngRoomWanted) or the thread's buffer, and checked to hold the declared
// rows exactly.
PngRows pngOwnInflate(png_structp png, PngState& st, PngOwn& own, unsigned char* dst, bool inRaster,
                      uint32_t w, uint32_t h, size_t rowBytes, size_t raw) {
  if (!kept.inflater) kept.inflater = libdeflate_alloc_decompressor();
  if (!kept.inflater) pngNoMemory(png, st, w, h);
  PngRows rows;
  if (inRaster) {
    if (!own.zeros.reserve(rowBytes)) pngNoMemory(png, st, w, h);
    rows.filtered = dst + 2 * rowBytes;
    rows.zeros = own.zeros.p;
  } else {
    if (!own.raw.reserve(raw + rowBytes)) pngNoMemory(png, st, w, h);
    rows.filtered = own.raw.p;
    rows.zeros = rows.filtered + raw;
  }
  std::memset(rows.zeros, 0, rowBytes);
  size_t used = 0, got = 0;
  const libdeflate_result r = libdeflate_zlib_decompress_ex(kept.inflater, own.comp.p, own.compLen,
                                                            rows.filtered, raw, &used, &got);
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "the compressed data holds more than the %lu x %lu pixels declared",
                  static_cast<unsigned long>(w), static_cast<unsigned long>(h));
    pngStop(png, st, msg);
  }
  if (r != LIBDEFLATE_SUCCESS) pngStop(png, st, "IDAT: the compressed data is damaged");
  if (got < raw) pngStop(png, st, "IDAT: Not enough image data");
  if (used < own.compLen) pngStop(png, st, "IDAT: Extra compressed data");
  return rows;
}

// The filtered rows into the raster: two at a time (see
// ZO_pngUnfilterRowPair), the last one alone. An RGBA row is unfiltered in
// place and its colours copied out. False on a cancel.
bool pngOwnUnfilter(png_structp png, PngState& st, const PngRows& rows, unsigned char* dst,
                    uint32_t w, uint32_t h, int bpp) {
  const size_t rowBytes = size_t(w) * size_t(bpp);
  const size_t stride = rowBytes + 1;
  unsigned char* filtered = rows.filtered;
  const unsigned char* zeros = rows.zeros;
  for (uint32_t y = 0; y < h;) {
    if (isSet(st.in.cancel)) {
      st.why->cancelled = true;
      st.why->set("", kCancelled);
      return false;
    }
    const uint32_t n = y + 1 < h ? 2 : 1;
    unsigned char* in = filtered + size_t(y) * stride + 1;
    unsigned char* out = bpp == 3 ? dst + size_t(y) * rowBytes : in;
    const unsigned char* prev = y == 0 ? zeros : bpp == 3 ? out - rowBytes : in - stride;
    const bool known =
        n == 2 ? ZO_pngUnfilterRowPair(in[-1], in[stride - 1], in, in + stride, prev, out,
                                       bpp == 3 ? out + rowBytes : in + stride, rowBytes, bpp)
               : ZO_pngUnfilterRow(in[-1], in, prev, out, rowBytes, bpp);
    if (!known) pngStop(png, st, "bad adaptive filter value");
    if (bpp == 4)
      for (uint32_t k = 0; k < n; ++k) {
        const unsigned char* from = in + k * stride;
        unsigned char* to = dst + size_t(y + k) * w * 3;
        for (uint32_t x = 0; x < w; ++x) std::memcpy(to + size_t(3) * x, from + size_t(4) * x, 3);
      }
    y += n;
  }
  return true;
}

// The decode, where libpng's errors land: the steps above hold no object
// with a destructor.
bool pngOwnSteps(PngState& st, PngOwn& own, unsigned char* dst, size_t room, uint32_t w, uint32_t h,
                 int bpp) {
  png_structp png = st.png;
  if (setjmp(png_jmpbuf(png))) return false;
  const size_t rowBytes = size_t(w) * size_t(bpp);
  const size_t raw = size_t(h) * (rowBytes + 1);
  const bool inRaster = bpp == 3 && room >= pngRoomWanted(w, h);
  pngOwnRead(png, st, own, w, h, raw);
  const PngRows rows = pngOwnInflate(png, st, own, dst, inRaster, w, h, rowBytes, raw);
  return pngOwnUnfilter(png, st, rows, dst, w, h, bpp);
}

}  // namespace

// The filtered rows of an RGB picture can be inflated into its raster when
// the raster has this much room after it: the rows, a filter byte longer
// each, are put two rows in, so that the pairs of rows unfiltered into
// place never write over filtered bytes not yet read.

size_t pngRoomWanted(uint32_t w, uint32_t h) {
  return 2 * size_t(w) * 3 + size_t(h);
}

int pngOwnBytesPerPixel(png_structp png, png_infop info, uint32_t w, uint32_t h) {
  const int type = png_get_color_type(png, info);
  const int bpp = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 0;
  if (pngPath != ZO_PngPath::Own || bpp == 0 || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      filteredBytes(w, h, uint64_t(8) * unsigned(bpp)) > kOwnPathMaxBytes)
    return 0;
  return bpp;
}

bool pngOwnDecode(PngState& st, unsigned char* dst, size_t room, uint32_t w, uint32_t h, int bpp) {
  PngOwn own;
  return pngOwnSteps(st, own, dst, room, w, h, bpp);
}

}  // namespace zoload

void ZO_setPngPath(ZO_PngPath path) {
  zoload::pngPath = path;
}

ZO_PngPath ZO_pngPath() {
  return zoload::pngPath;
}

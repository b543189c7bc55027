// imageLoad.cpp: PNG and JPEG files into RGB rasters (libpng, libjpeg).
//
// The loader works in four steps: open (a regular file that starts with a
// PNG or JPEG signature and is not larger than ZO_maxImageFileBytes), header
// (width and height, checked against ZO_maxImageSide and against what a file
// of this size can hold, before anything is allocated), allocate (the
// caller's raster, reused or new, never touched before the decoder writes a
// row into it), decode (row by row, top row first). Every buffer size is
// computed in 64 bits.
#include "imageLoad.h"

#include "pngUnfilter.h"

#include "ZO_hugePages.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <jpeglib.h>
#include <libdeflate.h>
// After jpeglib.h: the message codes.
#include <jerror.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class FileKind { Unknown, Png, Jpeg };

FileKind recognise(const unsigned char* sig, size_t n) {
  static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 8 && std::memcmp(sig, pngSig, 8) == 0) return FileKind::Png;
  if (n >= 3 && sig[0] == 0xff && sig[1] == 0xd8 && sig[2] == 0xff) return FileKind::Jpeg;
  return FileKind::Unknown;
}

// Why a read failed, printed on its own line before the failure line. The
// first reason given wins: later ones are consequences of it.
struct Why {
  char text[256] = "";
  bool noMemory = false;
  bool cancelled = false;
  // A load that went on despite it: the first one given.
  char warning[256] = "";
  void set(const char* prefix, const char* msg) {
    if (text[0] == '\0')
      std::snprintf(text, sizeof text, "%s%s", prefix, msg ? msg : "unknown error");
  }
  void warn(const char* msg) {
    if (warning[0] == '\0') std::snprintf(warning, sizeof warning, "%s", msg);
  }
};

const char kCancelled[] = "the load was cancelled";

bool isSet(const std::atomic<bool>* flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

// The bytes of a picture of w x h pixels of bitsPerPixel, each row led by
// one byte (a PNG filter type).
uint64_t filteredBytes(uint32_t w, uint32_t h, uint64_t bitsPerPixel) {
  return uint64_t(h) * (1 + (uint64_t(w) * bitsPerPixel + 7) / 8);
}

// The reason for a file whose declared picture is more than its size could
// hold.
void tooSmall(Why& why, const char* prefix, uint64_t fileBytes, uint32_t w, uint32_t h) {
  char msg[160];
  std::snprintf(msg, sizeof msg,
                "a file of %llu bytes cannot hold the %lu x %lu pixels it declares",
                static_cast<unsigned long long>(fileBytes), static_cast<unsigned long>(w),
                static_cast<unsigned long>(h));
  why.set(prefix, msg);
}

// An image decoder with the file already open at its start: reads the
// header, says whether the file can hold what the header declares, then
// decodes into an RGB raster of the header's size.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual bool header(uint32_t& w, uint32_t& h, Why& why) = 0;
  virtual bool plausible(uint64_t fileBytes, uint32_t w, uint32_t h, Why& why) = 0;
  // Bytes past the raster's w x h x 3 with which decode() can work in the
  // raster itself rather than in a buffer of its own.
  virtual size_t roomWanted(uint32_t /*w*/, uint32_t /*h*/) const { return 0; }
  // Writes the w x h raster at dst, which has `room` bytes more after it.
  virtual bool decode(unsigned char* dst, size_t room, uint32_t w, uint32_t h, Why& why) = 0;
};

// ---------------------------------------------------------------- PNG ----

// libpng reports errors by longjmp: the functions that call into libpng
// below hold no object with a destructor, and only return after a jump.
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

bool isSideChunk(const unsigned char* type) {
  return (type[0] & 0x20) != 0;
}

uint32_t bigEndian32(const unsigned char* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Leaves through png_error with the reason already given.
[[noreturn]] void pngStop(png_structp png, PngState& st, const char* reason) {
  st.why->set("PNG: ", reason);
  png_error(png, reason);
}

// Fails as pngTake would when n more bytes may not be taken (a
// cancel, or more than the picture can need).
void pngMayTake(png_structp png, PngState& st, uint64_t n) {
  PngInput& in = st.in;
  if (isSet(in.cancel)) {
    st.why->cancelled = true;
    st.why->set("", kCancelled);
    png_error(png, kCancelled);
  }
  if (in.taken + n > in.takeLimit) {
    char msg[160];
    if (in.w == 0)
      std::snprintf(msg, sizeof msg, "more than %llu bytes before the first image data",
                    static_cast<unsigned long long>(kPngHeaderTake));
    else
      std::snprintf(msg, sizeof msg, "more data than a picture of %lu x %lu pixels can need",
                    static_cast<unsigned long>(in.w), static_cast<unsigned long>(in.h));
    pngStop(png, st, msg);
  }
}

void pngTake(png_structp png, PngState& st, unsigned char* out, size_t n) {
  PngInput& in = st.in;
  pngMayTake(png, st, n);
  if (std::fread(out, 1, n, in.fp) != n) pngStop(png, st, "the file ends too early");
  in.taken += n;
}

// The next chunk header, passing over the side chunks that are too large.
void pngNextChunk(png_structp png, PngState& st) {
  PngInput& in = st.in;
  for (;;) {
    pngTake(png, st, in.head, 8);
    const uint32_t len = bigEndian32(in.head);
    if (len > 0x7fffffffu) pngStop(png, st, "a chunk length is out of range");
    const bool side = isSideChunk(in.head + 4);
    const bool tooBig = uint64_t(len) > uint64_t(ZO_maxSideChunkBytes);
    if (side && (tooBig || in.sideBytes + len > uint64_t(ZO_maxSideChunksBytes))) {
      char msg[200];
      std::snprintf(
          msg, sizeof msg, "PNG: a %.4s chunk of %lu bytes was skipped: %s %llu bytes",
          reinterpret_cast<const char*>(in.head + 4), static_cast<unsigned long>(len),
          tooBig ? "side chunks are limited to" : "side chunks are limited in all to",
          static_cast<unsigned long long>(tooBig ? ZO_maxSideChunkBytes : ZO_maxSideChunksBytes));
      st.why->warn(msg);
      if (fseeko(in.fp, off_t(len) + 4, SEEK_CUR) != 0) pngStop(png, st, "cannot read the file");
      continue;
    }
    if (side) in.sideBytes += len;
    in.headLeft = 8;
    in.dataLeft = len;
    in.crcLeft = 4;
    in.inIdat = std::memcmp(in.head + 4, "IDAT", 4) == 0;
    return;
  }
}

void pngRead(png_structp png, png_bytep out, size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  PngInput& in = st->in;
  while (n > 0) {
    size_t k = 0;
    if (in.headLeft > 0) {
      k = n < in.headLeft ? n : in.headLeft;
      std::memcpy(out, in.head + (8 - in.headLeft), k);
      in.headLeft -= unsigned(k);
    } else if (in.dataLeft > 0) {
      k = n < in.dataLeft ? n : in.dataLeft;
      if (in.inIdat && in.w != 0 && !in.rowsDone) {
        // libpng inflates what is left of the stream right after the last
        // row, inside the call that reads it.
        const bool lastPassDone = in.interlaced ? png_get_current_pass_number(png) >= 7
                                                : png_get_current_row_number(png) >= in.h;
        in.rowsDone = lastPassDone;
      }
      if (in.inIdat && in.rowsDone) {
        in.idatAfterRows += k;
        if (in.idatAfterRows > kPngIdatTail) {
          char msg[160];
          std::snprintf(msg, sizeof msg,
                        "the compressed data holds more than the %lu x %lu pixels declared",
                        static_cast<unsigned long>(in.w), static_cast<unsigned long>(in.h));
          pngStop(png, *st, msg);
        }
      }
      pngTake(png, *st, out, k);
      in.dataLeft -= uint32_t(k);
    } else if (in.crcLeft > 0) {
      k = n < in.crcLeft ? n : in.crcLeft;
      pngTake(png, *st, out, k);
      in.crcLeft -= unsigned(k);
    } else {
      pngNextChunk(png, *st);
      continue;
    }
    out += k;
    n -= k;
  }
}

// libpng prefixes a chunk's warnings with the chunk's name; a lower-case
// first letter marks an ancillary chunk, which carries nothing the pixels
// are made of (profiles, text, times, gamma, transparency).
bool aboutSideChunk(const char* msg) {
  if (!msg) return false;
  for (int i = 0; i < 4; ++i)
    if (!std::isalpha(static_cast<unsigned char>(msg[i]))) return false;
  return std::islower(static_cast<unsigned char>(msg[0])) && msg[4] == ':';
}

bool mentionsMemory(const char* msg) {
  if (!msg) return false;
  char low[128];
  size_t i = 0;
  for (; msg[i] && i + 1 < sizeof low; ++i)
    low[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(msg[i])));
  low[i] = '\0';
  return std::strstr(low, "out of memory") || std::strstr(low, "insufficient memory");
}

bool mentionsLimit(const char* msg) {
  return std::strstr(msg, "truncated") || std::strstr(msg, "limit") ||
         std::strstr(msg, "too large") || mentionsMemory(msg);
}

void pngError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  if (mentionsMemory(msg)) st->why->noMemory = true;
  st->why->set("PNG: ", msg);
  png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  if (aboutSideChunk(msg)) {
    // A compressed side chunk that would inflate past the chunk limit:
    // libpng drops it, saying that it cut it short.
    if (mentionsLimit(msg)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "PNG: a %.4s chunk inflating to more than %llu bytes was skipped", msg,
                    static_cast<unsigned long long>(ZO_maxSideChunkBytes));
      st->why->warn(text);
    }
    return;
  }
  st->why->set("PNG: ", msg);
  st->damaged = true;
}

bool pngReadHeader(PngState& st, FILE* fp, uint32_t& w, uint32_t& h) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  st.in.fp = fp;
  st.in.takeLimit = kPngHeaderTake;
  png_set_read_fn(st.png, &st, pngRead);
  png_set_sig_bytes(st.png, 8);
  png_set_chunk_malloc_max(st.png, png_alloc_size_t(ZO_maxSideChunkBytes));
  png_read_info(st.png, st.info);
  w = png_get_image_width(st.png, st.info);
  h = png_get_image_height(st.png, st.info);
  return !st.damaged;
}

bool pngReadPixels(PngState& st, unsigned char* dst, uint32_t w, uint32_t h) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  const int depth = png_get_bit_depth(st.png, st.info);
  const int type = png_get_color_type(st.png, st.info);
  png_set_expand(st.png);                     // palette to RGB, 1/2/4-bit grey to 8 bits
  if (depth == 16) png_set_scale_16(st.png);  // rounded, like v / 257
  png_set_strip_alpha(st.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(st.png);
  const int passes = png_set_interlace_handling(st.png);
  png_read_update_info(st.png, st.info);
  if (png_get_channels(st.png, st.info) != 3 || png_get_bit_depth(st.png, st.info) != 8 ||
      png_get_rowbytes(st.png, st.info) != static_cast<size_t>(w) * 3) {
    st.why->set("PNG: ", "unsupported pixel layout");
    return false;
  }
  // What is left to read: the compressed rows (twice their size is more
  // than any encoder writes, a chunk header per row included), and the side
  // chunks after them.
  const uint64_t bitsPerPixel = uint64_t(png_get_channels(st.png, st.info)) * depth;
  const uint64_t raw = filteredBytes(w, h, bitsPerPixel) + (passes > 1 ? 7 * uint64_t(h) : 0);
  st.in.w = w;
  st.in.h = h;
  st.in.interlaced = passes > 1;
  st.in.takeLimit =
      st.in.taken + 2 * raw + 32 * uint64_t(h) + (1u << 20) + 2 * uint64_t(ZO_maxSideChunksBytes);
  const size_t stride = static_cast<size_t>(w) * 3;
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < h; ++y) {
      if (isSet(st.in.cancel)) {
        st.why->cancelled = true;
        st.why->set("", kCancelled);
        return false;
      }
      png_read_row(st.png, dst + y * stride, nullptr);
    }
  st.in.rowsDone = true;
  png_read_end(st.png, nullptr);
  return !st.damaged;
}

// ---------------------------------------------------- PNG, our own path --
//
// 8-bit RGB and RGBA pictures, not interlaced, are decoded here (unless
// ZO_setPngPath asks for libpng) after libpng has read the header: the IDAT chunks are gathered
// (every CRC checked), inflated in one call with libdeflate (the Adler sum checked, the output
// bounded by the declared rows) and unfiltered row by row: an RGB picture's rows into the
// raster itself when it has room after it (pngRoomWanted), others from a buffer of the thread.
// The rest goes to libpng row by row.

ZO_PngPath pngPath = ZO_PngPath::Own;

// Largest filtered picture our own path inflates whole; a larger one goes
// to libpng, which needs no buffer for it.
constexpr uint64_t kOwnPathMaxBytes = 256u << 20;

// Memory of our own path. A batch decodes picture after picture on each of
// its threads, so the buffers stay with the thread for its next decode
// (and are released when it ends); the first is on huge pages
// (ZO_hugePages.h): page by page, the first touches of a 6 MB buffer cost
// more than inflating into it.
struct Scratch {
  unsigned char* p = nullptr;
  size_t size = 0;
  // At least n bytes, the first `keep` of them kept; false when memory
  // cannot be had (the buffer is then as it was).
  bool reserve(size_t n, size_t keep = 0) {
    if (n <= size) return true;
    void* m = ZO_allocLarge(n);
    if (!m) return false;
    ZO_prefaultPages(m, n);  // written whole (inflated into, or read into)
    if (keep) std::memcpy(m, p, keep);
    std::free(p);
    p = static_cast<unsigned char*>(m);
    size = n;
    return true;
  }
  void release() {
    std::free(p);
    p = nullptr;
    size = 0;
  }
  ~Scratch() { release(); }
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

// The filtered rows of an RGB picture can be inflated into its raster when
// the raster has this much room after it: the rows, a filter byte longer
// each, are put two rows in, so that the pairs of rows unfiltered into
// place never write over filtered bytes not yet read.
size_t pngRoomWanted(uint32_t w, uint32_t h) {
  return 2 * size_t(w) * 3 + size_t(h);
}

bool pngOwnDecode(PngState& st, PngOwn& own, unsigned char* dst, size_t room, uint32_t w,
                  uint32_t h, int bpp) {
  png_structp png = st.png;
  if (setjmp(png_jmpbuf(png))) return false;
  const size_t rowBytes = size_t(w) * size_t(bpp);
  const size_t raw = size_t(h) * (rowBytes + 1);
  const bool inRaster = bpp == 3 && room >= pngRoomWanted(w, h);
  st.in.w = w;
  st.in.h = h;
  st.in.takeLimit = st.in.taken + 2 * uint64_t(raw) + 32 * uint64_t(h) + (1u << 20) +
                    2 * uint64_t(ZO_maxSideChunksBytes);
  pngGatherIdat(png, st, own, w, h);
  pngReadToEnd(png, st);

  if (!kept.inflater) kept.inflater = libdeflate_alloc_decompressor();
  if (!kept.inflater) pngNoMemory(png, st, w, h);
  unsigned char* filtered = nullptr;
  unsigned char* zeros = nullptr;
  if (inRaster) {
    if (!own.zeros.reserve(rowBytes)) pngNoMemory(png, st, w, h);
    filtered = dst + 2 * rowBytes;
    zeros = own.zeros.p;
  } else {
    if (!own.raw.reserve(raw + rowBytes)) pngNoMemory(png, st, w, h);
    filtered = own.raw.p;
    zeros = filtered + raw;
  }
  std::memset(zeros, 0, rowBytes);
  size_t used = 0, got = 0;
  const libdeflate_result r = libdeflate_zlib_decompress_ex(kept.inflater, own.comp.p, own.compLen,
                                                            filtered, raw, &used, &got);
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

  // Rows two at a time (see ZO_pngUnfilterRowPair), the last one alone. An
  // RGBA row is unfiltered in place and its colours copied out.
  const size_t stride = rowBytes + 1;
  for (uint32_t y = 0; y < h;) {
    if (isSet(st.in.cancel)) {
      st.why->cancelled = true;
      st.why->set("", kCancelled);
      return false;
    }
    const uint32_t rows = y + 1 < h ? 2 : 1;
    unsigned char* in = filtered + size_t(y) * stride + 1;
    unsigned char* out = bpp == 3 ? dst + size_t(y) * rowBytes : in;
    const unsigned char* prev = y == 0 ? zeros : bpp == 3 ? out - rowBytes : in - stride;
    const bool known =
        rows == 2 ? ZO_pngUnfilterRowPair(in[-1], in[stride - 1], in, in + stride, prev, out,
                                          bpp == 3 ? out + rowBytes : in + stride, rowBytes, bpp)
                  : ZO_pngUnfilterRow(in[-1], in, prev, out, rowBytes, bpp);
    if (!known) pngStop(png, st, "bad adaptive filter value");
    if (bpp == 4)
      for (uint32_t k = 0; k < rows; ++k) {
        const unsigned char* from = in + k * stride;
        unsigned char* to = dst + size_t(y + k) * w * 3;
        for (uint32_t x = 0; x < w; ++x) std::memcpy(to + 3 * x, from + 4 * x, 3);
      }
    y += rows;
  }
  return true;
}

class PngDecoder : public Decoder {
 public:
  PngDecoder(FILE* fp, const std::atomic<bool>* cancel) : fp_(fp) {
    st_.fp = fp;
    st_.in.cancel = cancel;
  }
  ~PngDecoder() override {
    if (st_.png) png_destroy_read_struct(&st_.png, &st_.info, nullptr);
  }

  bool header(uint32_t& w, uint32_t& h, Why& why) override {
    st_.why = &why;
    st_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st_, pngError, pngWarning);
    if (st_.png) st_.info = png_create_info_struct(st_.png);
    if (!st_.png || !st_.info) {
      why.noMemory = true;
      why.set("", "not enough memory for the PNG decoder");
      return false;
    }
    return pngReadHeader(st_, fp_, w, h);
  }

  // Deflate turns at most 1032 bytes out of one byte of input, and all the
  // compressed data is in the file: a raster (filter bytes included) more
  // than 1032 times the file is not in it.
  bool plausible(uint64_t fileBytes, uint32_t w, uint32_t h, Why& why) override {
    st_.in.fileLeft = fileBytes > 8 ? fileBytes - 8 : 0;
    const uint64_t bitsPerPixel =
        uint64_t(png_get_channels(st_.png, st_.info)) * png_get_bit_depth(st_.png, st_.info);
    if (filteredBytes(w, h, bitsPerPixel) / 1032 > fileBytes) {
      tooSmall(why, "PNG: ", fileBytes, w, h);
      return false;
    }
    return true;
  }

  size_t roomWanted(uint32_t w, uint32_t h) const override {
    return ownPathBytesPerPixel(w, h) == 3 ? pngRoomWanted(w, h) : 0;
  }

  bool decode(unsigned char* dst, size_t room, uint32_t w, uint32_t h, Why& why) override {
    st_.why = &why;
    const int bpp = ownPathBytesPerPixel(w, h);
    if (bpp != 0) return pngOwnDecode(st_, own_, dst, room, w, h, bpp);
    return pngReadPixels(st_, dst, w, h);
  }

 private:
  // 3 or 4 when our own path decodes the picture (8-bit RGB or RGBA, not
  // interlaced, not too large), else 0.
  int ownPathBytesPerPixel(uint32_t w, uint32_t h) const {
    const int type = png_get_color_type(st_.png, st_.info);
    const int bpp = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 0;
    if (pngPath != ZO_PngPath::Own || bpp == 0 || png_get_bit_depth(st_.png, st_.info) != 8 ||
        png_get_interlace_type(st_.png, st_.info) != PNG_INTERLACE_NONE ||
        filteredBytes(w, h, 8u * unsigned(bpp)) > kOwnPathMaxBytes)
      return 0;
    return bpp;
  }

  FILE* fp_;
  PngState st_;
  PngOwn own_;
};

// --------------------------------------------------------------- JPEG ----

// libjpeg reports errors through its error manager, which leaves by longjmp;
// as with libpng, the functions that call into libjpeg hold no object with a
// destructor.
struct JpegError {
  jpeg_error_mgr mgr;  // first, so that the manager's address is this one's
  std::jmp_buf jump;
  Why* why;
};

[[noreturn]] void jpegFail(j_common_ptr c) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  char msg[JMSG_LENGTH_MAX];
  c->err->format_message(c, msg);
  if (c->err->msg_code == JERR_OUT_OF_MEMORY) err->why->noMemory = true;
  err->why->set("JPEG: ", msg);
  std::longjmp(err->jump, 1);
}

// Leaves the decoder with a reason of our own.
[[noreturn]] void jpegStop(j_common_ptr c, const char* reason) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  err->why->set("JPEG: ", reason);
  std::longjmp(err->jump, 1);
}

[[noreturn]] void jpegCancelled(j_common_ptr c) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  err->why->cancelled = true;
  err->why->set("", kCancelled);
  std::longjmp(err->jump, 1);
}

// What the header phase may take: markers and tables; the segments the
// decoder does not keep (profiles, thumbnails, comments) are passed over
// unread and do not count.
constexpr uint64_t kJpegHeaderTake = 4u << 20;
// The most one scan can spend on one 8 x 8 block: 64 Huffman codes of 16
// bits with their 11-bit values, every byte stuffed, and a restart marker.
constexpr uint64_t kJpegBlockBytes = 512;

// The file as libjpeg sees it: read in blocks, segments skipped by seeking,
// and what the decoder takes counted against takeLimit.
struct JpegInput {
  jpeg_source_mgr pub;  // first, so that the manager's address is this one's
  FILE* fp = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  uint64_t taken = 0;
  uint64_t takeLimit = kJpegHeaderTake;
  uint32_t w = 0, h = 0;
  JOCTET buf[4096];
};

void jpegSourceInit(j_decompress_ptr) {}
void jpegSourceTerm(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr cinfo) {
  auto* in = reinterpret_cast<JpegInput*>(cinfo->src);
  auto* c = reinterpret_cast<j_common_ptr>(cinfo);
  if (isSet(in->cancel)) jpegCancelled(c);
  if (in->taken >= in->takeLimit) {
    char msg[160];
    if (in->w == 0)
      std::snprintf(msg, sizeof msg, "more than %llu bytes before the first scan",
                    static_cast<unsigned long long>(kJpegHeaderTake));
    else
      std::snprintf(msg, sizeof msg, "more data than a picture of %lu x %lu pixels can need",
                    static_cast<unsigned long>(in->w), static_cast<unsigned long>(in->h));
    jpegStop(c, msg);
  }
  const uint64_t room = in->takeLimit - in->taken;
  size_t n = std::fread(in->buf, 1, room < sizeof in->buf ? size_t(room) : sizeof in->buf, in->fp);
  if (n == 0) {
    // As libjpeg's own source does: warn, then end the data with an EOI
    // marker (the warning fails the load).
    WARNMS(cinfo, JWRN_JPEG_EOF);
    in->buf[0] = 0xFF;
    in->buf[1] = JPEG_EOI;
    n = 2;
  }
  in->taken += n;
  in->pub.next_input_byte = in->buf;
  in->pub.bytes_in_buffer = n;
  return TRUE;
}

void jpegSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* in = reinterpret_cast<JpegInput*>(cinfo->src);
  const auto n = static_cast<unsigned long>(count);
  if (n <= in->pub.bytes_in_buffer) {
    in->pub.next_input_byte += n;
    in->pub.bytes_in_buffer -= n;
    in->taken -= n;  // in the buffer, but not taken
    return;
  }
  const unsigned long beyond = n - in->pub.bytes_in_buffer;
  in->taken -= in->pub.bytes_in_buffer;
  in->pub.bytes_in_buffer = 0;
  if (fseeko(in->fp, off_t(beyond), SEEK_CUR) != 0)
    jpegStop(reinterpret_cast<j_common_ptr>(cinfo), "cannot read the file");
}

// Called between rows of blocks while scans are read in, and between output
// rows: counts the scans and the blocks they visit, and sees a cancel.
struct JpegProgress {
  jpeg_progress_mgr pub;  // first, so that the manager's address is this one's
  const std::atomic<bool>* cancel = nullptr;
  int scan = 0;
  uint64_t visits = 0, visitLimit = 0;
};

void jpegProgress(j_common_ptr c) {
  auto* p = reinterpret_cast<JpegProgress*>(c->progress);
  if (isSet(p->cancel)) jpegCancelled(c);
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(c);
  if (cinfo->input_scan_number <= p->scan) return;
  p->scan = cinfo->input_scan_number;
  if (p->scan > ZO_maxJpegScans) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "more than %d scans", ZO_maxJpegScans);
    jpegStop(c, msg);
  }
  for (int i = 0; i < cinfo->comps_in_scan; ++i)
    p->visits += uint64_t(cinfo->cur_comp_info[i]->width_in_blocks) *
                 cinfo->cur_comp_info[i]->height_in_blocks;
  if (p->visits > p->visitLimit) {
    char msg[120];
    std::snprintf(msg, sizeof msg, "the scans would read every block more than %d times over",
                  ZO_maxJpegBlockPasses);
    jpegStop(c, msg);
  }
}

// The warnings that mean pixels are missing or wrong: the file ends early,
// its entropy-coded data is corrupt, or its scans do not fit together.
// Others (stray bytes between markers, an unknown JFIF revision, a damaged
// colour profile) leave the pixels as the file holds them.
bool damaging(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void jpegMessage(j_common_ptr c, int level) {
  if (level == -1 && damaging(c->err->msg_code)) jpegFail(c);
  if (level == -1) ++c->err->num_warnings;  // what a warning the decoder survives leaves
}

bool jpegReadHeader(jpeg_decompress_struct& cinfo, JpegError& err) {
  if (setjmp(err.jump)) return false;
  jpeg_read_header(&cinfo, TRUE);
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      err.why->set("JPEG: ", "unsupported colour space");
      return false;
  }
  return true;
}

// One row of 8-bit CMYK into RGB. With the Adobe marker the samples are
// stored inverted (255 is no ink), as Adobe's programs write them.
void cmykToRgb(const JSAMPLE* in, unsigned char* out, uint32_t w, bool inverted) {
  for (uint32_t x = 0; x < w; ++x, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? in[c] : 255u - in[c];
      out[c] = static_cast<unsigned char>((v * k + 127) / 255);
    }
  }
}

bool jpegReadPixels(jpeg_decompress_struct& cinfo, JpegError& err, unsigned char* dst, uint32_t w,
                    uint32_t h) {
  if (setjmp(err.jump)) return false;
  jpeg_start_decompress(&cinfo);
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  if (cinfo.output_width != w || cinfo.output_height != h ||
      cinfo.output_components != (cmyk ? 4 : 3)) {
    err.why->set("JPEG: ", "unsupported pixel layout");
    return false;
  }
  JSAMPROW cmykRow = nullptr;
  if (cmyk)
    cmykRow = static_cast<JSAMPROW>((*cinfo.mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, size_t(w) * 4));
  const size_t stride = static_cast<size_t>(w) * 3;
  while (cinfo.output_scanline < h) {
    unsigned char* out = dst + size_t(cinfo.output_scanline) * stride;
    JSAMPROW row = cmyk ? cmykRow : out;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      err.why->set("JPEG: ", "the decoder gave no row");
      return false;
    }
    if (cmyk) cmykToRgb(cmykRow, out, w, cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

class JpegDecoder : public Decoder {
 public:
  JpegDecoder(FILE* fp, const std::atomic<bool>* cancel) : fp_(fp) {
    in_.fp = fp;
    in_.cancel = cancel;
    progress_.cancel = cancel;
  }
  ~JpegDecoder() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }

  bool header(uint32_t& w, uint32_t& h, Why& why) override {
    if (std::fseek(fp_, 0, SEEK_SET) != 0) {
      why.set("JPEG: ", "cannot read the file");
      return false;
    }
    err_.why = &why;
    cinfo_.err = jpeg_std_error(&err_.mgr);
    err_.mgr.error_exit = jpegFail;
    err_.mgr.emit_message = jpegMessage;
    if (!create()) return false;
    in_.pub.init_source = jpegSourceInit;
    in_.pub.fill_input_buffer = jpegFill;
    in_.pub.skip_input_data = jpegSkip;
    in_.pub.resync_to_restart = jpeg_resync_to_restart;
    in_.pub.term_source = jpegSourceTerm;
    cinfo_.src = &in_.pub;
    progress_.pub.progress_monitor = jpegProgress;
    cinfo_.progress = &progress_.pub;
    if (!jpegReadHeader(cinfo_, err_)) return false;
    w = cinfo_.image_width;
    h = cinfo_.image_height;
    return true;
  }

  // Huffman coding spends at least one bit on every 8 x 8 block of the
  // first scan of a component; only arithmetic coding can spend less.
  bool plausible(uint64_t fileBytes, uint32_t w, uint32_t h, Why& why) override {
    if (cinfo_.arith_code) return true;
    uint64_t fewest = UINT64_MAX;
    for (int c = 0; c < cinfo_.num_components; ++c) {
      const jpeg_component_info& ci = cinfo_.comp_info[c];
      const uint64_t blocks = uint64_t(ci.width_in_blocks) * ci.height_in_blocks;
      if (blocks < fewest) fewest = blocks;
    }
    if (fewest != UINT64_MAX && fileBytes < fewest / 8) {
      tooSmall(why, "JPEG: ", fileBytes, w, h);
      return false;
    }
    return true;
  }

  bool decode(unsigned char* dst, size_t /*room*/, uint32_t w, uint32_t h, Why& why) override {
    err_.why = &why;
    // A sequential file reads each block once; a progressive one as often
    // as its scans visit it, within the bound on visits.
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo_.num_components; ++c)
      blocks +=
          uint64_t(cinfo_.comp_info[c].width_in_blocks) * cinfo_.comp_info[c].height_in_blocks;
    const uint64_t passes = cinfo_.progressive_mode ? ZO_maxJpegBlockPasses : 1;
    progress_.visitLimit = passes * blocks;
    in_.w = w;
    in_.h = h;
    in_.takeLimit = in_.taken + kJpegHeaderTake + passes * blocks * kJpegBlockBytes;
    return jpegReadPixels(cinfo_, err_, dst, w, h);
  }

 private:
  bool create() {
    if (setjmp(err_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    return true;
  }

  FILE* fp_;
  JpegError err_{};
  JpegInput in_{};
  JpegProgress progress_{};
  jpeg_decompress_struct cinfo_{};
  bool created_ = false;
};

// ---------------------------------------------------------- the file ----

struct FileCloser {
  FILE* fp = nullptr;
  ~FileCloser() {
    if (fp) std::fclose(fp);
  }
};

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Opens name for reading if it is a regular file. Anything else is refused
// from its status, without an open that could wait (a FIFO without a
// writer) or act (a device); the open itself does not wait either, and the
// file it gives is checked again. reason is always set on a refusal: the
// system's text for a call that failed, with that call's errno.
FILE* openRegular(const char* name, uint64_t& size, char* reason, size_t reasonSize) {
  auto systemReason = [&] { std::snprintf(reason, reasonSize, "%s", std::strerror(errno)); };
  struct stat st;
  if (::stat(name, &st) != 0) {
    systemReason();
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    std::snprintf(reason, reasonSize, "%s, not a regular file", kindOf(st.st_mode));
    return nullptr;
  }
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    systemReason();
    return nullptr;
  }
  if (::fstat(fd, &st) != 0) {
    systemReason();
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {  // replaced since the first look
    std::snprintf(reason, reasonSize, "%s, not a regular file", kindOf(st.st_mode));
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* fp = ::fdopen(fd, "rb");
  if (!fp) {
    systemReason();
    ::close(fd);
    return nullptr;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fp;
}

// A raster (released with delete[], as the header promises), advised onto
// huge pages and its pages made before the decoder writes it whole.
unsigned char* newBytes(uint64_t n) {
  if (n == 0 || n > SIZE_MAX) return nullptr;
  // Advised whole, so that the advice does not split its mapping short of
  // its last huge page.
  const size_t whole = ZO_newArrayBytes(static_cast<size_t>(n));
  unsigned char* p = new (std::nothrow) unsigned char[whole];
  ZO_adviseHugePages(p, whole);
  ZO_prefaultPages(p, static_cast<size_t>(n));
  return p;
}

}  // namespace

unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             ZO_LoadStatus* status, const std::atomic<bool>* cancel) {
  ZO_LoadStatus ignored;
  ZO_LoadStatus& result = status ? *status : ignored;
  const bool quiet = result.quiet;
  result = ZO_LoadStatus();
  result.quiet = quiet;
  const char* name = imgFileName ? imgFileName : "(null)";

  // Open: a regular file that carries a signature we can decode.
  uint64_t fileBytes = 0;
  char openWhy[128] = "";
  FileCloser file;
  if (imgFileName)
    file.fp = openRegular(imgFileName, fileBytes, openWhy, sizeof openWhy);
  else
    std::snprintf(openWhy, sizeof openWhy, "no file name");
  unsigned char sig[8] = {0};
  size_t nsig = 0;
  if (file.fp) {
    errno = 0;
    nsig = std::fread(sig, 1, sizeof sig, file.fp);
    if (std::ferror(file.fp))
      std::snprintf(openWhy, sizeof openWhy, "%s", errno ? std::strerror(errno) : "read error");
  }
  const FileKind kind = recognise(sig, nsig);
  if (kind == FileKind::Unknown) {
    if (!imgFileName) std::snprintf(openWhy, sizeof openWhy, "no file name");
    if (!openWhy[0]) std::snprintf(openWhy, sizeof openWhy, "not a PNG or JPEG file");
    if (!quiet) std::fprintf(stderr, "Unable to open img file %s\n\t%s\n", name, openWhy);
    // The caller stores the null result in its slot: the raster it held
    // would be lost, so it goes now, as on a read failure.
    delete[] RGBimg;
    result.failure = ZO_LoadFailure::Open;
    std::snprintf(result.reason, sizeof result.reason, "%s", openWhy);
    return nullptr;
  }

  if (!quiet) std::fprintf(stderr, "Reading img file %s...", name);

  PngDecoder png(file.fp, cancel);
  JpegDecoder jpeg(file.fp, cancel);
  Decoder& dec = kind == FileKind::Png ? static_cast<Decoder&>(png) : jpeg;
  const char* prefix = kind == FileKind::Png ? "PNG: " : "JPEG: ";

  Why why;
  unsigned char* buf = nullptr;
  bool ok = false;
  uint32_t w = 0, h = 0;
  if (fileBytes > uint64_t(ZO_maxImageFileBytes)) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "a file of %llu bytes is larger than any picture of at most %d x %d pixels",
                  static_cast<unsigned long long>(fileBytes), ZO_maxImageSide, ZO_maxImageSide);
    why.set(prefix, msg);
  } else if (dec.header(w, h, why)) {
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(ZO_maxImageSide) ||
        h > static_cast<uint32_t>(ZO_maxImageSide)) {
      std::snprintf(why.text, sizeof why.text,
                    "Image of %lu x %lu pixels: the sides must be 1 to %d pixels",
                    static_cast<unsigned long>(w), static_cast<unsigned long>(h), ZO_maxImageSide);
    } else if (dec.plausible(fileBytes, w, h, why)) {
      const int64_t newPixels = int64_t(w) * int64_t(h);
      const uint64_t bytes = uint64_t(newPixels) * 3u;
      // A raster made here has the room the decoder can work in; a reused
      // one has what its larger size leaves.
      uint64_t room = dec.roomWanted(w, h);
      buf = RGBimg;
      if (!buf) {
        buf = newBytes(bytes + room);
      } else if (int64_t(Xmax) * int64_t(Ymax) < newPixels) {
        if (!quiet) std::fprintf(stderr, "\nTarget array for image too small... resize it\n");
        delete[] buf;
        RGBimg = nullptr;
        buf = newBytes(bytes + room);
      } else {
        room = uint64_t(int64_t(Xmax) * int64_t(Ymax) - newPixels) * 3u;
      }
      if (!buf) {
        why.noMemory = true;
        std::snprintf(why.text, sizeof why.text,
                      "not enough memory for an image of %lu x %lu pixels",
                      static_cast<unsigned long>(w), static_cast<unsigned long>(h));
      } else {
        RGBimg = nullptr;  // buf owns it from here
        Xmax = static_cast<int>(w);
        Ymax = static_cast<int>(h);
        ok = dec.decode(buf, size_t(room), w, h, why);
      }
    }
  }

  if (why.warning[0]) {
    std::snprintf(result.warning, sizeof result.warning, "%s", why.warning);
    if (!quiet) std::fprintf(stderr, "\n\t%s\n", why.warning);
  }
  if (!ok) {
    // The caller stores the null result in its slot: release what it held.
    delete[] buf;
    delete[] RGBimg;
    if (why.noMemory && std::strncmp(why.text, "not enough memory for ", 22) != 0) {
      // The decoder ran out of memory for its own tables: say so plainly.
      if (w > 0 && h > 0)
        std::snprintf(why.text, sizeof why.text,
                      "not enough memory for an image of %lu x %lu pixels",
                      static_cast<unsigned long>(w), static_cast<unsigned long>(h));
      else
        std::snprintf(why.text, sizeof why.text, "not enough memory for the %sdecoder",
                      kind == FileKind::Png ? "PNG " : "JPEG ");
    }
    if (why.text[0] == '\0') why.set("", "cannot decode the file");
    if (!quiet)
      std::fprintf(stderr, "%s\t%s\n\tUnable to read img file %s !!!\n", why.warning[0] ? "" : "\n",
                   why.text, name);
    result.failure = why.cancelled  ? ZO_LoadFailure::Cancelled
                     : why.noMemory ? ZO_LoadFailure::NoMemory
                                    : ZO_LoadFailure::Read;
    std::snprintf(result.reason, sizeof result.reason, "%s", why.text);
    return nullptr;
  }
  if (!quiet) std::fprintf(stderr, "Done\n");
  return buf;
}

void ZO_setPngPath(ZO_PngPath path) {
  pngPath = path;
}

ZO_PngPath ZO_pngPath() {
  return pngPath;
}

unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             std::string* failure) {
  ZO_LoadStatus status;
  unsigned char* raster = ZO_loadImages(imgFileName, Xmax, Ymax, RGBimg, &status);
  if (failure) *failure = status.reason;
  return raster;
}

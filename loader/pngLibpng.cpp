// pngLibpng.cpp: PNG files through libpng, the loader's PNG row. libpng
// reads the header of every PNG file and the pixels of those the loader's
// own path (pngOwn.cpp) does not take; the file reaches it through
// PngInput (pngInput.h).
#include "formats.h"
#include "imageLoad.h"
#include "pngInput.h"

#include <png.h>
#include <sys/types.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace zoload {

[[noreturn]] void pngStop(png_structp png, PngState& st, const char* reason) {
  st.why->set("PNG: ", reason);
  png_error(png, reason);
}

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

namespace {

// Watches k bytes of image data about to be handed on: libpng inflates
// what is left of the stream right after the last row, inside the call that
// reads it, and what comes after that may only be the stream's end.
void pngWatchIdat(png_structp png, PngState& st, size_t k) {
  PngInput& in = st.in;
  if (in.w != 0 && !in.rowsDone) {
    const bool lastPassDone = in.interlaced ? png_get_current_pass_number(png) >= 7
                                            : png_get_current_row_number(png) >= in.h;
    in.rowsDone = lastPassDone;
  }
  if (!in.rowsDone) return;
  in.idatAfterRows += k;
  if (in.idatAfterRows > kPngIdatTail) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "the compressed data holds more than the %lu x %lu pixels declared",
                  static_cast<unsigned long>(in.w), static_cast<unsigned long>(in.h));
    pngStop(png, st, msg);
  }
}

// Hands on at most n bytes of the current chunk's data; how many it gave.
size_t pngReadData(png_structp png, PngState& st, png_bytep out, size_t n) {
  PngInput& in = st.in;
  const size_t k = n < in.dataLeft ? n : in.dataLeft;
  if (in.inIdat) pngWatchIdat(png, st, k);
  pngTake(png, st, out, k);
  in.dataLeft -= uint32_t(k);
  return k;
}

// libpng's read function: the chunks' headers, data and CRCs as they come.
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
      k = pngReadData(png, *st, out, n);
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
  // What is left to read: the compressed rows and the side chunks after
  // them.
  const uint64_t bitsPerPixel = uint64_t(png_get_channels(st.png, st.info)) * depth;
  const uint64_t raw = filteredBytes(w, h, bitsPerPixel) + (passes > 1 ? 7 * uint64_t(h) : 0);
  st.in.w = w;
  st.in.h = h;
  st.in.interlaced = passes > 1;
  st.in.takeLimit = pngPixelsTakeLimit(st.in.taken, raw, h);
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
    return pngOwnBytesPerPixel(st_.png, st_.info, w, h) == 3 ? pngRoomWanted(w, h) : 0;
  }

  bool decode(unsigned char* dst, size_t room, uint32_t w, uint32_t h, Why& why) override {
    st_.why = &why;
    const int bpp = pngOwnBytesPerPixel(st_.png, st_.info, w, h);
    if (bpp != 0) return pngOwnDecode(st_, dst, room, w, h, bpp);
    return pngReadPixels(st_, dst, w, h);
  }

 private:
  FILE* fp_;
  PngState st_;
};

}  // namespace

bool isPng(const unsigned char* bytes, size_t n) {
  static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return n >= 8 && std::memcmp(bytes, pngSig, 8) == 0;
}

std::unique_ptr<Decoder> pngDecoder(FILE* fp, const std::atomic<bool>* cancel) {
  return std::unique_ptr<Decoder>(new (std::nothrow) PngDecoder(fp, cancel));
}

}  // namespace zoload

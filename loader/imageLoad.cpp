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

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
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
  void set(const char* prefix, const char* msg) {
    if (text[0] == '\0')
      std::snprintf(text, sizeof text, "%s%s", prefix, msg ? msg : "unknown error");
  }
};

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
  virtual bool decode(unsigned char* dst, uint32_t w, uint32_t h, Why& why) = 0;
};

// ---------------------------------------------------------------- PNG ----

// libpng reports errors by longjmp: the functions that call into libpng
// below hold no object with a destructor, and only return after a jump.
struct PngState {
  FILE* fp = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Why* why = nullptr;
  bool damaged = false;
};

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

void pngError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  if (mentionsMemory(msg)) st->why->noMemory = true;
  // libpng only says "Read Error" when the file runs out.
  st->why->set("PNG: ", st->fp && std::feof(st->fp) ? "the file ends too early" : msg);
  png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp msg) {
  if (aboutSideChunk(msg)) return;
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  st->why->set("PNG: ", msg);
  st->damaged = true;
}

bool pngReadHeader(PngState& st, FILE* fp, uint32_t& w, uint32_t& h) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  png_init_io(st.png, fp);
  png_set_sig_bytes(st.png, 8);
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
  const size_t stride = static_cast<size_t>(w) * 3;
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < h; ++y) png_read_row(st.png, dst + y * stride, nullptr);
  png_read_end(st.png, nullptr);
  return !st.damaged;
}

class PngDecoder : public Decoder {
 public:
  explicit PngDecoder(FILE* fp) : fp_(fp) { st_.fp = fp; }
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
    const uint64_t bitsPerPixel =
        uint64_t(png_get_channels(st_.png, st_.info)) * png_get_bit_depth(st_.png, st_.info);
    const uint64_t raw = uint64_t(h) * (1 + (uint64_t(w) * bitsPerPixel + 7) / 8);
    if (raw / 1032 > fileBytes) {
      tooSmall(why, "PNG: ", fileBytes, w, h);
      return false;
    }
    return true;
  }

  bool decode(unsigned char* dst, uint32_t w, uint32_t h, Why& why) override {
    st_.why = &why;
    return pngReadPixels(st_, dst, w, h);
  }

 private:
  FILE* fp_;
  PngState st_;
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
  explicit JpegDecoder(FILE* fp) : fp_(fp) {}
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
    jpeg_stdio_src(&cinfo_, fp_);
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

  bool decode(unsigned char* dst, uint32_t w, uint32_t h, Why& why) override {
    err_.why = &why;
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

unsigned char* newBytes(uint64_t n) {
  if (n == 0 || n > SIZE_MAX) return nullptr;
  return new (std::nothrow) unsigned char[static_cast<size_t>(n)];
}

}  // namespace

unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             ZO_LoadStatus* status) {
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

  PngDecoder png(file.fp);
  JpegDecoder jpeg(file.fp);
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
      buf = RGBimg;
      if (!buf) {
        buf = newBytes(bytes);
      } else if (int64_t(Xmax) * int64_t(Ymax) < newPixels) {
        if (!quiet) std::fprintf(stderr, "\nTarget array for image too small... resize it\n");
        delete[] buf;
        RGBimg = nullptr;
        buf = newBytes(bytes);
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
        ok = dec.decode(buf, w, h, why);
      }
    }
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
    if (!quiet) std::fprintf(stderr, "\n\t%s\n\tUnable to read img file %s !!!\n", why.text, name);
    result.failure = why.noMemory ? ZO_LoadFailure::NoMemory : ZO_LoadFailure::Read;
    std::snprintf(result.reason, sizeof result.reason, "%s", why.text);
    return nullptr;
  }
  if (!quiet) std::fprintf(stderr, "Done\n");
  return buf;
}

unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             std::string* failure) {
  ZO_LoadStatus status;
  unsigned char* raster = ZO_loadImages(imgFileName, Xmax, Ymax, RGBimg, &status);
  if (failure) *failure = status.reason;
  return raster;
}

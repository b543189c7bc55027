// imageLoad.cpp: PNG and JPEG files into RGB rasters (libpng, TurboJPEG).
//
// The loader works in three steps: open (the file exists and starts with a
// PNG or JPEG signature), header (width and height, checked against
// ZO_maxImageSide before anything is allocated), decode (straight into the
// caller's raster, top row first). Every buffer size is computed in 64 bits.
#include "imageLoad.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

enum class FileKind { Unknown, Png, Jpeg };

FileKind recognise(const unsigned char* sig, size_t n) {
  static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 8 && std::memcmp(sig, pngSig, 8) == 0) return FileKind::Png;
  if (n >= 3 && sig[0] == 0xff && sig[1] == 0xd8 && sig[2] == 0xff) return FileKind::Jpeg;
  return FileKind::Unknown;
}

// Why a read failed, printed on its own line before the failure line.
struct Why {
  char text[256] = "";
  void set(const char* prefix, const char* msg) {
    if (text[0] == '\0')
      std::snprintf(text, sizeof text, "%s%s", prefix, msg ? msg : "unknown error");
  }
};

// An image decoder with the file already open: reads the header, then
// decodes into an RGB raster of the header's size.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual bool header(uint32_t& w, uint32_t& h, Why& why) = 0;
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
  bool warned = false;
};

void pngError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  // libpng only says "Read Error" when the file runs out.
  st->why->set("PNG: ", st->fp && std::feof(st->fp) ? "the file ends too early" : msg);
  png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  st->why->set("PNG: ", msg);
  st->warned = true;
}

bool pngReadHeader(PngState& st, FILE* fp, uint32_t& w, uint32_t& h) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  png_init_io(st.png, fp);
  png_set_sig_bytes(st.png, 8);
  png_read_info(st.png, st.info);
  w = png_get_image_width(st.png, st.info);
  h = png_get_image_height(st.png, st.info);
  return !st.warned;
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
  return !st.warned;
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
      why.set("PNG: ", "cannot set up the decoder");
      return false;
    }
    return pngReadHeader(st_, fp_, w, h);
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

class JpegDecoder : public Decoder {
 public:
  explicit JpegDecoder(FILE* fp) : fp_(fp) {}
  ~JpegDecoder() override {
    if (tj_) tjDestroy(tj_);
  }

  bool header(uint32_t& w, uint32_t& h, Why& why) override {
    if (std::fseek(fp_, 0, SEEK_END) != 0) {
      why.set("JPEG: ", "cannot measure the file");
      return false;
    }
    const long size = std::ftell(fp_);
    if (size <= 0 || std::fseek(fp_, 0, SEEK_SET) != 0) {
      why.set("JPEG: ", "cannot measure the file");
      return false;
    }
    try {
      data_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      why.set("JPEG: ", "not enough memory for the file");
      return false;
    }
    if (std::fread(data_.data(), 1, data_.size(), fp_) != data_.size()) {
      why.set("JPEG: ", "cannot read the file");
      return false;
    }
    tj_ = tjInitDecompress();
    if (!tj_) {
      why.set("JPEG: ", tjGetErrorStr2(nullptr));
      return false;
    }
    int jw = 0, jh = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj_, data_.data(), data_.size(), &jw, &jh, &subsamp, &colorspace) !=
        0) {
      why.set("JPEG: ", tjGetErrorStr2(tj_));
      return false;
    }
    if (jw <= 0 || jh <= 0) {
      why.set("JPEG: ", "empty image");
      return false;
    }
    w = static_cast<uint32_t>(jw);
    h = static_cast<uint32_t>(jh);
    return true;
  }

  bool decode(unsigned char* dst, uint32_t w, uint32_t h, Why& why) override {
    // A warning (a truncated file, for instance) stops the decoder too.
    if (tjDecompress2(tj_, data_.data(), data_.size(), dst, static_cast<int>(w), 0,
                      static_cast<int>(h), TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
      why.set("JPEG: ", tjGetErrorStr2(tj_));
      return false;
    }
    return true;
  }

 private:
  FILE* fp_;
  tjhandle tj_ = nullptr;
  std::vector<unsigned char> data_;
};

struct FileCloser {
  FILE* fp;
  ~FileCloser() {
    if (fp) std::fclose(fp);
  }
};

unsigned char* newBytes(uint64_t n) {
  if (n == 0 || n > SIZE_MAX) return nullptr;
  return new (std::nothrow) unsigned char[static_cast<size_t>(n)];
}

}  // namespace

unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             std::string* failure) {
  const char* name = imgFileName ? imgFileName : "(null)";
  if (failure) failure->clear();

  // Open: the file must exist and carry a signature we can decode. The
  // system's error text is taken only from the call that failed.
  errno = 0;
  FileCloser file{imgFileName ? std::fopen(imgFileName, "rb") : nullptr};
  const int openErrno = errno;
  unsigned char sig[8] = {0};
  size_t nsig = 0;
  int readErrno = 0;
  if (file.fp) {
    errno = 0;
    nsig = std::fread(sig, 1, sizeof sig, file.fp);
    if (std::ferror(file.fp)) readErrno = errno;
  }
  const FileKind kind = recognise(sig, nsig);
  if (kind == FileKind::Unknown) {
    const char* reason = !imgFileName                ? "no file name"
                         : !file.fp && openErrno     ? std::strerror(openErrno)
                         : !file.fp                  ? "cannot open the file"
                         : readErrno                 ? std::strerror(readErrno)
                         : std::ferror(file.fp) != 0 ? "cannot read the file"
                                                     : "not a PNG or JPEG file";
    std::fprintf(stderr, "Unable to open img file %s\n\t%s\n", name, reason);
    if (failure) *failure = reason;
    // The caller stores the null result in its slot: the raster it held
    // would be lost, so it goes now, as on a read failure.
    delete[] RGBimg;
    return nullptr;
  }

  std::fprintf(stderr, "Reading img file %s...", name);

  PngDecoder png(file.fp);
  JpegDecoder jpeg(file.fp);
  Decoder& dec = kind == FileKind::Png ? static_cast<Decoder&>(png) : jpeg;

  Why why;
  unsigned char* buf = nullptr;
  bool ok = false;
  uint32_t w = 0, h = 0;
  if (dec.header(w, h, why)) {
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(ZO_maxImageSide) ||
        h > static_cast<uint32_t>(ZO_maxImageSide)) {
      std::snprintf(why.text, sizeof why.text,
                    "Image of %lu x %lu pixels: the sides must be 1 to %d pixels",
                    static_cast<unsigned long>(w), static_cast<unsigned long>(h), ZO_maxImageSide);
    } else {
      const int64_t newPixels = int64_t(w) * int64_t(h);
      const uint64_t bytes = uint64_t(newPixels) * 3u;
      buf = RGBimg;
      if (!buf) {
        buf = newBytes(bytes);
      } else if (int64_t(Xmax) * int64_t(Ymax) < newPixels) {
        std::fprintf(stderr, "\nTarget array for image too small... resize it\n");
        delete[] buf;
        RGBimg = nullptr;
        buf = newBytes(bytes);
      }
      if (!buf) {
        std::snprintf(why.text, sizeof why.text, "Not enough memory for %lu x %lu pixels",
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
    if (why.text[0] == '\0') why.set("", "cannot decode the file");
    std::fprintf(stderr, "\n\t%s\n\tUnable to read img file %s !!!\n", why.text, name);
    if (failure) *failure = why.text;
    return nullptr;
  }
  std::fprintf(stderr, "Done\n");
  return buf;
}

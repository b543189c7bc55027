// formats.h: the loader's image formats, one row each, and what their
// decoders share. Inside the loader only.
//
// A format is a signature test and a decoder. The dispatch (imageLoad.cpp)
// opens the file, finds the row whose test accepts its first bytes, and
// drives the row's decoder through its steps: header, plausible, decode.
#ifndef PMLOADER_FORMATS_H
#define PMLOADER_FORMATS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace zoload {

// Why a read failed. The first reason given wins: later ones are
// consequences of it.
struct Why {
  char text[256] = "";
  bool noMemory = false;
  bool cancelled = false;
  // A load that went on despite it: the first one given.
  char warning[256] = "";
  void set(const char* prefix, const char* msg);
  void warn(const char* msg);
};

extern const char kCancelled[];

inline bool isSet(const std::atomic<bool>* flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

// The bytes of a picture of w x h pixels of bitsPerPixel, each row led by
// one byte (a PNG filter type).
inline uint64_t filteredBytes(uint32_t w, uint32_t h, uint64_t bitsPerPixel) {
  return uint64_t(h) * (1 + (uint64_t(w) * bitsPerPixel + 7) / 8);
}

// The reason for a file whose declared picture is more than its size could
// hold.
void tooSmall(Why& why, const char* prefix, uint64_t fileBytes, uint32_t w, uint32_t h);

// An image decoder with the file already open just past its signature (the
// first ZO_imageSignatureBytes bytes, or the whole file when shorter): reads
// the header, says whether the file can hold what the header declares, then
// decodes into an RGB raster of the header's size.
class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  virtual ~Decoder() = default;
  virtual bool header(uint32_t& w, uint32_t& h, Why& why) = 0;
  virtual bool plausible(uint64_t fileBytes, uint32_t w, uint32_t h, Why& why) = 0;
  // Bytes past the raster's w x h x 3 with which decode() can work in the
  // raster itself rather than in a buffer of its own.
  virtual size_t roomWanted(uint32_t /*w*/, uint32_t /*h*/) const { return 0; }
  // Writes the w x h raster at dst, which has `room` bytes more after it.
  virtual bool decode(unsigned char* dst, size_t room, uint32_t w, uint32_t h, Why& why) = 0;
};

// One image format: its name (also the prefix of its reasons, "PNG: "),
// whether a file's first bytes are its signature, and a decoder for an
// open file of it (null when no memory).
struct Format {
  const char* name;
  bool (*recognise)(const unsigned char* bytes, size_t n);
  std::unique_ptr<Decoder> (*decoder)(FILE* fp, const std::atomic<bool>* cancel);
};

// The table (formats.cpp), and the row for a file's first bytes (null when
// none accepts them).
extern const Format kFormats[];
extern const size_t kFormatCount;
const Format* formatOf(const unsigned char* bytes, size_t n);

// The rows' functions, each in its format's file.
bool isPng(const unsigned char* bytes, size_t n);
std::unique_ptr<Decoder> pngDecoder(FILE* fp, const std::atomic<bool>* cancel);
bool isJpeg(const unsigned char* bytes, size_t n);
std::unique_ptr<Decoder> jpegDecoder(FILE* fp, const std::atomic<bool>* cancel);

}  // namespace zoload

#endif

// imageLoad.cpp: the dispatch of a load, whatever the file's format.
//
// A load works in four steps: open (a regular file that starts with the
// signature of a format of the table, formats.cpp, and is not larger than
// ZO_maxImageFileBytes), header (width and height, checked against
// ZO_maxImageSide and against what a file of this size can hold, before
// anything is allocated), allocate (the caller's raster, reused or made
// anew, never touched before the decoder writes a row into it), decode
// (row by row, top row first). Every buffer size is computed in 64 bits.
#include "imageLoad.h"

#include "fileOpen.h"
#include "formats.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using zoload::Decoder;
using zoload::Format;
using zoload::Why;

// The reason for a file whose first bytes no format of the table accepts:
// "not a PNG or JPEG file".
std::string notAnImage() {
  std::string s = "not a ";
  for (size_t i = 0; i < zoload::kFormatCount; ++i)
    s += std::string(i ? " or " : "") + zoload::kFormats[i].name;
  return s + " file";
}

// The file, open just past its first bytes, and its format.
struct Opened {
  zoload::FileCloser file;
  uint64_t bytes = 0;
  const Format* format = nullptr;
};

// Opens the file and finds its format; false with the Open failure in
// result when it has none.
bool openImage(const char* name, Opened& o, ZO_LoadResult& result) {
  zoload::OpenRefusal refusal;
  if (name)
    o.file.fp = zoload::openRegular(name, o.bytes, refusal);
  else
    std::snprintf(refusal.reason, sizeof refusal.reason, "no file name");
  unsigned char sig[ZO_imageSignatureBytes] = {0};
  size_t nsig = 0;
  if (o.file.fp) {
    errno = 0;
    nsig = std::fread(sig, 1, sizeof sig, o.file.fp);
    if (std::ferror(o.file.fp)) {
      refusal.sysErrno = errno;
      std::snprintf(refusal.reason, sizeof refusal.reason, "%s",
                    errno ? std::strerror(errno) : "read error");
    }
  }
  o.format = zoload::formatOf(sig, nsig);
  if (o.format) return true;
  if (!refusal.reason[0])
    std::snprintf(refusal.reason, sizeof refusal.reason, "%s", notAnImage().c_str());
  result.failure = ZO_LoadFailure::Open;
  result.sysErrno = refusal.sysErrno;
  result.message = refusal.reason;
  return false;
}

// The header read and checked: sides within ZO_maxImageSide, a file that
// can hold them. w and h are the header's as far as it was read.
bool readHeader(Decoder& dec, const std::string& prefix, uint64_t fileBytes, uint32_t& w,
                uint32_t& h, Why& why) {
  if (fileBytes > uint64_t(ZO_maxImageFileBytes)) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "a file of %llu bytes is larger than any picture of at most %d x %d pixels",
                  static_cast<unsigned long long>(fileBytes), ZO_maxImageSide, ZO_maxImageSide);
    why.set(prefix.c_str(), msg);
    return false;
  }
  if (!dec.header(w, h, why)) return false;
  if (w == 0 || h == 0 || w > static_cast<uint32_t>(ZO_maxImageSide) ||
      h > static_cast<uint32_t>(ZO_maxImageSide)) {
    std::snprintf(why.text, sizeof why.text,
                  "Image of %lu x %lu pixels: the sides must be 1 to %d pixels",
                  static_cast<unsigned long>(w), static_cast<unsigned long>(h), ZO_maxImageSide);
    return false;
  }
  return dec.plausible(fileBytes, w, h, why);
}

void noMemoryFor(Why& why, uint32_t w, uint32_t h) {
  why.noMemory = true;
  std::snprintf(why.text, sizeof why.text, "not enough memory for an image of %lu x %lu pixels",
                static_cast<unsigned long>(w), static_cast<unsigned long>(h));
}

// Header, raster and pixels. A raster made here has the room the decoder
// can work in; a reused one has what its larger capacity leaves.
bool decodeInto(Decoder& dec, const Opened& o, ZO_Raster& raster, uint32_t& w, uint32_t& h,
                ZO_LoadResult& result, Why& why) {
  if (!readHeader(dec, std::string(o.format->name) + ": ", o.bytes, w, h, why)) return false;
  if (!raster.makeFor(int(w), int(h), dec.roomWanted(w, h), result.grown)) {
    noMemoryFor(why, w, h);
    return false;
  }
  const size_t room = raster.capacityBytes() - size_t(w) * size_t(h) * 3u;
  return dec.decode(raster.pixels(), room, w, h, why);
}

// A failed read into result: its kind and its reason, which is never empty.
void readFailure(ZO_LoadResult& result, Why& why, const Format& format, uint32_t w, uint32_t h) {
  if (why.noMemory && std::strncmp(why.text, "not enough memory for ", 22) != 0) {
    // The decoder ran out of memory for its own tables: say so plainly.
    if (w > 0 && h > 0)
      noMemoryFor(why, w, h);
    else
      std::snprintf(why.text, sizeof why.text, "not enough memory for the %s decoder", format.name);
  }
  if (why.text[0] == '\0') why.set("", "cannot decode the file");
  result.failure = why.cancelled  ? ZO_LoadFailure::Cancelled
                   : why.noMemory ? ZO_LoadFailure::NoMemory
                                  : ZO_LoadFailure::Read;
  result.message = why.text;
}

}  // namespace

ZO_LoadResult ZO_loadImage(const char* fileName, ZO_Raster& raster,
                           const std::atomic<bool>* cancel) {
  ZO_LoadResult result;
  Opened o;
  if (!openImage(fileName, o, result)) return result;

  Why why;
  uint32_t w = 0, h = 0;
  const std::unique_ptr<Decoder> dec = o.format->decoder(o.file.fp, cancel);
  if (!dec) why.noMemory = true;
  const bool ok = dec && decodeInto(*dec, o, raster, w, h, result, why);

  result.warning = why.warning;
  if (!ok) {
    raster.forget();
    readFailure(result, why, *o.format, w, h);
  }
  return result;
}

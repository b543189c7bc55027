// formats.cpp: the table of image formats, and what their decoders share.
#include "formats.h"

#include "imageLoad.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zoload {

// One row per format; the first row that accepts a file's first bytes
// reads it. A format's name is the word of its reasons ("PNG: ...") and of
// ZO_imageKind.
const Format kFormats[] = {
    {"PNG", isPng, pngDecoder},
    {"JPEG", isJpeg, jpegDecoder},
};
const size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

const Format* formatOf(const unsigned char* bytes, size_t n) {
  for (const Format& f : kFormats)
    if (f.recognise(bytes, n)) return &f;
  return nullptr;
}

const char kCancelled[] = "the load was cancelled";

void Why::set(const char* prefix, const char* msg) {
  if (text[0] == '\0')
    std::snprintf(text, sizeof text, "%s%s", prefix, msg ? msg : "unknown error");
}

void Why::warn(const char* msg) {
  if (warning[0] == '\0') std::snprintf(warning, sizeof warning, "%s", msg);
}

void tooSmall(Why& why, const char* prefix, uint64_t fileBytes, uint32_t w, uint32_t h) {
  char msg[160];
  std::snprintf(msg, sizeof msg,
                "a file of %llu bytes cannot hold the %lu x %lu pixels it declares",
                static_cast<unsigned long long>(fileBytes), static_cast<unsigned long>(w),
                static_cast<unsigned long>(h));
  why.set(prefix, msg);
}

}  // namespace zoload

const char* ZO_imageKind(const unsigned char* bytes, size_t n) {
  const zoload::Format* f = zoload::formatOf(bytes, n);
  return f ? f->name : nullptr;
}

const char* ZO_imageFileKind(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  unsigned char b[ZO_imageSignatureBytes] = {};
  const ssize_t got = ::read(fd, b, sizeof b);
  ::close(fd);
  return got > 0 ? ZO_imageKind(b, size_t(got)) : nullptr;
}

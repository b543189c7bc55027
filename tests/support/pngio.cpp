// pngio.cpp - see pngio.h.
#include "pngio.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace pmtest {

bool writePng(const std::string& path, const Raster& r) {
  png_image img;
  // The simplified libpng API expects the structure zeroed, with only its version set, before a
  // write or read starts.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(r.w);
  img.height = static_cast<png_uint_32>(r.h);
  img.format = PNG_FORMAT_RGB;
  // The row stride of r.w * 3 bytes means rows are packed 8-bit RGB with no padding; on failure
  // img.message holds libpng's reason.
  if (!png_image_write_to_file(&img, path.c_str(), 0, r.data(), r.w * 3, nullptr)) {
    std::fprintf(stderr, "pngio: cannot write %s: %s\n", path.c_str(), img.message);
    return false;
  }
  return true;
}

bool readPng(const std::string& path, Raster& r) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    std::fprintf(stderr, "pngio: cannot read %s: %s\n", path.c_str(), img.message);
    return false;
  }
  // Setting the format after the header is read makes libpng convert any file to 8-bit RGB, so
  // PNG_IMAGE_SIZE gives width * height * 3 bytes, 12 for a 2x2 image.
  img.format = PNG_FORMAT_RGB;
  Raster out;
  out.px.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) {
    std::fprintf(stderr, "pngio: cannot decode %s: %s\n", path.c_str(), img.message);
    png_image_free(&img);
    return false;
  }
  out.w = static_cast<int>(img.width);
  out.h = static_cast<int>(img.height);
  // r changes only here, after a complete decode, so any failure above leaves it as it was.
  r = std::move(out);
  return true;
}

}  // namespace pmtest

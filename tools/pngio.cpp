// pngio.cpp - see pngio.h.
#include "pngio.h"

#include <png.h>

#include <cstdio>
#include <cstring>

bool pm_write_png(const std::string &path, int w, int h, const unsigned char *rgb) {
  png_image img;
  // The simplified API requires a zeroed struct with only the version set before use.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGB;
  // A row stride of w * 3 means packed rows with no padding, and no colormap is passed.
  if (!png_image_write_to_file(&img, path.c_str(), 0, rgb, w * 3, nullptr)) {
    std::fprintf(stderr, "pngio: cannot write %s: %s\n", path.c_str(), img.message);
    return false;
  }
  return true;
}

bool pm_read_png(const std::string &path, int &w, int &h, std::vector<unsigned char> &rgb) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    std::fprintf(stderr, "pngio: cannot read %s: %s\n", path.c_str(), img.message);
    return false;
  }
  // Setting the format after the header is read makes libpng convert any file to 8-bit RGB, and
  // PNG_IMAGE_SIZE sizes the buffer for that format.
  img.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    std::fprintf(stderr, "pngio: cannot decode %s: %s\n", path.c_str(), img.message);
    png_image_free(&img);
    return false;
  }
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  // swap hands over the decoded pixels without a copy.
  rgb.swap(buf);
  return true;
}

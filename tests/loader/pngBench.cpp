// Decoding speed of the loader's own PNG path against libpng's, measured
// interleaved in one run (medians of alternating loads), and the kernels.
//   png_decode_bench make PHOTO.jpg OUT-photo.png OUT-text.png
//     writes a photograph (from any JPEG) and a screenshot-like picture of
//     text as 1920 x 1080 PNG files, with libpng's default filters and level
//   png_decode_bench run ROUNDS FILE.png...
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageLoad.h"
#include "pngUnfilter.h"

namespace {

// On any libpng error during writing, libpng jumps back to this setjmp, which then returns
// nonzero, so the function reports false instead of continuing. Each row is w * 3 bytes of 8-bit
// RGB, written one at a time with no interlacing.
bool writeRows(png_structp png, png_infop info, FILE* fp, int w, int h, const unsigned char* rgb) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgb + size_t(y) * w * 3);
  png_write_end(png, info);
  return true;
}

// The write struct is destroyed whether or not writing succeeded. The fclose result is also
// checked, so a failed final flush makes the call fail.
bool writePng(const char* path, int w, int h, const unsigned char* rgb) {
  FILE* fp = std::fopen(path, "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = writeRows(png, info, fp, w, h, rgb);
  png_destroy_write_struct(&png, &info);
  return std::fclose(fp) == 0 && ok;
}

// Lines of text in a terminal's cells (6 x 12 pixels, 2 pixels apart):
// each character a fixed pattern of strokes, dark on light.
std::vector<unsigned char> textPicture(int w, int h) {
  // The whole picture starts as a light background of 250 in every channel.
  std::vector<unsigned char> rgb(size_t(w) * h * 3, 250);
  const char* words = "static const unsigned char* rgb = load(path, w, h); if (!rgb) return 2; ";
  const size_t nw = std::strlen(words);
  size_t k = 0;
  // The loop stops 40 pixels short of the right edge, leaving a blank margin on each line. Because
  // k is never reset, each line continues the text where the previous line ended.
  for (int cy = 2; cy + 12 <= h; cy += 14)
    for (int cx = 2; cx + 6 <= w - 40; cx += 7) {
      const unsigned ch = static_cast<unsigned char>(words[k++ % nw]);
      if (ch == ' ') continue;
      // The multiplied character code spreads its bits into a per-character pattern. Ink is a left
      // stroke if bit 0 of the code is set, a bottom stroke if bit 1 is set, and otherwise pattern
      // bits on the cells where x + y is odd.
      unsigned bits = ch * 2654435761u;
      for (int y = 2; y < 11; ++y)
        for (int x = 0; x < 5; ++x) {
          const bool ink = (x == 0 && (ch & 1)) || (y == 10 && (ch & 2)) ||
                           ((bits >> ((y * 5 + x) % 31)) & 1 && (x + y) % 2);
          if (!ink) continue;
          unsigned char* p = &rgb[(size_t(cy + y) * w + cx + x) * 3];
          p[0] = 20;
          p[1] = 30;
          // Characters whose code is a multiple of 3 get a bluer ink, so the text uses two ink
          // colours.
          p[2] = ch % 3 == 0 ? 140 : 40;
        }
    }
  return rgb;
}

// The PNG path is chosen before the clock starts, so only ZO_loadImage is timed. A failed load
// ends the program with status 1.
double loadMs(const char* path, ZO_PngPath path_) {
  ZO_setPngPath(path_);
  ZO_Raster r;
  const auto t0 = std::chrono::steady_clock::now();
  const ZO_LoadResult st = ZO_loadImage(path, r);
  const auto t1 = std::chrono::steady_clock::now();
  if (!st.loaded()) {
    std::fprintf(stderr, "%s: %s\n", path, st.message.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The vector is taken by value so sorting leaves the caller's samples untouched. For an even count
// this picks the upper middle value: with 4 samples it returns index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
    ZO_Raster raster;
    if (!ZO_loadImage(argv[2], raster).loaded()) return 1;
    const int w = raster.width(), h = raster.height();
    const unsigned char* photo = raster.pixels();
    // The top-left 1920 x 1080 of the photograph (or all of a smaller one).
    const int pw = std::min(w, 1920), ph = std::min(h, 1080);
    std::vector<unsigned char> crop(size_t(pw) * ph * 3);
    // The photograph's row stride is w * 3. For example, a 4000-pixel-wide photo gives a
    // 12000-byte source stride, and 5760 bytes are copied into each 1920-pixel crop row.
    for (int y = 0; y < ph; ++y)
      std::memcpy(&crop[size_t(y) * pw * 3], photo + size_t(y) * w * 3, size_t(pw) * 3);
    const std::vector<unsigned char> text = textPicture(1920, 1080);
    return writePng(argv[3], pw, ph, crop.data()) && writePng(argv[4], 1920, 1080, text.data()) ? 0
                                                                                                : 1;
  }
  // Anything other than make with exactly three paths, or run with a round count and at least one
  // file, prints the usage text.
  if (argc < 4 || std::strcmp(argv[1], "run") != 0) {
    std::fprintf(stderr,
                 "usage: png_decode_bench make PHOTO.jpg OUT-photo.png OUT-text.png\n"
                 "       png_decode_bench run ROUNDS FILE.png...\n");
    return 2;
  }
  // A non-numeric round count reads as 0.
  const int rounds = std::atoi(argv[2]);
  std::printf("%-28s %10s %10s %10s %8s\n", "file", "libpng ms", "own ms", "own/scalar", "ratio");
  for (int f = 3; f < argc; ++f) {
    std::vector<double> lib, own, scalar;
    // The three loads alternate within each round, so slow drift in caches or clock speed affects
    // all three series alike.
    for (int r = 0; r < rounds; ++r) {
      lib.push_back(loadMs(argv[f], ZO_PngPath::Libpng));
      own.push_back(loadMs(argv[f], ZO_PngPath::Own));
      {
        // Kept in its own block so the forcing object lives only across the third load, which
        // measures the own path with the plain kernel.
        const ZO_ForcedKernel plain(ZO_pngUnfilterKernels(), ZO_Isa::Scalar);
        scalar.push_back(loadMs(argv[f], ZO_PngPath::Own));
      }
    }
    const std::string name = std::strrchr(argv[f], '/') ? std::strrchr(argv[f], '/') + 1 : argv[f];
    // The ratio is libpng's median over the own path's, so above 1 means the own path is faster:
    // 12 ms against 8 ms prints 1.50x.
    std::printf("%-28s %10.2f %10.2f %10.2f %7.2fx\n", name.c_str(), median(lib), median(own),
                median(scalar), median(lib) / median(own));
  }
  return 0;
}

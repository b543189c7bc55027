// Writes the fuzzers' seed corpus: small valid PNG and JPEG files of every
// layout the loader handles. Usage: make_seeds <png dir> <jpeg dir>
#include <cstdio>
#include <string>
#include <vector>

#include "testImages.h"

namespace {

// Fills w*h*ch samples in one of three patterns: palette indices i % 5 stay within the five
// entries of pal; 16-bit values i*1237+5 wrap modulo 65536 in the cast; 8-bit values keep the low
// byte of i*37, e.g. i=7 gives 259 & 0xff = 3.
std::vector<uint16_t> samples(int w, int h, int ch, int depth, bool palette) {
  std::vector<uint16_t> s(size_t(w) * h * ch);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = palette       ? uint16_t(i % 5)
           : depth == 16 ? uint16_t(i * 1237 + 5)
                         : uint16_t((i * 37) & 0xff);
  return s;
}

// Builds an interleaved diagonal gradient whose channels are offset by 60; the uint8_t cast wraps
// large sums, e.g. x=20, y=10, c=3 gives 410, stored as 154.
std::vector<uint8_t> bytes(int w, int h, int ch) {
  std::vector<uint8_t> s(size_t(w) * h * ch);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        s[(size_t(y) * w + x) * ch + c] = uint8_t(x * 9 + y * 5 + c * 60);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 on wrong usage, apart from the 1 for files that were not written.
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds <png dir> <jpeg dir>\n");
    return 2;
  }
  const std::string png = argv[1], jpeg = argv[2];
  // Five RGB palette entries, three bytes each, for the indices 0 to 4 that samples produces.
  const std::vector<uint8_t> pal = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50};
  struct P {
    const char* name;
    PngLayout layout;
  } pngs[] = {
      {"grey8", {PngType::Grey, 8, false}},
      {"grey16", {PngType::Grey, 16, false}},
      {"greyalpha8", {PngType::GreyAlpha, 8, false}},
      {"palette", {PngType::Palette, 8, false}},
      {"rgb8", {PngType::RGB, 8, false}},
      {"rgb16", {PngType::RGB, 16, false}},
      {"rgba8", {PngType::RGBA, 8, false}},
      {"rgba16", {PngType::RGBA, 16, false}},
      {"rgb8_interlaced", {PngType::RGB, 8, true}},
      {"palette_interlaced", {PngType::Palette, 8, true}},
      {"rgb8_gamma", {PngType::RGB, 8, false, 0.45}},
  };
  // Counts the files that were not written; each failing write adds one.
  int bad = 0;
  for (const P& p : pngs) {
    const bool isPal = p.layout.type == PngType::Palette;
    bad += !writePng(png + "/" + p.name + ".png", 13, 7, p.layout,
                     samples(13, 7, pngChannels(p.layout.type), p.layout.depth, isPal), pal);
  }
  struct J {
    const char* name;
    int channels;
    JpegLayout layout;
  };
  std::vector<J> jpegs;
  auto add = [&](const char* name, int ch, JpegLayout l) { jpegs.push_back({name, ch, l}); };
  // One layout is reused: options stack until it is reset with JpegLayout(), so
  // rgb_420_progressive keeps the sampling set for rgb_420.
  JpegLayout l;
  add("rgb_444", 3, l);
  add("grey", 1, l);
  // Sets both sampling factors of the first component to 2, leaving the other components at their
  // defaults.
  l.sampling[0][0] = l.sampling[0][1] = 2;
  add("rgb_420", 3, l);
  l.progressive = true;
  add("rgb_420_progressive", 3, l);
  l = JpegLayout();
  l.progressive = true;
  add("rgb_444_progressive", 3, l);
  add("grey_progressive", 1, l);
  l = JpegLayout();
  l.sampling[0][0] = 2;
  l.sampling[1][1] = 2;
  add("rgb_2x1_1x2_1x1", 3, l);
  l = JpegLayout();
  l.arithmetic = true;
  add("rgb_arithmetic", 3, l);
  l = JpegLayout();
  l.quality = 50;
  add("rgb_q50", 3, l);
  // Uses the default layout, unlike cmyk_plain, which only clears adobe.
  add("cmyk_adobe", 4, JpegLayout());
  l = JpegLayout();
  l.adobe = false;
  add("cmyk_plain", 4, l);
  l = JpegLayout();
  l.ycck = true;
  add("ycck", 4, l);
  for (const J& j : jpegs)
    bad += !writeJpeg(jpeg + "/" + j.name + ".jpg", 21, 11, j.channels, bytes(21, 11, j.channels),
                      j.layout);
  if (bad) std::fprintf(stderr, "make_seeds: %d files not written\n", bad);
  return bad ? 1 : 0;
}

// Writers for the image files the loader tests read back, and small file
// helpers. Each writer stores exactly the samples it is given.
#ifndef GLFORMS_TEST_IMAGES_H
#define GLFORMS_TEST_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

// PNG colour types as libpng numbers them.
enum class PngType { Grey = 0, RGB = 2, Palette = 3, GreyAlpha = 4, RGBA = 6 };

struct PngLayout {
  PngType type;
  int depth;  // 8 or 16
  bool interlaced;
  double gamma = 0;  // file gamma for a gAMA chunk; 0: no chunk
};

int pngChannels(PngType t);

// samples: width * height * channels values, each 0..255 or 0..65535.
// For Palette, samples are indices into palette (RGB triples).
bool writePng(const std::string& path, int w, int h, const PngLayout& layout,
              const std::vector<uint16_t>& samples, const std::vector<uint8_t>& palette = {});

// channels 1 (grey), 3 (RGB) or 4 (CMYK); quality 100, no chroma subsampling.
bool writeJpeg(const std::string& path, int w, int h, int channels,
               const std::vector<uint8_t>& samples);

// A PNG whose header claims w x h, with hardly any pixel data behind it.
bool writePngHeaderOnly(const std::string& path, uint32_t w, uint32_t h);

std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh directory for one test's files, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

#endif

// Writers for the image files the loader tests read back, and small file
// helpers. Each writer stores exactly the samples it is given.
#ifndef PMLOADER_TEST_IMAGES_H
#define PMLOADER_TEST_IMAGES_H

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

// One scan of a progressive JPEG: the components it codes (indices), the
// coefficients Ss..Se and the successive approximation bits Ah, Al.
struct JpegScan {
  std::vector<int> comps;
  int ss, se, ah, al;
};

// How a JPEG file is coded. The default: quality 100, every component
// sampled 1x1 (no chroma subsampling), baseline Huffman coding.
struct JpegLayout {
  int quality = 100;
  int sampling[3][2] = {{1, 1}, {1, 1}, {1, 1}};  // (h, v) of the first three components
  bool progressive = false;
  bool arithmetic = false;
  bool adobe = true;            // CMYK: the Adobe marker that says the samples are inverted
  bool ycck = false;            // CMYK: stored as YCCK
  std::vector<JpegScan> scans;  // a progressive file's own scan script, if not empty
};

// channels 1 (grey), 3 (RGB) or 4 (CMYK, stored as given).
bool writeJpeg(const std::string& path, int w, int h, int channels,
               const std::vector<uint8_t>& samples, const JpegLayout& layout = JpegLayout());

// A PNG whose header claims w x h, with hardly any pixel data behind it.
bool writePngHeaderOnly(const std::string& path, uint32_t w, uint32_t h);

// An 8-bit RGB PNG of one grey level, written row by row (no w x h buffer).
bool writeFlatPng(const std::string& path, int w, int h, uint8_t level = 90);

// Puts a chunk right after the IHDR chunk of a PNG file's bytes; with
// badCrc its CRC is wrong.
void insertPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data,
                    bool badCrc = false);

// Appends a chunk (length, type, data, CRC) to a PNG file's bytes.
void appendPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data);

// The signature and IHDR chunk of an 8-bit RGB PNG of w x h, not interlaced.
std::vector<uint8_t> pngHead(uint32_t w, uint32_t h);

// The bytes of a zlib stream of data (for iCCP, zTXt and IDAT chunks).
std::vector<uint8_t> zlibBytes(const std::vector<uint8_t>& data);

// A JPEG of 16 x 16 pixels whose frame header is made to declare w x h,
// cut right after its first scan header: a header with no data.
bool writeJpegHeaderOnly(const std::string& path, uint16_t w, uint16_t h, bool progressive);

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

// Image files into rasters: pixels, sizes, messages on the standard error
// stream, the slot rules (reuse, release), files refused before anything big
// is allocated, and memory running out under an address-space limit.
#include "addressSpace.h"
#include "allocTracker.h"
#include "imageLoad.h"
#include "testImages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <csetjmp>
#include <fstream>
#include <regex>
#include <sstream>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Stored sample c of pixel (x, y): varied enough that rows, columns and
// channels cannot be mixed up unnoticed.
uint16_t sample(int x, int y, int c, int depth) {
  if (depth == 16) return uint16_t(x * 1237 + y * 4111 + c * 977 + 5);
  return uint16_t((x * 37 + y * 91 + c * 53 + 11) & 0xff);
}

uint8_t to8(uint16_t v, int depth) {
  return depth == 16 ? uint8_t(std::lround(v / 257.0)) : uint8_t(v);
}

const std::vector<uint8_t> kPalette = {0,   0,  0,  255, 0,   0,   0,   255, 0, 0, 0,
                                       255, 12, 34, 56,  250, 251, 252, 7,   8, 9};

// The RGB value the loader must give for pixel (x, y) of a PNG.
void expectedPngPixel(const PngLayout& layout, int x, int y, uint8_t rgb[3]) {
  const int d = layout.depth;
  switch (layout.type) {
    case PngType::Grey:
    case PngType::GreyAlpha:
      rgb[0] = rgb[1] = rgb[2] = to8(sample(x, y, 0, d), d);
      break;
    case PngType::Palette: {
      const int i = sample(x, y, 0, 8) % int(kPalette.size() / 3);
      std::memcpy(rgb, &kPalette[3 * i], 3);
      break;
    }
    case PngType::RGB:
    case PngType::RGBA:
      for (int c = 0; c < 3; ++c) rgb[c] = to8(sample(x, y, c, d), d);
      break;
  }
}

bool writeTestPng(const std::string& path, int w, int h, const PngLayout& layout) {
  const int ch = pngChannels(layout.type);
  std::vector<uint16_t> s(size_t(w) * h * ch);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        s[(size_t(y) * w + x) * ch + c] = layout.type == PngType::Palette
                                              ? sample(x, y, 0, 8) % (kPalette.size() / 3)
                                              : sample(x, y, c, layout.depth);
  return writePng(path, w, h, layout, s, kPalette);
}

// Smooth content, so that the lossy codec stays close to it.
uint8_t smooth(int x, int y, int c, int w, int h) {
  const double fx = w > 1 ? double(x) / (w - 1) : 0.5;
  const double fy = h > 1 ? double(y) / (h - 1) : 0.5;
  const double v = c == 0 ? fx : c == 1 ? fy : (fx + fy) / 2;
  return uint8_t(std::lround(40 + 170 * v));
}

// The black sample of every pixel of a CMYK test file.
const int kBlack = 200;

bool writeTestJpeg(const std::string& path, int w, int h, int channels,
                   const JpegLayout& layout = JpegLayout()) {
  std::vector<uint8_t> s(size_t(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        s[(size_t(y) * w + x) * channels + c] = c == 3 ? kBlack : smooth(x, y, c, w, h);
  return writeJpeg(path, w, h, channels, s, layout);
}

// Loads path into a raster that holds slot (made for w x h pixels, or
// null), as a slot's owner does: on success the buffer comes back (w and h
// the picture's), on a failure the raster releases it. err is what the
// loader printed, which must be nothing.
struct Load {
  unsigned char* raster;
  std::string err;
  ZO_LoadResult status;
};

Load load(const std::string& path, int& w, int& h, unsigned char* slot) {
  ZO_Raster raster = ZO_Raster::adopt(slot, slot ? static_cast<long long>(w) * h : 0);
  CaptureStderr();
  const ZO_LoadResult st = ZO_loadImage(path.c_str(), raster);
  std::string err = GetCapturedStderr();
  if (!st.loaded()) return {nullptr, err, st};
  w = raster.width();
  h = raster.height();
  return {raster.release(), err, st};
}

class ImageFileTest : public testing::Test {
 protected:
  void TearDown() override { allocTracker::clear(); }
  TempDir dir;
};

// ------------------------------------------------------------ PNG table --

struct PngCase {
  const char* name;
  PngLayout layout;
  int w, h;
};

std::ostream& operator<<(std::ostream& os, const PngCase& c) {
  return os << c.name;
}

class PngLoadTest : public ImageFileTest, public testing::WithParamInterface<PngCase> {};

TEST_P(PngLoadTest, GivesEveryPixelAsStoredInThreeChannels) {
  // Given a PNG file written with known samples
  const PngCase& pc = GetParam();
  const std::string path = dir.file(std::string(pc.name) + ".png");
  ASSERT_TRUE(writeTestPng(path, pc.w, pc.h, pc.layout));

  // When it is loaded into an empty slot
  int w = -1, h = -1;
  Load l = load(path, w, h, nullptr);
  std::unique_ptr<unsigned char[]> owner(l.raster);

  // Then size and every pixel are right, and nothing is printed
  ASSERT_NE(l.raster, nullptr) << l.status.message;
  EXPECT_EQ(w, pc.w);
  EXPECT_EQ(h, pc.h);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.status.failure, ZO_LoadFailure::Loaded);
  EXPECT_EQ(l.status.message, "");
  EXPECT_EQ(l.status.sysErrno, 0);
  int wrong = 0;
  for (int y = 0; y < pc.h; ++y)
    for (int x = 0; x < pc.w; ++x) {
      uint8_t want[3];
      expectedPngPixel(pc.layout, x, y, want);
      const unsigned char* got = l.raster + (size_t(y) * pc.w + x) * 3;
      if (std::memcmp(got, want, 3) != 0 && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int(got[0]) << " "
                      << int(got[1]) << " " << int(got[2]) << ", want " << int(want[0]) << " "
                      << int(want[1]) << " " << int(want[2]);
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngLoadTest,
    testing::Values(PngCase{"rgb_100x60", {PngType::RGB, 8, false}, 100, 60},
                    PngCase{"rgb_300x200", {PngType::RGB, 8, false}, 300, 200},
                    PngCase{"rgb_1x1", {PngType::RGB, 8, false}, 1, 1},
                    PngCase{"rgb_interlaced_300x200", {PngType::RGB, 8, true}, 300, 200},
                    PngCase{"grey_100x60", {PngType::Grey, 8, false}, 100, 60},
                    PngCase{"greyalpha_100x60", {PngType::GreyAlpha, 8, false}, 100, 60},
                    PngCase{"rgba_100x60", {PngType::RGBA, 8, false}, 100, 60},
                    PngCase{"palette_100x60", {PngType::Palette, 8, false}, 100, 60},
                    PngCase{"rgb16_100x60", {PngType::RGB, 16, false}, 100, 60},
                    PngCase{"rgba16_300x200", {PngType::RGBA, 16, false}, 300, 200},
                    PngCase{"grey16_1x1", {PngType::Grey, 16, false}, 1, 1},
                    PngCase{"greyalpha16_100x60", {PngType::GreyAlpha, 16, false}, 100, 60},
                    PngCase{"rgb_16384x1", {PngType::RGB, 8, false}, 16384, 1},
                    // A file gamma is no reason to change the stored colours.
                    PngCase{"rgb_gamma1_100x60", {PngType::RGB, 8, false, 1.0}, 100, 60},
                    PngCase{"rgba16_gamma1_100x60", {PngType::RGBA, 16, false, 1.0}, 100, 60}),
    [](const testing::TestParamInfo<PngCase>& i) { return std::string(i.param.name); });

// ----------------------------------------------------------- JPEG table --

struct JpegCase {
  const char* name;
  int channels, w, h;
  JpegLayout layout;
};

std::ostream& operator<<(std::ostream& os, const JpegCase& c) {
  return os << c.name;
}

// The RGB value channel c of pixel (x, y) should have: the smooth content,
// grey replicated; for CMYK the ink turned into light, with the Adobe
// marker's inverted samples (255 no ink) or plain ones (0 no ink).
int expectedJpeg(const JpegCase& jc, int x, int y, int c) {
  if (jc.channels == 1) return smooth(x, y, 0, jc.w, jc.h);
  const int v = smooth(x, y, c, jc.w, jc.h);
  if (jc.channels == 3) return v;
  const bool inverted = jc.layout.adobe;
  return inverted ? int(std::lround(v * kBlack / 255.0))
                  : int(std::lround((255 - v) * (255 - kBlack) / 255.0));
}

class JpegLoadTest : public ImageFileTest, public testing::WithParamInterface<JpegCase> {};

TEST_P(JpegLoadTest, GivesThePictureInThreeChannels) {
  // Given a JPEG of smooth content, coded as the case says
  const JpegCase& jc = GetParam();
  const std::string path = dir.file(std::string(jc.name) + ".jpg");
  ASSERT_TRUE(writeTestJpeg(path, jc.w, jc.h, jc.channels, jc.layout));

  // When it is loaded
  int w = 0, h = 0;
  Load l = load(path, w, h, nullptr);
  std::unique_ptr<unsigned char[]> owner(l.raster);

  // Then the size is exact, nothing printed, the pixels close, grey
  // replicated
  ASSERT_NE(l.raster, nullptr) << l.status.message;
  EXPECT_EQ(w, jc.w);
  EXPECT_EQ(h, jc.h);
  EXPECT_EQ(l.err, "");
  int worst = 0, unequalGrey = 0;
  for (int y = 0; y < jc.h; ++y)
    for (int x = 0; x < jc.w; ++x) {
      const unsigned char* px = l.raster + (size_t(y) * jc.w + x) * 3;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(px[c]) - expectedJpeg(jc, x, y, c)));
      if (jc.channels == 1 && (px[0] != px[1] || px[1] != px[2])) ++unequalGrey;
    }
  EXPECT_LE(worst, 6);
  EXPECT_EQ(unequalGrey, 0);
}

JpegLayout sampled(int h0, int v0, int h1, int v1, int h2, int v2, bool progressive = false) {
  JpegLayout l;
  const int f[3][2] = {{h0, v0}, {h1, v1}, {h2, v2}};
  std::memcpy(l.sampling, f, sizeof f);
  l.progressive = progressive;
  return l;
}

JpegLayout progressive() {
  JpegLayout l;
  l.progressive = true;
  return l;
}

// A grey progressive script: the DC in `dcBits` + 1 scans (first, then
// refinements), then each AC coefficient in a scan of its own.
JpegLayout greyScans(int dcBits) {
  JpegLayout l;
  l.progressive = true;
  l.scans.push_back({{0}, 0, 0, 0, dcBits});
  for (int a = dcBits - 1; a >= 0; --a) l.scans.push_back({{0}, 0, 0, a + 1, a});
  for (int k = 1; k < 64; ++k) l.scans.push_back({{0}, k, k, 0, 0});
  return l;
}

JpegLayout arithmetic() {
  JpegLayout l;
  l.arithmetic = true;
  return l;
}

JpegLayout cmyk(bool adobe, bool ycck) {
  JpegLayout l;
  l.adobe = adobe;
  l.ycck = ycck;
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JpegLoadTest,
    testing::Values(JpegCase{"rgb_100x60", 3, 100, 60, {}},
                    JpegCase{"rgb_300x200", 3, 300, 200, {}}, JpegCase{"rgb_1x1", 3, 1, 1, {}},
                    JpegCase{"grey_100x60", 1, 100, 60, {}},
                    JpegCase{"rgb_420_101x61", 3, 101, 61, sampled(2, 2, 1, 1, 1, 1)},
                    JpegCase{"rgb_422_100x60", 3, 100, 60, sampled(2, 1, 1, 1, 1, 1)},
                    JpegCase{"rgb_411_100x60", 3, 100, 60, sampled(4, 1, 1, 1, 1, 1)},
                    // Sampling that the TurboJPEG interface refuses.
                    JpegCase{"rgb_2x1_1x2_1x1_99x59", 3, 99, 59, sampled(2, 1, 1, 2, 1, 1)},
                    JpegCase{"rgb_1x2_2x1_1x1_64x64", 3, 64, 64, sampled(1, 2, 2, 1, 1, 1)},
                    JpegCase{"rgb_progressive_444_100x60", 3, 100, 60, progressive()},
                    JpegCase{"rgb_progressive_420_300x200", 3, 300, 200,
                             sampled(2, 2, 1, 1, 1, 1, true)},
                    JpegCase{"grey_progressive_100x60", 1, 100, 60, progressive()},
                    // 64 scans over every block: the most the loader reads.
                    JpegCase{"grey_64_scans_16x16", 1, 16, 16, greyScans(0)},
                    JpegCase{"rgb_arithmetic_100x60", 3, 100, 60, arithmetic()},
                    JpegCase{"cmyk_adobe_64x48", 4, 64, 48, cmyk(true, false)},
                    JpegCase{"cmyk_plain_64x48", 4, 64, 48, cmyk(false, false)},
                    JpegCase{"ycck_adobe_64x48", 4, 64, 48, cmyk(true, true)}),
    [](const testing::TestParamInfo<JpegCase>& i) { return std::string(i.param.name); });

// --------------------------------------------------- side-chunk warnings --

// What libpng warns about while reading a whole file, with a warning
// handler that collects instead of failing.
std::vector<std::string> pngWarnings(const std::string& path);

struct SideChunkCase {
  const char* name;
  const char* chunk;  // the chunk libpng warns about
  std::function<void(std::vector<uint8_t>&)> spoil;
};

std::ostream& operator<<(std::ostream& os, const SideChunkCase& c) {
  return os << c.name;
}

class SideChunkTest : public ImageFileTest, public testing::WithParamInterface<SideChunkCase> {};

TEST_P(SideChunkTest, LoadsEveryPixelDespiteAWarningAboutASideChunk) {
  // Given a valid PNG with a side chunk that libpng warns about
  const SideChunkCase& sc = GetParam();
  const PngLayout layout{PngType::RGB, 8, false};
  const std::string clean = dir.file("clean.png"), path = dir.file(std::string(sc.name) + ".png");
  ASSERT_TRUE(writeTestPng(clean, 100, 60, layout));
  std::vector<uint8_t> bytes = readFile(clean);
  sc.spoil(bytes);
  ASSERT_TRUE(writeFile(path, bytes));
  const std::vector<std::string> warnings = pngWarnings(path);
  ASSERT_FALSE(warnings.empty()) << "the fixture draws no warning";
  EXPECT_EQ(warnings[0].substr(0, 4), sc.chunk) << warnings[0];

  // When it is loaded
  int w = 0, h = 0;
  Load l = load(path, w, h, nullptr);
  std::unique_ptr<unsigned char[]> owner(l.raster);

  // Then it loads without a warning, with the pixels as stored
  ASSERT_NE(l.raster, nullptr) << l.status.message;
  EXPECT_EQ(l.status.warning, "");
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 60);
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t want[3];
      expectedPngPixel(layout, x, y, want);
      wrong += std::memcmp(l.raster + (size_t(y) * 100 + x) * 3, want, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);
}

std::vector<uint8_t> bytesOf(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// An iCCP chunk whose profile is too short for a profile header.
void badProfile(std::vector<uint8_t>& png) {
  std::vector<uint8_t> data = bytesOf(std::string("bad\0\0", 5));
  const std::vector<uint8_t> z = zlibBytes(std::vector<uint8_t>(132, 0));
  data.insert(data.end(), z.begin(), z.end());
  insertPngChunk(png, "iCCP", data);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, SideChunkTest,
    testing::Values(SideChunkCase{"iccp_bad_profile", "iCCP", badProfile},
                    SideChunkCase{"text_crc", "tEXt",
                                  [](std::vector<uint8_t>& b) {
                                    insertPngChunk(b, "tEXt", bytesOf(std::string("a\0bc", 4)),
                                                   true);
                                  }},
                    SideChunkCase{"time_invalid", "tIME",
                                  [](std::vector<uint8_t>& b) {
                                    insertPngChunk(b, "tIME", {7, 0xe6, 1});
                                  }}),
    [](const testing::TestParamInfo<SideChunkCase>& i) { return std::string(i.param.name); });

struct WarningLog {
  std::vector<std::string> lines;
};

void collectWarning(png_structp png, png_const_charp msg) {
  static_cast<WarningLog*>(png_get_error_ptr(png))->lines.push_back(msg);
}

void stopOnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// libpng jumps out on errors: nothing with a destructor lives in these two.
bool readInfo(png_structp png, png_infop info, FILE* fp) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, fp);
  png_read_info(png, info);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool readRows(png_structp png, png_infop info, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) png_read_row(png, row, nullptr);
  png_read_end(png, info);
  return true;
}

std::vector<std::string> pngWarnings(const std::string& path) {
  WarningLog log;
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return {"cannot open"};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &log, stopOnError, collectWarning);
  png_infop info = png_create_info_struct(png);
  bool ok = readInfo(png, info, fp);
  if (ok) {
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    ok = readRows(png, info, row.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(fp);
  if (!ok) log.lines.push_back("libpng refuses the file");
  return log.lines;
}

// ------------------------------------------------------------- failures --

enum class Failure { Open, Read };

struct BadFileCase {
  const char* name;
  Failure failure;
  std::function<bool(const std::string&, TempDir&)> make;  // writes the file at path
  // The reason line: of a read failure (a regular expression), or the one
  // after the open failure line; null: any (read failures only).
  const char* reason;
  // The errno of the system call that failed, as the result gives it.
  int sysErrno = 0;
};

std::vector<uint8_t> validBytes(TempDir& d, bool png) {
  const std::string p = d.file(png ? "valid.png" : "valid.jpg");
  if (png)
    writeTestPng(p, 100, 60, {PngType::RGB, 8, false});
  else
    writeTestJpeg(p, 100, 60, 3);
  return readFile(p);
}

// A valid PNG whose IDAT chunk carries a wrong CRC: a critical chunk, so
// the file fails however whole its pixels look.
bool idatCrc(const std::string& path, TempDir& d) {
  std::vector<uint8_t> b = validBytes(d, true);
  for (size_t i = 8; i + 8 <= b.size();) {
    const size_t len =
        size_t(b[i]) << 24 | size_t(b[i + 1]) << 16 | size_t(b[i + 2]) << 8 | b[i + 3];
    if (std::memcmp(&b[i + 4], "IDAT", 4) == 0) {
      b[i + 8 + len + 3] ^= 1;
      return writeFile(path, b);
    }
    i += 12 + len;
  }
  return false;
}

bool truncated(const std::string& path, TempDir& d, bool png) {
  std::vector<uint8_t> b = validBytes(d, png);
  b.resize(b.size() / 2);
  return writeFile(path, b);
}

// A 1 x 1 PNG whose compressed data goes on for 16 MiB of zeros.
bool idatExcess(const std::string& path) {
  std::vector<uint8_t> b = pngHead(1, 1);
  appendPngChunk(b, "IDAT", zlibBytes(std::vector<uint8_t>(16u << 20, 0)));
  appendPngChunk(b, "IEND", {});
  return writeFile(path, b);
}

// The first bytes of a file, then a hole up to `size` bytes: no disk cost.
bool sparseAfter(const std::string& path, const std::vector<uint8_t>& start, long long size) {
  return writeFile(path, start) && truncate(path.c_str(), size) == 0;
}

// A 32 x 32 JPEG of 16 luma blocks and one block in each chroma plane,
// with the DC of each plane in a scan of its own, then `scans` - 3 scans of
// one chroma coefficient: many scans that visit few blocks.
bool manyScans(const std::string& path, int scans) {
  JpegLayout l = sampled(4, 4, 1, 1, 1, 1, true);
  for (int c = 0; c < 3; ++c) l.scans.push_back({{c}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k)
    for (int c = 1; c <= 2; ++c) {
      l.scans.push_back({{c}, k, k, 0, 10});
      for (int a = 9; a >= 0; --a) l.scans.push_back({{c}, k, k, a + 1, a});
    }
  l.scans.resize(size_t(scans));
  return writeTestJpeg(path, 32, 32, 3, l);
}

std::ostream& operator<<(std::ostream& os, const BadFileCase& c) {
  return os << c.name;
}

class BadFileTest : public ImageFileTest, public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFileTest, FailsWithItsMessageAndKeepsNothingStale) {
  // Given a slot that holds a 100 x 60 raster, and a bad file
  const BadFileCase& bc = GetParam();
  const std::string path = dir.file(bc.name);
  ASSERT_TRUE(bc.make(path, dir));
  unsigned char* slot = new unsigned char[100 * 60 * 3];
  allocTracker::watch(slot);
  allocTracker::resetLargest();
  int w = 100, h = 60;

  // When the file is loaded into the slot
  Load l = load(path, w, h, slot);

  // Then the load fails and nothing is printed
  EXPECT_EQ(l.raster, nullptr);
  EXPECT_EQ(l.err, "");
  // ... the slot's raster is released exactly once, by its raster
  EXPECT_EQ(allocTracker::releases(slot), 1);
  // ... and the caller gets the kind of failure and a one-line reason,
  // without the file name
  EXPECT_EQ(l.status.failure,
            bc.failure == Failure::Open ? ZO_LoadFailure::Open : ZO_LoadFailure::Read);
  const std::string given = l.status.message;
  EXPECT_FALSE(given.empty());
  EXPECT_EQ(given.find(path), std::string::npos) << given;
  EXPECT_EQ(given.find('\n'), std::string::npos) << given;
  if (bc.failure == Failure::Open) {
    // ... an open failure gives its reason as it is, and leaves the slot's
    // size alone
    ASSERT_NE(bc.reason, nullptr);
    EXPECT_EQ(given, bc.reason);
    EXPECT_EQ(l.status.sysErrno, bc.sysErrno);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 60);
  } else {
    EXPECT_EQ(l.status.sysErrno, 0);
    if (bc.reason) {
      EXPECT_TRUE(std::regex_match(given, std::regex(bc.reason))) << given;
    }
  }
  // Nothing near the claimed size was ever allocated.
  EXPECT_LT(allocTracker::largest(), size_t(1) << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(
        // The system's text for the call that failed
        BadFileCase{"missing.png", Failure::Open, [](const std::string&, TempDir&) { return true; },
                    "No such file or directory", ENOENT},
        BadFileCase{"notes.png", Failure::Open,
                    [](const std::string& p, TempDir&) {
                      const char* t = "just some text, not a picture\n";
                      return writeFile(p, std::vector<uint8_t>(t, t + std::strlen(t)));
                    },
                    "not a PNG or JPEG file"},
        BadFileCase{"empty.jpg", Failure::Open,
                    [](const std::string& p, TempDir&) { return writeFile(p, {}); },
                    "not a PNG or JPEG file"},
        BadFileCase{"truncated.png", Failure::Read,
                    [](const std::string& p, TempDir& d) { return truncated(p, d, true); },
                    "PNG: the file ends too early"},
        BadFileCase{"truncated.jpg", Failure::Read,
                    [](const std::string& p, TempDir& d) { return truncated(p, d, false); },
                    "JPEG: Premature end of JPEG file"},
        BadFileCase{"crc.png", Failure::Read,
                    [](const std::string& p, TempDir& d) {
                      std::vector<uint8_t> b = validBytes(d, true);
                      b[b.size() / 2] ^= 0x5a;  // inside the pixel data
                      return writeFile(p, b);
                    },
                    nullptr},
        BadFileCase{"idat_crc.png", Failure::Read,
                    [](const std::string& p, TempDir& d) { return idatCrc(p, d); },
                    "PNG: IDAT: CRC error"},
        BadFileCase{"signature_only.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) {
                      return writeFile(p, {0xff, 0xd8, 0xff, 0xe0, 0, 2});
                    },
                    nullptr},
        BadFileCase{
            "huge.png", Failure::Read,
            [](const std::string& p, TempDir&) { return writePngHeaderOnly(p, 100000, 100000); },
            "Image of 100000 x 100000 pixels: the sides must be 1 to 16384 pixels"},
        BadFileCase{"wide.png", Failure::Read,
                    [](const std::string& p, TempDir&) { return writePngHeaderOnly(p, 16385, 1); },
                    "Image of 16385 x 1 pixels: the sides must be 1 to 16384 pixels"},
        BadFileCase{"tall.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) { return writeTestJpeg(p, 1, 16385, 1); },
                    "Image of 1 x 16385 pixels: the sides must be 1 to 16384 pixels"},
        // Not regular files: refused from their status, before any open.
        BadFileCase{"fifo.png", Failure::Open,
                    [](const std::string& p, TempDir&) { return mkfifo(p.c_str(), 0600) == 0; },
                    "a FIFO, not a regular file"},
        BadFileCase{"directory.jpg", Failure::Open,
                    [](const std::string& p, TempDir&) { return mkdir(p.c_str(), 0700) == 0; },
                    "a directory, not a regular file", EISDIR},
        BadFileCase{
            "device.png", Failure::Open,
            [](const std::string& p, TempDir&) { return symlink("/dev/zero", p.c_str()) == 0; },
            "a character device, not a regular file"},
        // 4 GiB with a JPEG signature, sparse: refused for its size, unread.
        BadFileCase{
            "sparse_4GiB.jpg", Failure::Read,
            [](const std::string& p, TempDir&) {
              return writeFile(p, {0xff, 0xd8, 0xff, 0xe0}) && truncate(p.c_str(), 4LL << 30) == 0;
            },
            "JPEG: a file of 4294967296 bytes is larger than any picture of at most "
            "16384 x 16384 pixels"},
        // The largest accepted sides, declared by a file with no data.
        BadFileCase{
            "header_16384.png", Failure::Read,
            [](const std::string& p, TempDir&) { return writePngHeaderOnly(p, 16384, 16384); },
            "PNG: a file of [0-9]+ bytes cannot hold the 16384 x 16384 pixels it declares"},
        BadFileCase{
            "header_16384_progressive.jpg", Failure::Read,
            [](const std::string& p, TempDir&) {
              return writeJpegHeaderOnly(p, 16384, 16384, true);
            },
            "JPEG: a file of [0-9]+ bytes cannot hold the 16384 x 16384 pixels it declares"},
        BadFileCase{
            "header_16384_baseline.jpg", Failure::Read,
            [](const std::string& p, TempDir&) {
              return writeJpegHeaderOnly(p, 16384, 16384, false);
            },
            "JPEG: a file of [0-9]+ bytes cannot hold the 16384 x 16384 pixels it declares"},
        // Work bounded by what the declared picture needs.
        BadFileCase{"idat_excess.png", Failure::Read,
                    [](const std::string& p, TempDir&) { return idatExcess(p); },
                    "PNG: the compressed data holds more than the 1 x 1 pixels declared"},
        // Just within the size a file may have: refused once its first
        // 4 MiB hold no scan, not read to its end.
        BadFileCase{"sparse_3GiB.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) {
                      return sparseAfter(p, {0xff, 0xd8, 0xff, 0xe0}, 3LL << 30);
                    },
                    "JPEG: more than 4194304 bytes before the first scan"},
        BadFileCase{"scan_then_1GiB.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) {
                      return writeJpegHeaderOnly(p, 16, 16, false) &&
                             truncate(p.c_str(), 1LL << 30) == 0;
                    },
                    "JPEG: more data than a picture of 16 x 16 pixels can need"},
        BadFileCase{"scans_1001.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) { return manyScans(p, 1001); },
                    "JPEG: more than 1000 scans"},
        BadFileCase{"block_passes_65.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) {
                      return writeTestJpeg(p, 16, 16, 1, greyScans(1));
                    },
                    "JPEG: the scans would read every block more than 64 times over"},
        // Short JPEG files are truncated ones.
        BadFileCase{"three_bytes.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) {
                      return writeFile(p, {0xff, 0xd8, 0xff});
                    },
                    "JPEG: Premature end of JPEG file"},
        BadFileCase{"twenty_bytes.jpg", Failure::Read,
                    [](const std::string& p, TempDir& d) {
                      std::vector<uint8_t> b = validBytes(d, false);
                      b.resize(20);
                      return writeFile(p, b);
                    },
                    "JPEG: Premature end of JPEG file"},
        BadFileCase{"truncated_progressive.jpg", Failure::Read,
                    [](const std::string& p, TempDir& d) {
                      const std::string v = d.file("progressive.jpg");
                      if (!writeTestJpeg(v, 100, 60, 3, progressive())) return false;
                      std::vector<uint8_t> b = readFile(v);
                      b.resize(b.size() / 2);
                      return writeFile(p, b);
                    },
                    "JPEG: Premature end of JPEG file"},
        BadFileCase{"corrupt_scan.jpg", Failure::Read,
                    [](const std::string& p, TempDir& d) {
                      std::vector<uint8_t> b = validBytes(d, false);
                      // A marker in the middle of the entropy-coded data.
                      b[b.size() / 2] = 0xff;
                      b[b.size() / 2 + 1] = 0xd0 + 5;
                      return writeFile(p, b);
                    },
                    "JPEG: Corrupt JPEG data: .*"}),
    [](const testing::TestParamInfo<BadFileCase>& i) {
      std::string n = i.param.name;
      for (char& c : n)
        if (c == '.') c = '_';
      return n;
    });

// --------------------------------------------------------------- formats --

struct KindCase {
  const char* name;
  std::vector<uint8_t> bytes;  // the file's first bytes
  const char* kind;            // null: no format
};

std::ostream& operator<<(std::ostream& os, const KindCase& c) {
  return os << c.name;
}

class ImageKindTest : public ImageFileTest, public testing::WithParamInterface<KindCase> {};

TEST_P(ImageKindTest, TheSignatureTestAgreesWithWhatTheLoaderOpens) {
  // Given a file that starts with the case's bytes
  const KindCase& kc = GetParam();
  const std::string path = dir.file(kc.name);
  ASSERT_TRUE(writeFile(path, kc.bytes));

  // Then the bytes and the file are of the case's format
  const char* kind = ZO_imageKind(kc.bytes.data(), kc.bytes.size());
  const char* fileKind = ZO_imageFileKind(path.c_str());
  if (kc.kind) {
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind, kc.kind);
    ASSERT_NE(fileKind, nullptr);
    EXPECT_STREQ(fileKind, kc.kind);
  } else {
    EXPECT_EQ(kind, nullptr) << kind;
    EXPECT_EQ(fileKind, nullptr) << fileKind;
  }
  // ... and the loader opens exactly the files of a format (these fail
  // later, as damaged ones)
  ZO_Raster raster;
  const ZO_LoadResult r = ZO_loadImage(path.c_str(), raster);
  EXPECT_EQ(r.failure == ZO_LoadFailure::Open, kc.kind == nullptr) << r.message;
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, ImageKindTest,
    testing::Values(
        KindCase{"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}, "PNG"},
        KindCase{"png_signature_alone", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "PNG"},
        KindCase{"png_short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a}, nullptr},
        KindCase{"png_one_byte_off", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\r'}, nullptr},
        KindCase{"jpeg", {0xff, 0xd8, 0xff}, "JPEG"}, KindCase{"jpeg_short", {0xff, 0xd8}, nullptr},
        KindCase{"jpeg_no_marker", {0xff, 0xd8, 0x00, 0xe0}, nullptr},
        KindCase{"text", {'h', 'e', 'l', 'l', 'o', '\n'}, nullptr}, KindCase{"empty", {}, nullptr}),
    [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

TEST_F(ImageKindTest, AFileThatCannotBeReadOrIsALinkHasNoFormat) {
  // Given a PNG file, a link to it, a directory and a missing name
  const std::string png = dir.file("a.png"), link = dir.file("link.png"),
                    folder = dir.file("folder.png");
  ASSERT_TRUE(writeTestPng(png, 2, 2, {PngType::RGB, 8, false}));
  ASSERT_EQ(symlink(png.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

  // Then only the file itself has a format: a link is not followed
  EXPECT_STREQ(ZO_imageFileKind(png.c_str()), "PNG");
  EXPECT_EQ(ZO_imageFileKind(link.c_str()), nullptr);
  EXPECT_EQ(ZO_imageFileKind(folder.c_str()), nullptr);
  EXPECT_EQ(ZO_imageFileKind(dir.file("missing.png").c_str()), nullptr);
}

// ---------------------------------------------------------------- slots --

TEST_F(ImageFileTest, ReusesTheRasterWhileThePixelsFitAndReplacesItWhenTheyDoNot) {
  // Given a slot loaded with a 100 x 60 picture
  const std::string big = dir.file("big.png"), small = dir.file("small.png"),
                    tall = dir.file("tall.png"), bigger = dir.file("bigger.png");
  ASSERT_TRUE(writeTestPng(big, 100, 60, {PngType::RGB, 8, false}));
  ASSERT_TRUE(writeTestPng(small, 1, 1, {PngType::RGB, 8, false}));
  ASSERT_TRUE(writeTestPng(tall, 60, 100, {PngType::RGB, 8, false}));
  ASSERT_TRUE(writeTestJpeg(bigger, 300, 200, 3));
  int w = 0, h = 0;
  unsigned char* slot = load(big, w, h, nullptr).raster;
  ASSERT_NE(slot, nullptr);

  // When smaller and equal pixel counts follow, the buffer stays
  Load l = load(small, w, h, slot);
  EXPECT_EQ(l.raster, slot);
  EXPECT_FALSE(l.status.grown);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  // ... the slot now records 1 x 1, so a 60 x 100 picture no longer fits
  w = 100;
  h = 60;
  l = load(tall, w, h, slot);
  EXPECT_EQ(l.raster, slot);
  EXPECT_FALSE(l.status.grown);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 100);

  // When a bigger picture follows, the old buffer goes once, and the
  // result says the raster grew
  allocTracker::watch(slot);
  l = load(bigger, w, h, slot);
  std::unique_ptr<unsigned char[]> owner(l.raster);
  ASSERT_NE(l.raster, nullptr);
  EXPECT_TRUE(l.status.grown);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(allocTracker::releases(slot), 1);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
}

TEST_F(ImageFileTest, AFailedOpenLeavesTheRasterAndAFailedReadKeepsItsBuffer) {
  // Given a raster loaded with a 10 x 8 picture, a file that is no picture
  // and a damaged one
  const std::string good = dir.file("good.png"), text = dir.file("text.png"),
                    damaged = dir.file("damaged.png");
  ASSERT_TRUE(writeTestPng(good, 10, 8, {PngType::RGB, 8, false}));
  ASSERT_TRUE(writeFile(text, {'n', 'o'}));
  std::vector<uint8_t> cut = readFile(good);
  cut.resize(cut.size() - 30);
  ASSERT_TRUE(writeFile(damaged, cut));
  ZO_Raster raster;
  ASSERT_TRUE(ZO_loadImage(good.c_str(), raster).loaded());
  unsigned char* const pixels = raster.pixels();
  std::vector<unsigned char> picture(pixels, pixels + 10 * 8 * 3);

  // When the file that is no picture is loaded, the raster is untouched
  ZO_LoadResult r = ZO_loadImage(text.c_str(), raster);
  EXPECT_EQ(r.failure, ZO_LoadFailure::Open);
  EXPECT_EQ(r.message, "not a PNG or JPEG file");
  EXPECT_EQ(r.sysErrno, 0);
  EXPECT_EQ(raster.pixels(), pixels);
  EXPECT_EQ(raster.width(), 10);
  EXPECT_EQ(raster.height(), 8);
  EXPECT_EQ(std::memcmp(raster.pixels(), picture.data(), picture.size()), 0);

  // When the damaged one is loaded, the raster keeps its buffer for the
  // next load but no picture
  r = ZO_loadImage(damaged.c_str(), raster);
  EXPECT_EQ(r.failure, ZO_LoadFailure::Read);
  EXPECT_EQ(raster.pixels(), pixels);
  EXPECT_EQ(raster.width(), 0);
  EXPECT_EQ(raster.height(), 0);
  EXPECT_EQ(raster.capacityPixels(), 10 * 8);
  // ... which the next picture of no more pixels reuses
  r = ZO_loadImage(good.c_str(), raster);
  EXPECT_TRUE(r.loaded()) << r.message;
  EXPECT_FALSE(r.grown);
  EXPECT_EQ(raster.pixels(), pixels);
  EXPECT_EQ(std::memcmp(raster.pixels(), picture.data(), picture.size()), 0);
}

// ------------------------------------------------- oversized side chunks --

// A side chunk to put after the IHDR chunk: its data is `length` zero bytes
// (a hole in the file when large) unless `data` is given.
struct SideChunk {
  const char* type;
  uint32_t length;
  std::vector<uint8_t> data = {};
};

// The 4 x 4 test picture with the given chunks after its header.
bool writeWithChunks(const std::string& path, TempDir& d, const std::vector<SideChunk>& chunks) {
  const std::string clean = d.file("clean4x4.png");
  if (!writeTestPng(clean, 4, 4, {PngType::RGB, 8, false})) return false;
  const std::vector<uint8_t> b = readFile(clean);
  const size_t afterIhdr = 8 + 12 + 13;
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  bool ok = std::fwrite(b.data(), 1, afterIhdr, fp) == afterIhdr;
  const std::vector<uint8_t> zeros(1u << 20, 0);
  for (const SideChunk& c : chunks) {
    const uint32_t len = c.data.empty() ? c.length : uint32_t(c.data.size());
    const uint8_t head[8] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8),
                             uint8_t(len),       uint8_t(c.type[0]), uint8_t(c.type[1]),
                             uint8_t(c.type[2]), uint8_t(c.type[3])};
    ok = ok && std::fwrite(head, 1, 8, fp) == 8;
    uLong crc = crc32(0, head + 4, 4);
    if (!c.data.empty()) {
      ok = ok && std::fwrite(c.data.data(), 1, len, fp) == len;
      crc = crc32(crc, c.data.data(), uInt(len));
    } else {
      ok = ok && fseeko(fp, off_t(len), SEEK_CUR) == 0;
      for (uint32_t left = len; left > 0 && len <= (64u << 20);) {
        const uInt k = left < zeros.size() ? uInt(left) : uInt(zeros.size());
        crc = crc32(crc, zeros.data(), k);
        left -= k;
      }
    }
    const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8),
                             uint8_t(crc)};
    ok = ok && std::fwrite(tail, 1, 4, fp) == 4;
  }
  ok = ok && std::fwrite(b.data() + afterIhdr, 1, b.size() - afterIhdr, fp) == b.size() - afterIhdr;
  return std::fclose(fp) == 0 && ok;
}

struct SkippedCase {
  const char* name;
  std::vector<SideChunk> chunks;
  const char* warning;  // a regular expression
};

std::ostream& operator<<(std::ostream& os, const SkippedCase& c) {
  return os << c.name;
}

class SkippedChunkTest : public ImageFileTest, public testing::WithParamInterface<SkippedCase> {};

TEST_P(SkippedChunkTest, LoadsThePictureAndSaysWhatWasSkipped) {
  // Given a 4 x 4 picture with side chunks over the loader's bounds
  const SkippedCase& sc = GetParam();
  const std::string path = dir.file(std::string(sc.name) + ".png");
  ASSERT_TRUE(writeWithChunks(path, dir, sc.chunks));

  // When it is loaded
  int w = 0, h = 0;
  Load l = load(path, w, h, nullptr);
  std::unique_ptr<unsigned char[]> owner(l.raster);

  // Then the picture is there, with the warning given, not printed
  ASSERT_NE(l.raster, nullptr) << l.status.message;
  EXPECT_EQ(l.status.failure, ZO_LoadFailure::Loaded);
  EXPECT_TRUE(std::regex_match(l.status.warning, std::regex(sc.warning))) << l.status.warning;
  EXPECT_EQ(l.err, "");
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 4);
  int wrong = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t want[3];
      expectedPngPixel({PngType::RGB, 8, false}, x, y, want);
      wrong += std::memcmp(l.raster + (size_t(y) * 4 + x) * 3, want, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);
}

// A zTXt chunk whose text inflates to more than a side chunk may hold.
std::vector<uint8_t> textBomb() {
  std::vector<uint8_t> d = {'k', 0, 0};
  const std::vector<uint8_t> z =
      zlibBytes(std::vector<uint8_t>(size_t(ZO_maxSideChunkBytes) + 4096, 'a'));
  d.insert(d.end(), z.begin(), z.end());
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, SkippedChunkTest,
    testing::Values(
        SkippedCase{"text_2GiB",
                    {{"tEXt", 0x7fffffffu}},
                    "PNG: a tEXt chunk of 2147483647 bytes was skipped: side chunks are limited "
                    "to 4194304 bytes"},
        SkippedCase{"profile_over_4MiB",
                    {{"iCCP", 4u << 20 | 1}},
                    "PNG: a iCCP chunk of 4194305 bytes was skipped: side chunks are limited to "
                    "4194304 bytes"},
        // Four chunks of the largest size are read; the fifth goes past the
        // bound on all of them.
        SkippedCase{"texts_over_16MiB_in_all",
                    {{"tEXt", 4u << 20},
                     {"tEXt", 4u << 20},
                     {"tEXt", 4u << 20},
                     {"tEXt", 4u << 20},
                     {"tEXt", 4u << 20}},
                    "PNG: a tEXt chunk of 4194304 bytes was skipped: side chunks are limited in "
                    "all to 16777216 bytes"},
        SkippedCase{"ztxt_inflating_past_4MiB",
                    {{"zTXt", 0, textBomb()}},
                    "PNG: a zTXt chunk inflating to more than 4194304 bytes was skipped"}),
    [](const testing::TestParamInfo<SkippedCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- cancel --

struct CancelCase {
  const char* name;
  std::function<bool(const std::string&)> make;
};

std::ostream& operator<<(std::ostream& os, const CancelCase& c) {
  return os << c.name;
}

class CancelTest : public ImageFileTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, ASetFlagStopsTheLoadAndAClearOneDoesNot) {
  // Given a valid file and a raster that holds a buffer too small for it
  const CancelCase& cc = GetParam();
  const std::string path = dir.file(cc.name);
  ASSERT_TRUE(cc.make(path));
  unsigned char* slot = new unsigned char[8 * 8 * 3];
  allocTracker::watch(slot);

  // When it is loaded with a cancel flag that is clear, it loads
  std::atomic<bool> cancel{false};
  ZO_Raster loaded;
  ZO_LoadResult st = ZO_loadImage(path.c_str(), loaded, &cancel);
  ASSERT_TRUE(st.loaded()) << st.message;

  // When it is loaded into the raster with the flag set
  cancel = true;
  {
    ZO_Raster raster = ZO_Raster::adopt(slot, 8 * 8);
    CaptureStderr();
    st = ZO_loadImage(path.c_str(), raster, &cancel);
    const std::string err = GetCapturedStderr();

    // Then it fails as cancelled, silently, with no picture in the raster
    EXPECT_EQ(st.failure, ZO_LoadFailure::Cancelled);
    EXPECT_EQ(st.message, "the load was cancelled");
    EXPECT_EQ(err, "");
    EXPECT_EQ(raster.width(), 0);
  }
  // ... and the buffer it was given is released once, with the raster
  EXPECT_EQ(allocTracker::releases(slot), 1);
}

bool rgbPng(const std::string& p, bool interlaced) {
  return writeTestPng(p, 300, 200, {PngType::RGB, 8, interlaced});
}

INSTANTIATE_TEST_SUITE_P(
    Files, CancelTest,
    testing::Values(CancelCase{"rgb.png", [](const std::string& p) { return rgbPng(p, false); }},
                    CancelCase{"interlaced.png",
                               [](const std::string& p) { return rgbPng(p, true); }},
                    CancelCase{"palette.png",
                               [](const std::string& p) {
                                 return writeTestPng(p, 300, 200, {PngType::Palette, 8, false});
                               }},
                    CancelCase{"baseline.jpg",
                               [](const std::string& p) { return writeTestJpeg(p, 300, 200, 3); }},
                    CancelCase{"progressive.jpg",
                               [](const std::string& p) {
                                 return writeTestJpeg(p, 300, 200, 3, progressive());
                               }}),
    [](const testing::TestParamInfo<CancelCase>& i) {
      std::string n = i.param.name;
      for (char& c : n)
        if (c == '.') c = '_';
      return n;
    });

// ------------------------------------------------------- memory limits --

using pmtest::addressSpaceNow;
using pmtest::kAddressSanitizer;

struct LimitCase {
  const char* name;
  int side;            // of the square picture
  long long spareMiB;  // address space allowed beyond what the process holds
  ZO_LoadFailure want;
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c) {
  return os << c.name;
}

class MemoryLimitTest : public ImageFileTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(MemoryLimitTest, RunningOutOfMemoryIsAFailureWithItsReason) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
  // Given a valid picture, small on disk, and a child process whose address
  // space is limited
  const LimitCase& lc = GetParam();
  const std::string path = dir.file("big.png"), errPath = dir.file("stderr.txt");
  ASSERT_TRUE(writeFlatPng(path, lc.side, lc.side));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(10);
    const rlim_t limit = rlim_t(addressSpaceNow() + lc.spareMiB * 1024 * 1024);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(11);
    // When the child loads it (its reason written after what the loader
    // printed, which is nothing)
    ZO_LoadResult st;
    bool consistent = false;
    {
      ZO_Raster r;
      st = ZO_loadImage(path.c_str(), r);
      consistent = r.empty() != st.loaded();
    }
    std::fputs(st.message.c_str(), stderr);
    _exit(consistent ? static_cast<int>(st.failure) : 12);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);

  // Then it ends normally, with the failure the case expects and its reason
  ASSERT_TRUE(WIFEXITED(wstatus)) << "child ended by signal " << WTERMSIG(wstatus);
  EXPECT_EQ(WEXITSTATUS(wstatus), static_cast<int>(lc.want));
  std::ostringstream err;
  err << std::ifstream(errPath).rdbuf();
  const std::string side = std::to_string(lc.side);
  if (lc.want == ZO_LoadFailure::NoMemory)
    EXPECT_EQ(err.str(), "not enough memory for an image of " + side + " x " + side + " pixels");
  else
    EXPECT_EQ(err.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, MemoryLimitTest,
    testing::Values(LimitCase{"raster_over_the_limit", 8192, 64, ZO_LoadFailure::NoMemory},
                    LimitCase{"raster_within_the_limit", 8192, 512, ZO_LoadFailure::Loaded}),
    [](const testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

}  // namespace

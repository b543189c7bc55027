// Image files into rasters, rasters into textures: pixels, sizes, messages
// on the standard error stream, and the slot rules (reuse, release).
#include "allocTracker.h"
#include "imageFiles.h"
#include "testImages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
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

bool writeTestJpeg(const std::string& path, int w, int h, int channels) {
  std::vector<uint8_t> s(size_t(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        s[(size_t(y) * w + x) * channels + c] = smooth(x, y, c, w, h);
  return writeJpeg(path, w, h, channels, s);
}

std::string reading(const std::string& p) {
  return "Reading img file " + p + "...";
}
std::string cannotOpen(const std::string& p) {
  return "Unable to open img file " + p + "\n";
}
std::string cannotRead(const std::string& p) {
  return "\n\tUnable to read img file " + p + " !!!\n";
}
const std::string kResize = "\nTarget array for image too small... resize it\n";

// Loads path into a slot; returns the raster, the stderr text and the
// reason the loader gives for a failure.
struct Load {
  unsigned char* raster;
  std::string err;
  std::string failure;
};

Load load(const std::string& path, int& w, int& h, unsigned char* slot) {
  std::string failure = "left over from an earlier load";
  CaptureStderr();
  unsigned char* r = ZO_loadImages(path.c_str(), w, h, slot, &failure);
  return {r, GetCapturedStderr(), failure};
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

  // Then size, progress line and every pixel are right, and no failure is
  // left over
  ASSERT_NE(l.raster, nullptr) << l.err;
  EXPECT_EQ(w, pc.w);
  EXPECT_EQ(h, pc.h);
  EXPECT_EQ(l.err, reading(path) + "Done\n");
  EXPECT_EQ(l.failure, "");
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
};

std::ostream& operator<<(std::ostream& os, const JpegCase& c) {
  return os << c.name;
}

class JpegLoadTest : public ImageFileTest, public testing::WithParamInterface<JpegCase> {};

TEST_P(JpegLoadTest, GivesThePictureInThreeChannels) {
  // Given a JPEG of smooth content
  const JpegCase& jc = GetParam();
  const std::string path = dir.file(std::string(jc.name) + ".jpg");
  ASSERT_TRUE(writeTestJpeg(path, jc.w, jc.h, jc.channels));

  // When it is loaded
  int w = 0, h = 0;
  Load l = load(path, w, h, nullptr);
  std::unique_ptr<unsigned char[]> owner(l.raster);

  // Then the size and line are exact, the pixels close, grey replicated
  ASSERT_NE(l.raster, nullptr) << l.err;
  EXPECT_EQ(w, jc.w);
  EXPECT_EQ(h, jc.h);
  EXPECT_EQ(l.err, reading(path) + "Done\n");
  int worst = 0, unequalGrey = 0;
  for (int y = 0; y < jc.h; ++y)
    for (int x = 0; x < jc.w; ++x) {
      const unsigned char* px = l.raster + (size_t(y) * jc.w + x) * 3;
      for (int c = 0; c < 3; ++c) {
        const int want = smooth(x, y, jc.channels == 1 ? 0 : c, jc.w, jc.h);
        worst = std::max(worst, std::abs(int(px[c]) - want));
      }
      if (jc.channels == 1 && (px[0] != px[1] || px[1] != px[2])) ++unequalGrey;
    }
  EXPECT_LE(worst, 6);
  EXPECT_EQ(unequalGrey, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JpegLoadTest,
    testing::Values(JpegCase{"rgb_100x60", 3, 100, 60}, JpegCase{"rgb_300x200", 3, 300, 200},
                    JpegCase{"rgb_1x1", 3, 1, 1}, JpegCase{"grey_100x60", 1, 100, 60}),
    [](const testing::TestParamInfo<JpegCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------- failures --

enum class Failure { Open, Read };

struct BadFileCase {
  const char* name;
  Failure failure;
  std::function<bool(const std::string&, TempDir&)> make;  // writes the file at path
  const char* reason;  // exact reason line of a read failure, or null
};

std::vector<uint8_t> validBytes(TempDir& d, bool png) {
  const std::string p = d.file(png ? "valid.png" : "valid.jpg");
  if (png)
    writeTestPng(p, 100, 60, {PngType::RGB, 8, false});
  else
    writeTestJpeg(p, 100, 60, 3);
  return readFile(p);
}

// A valid PNG with a tEXt chunk whose CRC is spoiled, before IEND. libpng
// only warns about a damaged side chunk; the file is damaged all the same.
bool sideChunkCrc(const std::string& path, TempDir& d) {
  std::vector<uint8_t> b = validBytes(d, true);
  std::vector<uint8_t> c = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c'};
  const uint32_t crc = uint32_t(crc32(0, c.data() + 4, uInt(c.size() - 4))) ^ 1u;
  for (int s = 24; s >= 0; s -= 8) c.push_back(uint8_t(crc >> s));
  b.insert(b.end() - 12, c.begin(), c.end());
  return writeFile(path, b);
}

bool truncated(const std::string& path, TempDir& d, bool png) {
  std::vector<uint8_t> b = validBytes(d, png);
  b.resize(b.size() / 2);
  return writeFile(path, b);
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

  // Then the result is null and the error stream says what happened
  EXPECT_EQ(l.raster, nullptr);
  // ... the slot's raster is released exactly once: the slot stores null
  EXPECT_EQ(allocTracker::releases(slot), 1);
  // ... and the caller gets the reason printed, without the file name
  EXPECT_FALSE(l.failure.empty());
  EXPECT_EQ(l.failure.find(path), std::string::npos) << l.failure;
  if (bc.reason) {
    EXPECT_EQ(l.failure, bc.reason);
  }
  if (bc.failure == Failure::Open) {
    // ... an open failure gives its reason on the next line and leaves the
    // slot's size alone
    EXPECT_EQ(l.err, cannotOpen(path) + "\t" + l.failure + "\n");
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 60);
  } else {
    // ... a read failure gives a reason line
    const std::string head = reading(path) + "\n\t", tail = cannotRead(path);
    ASSERT_GE(l.err.size(), head.size() + tail.size()) << l.err;
    EXPECT_EQ(l.err.substr(0, head.size()), head) << l.err;
    EXPECT_EQ(l.err.substr(l.err.size() - tail.size()), tail) << l.err;
    const std::string reason = l.err.substr(head.size(), l.err.size() - head.size() - tail.size());
    EXPECT_EQ(reason, l.failure);
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
  // Nothing near the claimed size was ever allocated.
  EXPECT_LT(allocTracker::largest(), size_t(1) << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(
        // The system's text for the open that failed, and only then
        BadFileCase{"missing.png", Failure::Open, [](const std::string&, TempDir&) { return true; },
                    "No such file or directory"},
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
        BadFileCase{"side_chunk_crc.png", Failure::Read,
                    [](const std::string& p, TempDir& d) { return sideChunkCrc(p, d); },
                    "PNG: tEXt: CRC error"},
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
        BadFileCase{"cmyk.jpg", Failure::Read,
                    [](const std::string& p, TempDir&) {
                      return writeJpeg(p, 8, 8, 4, std::vector<uint8_t>(8 * 8 * 4, 90));
                    },
                    nullptr}),
    [](const testing::TestParamInfo<BadFileCase>& i) {
      std::string n = i.param.name;
      for (char& c : n)
        if (c == '.') c = '_';
      return n;
    });

// ---------------------------------------------------------------- slots --

TEST_F(ImageFileTest, ReusesTheRasterWhileThePixelsFitAndReplacesItWithANotice) {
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

  // When smaller and equal pixel counts follow, the buffer stays, silently
  Load l = load(small, w, h, slot);
  EXPECT_EQ(l.raster, slot);
  EXPECT_EQ(l.err, reading(small) + "Done\n");
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  // ... the slot now records 1 x 1, so a 60 x 100 picture no longer fits
  w = 100;
  h = 60;
  l = load(tall, w, h, slot);
  EXPECT_EQ(l.raster, slot);
  EXPECT_EQ(l.err, reading(tall) + "Done\n");
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 100);

  // When a bigger picture follows, the old buffer goes once, with the notice
  allocTracker::watch(slot);
  l = load(bigger, w, h, slot);
  std::unique_ptr<unsigned char[]> owner(l.raster);
  ASSERT_NE(l.raster, nullptr);
  EXPECT_EQ(l.err, reading(bigger) + kResize + "Done\n");
  EXPECT_EQ(allocTracker::releases(slot), 1);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
}

// ------------------------------------------------------------- textures --

struct TexCase {
  int w, h;    // image
  int tw, th;  // texture
};

std::ostream& operator<<(std::ostream& os, const TexCase& c) {
  return os << c.w << " x " << c.h;
}

class TextureTest : public ImageFileTest, public testing::WithParamInterface<TexCase> {};

TEST_P(TextureTest, PadsToPowerOfTwoSidesWithBlackOrSharesTheRaster) {
  // Given a raster of known bytes and a dirty reusable texture buffer
  const TexCase& tc = GetParam();
  std::vector<unsigned char> img(size_t(tc.w) * tc.h * 3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(1 + i % 251);  // never 0
  const int big = 512;
  unsigned char* tex = new unsigned char[big * big * 3];
  std::memset(tex, 0xab, big * big * 3);
  allocTracker::watch(tex);
  int tw = big, th = big;

  // When the texture is prepared
  CaptureStderr();
  unsigned char* out = ZO_Image2GLtex(tc.w, tc.h, img.data(), tw, th, tex);
  const std::string err = GetCapturedStderr();

  // Then the sides are the table's, quietly
  EXPECT_EQ(tw, tc.tw);
  EXPECT_EQ(th, tc.th);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ZO_textureSide(tc.w), tc.tw);
  EXPECT_EQ(ZO_textureSide(tc.h), tc.th);
  if (tc.tw == tc.w && tc.th == tc.h) {
    // ... the raster is the texture and the separate buffer is gone
    EXPECT_EQ(out, img.data());
    EXPECT_EQ(allocTracker::releases(tex), 1);
    return;
  }
  // ... or the buffer is reused, the image in its top-left corner, zeros around
  ASSERT_EQ(out, tex);
  int badImage = 0, badPad = 0;
  for (int y = 0; y < tc.th; ++y)
    for (int x = 0; x < tc.tw * 3; ++x) {
      const unsigned char got = out[size_t(y) * tc.tw * 3 + x];
      if (y < tc.h && x < tc.w * 3)
        badImage += got != img[size_t(y) * tc.w * 3 + x];
      else
        badPad += got != 0;
    }
  EXPECT_EQ(badImage, 0);
  EXPECT_EQ(badPad, 0);
  EXPECT_EQ(allocTracker::releases(tex), 0);
  delete[] out;
}

INSTANTIATE_TEST_SUITE_P(Sides, TextureTest,
                         testing::Values(TexCase{1, 1, 64, 64}, TexCase{63, 63, 64, 64},
                                         TexCase{9, 9, 64, 64}, TexCase{64, 64, 64, 64},
                                         TexCase{65, 65, 128, 128}, TexCase{100, 60, 128, 64},
                                         TexCase{300, 200, 512, 256}, TexCase{100, 300, 128, 512},
                                         TexCase{63, 512, 64, 512}, TexCase{512, 128, 512, 128},
                                         TexCase{256, 256, 256, 256}, TexCase{512, 512, 512, 512}),
                         [](const testing::TestParamInfo<TexCase>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

TEST_F(ImageFileTest, TextureBufferIsReusedWhileItFitsAndReplacedWithANotice) {
  // Given a texture slot prepared for a 300 x 200 picture (512 x 256)
  std::vector<unsigned char> a(300 * 200 * 3, 7), b(100 * 60 * 3, 9), c(600 * 300 * 3, 5);
  int tw = 0, th = 0;
  unsigned char* tex = ZO_Image2GLtex(300, 200, a.data(), tw, th, nullptr);
  ASSERT_NE(tex, nullptr);

  // When a smaller picture follows, same buffer, no notice
  CaptureStderr();
  EXPECT_EQ(ZO_Image2GLtex(100, 60, b.data(), tw, th, tex), tex);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(tw, 128);
  EXPECT_EQ(th, 64);

  // When a bigger one follows, a new buffer, the old one released once
  allocTracker::watch(tex);
  CaptureStderr();
  unsigned char* bigger = ZO_Image2GLtex(600, 300, c.data(), tw, th, tex);
  EXPECT_EQ(GetCapturedStderr(), "\nTexture array too small... resize it to (1024, 512)\n");
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(allocTracker::releases(tex), 1);
  EXPECT_EQ(tw, 1024);
  EXPECT_EQ(th, 512);
  EXPECT_EQ(bigger[0], 5);
  EXPECT_EQ(bigger[600 * 3], 0);
  delete[] bigger;
}

TEST_F(ImageFileTest, RasterThatIsItsOwnTextureIsReleasedOnceByItsRasterSlot) {
  // Given a 256 x 256 picture loaded into a raster slot, whose texture is the raster
  const std::string square = dir.file("square.png"), other = dir.file("other.png");
  ASSERT_TRUE(writeTestPng(square, 256, 256, {PngType::RGB, 8, false}));
  ASSERT_TRUE(writeTestPng(other, 300, 300, {PngType::RGB, 8, false}));
  int w = 0, h = 0, tw = 0, th = 0;
  unsigned char* raster = load(square, w, h, nullptr).raster;
  ASSERT_NE(raster, nullptr);
  unsigned char* tex = ZO_Image2GLtex(w, h, raster, tw, th, nullptr);
  ASSERT_EQ(tex, raster);
  allocTracker::watch(raster);

  // When the texture is prepared again with the shared buffer still in the slot
  EXPECT_EQ(ZO_Image2GLtex(w, h, raster, tw, th, tex), raster);
  // Then the raster was not taken for a texture of its own
  EXPECT_EQ(allocTracker::releases(raster), 0);

  // When a bigger picture is loaded (the texture slot emptied first, as the rule says)
  tex = nullptr;
  unsigned char* next = load(other, w, h, raster).raster;
  ASSERT_NE(next, nullptr);
  tex = ZO_Image2GLtex(w, h, next, tw, th, tex);

  // Then the shared buffer went exactly once and the new texture is its own
  EXPECT_EQ(allocTracker::releases(raster), 1);
  EXPECT_NE(tex, next);
  EXPECT_EQ(tw, 512);
  EXPECT_EQ(th, 512);
  delete[] tex;
  delete[] next;
}

struct BadTexCase {
  const char* name;
  bool nullImage;
  int w, h;
};

std::ostream& operator<<(std::ostream& os, const BadTexCase& c) {
  return os << c.name;
}

class BadTextureTest : public ImageFileTest, public testing::WithParamInterface<BadTexCase> {};

TEST_P(BadTextureTest, RefusesWithALineAndReleasesTheSlot) {
  // Given a texture slot holding a buffer, and an image that cannot be one
  const BadTexCase& bc = GetParam();
  std::vector<unsigned char> img(3 * 64, 1);
  unsigned char* tex = new unsigned char[64 * 64 * 3];
  allocTracker::watch(tex);
  int tw = 64, th = 64;

  // When the texture is prepared
  CaptureStderr();
  unsigned char* out = ZO_Image2GLtex(bc.w, bc.h, bc.nullImage ? nullptr : img.data(), tw, th, tex);
  const std::string err = GetCapturedStderr();

  // Then nothing comes out, the slot's buffer is released, and a line says so
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(allocTracker::releases(tex), 1);
  EXPECT_EQ(tw, 0);
  EXPECT_EQ(th, 0);
  EXPECT_EQ(err, "\nNo texture for an image of " + std::to_string(bc.w) + " x " +
                     std::to_string(bc.h) + " pixels\n");
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadTextureTest,
                         testing::Values(BadTexCase{"null_image", true, 8, 8},
                                         BadTexCase{"zero_width", false, 0, 8},
                                         BadTexCase{"negative_height", false, 8, -3},
                                         BadTexCase{"too_wide", false, 16385, 1}),
                         [](const testing::TestParamInfo<BadTexCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace

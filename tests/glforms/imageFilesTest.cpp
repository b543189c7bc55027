// Image files into slots, with the lines printed for each load; rasters
// into textures: sides, padding, the slot rules (reuse, release), and a
// raster that is its own texture across loads.
#include "allocTracker.h"
#include "imageFiles.h"
#include "testImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

struct Load {
  unsigned char* raster;
  std::string err;
};

Load load(const std::string& path, int& w, int& h, unsigned char* slot) {
  CaptureStderr();
  unsigned char* r = ZO_loadImages(path.c_str(), w, h, slot);
  return {r, GetCapturedStderr()};
}

class ImageFileTest : public testing::Test {
 protected:
  void TearDown() override { allocTracker::clear(); }
  TempDir dir;
};

// ---------------------------------------------------------- load lines --

struct LinesCase {
  const char* name;
  ZO_LoadFailure failure;
  const char* message;
  const char* warning;
  bool grown;
  const char* lines;  // printed for the file "f.png"
};

std::ostream& operator<<(std::ostream& os, const LinesCase& c) {
  return os << c.name;
}

class LoadLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(LoadLinesTest, EachOutcomePrintsItsLines) {
  const LinesCase& lc = GetParam();
  ZO_LoadResult r;
  r.failure = lc.failure;
  r.message = lc.message;
  r.warning = lc.warning;
  r.grown = lc.grown;
  CaptureStderr();
  ZO_printLoad("f.png", r);
  EXPECT_EQ(GetCapturedStderr(), lc.lines);
}

constexpr ZO_LoadFailure kLoaded = ZO_LoadFailure::Loaded;
constexpr ZO_LoadFailure kRead = ZO_LoadFailure::Read;

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoadLinesTest,
    testing::Values(
        LinesCase{"loaded", kLoaded, "", "", false, "Reading img file f.png...Done\n"},
        LinesCase{"loaded_grown", kLoaded, "", "", true,
                  "Reading img file f.png...\nTarget array for image too small... resize it\n"
                  "Done\n"},
        LinesCase{"loaded_warned", kLoaded, "", "PNG: a tEXt chunk was skipped", false,
                  "Reading img file f.png...\n\tPNG: a tEXt chunk was skipped\nDone\n"},
        LinesCase{"not_opened", ZO_LoadFailure::Open, "No such file or directory", "", false,
                  "Unable to open img file f.png\n\tNo such file or directory\n"},
        LinesCase{"not_read", kRead, "PNG: the file ends too early", "", false,
                  "Reading img file f.png...\n\tPNG: the file ends too early\n"
                  "\tUnable to read img file f.png !!!\n"},
        LinesCase{"not_read_after_a_warning", kRead, "PNG: IDAT: CRC error",
                  "PNG: a zTXt chunk was skipped", false,
                  "Reading img file f.png...\n\tPNG: a zTXt chunk was skipped\n"
                  "\tPNG: IDAT: CRC error\n\tUnable to read img file f.png !!!\n"},
        LinesCase{"no_memory_once_grown", ZO_LoadFailure::NoMemory,
                  "not enough memory for an image of 9 x 9 pixels", "", true,
                  "Reading img file f.png...\nTarget array for image too small... resize it\n"
                  "\n\tnot enough memory for an image of 9 x 9 pixels\n"
                  "\tUnable to read img file f.png !!!\n"},
        LinesCase{"cancelled", ZO_LoadFailure::Cancelled, "the load was cancelled", "", false,
                  "Reading img file f.png...\n\tthe load was cancelled\n"
                  "\tUnable to read img file f.png !!!\n"}),
    [](const testing::TestParamInfo<LinesCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- slots --

TEST_F(ImageFileTest, ASlotIsReusedGrownAndReleasedWithTheLinesOfEachLoad) {
  // Given a small and a bigger picture, a truncated one and a missing name
  const std::string small = dir.file("small.png"), big = dir.file("big.png"),
                    cut = dir.file("cut.png"), missing = dir.file("missing.png");
  ASSERT_TRUE(writeFlatPng(small, 4, 3));
  ASSERT_TRUE(writeFlatPng(big, 30, 20));
  std::vector<uint8_t> bytes = readFile(small);
  bytes.resize(bytes.size() - 20);
  ASSERT_TRUE(writeFile(cut, bytes));

  // When the small one is loaded into an empty slot, then into itself
  int w = 0, h = 0;
  Load l = load(small, w, h, nullptr);
  ASSERT_NE(l.raster, nullptr);
  EXPECT_EQ(l.err, "Reading img file " + small + "...Done\n");
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  unsigned char* slot = l.raster;
  l = load(small, w, h, slot);
  // Then the buffer is reused
  EXPECT_EQ(l.raster, slot);

  // When the bigger one follows, the buffer goes once, with the notice
  allocTracker::watch(slot);
  l = load(big, w, h, slot);
  ASSERT_NE(l.raster, nullptr);
  EXPECT_EQ(allocTracker::releases(slot), 1);
  EXPECT_EQ(l.err, "Reading img file " + big +
                       "...\nTarget array for image too small... resize it\nDone\n");
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  slot = l.raster;

  // When the truncated one follows, the slot is released and left empty
  allocTracker::watch(slot);
  l = load(cut, w, h, slot);
  EXPECT_EQ(l.raster, nullptr);
  EXPECT_EQ(allocTracker::releases(slot), 1);
  EXPECT_EQ(l.err, "Reading img file " + cut + "...\n\tPNG: the file ends too early\n" +
                       "\tUnable to read img file " + cut + " !!!\n");

  // When the missing one is loaded into a slot, the same, with the open
  // failure's lines and the size untouched
  slot = new unsigned char[4 * 3 * 3];
  allocTracker::watch(slot);
  w = 4;
  h = 3;
  l = load(missing, w, h, slot);
  EXPECT_EQ(l.raster, nullptr);
  EXPECT_EQ(allocTracker::releases(slot), 1);
  EXPECT_EQ(l.err, "Unable to open img file " + missing + "\n\tNo such file or directory\n");
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
}

TEST_F(ImageFileTest, TheResultAndACancelReachTheLoader) {
  const std::string path = dir.file("a.png");
  ASSERT_TRUE(writeFlatPng(path, 4, 3));
  const std::atomic<bool> cancel{true};
  int w = 0, h = 0;
  ZO_LoadResult r;
  CaptureStderr();
  EXPECT_EQ(ZO_loadImages(path.c_str(), w, h, nullptr, &r, &cancel), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "Reading img file " + path +
                                     "...\n\tthe load was cancelled\n\tUnable to read img file " +
                                     path + " !!!\n");
  EXPECT_EQ(r.failure, ZO_LoadFailure::Cancelled);
  EXPECT_EQ(r.message, "the load was cancelled");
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
  ASSERT_TRUE(writeFlatPng(square, 256, 256));
  ASSERT_TRUE(writeFlatPng(other, 300, 300));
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

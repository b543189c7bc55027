// The loader's own PNG path: every unfilter kernel against the plain one,
// and the whole path against libpng's on the same files (pixels, and the
// files both refuse).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imageLoad.h"
#include "pngUnfilter.h"
#include "testImages.h"

namespace {

// ------------------------------------------------------------- kernels --

class KernelTest : public testing::TestWithParam<ZO_Isa> {
 protected:
  void SetUp() override {
    if (!ZO_pngUnfilterKernels().runs(GetParam()))
      GTEST_SKIP() << "this build or processor cannot run it";
  }
  void TearDown() override { ZO_pngUnfilterKernels().force(before_); }
  ZO_Isa before_ = ZO_pngUnfilterKernels().active();
};

std::vector<unsigned char> unfiltered(ZO_Isa k, int type, const std::vector<uint8_t>& in,
                                      const std::vector<uint8_t>& prev, int bpp, bool inPlace) {
  EXPECT_TRUE(ZO_pngUnfilterKernels().force(k));
  std::vector<unsigned char> out = in;
  EXPECT_TRUE(ZO_pngUnfilterRow(type, inPlace ? out.data() : in.data(), prev.data(), out.data(),
                                in.size(), bpp));
  return out;
}

TEST_P(KernelTest, GivesThePlainKernelsBytesForEveryFilterWidthAndPixelSize) {
  std::mt19937 rng(7);
  int wrong = 0;
  for (int bpp : {3, 4})
    for (int pixels : {1, 2, 5, 6, 11, 16, 33, 100})
      for (int type = 0; type <= 4; ++type)
        for (bool inPlace : {false, true}) {
          // Random bytes, and runs of extremes where Paeth's ties and
          // Average's carries show.
          std::vector<uint8_t> in(size_t(pixels) * bpp), prev(in.size());
          for (size_t i = 0; i < in.size(); ++i) {
            in[i] = uint8_t(i % 7 < 3 ? (i % 2 ? 255 : 0) : rng());
            prev[i] = uint8_t(i % 5 < 2 ? 255 : rng());
          }
          const auto want = unfiltered(ZO_Isa::Scalar, type, in, prev, bpp, false);
          const auto got = unfiltered(GetParam(), type, in, prev, bpp, inPlace);
          if (got != want && ++wrong <= 3)
            ADD_FAILURE() << "type " << type << ", " << pixels << " pixels of " << bpp
                          << (inPlace ? " bytes, in place" : " bytes");
        }
  EXPECT_EQ(wrong, 0);
}

// Two rows at once (the pair the decoder hands over): for every pair of
// filters, each kernel's bytes are those of the plain kernel's two rows one
// after the other, in place and not.
TEST_P(KernelTest, GivesThePlainKernelsBytesForEveryPairOfRows) {
  std::mt19937 rng(9);
  int wrong = 0;
  for (int bpp : {3, 4})
    for (int pixels : {1, 2, 7, 40})
      for (int t0 = 0; t0 <= 4; ++t0)
        for (int t1 = 0; t1 <= 4; ++t1)
          for (bool inPlace : {false, true}) {
            std::vector<uint8_t> in0(size_t(pixels) * bpp), in1(in0.size()), prev(in0.size());
            for (size_t i = 0; i < in0.size(); ++i) {
              in0[i] = uint8_t(i % 7 < 3 ? (i % 2 ? 255 : 0) : rng());
              in1[i] = uint8_t(i % 5 < 2 ? 0 : rng());
              prev[i] = uint8_t(i % 3 == 0 ? 255 : rng());
            }
            ASSERT_TRUE(ZO_pngUnfilterKernels().force(ZO_Isa::Scalar));
            std::vector<uint8_t> want0(in0.size()), want1(in0.size());
            ZO_pngUnfilterRow(t0, in0.data(), prev.data(), want0.data(), in0.size(), bpp);
            ZO_pngUnfilterRow(t1, in1.data(), want0.data(), want1.data(), in0.size(), bpp);
            ASSERT_TRUE(ZO_pngUnfilterKernels().force(GetParam()));
            std::vector<uint8_t> out0 = in0, out1 = in1;
            EXPECT_TRUE(ZO_pngUnfilterRowPair(t0, t1, inPlace ? out0.data() : in0.data(),
                                              inPlace ? out1.data() : in1.data(), prev.data(),
                                              out0.data(), out1.data(), in0.size(), bpp));
            if ((out0 != want0 || out1 != want1) && ++wrong <= 3)
              ADD_FAILURE() << "types " << t0 << " and " << t1 << ", " << pixels << " pixels of "
                            << bpp << (inPlace ? " bytes, in place" : " bytes");
          }
  EXPECT_EQ(wrong, 0);
  std::vector<uint8_t> row(6, 1), out(6);
  EXPECT_FALSE(ZO_pngUnfilterRowPair(4, 5, row.data(), row.data(), row.data(), out.data(),
                                     out.data(), 6, 3));
}

TEST(PlainKernel, UndoesEachFilterAsTheFormatDefinesIt) {
  const ZO_ForcedKernel plain(ZO_pngUnfilterKernels(), ZO_Isa::Scalar);
  ASSERT_TRUE(plain.ok());
  // Two RGB pixels over the row (10 20 30, 200 100 0).
  const std::vector<uint8_t> prev = {10, 20, 30, 200, 100, 0};
  const std::vector<uint8_t> in = {1, 2, 3, 250, 6, 7};
  const struct {
    int type;
    std::vector<uint8_t> want;
  } cases[] = {
      {0, {1, 2, 3, 250, 6, 7}},
      {1, {1, 2, 3, 251, 8, 10}},
      {2, {11, 22, 33, 194, 106, 7}},
      // (left + up) / 2 rounded down, the first pixel's left being 0
      {3, {6, 12, 18, 97, 62, 16}},
      // Paeth: first pixel from up (a = c = 0); second: a = 11 22 33,
      // b = 200 100 0, c = 10 20 30.
      {4, {11, 22, 33, 194, 106, 7}},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> out(in.size());
    ASSERT_TRUE(ZO_pngUnfilterRow(c.type, in.data(), prev.data(), out.data(), in.size(), 3));
    EXPECT_EQ(out, c.want) << "filter " << c.type;
  }
  std::vector<unsigned char> out(in.size(), 9);
  EXPECT_FALSE(ZO_pngUnfilterRow(5, in.data(), prev.data(), out.data(), in.size(), 3));
  EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 9));
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, testing::ValuesIn(ZO_allIsas),
                         [](const testing::TestParamInfo<ZO_Isa>& i) {
                           return std::string(ZO_isaName(i.param));
                         });

// -------------------------------------------------------- the two paths --

struct Loaded {
  std::unique_ptr<unsigned char[]> raster;
  int w = 0, h = 0;
  ZO_LoadResult status;
};

Loaded loadBy(ZO_PngPath path, const std::string& file) {
  const ZO_PngPath before = ZO_pngPath();
  ZO_setPngPath(path);
  Loaded l;
  ZO_Raster raster;
  l.status = ZO_loadImage(file.c_str(), raster);
  l.w = raster.width();
  l.h = raster.height();
  if (l.status.loaded()) l.raster.reset(raster.release());
  ZO_setPngPath(before);
  return l;
}

struct PathCase {
  const char* name;
  std::function<bool(const std::string&, TempDir&)> make;
  bool loads;
};

std::ostream& operator<<(std::ostream& os, const PathCase& c) {
  return os << c.name;
}

class PathTest : public testing::TestWithParam<PathCase> {
 protected:
  TempDir dir;
};

// The most memory the process has touched so far, in KiB.
long peakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

TEST_P(PathTest, OwnPathAndLibpngAgreeOnPixelsAndRefusals) {
  const PathCase& pc = GetParam();
  const std::string path = dir.file(std::string(pc.name) + ".png");
  ASSERT_TRUE(pc.make(path, dir));
  const long peakBefore = peakKiB();
  const Loaded lib = loadBy(ZO_PngPath::Libpng, path);
  const Loaded own = loadBy(ZO_PngPath::Own, path);
  // Every file here is small: whatever its chunks claim, loading it
  // touches little memory.
  EXPECT_LT(peakKiB() - peakBefore, 64 * 1024);
  EXPECT_EQ(lib.raster != nullptr, pc.loads) << lib.status.message;
  ASSERT_EQ(own.raster != nullptr, pc.loads) << own.status.message;
  EXPECT_EQ(own.status.failure, lib.status.failure);
  if (!pc.loads) return;
  ASSERT_EQ(own.w, lib.w);
  ASSERT_EQ(own.h, lib.h);
  EXPECT_EQ(std::memcmp(own.raster.get(), lib.raster.get(), size_t(own.w) * own.h * 3), 0);
}

// Samples that make every filter worth choosing somewhere: flat runs,
// gradients, noise.
std::vector<uint16_t> mixed(int w, int h, int ch) {
  std::vector<uint16_t> s(size_t(w) * h * ch);
  std::mt19937 rng(3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        const int band = (y / 8) % 4;
        s[(size_t(y) * w + x) * ch + c] = uint16_t(band == 0   ? 200
                                                   : band == 1 ? (x * 3 + c * 40) & 255
                                                   : band == 2 ? rng() & 255
                                                               : (x + y) * (c + 1) & 255);
      }
  return s;
}

bool picture(const std::string& p, int w, int h, PngType t, double gamma = 0) {
  return writePng(p, w, h, {t, 8, false, gamma}, mixed(w, h, pngChannels(t)));
}

// The bytes of a valid 40 x 30 RGB picture, spoiled by `spoil`.
bool spoiled(const std::string& p, TempDir& d,
             const std::function<void(std::vector<uint8_t>&)>& spoil) {
  const std::string v = d.file("valid.png");
  if (!picture(v, 40, 30, PngType::RGB)) return false;
  std::vector<uint8_t> b = readFile(v);
  spoil(b);
  return writeFile(p, b);
}

// The offset of the first chunk of the type.
size_t chunkAt(const std::vector<uint8_t>& b, const char* type) {
  for (size_t i = 8; i + 8 <= b.size();) {
    const size_t len =
        size_t(b[i]) << 24 | size_t(b[i + 1]) << 16 | size_t(b[i + 2]) << 8 | b[i + 3];
    if (std::memcmp(&b[i + 4], type, 4) == 0) return i;
    i += 12 + len;
  }
  return 0;
}

// A w x h (40 x 30 unless said) RGB picture whose one IDAT chunk carries
// `stream`.
bool withStream(const std::string& p, const std::vector<uint8_t>& stream, int w = 40, int h = 30) {
  std::vector<uint8_t> b = pngHead(w, h);
  appendPngChunk(b, "IDAT", stream);
  appendPngChunk(b, "IEND", {});
  return writeFile(p, b);
}

std::vector<uint8_t> rows(int w, int h, int filter) {
  std::vector<uint8_t> r;
  for (int y = 0; y < h; ++y) {
    r.push_back(uint8_t(filter));
    for (int x = 0; x < w * 3; ++x) r.push_back(uint8_t(x * 7 + y));
  }
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PathTest,
    testing::Values(
        PathCase{"rgb_97x61",
                 [](const std::string& p, TempDir&) { return picture(p, 97, 61, PngType::RGB); },
                 true},
        PathCase{"rgba_97x61",
                 [](const std::string& p, TempDir&) { return picture(p, 97, 61, PngType::RGBA); },
                 true},
        PathCase{"rgb_1x1",
                 [](const std::string& p, TempDir&) { return picture(p, 1, 1, PngType::RGB); },
                 true},
        PathCase{"rgba_2x300",
                 [](const std::string& p, TempDir&) { return picture(p, 2, 300, PngType::RGBA); },
                 true},
        // Side chunks that could change colours elsewhere change none here.
        PathCase{
            "rgb_gamma",
            [](const std::string& p, TempDir&) { return picture(p, 64, 32, PngType::RGB, 0.45); },
            true},
        PathCase{"rgb_srgb_chrm_trns",
                 [](const std::string& p, TempDir& d) {
                   return spoiled(p, d, [](std::vector<uint8_t>& b) {
                     insertPngChunk(b, "sRGB", {0});
                     insertPngChunk(b, "cHRM", std::vector<uint8_t>(32, 1));
                     insertPngChunk(b, "tRNS", {0, 200, 0, 100, 0, 50});
                   });
                 },
                 true},
        PathCase{"rgb_idat_in_small_chunks",
                 [](const std::string& p, TempDir&) {
                   const std::vector<uint8_t> z = zlibBytes(rows(40, 30, 4));
                   std::vector<uint8_t> b = pngHead(40, 30);
                   for (size_t i = 0; i < z.size(); i += 7)
                     appendPngChunk(
                         b, "IDAT",
                         std::vector<uint8_t>(z.begin() + long(i),
                                              z.begin() + long(std::min(z.size(), i + 7))));
                   appendPngChunk(b, "tEXt", {'a', 0, 'b'});
                   appendPngChunk(b, "IEND", {});
                   return writeFile(p, b);
                 },
                 true},
        // What both refuse.
        PathCase{"idat_crc",
                 [](const std::string& p, TempDir& d) {
                   return spoiled(p, d,
                                  [](std::vector<uint8_t>& b) { b[chunkAt(b, "IDAT") + 10] ^= 1; });
                 },
                 false},
        // A second IDAT chunk that claims 2 GB, in a file of a few hundred
        // bytes (the first chunk's length is checked against the picture
        // before either path sees it).
        PathCase{"idat_longer_than_the_file",
                 [](const std::string& p, TempDir&) {
                   const std::vector<uint8_t> z = zlibBytes(rows(40, 30, 4));
                   std::vector<uint8_t> b = pngHead(40, 30);
                   appendPngChunk(b, "IDAT", std::vector<uint8_t>(z.begin(), z.begin() + 10));
                   const size_t at = b.size();
                   appendPngChunk(b, "IDAT", std::vector<uint8_t>(z.begin() + 10, z.end()));
                   b[at] = 0x7f;
                   b[at + 1] = 0xf0;
                   return writeFile(p, b);
                 },
                 false},
        PathCase{"iend_crc",
                 [](const std::string& p, TempDir& d) {
                   return spoiled(p, d, [](std::vector<uint8_t>& b) { b.back() ^= 1; });
                 },
                 false},
        PathCase{"no_iend",
                 [](const std::string& p, TempDir& d) {
                   return spoiled(p, d,
                                  [](std::vector<uint8_t>& b) { b.resize(chunkAt(b, "IEND")); });
                 },
                 false},
        PathCase{"adler_wrong",
                 [](const std::string& p, TempDir&) {
                   std::vector<uint8_t> z = zlibBytes(rows(40, 30, 1));
                   z.back() ^= 1;
                   return withStream(p, z);
                 },
                 false},
        PathCase{"rows_missing",
                 [](const std::string& p, TempDir&) {
                   return withStream(p, zlibBytes(rows(40, 29, 1)));
                 },
                 false},
        PathCase{"rows_extra",
                 [](const std::string& p, TempDir&) {
                   return withStream(p, zlibBytes(rows(40, 31, 1)));
                 },
                 false},
        PathCase{"bytes_after_stream",
                 [](const std::string& p, TempDir&) {
                   std::vector<uint8_t> z = zlibBytes(rows(40, 30, 2));
                   z.insert(z.end(), {1, 2, 3});
                   return withStream(p, z);
                 },
                 false},
        PathCase{"filter_5",
                 [](const std::string& p, TempDir&) {
                   return withStream(p, zlibBytes(rows(40, 30, 5)));
                 },
                 false},
        PathCase{"idat_after_text",
                 [](const std::string& p, TempDir&) {
                   const std::vector<uint8_t> z = zlibBytes(rows(40, 30, 0));
                   std::vector<uint8_t> b = pngHead(40, 30);
                   appendPngChunk(b, "IDAT", std::vector<uint8_t>(z.begin(), z.begin() + 10));
                   appendPngChunk(b, "tEXt", {'a', 0, 'b'});
                   appendPngChunk(b, "IDAT", std::vector<uint8_t>(z.begin() + 10, z.end()));
                   appendPngChunk(b, "IEND", {});
                   return writeFile(p, b);
                 },
                 false}),
    [](const testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

// The own path keeps its buffers on the thread from one decode to the next.
// Given a larger noisy picture decoded first (its rows left in the kept
// buffers), when smaller pictures whose first row is filtered against the
// row above (all zeros) are decoded after it, then they come out as
// libpng makes them, for each filter that reads the row above.
TEST(OwnPathBuffers, AReusedBufferStartsEachPictureAfresh) {
  TempDir dir;
  const std::string big = dir.file("big.png");
  ASSERT_TRUE(picture(big, 301, 203, PngType::RGBA));
  for (int filter : {2, 3, 4}) {
    SCOPED_TRACE(filter);
    const std::string small = dir.file("small" + std::to_string(filter) + ".png");
    ASSERT_TRUE(withStream(small, zlibBytes(rows(40, 30, filter))));
    ASSERT_NE(loadBy(ZO_PngPath::Own, big).raster, nullptr);
    const Loaded lib = loadBy(ZO_PngPath::Libpng, small);
    const Loaded own = loadBy(ZO_PngPath::Own, small);
    ASSERT_NE(lib.raster, nullptr) << lib.status.message;
    ASSERT_NE(own.raster, nullptr) << own.status.message;
    EXPECT_EQ(std::memcmp(own.raster.get(), lib.raster.get(), 40 * 30 * 3), 0);
  }
}

// RGB rows are inflated into the raster itself when it has room after it
// (a raster the loader makes, or a reused larger one), and into the
// thread's own buffer when it has none (a reused one of the same size).
// Given pictures whose rows use every filter, including one pixel wide and
// two rows high, when each is loaded all three ways, then every raster is
// libpng's.
TEST(OwnPathBuffers, RowsInflatedIntoTheRasterOrBesideItGiveTheSamePixels) {
  TempDir dir;
  // Filter 5: libpng's choice of filter for each row; else every row one.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{97, 61}, {1, 50}, {300, 2}, {5, 1}})
    for (int filter = 1; filter <= 5; ++filter) {
      const std::string name =
          std::to_string(w) + "x" + std::to_string(h) + "f" + std::to_string(filter);
      SCOPED_TRACE(name);
      const std::string file = dir.file(name + ".png");
      ASSERT_TRUE(filter == 5 ? picture(file, w, h, PngType::RGB)
                              : withStream(file, zlibBytes(rows(w, h, filter)), w, h));
      const Loaded lib = loadBy(ZO_PngPath::Libpng, file);
      ASSERT_NE(lib.raster, nullptr) << lib.status.message;
      const size_t bytes = size_t(w) * h * 3;
      const ZO_PngPath before = ZO_pngPath();
      ZO_setPngPath(ZO_PngPath::Own);
      // The raster's capacity: none, the picture's own, larger.
      for (const int slotPixels : {0, w * h, w * h + 3 * w + h + 64}) {
        SCOPED_TRACE(slotPixels);
        unsigned char* slot = slotPixels ? new unsigned char[size_t(slotPixels) * 3] : nullptr;
        if (slot) std::memset(slot, 0x5a, size_t(slotPixels) * 3);
        ZO_Raster got = ZO_Raster::adopt(slot, slotPixels);
        const ZO_LoadResult st = ZO_loadImage(file.c_str(), got);
        ASSERT_TRUE(st.loaded()) << st.message;
        ASSERT_EQ(got.width(), w);
        ASSERT_EQ(got.height(), h);
        EXPECT_EQ(std::memcmp(got.pixels(), lib.raster.get(), bytes), 0);
      }
      ZO_setPngPath(before);
    }
}

}  // namespace

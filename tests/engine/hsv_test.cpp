// The HSV conversion gives, for every one of the 2^24 colours and with each
// kernel the processor runs, exactly the bytes of the plain formula with its
// two integer divisions, converts every pixel of any length and nothing
// beyond, and converts into the same two copies at every call.
#include "raster.h"

#include <gtest/gtest.h>

#include <vector>

#include "hsvConvert.h"

using pmtest::Raster;
using pmtest::Rgb;

namespace {

// The plain formula, kept here as the reference.
Rgb referenceHsv(int r, int g, int b) {
  const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const int d = mx - mn;
  int h = 0, s = 0;
  if (d > 0) {
    int num;
    if (mx == r)
      num = g >= b ? g - b : 6 * d + g - b;
    else if (mx == g)
      num = 2 * d + b - r;
    else
      num = 4 * d + r - g;
    h = num * 256 / (6 * d);
    s = d * 255 / mx;
  }
  return Rgb{uchar(h), uchar(s), uchar(mx)};
}

// Each test runs with one kernel and puts the one in use back afterwards.
class HsvKernelTest : public ::testing::TestWithParam<ZO_Isa> {
 protected:
  void SetUp() override {
    if (!forced_.ok()) GTEST_SKIP() << "this build or processor does not run it";
  }
  const ZO_ForcedKernel forced_{ZO_hsvKernels(), GetParam()};
};

TEST_P(HsvKernelTest, EveryColourGivesThePlainFormulasBytes) {
  // Given a source of the 65536 colours of one red value and a target of
  // the same colours in reverse order, rewritten for each red value,
  Raster src(256, 256), tar(256, 256);
  ABFmatch m(src.data(), 256, 256, tar.data(), 256, 256);
  long wrong = 0;
  for (int r = 0; r < 256; ++r) {
    for (int i = 0; i < 65536; ++i) {
      src.set(i % 256, i / 256, Rgb{uchar(r), uchar(i >> 8), uchar(i)});
      tar.set(255 - i % 256, 255 - i / 256, Rgb{uchar(r), uchar(i >> 8), uchar(i)});
    }
    // when both are converted,
    m.RGB2HSV();
    // then every pixel holds the reference's bytes.
    for (int i = 0; i < 65536 && wrong < 10; ++i) {
      const Rgb want = referenceHsv(r, i >> 8, i & 255);
      const uchar* a = m.hsvSource() + size_t(i) * 3;
      const uchar* b = m.hsvTarget() + size_t(65535 - i) * 3;
      const Rgb gotA{a[0], a[1], a[2]}, gotB{b[0], b[1], b[2]};
      if (gotA != want || gotB != want) {
        ++wrong;
        ADD_FAILURE() << "rgb (" << r << ", " << (i >> 8) << ", " << (i & 255) << ")";
      }
    }
  }
  EXPECT_EQ(0, wrong);
}

TEST_P(HsvKernelTest, ConvertsEveryPixelOfAnyLengthAndWritesNothingBeyond) {
  // Given runs of 0 to 70 pixels of varied colours, followed in the output
  // by guard bytes,
  std::vector<unsigned char> rgb(3 * 70);
  for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = (unsigned char)(k * 97 + k / 3 * 31);
  for (size_t n = 0; n <= 70; ++n) {
    std::vector<unsigned char> out(3 * n + 64, 0xA5);
    // when they are converted,
    ZO_hsvConvert(rgb.data(), n, out.data());
    // then every pixel holds the reference's bytes and the guard is intact.
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(referenceHsv(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]),
                (Rgb{out[3 * i], out[3 * i + 1], out[3 * i + 2]}))
          << "pixel " << i << " of " << n;
    for (size_t k = 3 * n; k < out.size(); ++k)
      ASSERT_EQ(0xA5, out[k]) << "byte " << k << " written after " << n << " pixels";
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, HsvKernelTest, ::testing::ValuesIn(ZO_allIsas),
                         [](const ::testing::TestParamInfo<ZO_Isa>& i) {
                           return std::string(ZO_isaName(i.param));
                         });

TEST(HsvConversionTest, ConvertsAgainIntoTheSameCopies) {
  // Given a matcher whose copies were made once,
  Raster im(3, 2, Rgb{10, 20, 30});
  ABFmatch m(im.data(), 3, 2, im.data(), 3, 2);
  m.RGB2HSV();
  const uchar* first[2] = {m.hsvSource(), m.hsvTarget()};
  // when the raster changes and the conversion runs again,
  im.set(2, 1, Rgb{255, 0, 0});
  m.RGB2HSV();
  // then the same buffers hold the new conversion.
  EXPECT_EQ(first[0], m.hsvSource());
  EXPECT_EQ(first[1], m.hsvTarget());
  for (const uchar* hsv : {m.hsvSource(), m.hsvTarget()})
    EXPECT_EQ((Rgb{0, 255, 255}), (Rgb{hsv[15], hsv[16], hsv[17]}));
}

}  // namespace

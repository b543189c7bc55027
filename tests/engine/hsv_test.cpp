// The HSV conversion gives, for every one of the 2^24 colours, exactly the
// bytes of the plain formula with its two integer divisions, and converts
// into the same two copies at every call.
#include "raster.h"

#include <gtest/gtest.h>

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

TEST(HsvConversionTest, EveryColourGivesThePlainFormulasBytes) {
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
      const uchar* a = m.HSVimag + size_t(i) * 3;
      const uchar* b = m.HSVtarget + size_t(65535 - i) * 3;
      const Rgb gotA{a[0], a[1], a[2]}, gotB{b[0], b[1], b[2]};
      if (gotA != want || gotB != want) {
        ++wrong;
        ADD_FAILURE() << "rgb (" << r << ", " << (i >> 8) << ", " << (i & 255) << ")";
      }
    }
  }
  EXPECT_EQ(0, wrong);
}

TEST(HsvConversionTest, ConvertsAgainIntoTheSameCopies) {
  // Given a matcher whose copies were made once,
  Raster im(3, 2, Rgb{10, 20, 30});
  ABFmatch m(im.data(), 3, 2, im.data(), 3, 2);
  m.RGB2HSV();
  const uchar* first[2] = {m.HSVimag, m.HSVtarget};
  // when the raster changes and the conversion runs again,
  im.set(2, 1, Rgb{255, 0, 0});
  m.RGB2HSV();
  // then the same buffers hold the new conversion.
  EXPECT_EQ(first[0], m.HSVimag);
  EXPECT_EQ(first[1], m.HSVtarget);
  for (const uchar* hsv : {m.HSVimag, m.HSVtarget})
    EXPECT_EQ((Rgb{0, 255, 255}), (Rgb{hsv[15], hsv[16], hsv[17]}));
}

}  // namespace

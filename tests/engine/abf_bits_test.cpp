// The bit and pixel helpers of the ABF search against plain loops: the
// scans over lines of candidate bits (contiguous and strided), the masks,
// the 64 x 64 transposition, and the 64-pixel comparison on every kernel,
// at every offset of a word and around the words' edges.
#include "abfBits.h"
#include "abfPixels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using abf::Word;

namespace {

// A line of 192 positions (three words), stored with a stride: word i at
// i * stride, the words between filled with ones, which no scan may see.
struct Line {
  size_t stride;
  std::vector<Word> words;
  explicit Line(size_t s) : stride(s), words(3 * s, ~Word(0)) {
    for (int i = 0; i < 3; ++i) words[size_t(i) * s] = 0;
  }
  void set(int k) { abf::setBit(words.data(), k, stride); }
  const Word* bits() const { return words.data(); }
};

// Positions that probe every offset of a word and the words' edges.
std::vector<int> probes() {
  std::vector<int> p;
  for (int k = 0; k < 64; ++k) p.push_back(k);
  for (int k : {65, 100, 126, 127, 128, 129, 130, 150, 190, 191}) p.push_back(k);
  return p;
}

int plainFirstSet(const std::vector<bool>& on, int from, int to) {
  for (int k = from; k < to; ++k)
    if (on[size_t(k)]) return k;
  return -1;
}

int plainLastSet(const std::vector<bool>& on, int from, int to) {
  for (int k = from; k >= to; --k)
    if (on[size_t(k)]) return k;
  return to - 1;
}

class BitScans : public ::testing::TestWithParam<size_t> {};

// Given a line holding one or two positions set, when it is scanned from
// and to every probe position, then firstSet (contiguous and strided) and
// lastSetAtOrBefore (contiguous) give what a plain loop gives, and hasBit,
// clearBit leave the other positions alone.
TEST_P(BitScans, FirstAndLastSetAgreeWithAPlainLoop) {
  const size_t stride = GetParam();
  const std::vector<int> at = probes();
  for (int a : at)
    for (int b : {-1, a + 1, a + 63, a + 64, 191}) {
      if (b > 191) continue;
      Line line(stride);
      std::vector<bool> on(192, false);
      for (int k : {a, b})
        if (k >= 0) {
          line.set(k);
          on[size_t(k)] = true;
        }
      for (int from : at)
        for (int to : at) {
          ASSERT_EQ(plainFirstSet(on, from, to), abf::firstSet(line.bits(), from, to, stride))
              << "set " << a << ", " << b << ": from " << from << " to " << to;
          if (stride == 1) {
            ASSERT_EQ(plainLastSet(on, from, to), abf::lastSetAtOrBefore(line.bits(), from, to))
                << "set " << a << ", " << b << ": from " << from << " down to " << to;
          }
        }
      for (int k : at) ASSERT_EQ(bool(on[size_t(k)]), abf::hasBit(line.bits(), k, stride)) << k;
      abf::clearBit(line.words.data(), a, stride);
      ASSERT_FALSE(abf::hasBit(line.bits(), a, stride));
      if (b >= 0 && b != a) {
        ASSERT_TRUE(abf::hasBit(line.bits(), b, stride));
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Strides, BitScans, ::testing::Values(size_t(1), size_t(5)));

// Given every offset k of a word, then bitsUpTo(k) holds bits 0 .. k and
// bitsFrom(k) bits k .. 63; and forEachSetUpTo visits exactly the
// positions set up to its last one, in order.
TEST(BitMasks, EveryOffsetOfAWord) {
  for (int k = 0; k < 64; ++k)
    for (int b = 0; b < 64; ++b) {
      ASSERT_EQ(b <= k, bool((abf::bitsUpTo(k) >> b) & 1)) << k << " " << b;
      ASSERT_EQ(b >= k, bool((abf::bitsFrom(k) >> b) & 1)) << k << " " << b;
    }
  std::mt19937_64 rng(7);
  const Word line[3] = {rng(), rng(), rng()};
  for (int last : probes()) {
    std::vector<int> got, want;
    abf::forEachSetUpTo(line, last, [&](int k) { got.push_back(k); });
    for (int k = 0; k <= last; ++k)
      if (abf::hasBit(line, k)) want.push_back(k);
    ASSERT_EQ(want, got) << "up to " << last;
  }
}

// Given random blocks and blocks of a single bit at every place, when they
// are transposed, then bit j of word k comes out as bit k of word j.
TEST(Transpose64, EveryBitGoesToItsMirrorPlace) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 4 + 64 * 64; ++round) {
    Word a[64], before[64];
    for (int k = 0; k < 64; ++k) a[k] = round < 4 ? rng() : 0;
    if (round >= 4) a[(round - 4) / 64] = Word(1) << ((round - 4) % 64);
    std::copy(a, a + 64, before);
    abf::transpose64(a);
    for (int j = 0; j < 64; ++j)
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ((before[k] >> j) & 1, (a[j] >> k) & 1)
            << "round " << round << ": " << j << ", " << k;
  }
}

class SamePixels : public ::testing::TestWithParam<ZO_Isa> {
 protected:
  void SetUp() override {
    if (!forced_.ok()) GTEST_SKIP() << "this build or processor does not run it";
  }
  const ZO_ForcedKernel forced_{ZO_pixelKernels(), GetParam()};
};

// Given 64 pixels (in a buffer of exactly their 192 bytes, so that a read
// beyond them shows under the address sanitizer) of a colour, with the
// pixels at one or two offsets differing in one byte (each of the three in
// turn) or in all, when they are compared with the colour, then the bits
// of the equal pixels are set and no other.
TEST_P(SamePixels, EveryOffsetAndEveryByteAgainstAPlainLoop) {
  const uchar colour[3] = {200, 100, 50};
  const abf::OnePixel one(colour);
  ASSERT_EQ(GetParam(), ZO_pixelKernels().active());
  for (int a = 0; a < 64; ++a)
    for (int b : {a, (a + 1) % 64, (a + 17) % 64, 63 - a})
      for (int byte = 0; byte < 4; ++byte) {
        std::vector<uchar> px(192);
        for (int k = 0; k < 64; ++k) std::copy(colour, colour + 3, px.begin() + 3 * k);
        std::vector<int> changed{a};
        if (b != a) changed.push_back(b);
        for (int k : changed) {
          if (byte < 3)
            px[size_t(3 * k + byte)] ^= 1;
          else
            for (int c = 0; c < 3; ++c) px[size_t(3 * k + c)] = uchar(255 - colour[c]);
        }
        Word want = 0;
        for (int k = 0; k < 64; ++k) want |= Word(abf::same3(px.data() + 3 * k, colour)) << k;
        ASSERT_EQ(~((Word(1) << a) | (Word(1) << b)), want);
        ASSERT_EQ(want, abf::samePixels64(px.data(), one))
            << "pixels " << a << " and " << b << ", byte " << byte;
      }
}

// Given pixels that are all equal, and all different, from the colour,
// then all bits are set, and none.
TEST_P(SamePixels, AllOrNone) {
  const uchar colour[3] = {0, 255, 7};
  const abf::OnePixel one(colour);
  std::vector<uchar> px(192);
  for (int k = 0; k < 64; ++k) std::copy(colour, colour + 3, px.begin() + 3 * k);
  EXPECT_EQ(~Word(0), abf::samePixels64(px.data(), one));
  for (uchar& v : px) v = uchar(v + 1);
  EXPECT_EQ(Word(0), abf::samePixels64(px.data(), one));
}

INSTANTIATE_TEST_SUITE_P(Kernels, SamePixels, ::testing::ValuesIn(ZO_allIsas),
                         [](const ::testing::TestParamInfo<ZO_Isa>& info) {
                           return std::string(ZO_isaName(info.param));
                         });

}  // namespace

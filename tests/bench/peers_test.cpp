// The benchmark's reference searches must find exactly what the brute-force
// reference finds, in scan order, or their rows would compare the methods
// with something else.
#include "memchrSearch.h"
#include "plainSearch.h"
#include "raster.h"
#include "rollingHash.h"
#include "targets.h"
#include "uchar.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using pmtest::bruteForce;
using pmtest::Raster;
using pmtest::Rgb;

namespace {

typedef void (*PeerFn)(const uchar*, int, int, size_t, const uchar*, int, int,
                       std::vector<Vect2D>&);

struct Peer {
  const char* name;
  PeerFn fn;
};
const Peer kPeers[] = {
    {"Plain", &plainSearch}, {"Memchr", &memchrSearch}, {"RollingHash", &rollingHashSearch}};

enum class Target { Random2, Tiled, Uniform, Screen, Photo };

struct Case {
  const char* name;
  Target target;
  int w, h;
  int pw, ph;    // pattern size
  bool planted;  // pattern from another raster, planted twice into the target
};

const Case kCases[] = {
    {"TwoColours1x1", Target::Random2, 23, 17, 1, 1, false},
    {"TwoColours3x2", Target::Random2, 40, 30, 3, 2, false},
    {"TwoColoursPlanted5x4", Target::Random2, 40, 30, 5, 4, true},
    {"TiledPeriodPattern", Target::Tiled, 45, 33, 6, 5, false},
    {"TiledOneRow", Target::Tiled, 45, 33, 9, 1, false},
    {"TiledOneColumn", Target::Tiled, 45, 33, 1, 7, false},
    {"UniformEveryPosition", Target::Uniform, 20, 12, 4, 3, false},
    {"WholeTarget", Target::Random2, 9, 7, 9, 7, false},
    {"Screen10x3", Target::Screen, 320, 200, 10, 3, false},
    {"Screen40x40", Target::Screen, 320, 200, 40, 40, false},
    {"PhotoPlanted", Target::Photo, 96, 64, 8, 8, true},
};

Raster makeTarget(const Case& c, std::mt19937& rng) {
  switch (c.target) {
    case Target::Random2:
      return pmtest::randomImage(rng, c.w, c.h, 2);
    case Target::Tiled:
      return pmtest::tiledImage(rng, c.w, c.h, 4, 3, 3);
    case Target::Uniform:
      return Raster(c.w, c.h, Rgb{5, 6, 7});
    case Target::Screen:
      return pmbench::screenshotLike(c.w, c.h);
    case Target::Photo:
      return pmbench::photoLike(c.w, c.h);
  }
  return Raster();
}

class PeerAgreesWithBruteForce : public ::testing::TestWithParam<std::tuple<Peer, Case>> {};

TEST_P(PeerAgreesWithBruteForce, SamePositionsInScanOrder) {
  const Peer peer = std::get<0>(GetParam());
  const Case c = std::get<1>(GetParam());
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Given a target and a pattern cut from it (or planted into it twice),
    std::mt19937 rng(seed);
    Raster target = makeTarget(c, rng);
    Raster source = target;
    int sx = int(rng() % unsigned(c.w - c.pw + 1)), sy = int(rng() % unsigned(c.h - c.ph + 1));
    if (c.planted) {
      source = pmtest::randomImage(rng, c.pw + 2, c.ph + 2, 3);
      sx = 1, sy = 1;
      target.paste(source, sx, sy, c.pw, c.ph, 0, 0);
      target.paste(source, sx, sy, c.pw, c.ph, c.w - c.pw, c.h - c.ph);
    }
    // when the reference search runs,
    std::vector<Vect2D> found;
    peer.fn(source.at(sx, sy), c.pw, c.ph, size_t(source.w) * 3, target.data(), target.w, target.h,
            found);
    // then it finds what brute force finds, in the same order.
    const std::vector<Vect2D> want = bruteForce(source, sx, sy, c.pw, c.ph, target);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(want, found);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PeerAgreesWithBruteForce,
                         ::testing::Combine(::testing::ValuesIn(kPeers),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Peer, Case>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" +
                                  std::get<1>(i.param).name;
                         });

class PeerEdges : public ::testing::TestWithParam<Peer> {};

TEST_P(PeerEdges, PatternLargerThanTheTargetFindsNothing) {
  const Raster target(5, 4, Rgb{1, 2, 3}), pat(6, 2, Rgb{1, 2, 3}), tall(2, 5, Rgb{1, 2, 3});
  std::vector<Vect2D> found;
  GetParam().fn(pat.data(), 6, 2, 18, target.data(), 5, 4, found);
  GetParam().fn(tall.data(), 2, 5, 6, target.data(), 5, 4, found);
  EXPECT_TRUE(found.empty());
}

TEST_P(PeerEdges, OneUnitOfBlueInTheLastPixelRejectsThePosition) {
  Raster target(12, 9, Rgb{200, 100, 50});
  Raster pat(3, 3, Rgb{200, 100, 50});
  pat.set(2, 2, Rgb{200, 100, 51});
  target.set(7, 6, Rgb{200, 100, 51});  // only (5, 4) holds the pattern
  std::vector<Vect2D> found;
  GetParam().fn(pat.data(), 3, 3, 9, target.data(), 12, 9, found);
  EXPECT_EQ(std::vector<Vect2D>{Vect2D(5, 4)}, found);
}

// The bytes 200 9 9 run across every pair of neighbouring target pixels
// (the green and blue of one, the red of the next) but never start a pixel.
TEST_P(PeerEdges, BytesAcrossTwoPixelsAreNoOccurrence) {
  const Raster target(10, 4, Rgb{9, 200, 9});
  Raster pat(2, 2, Rgb{200, 9, 9});
  std::vector<Vect2D> found;
  GetParam().fn(pat.data(), 1, 1, 6, target.data(), 10, 4, found);
  GetParam().fn(pat.data(), 2, 2, 6, target.data(), 10, 4, found);
  EXPECT_TRUE(found.empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerEdges, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<Peer>& i) { return i.param.name; });

}  // namespace

// The kernel registry: what each of the engine's kernel families offers on
// this processor, which one is in use, and forcing one for a scope. (That
// every kernel gives the plain one's bytes is each family's own test:
// abf_bits_test, hsv_test, kod_test and the loader's pngPathTest.)
#include "ZO_kernels.h"
#include "abfPixels.h"
#include "hsvConvert.h"
#include "kodCounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Family {
  const char* name;
  ZO_KernelFamily& (*family)();
  std::vector<ZO_Isa> built;  // the levels it has kernels of on x86-64
};

void PrintTo(const Family& f, std::ostream* os) {
  *os << f.name;
}

const Family kFamilies[] = {
    {"Pixels", ZO_pixelKernels, {ZO_Isa::Scalar, ZO_Isa::Sse2, ZO_Isa::Avx2}},
    {"Hsv", ZO_hsvKernels, {ZO_Isa::Scalar, ZO_Isa::Avx2, ZO_Isa::Avx512}},
    {"Counts", ZO_countKernels, {ZO_Isa::Scalar, ZO_Isa::Avx2, ZO_Isa::Avx512}},
};

class KernelFamily : public ::testing::TestWithParam<Family> {};

// Given a family, then the kernels it offers are those it was built with
// that the processor runs, from Scalar up, and the one in use is the last
// of them, the fastest.
TEST_P(KernelFamily, OffersWhatItHasAndThisProcessorRunsAndUsesTheFastest) {
  const ZO_KernelFamily& f = GetParam().family();
  const std::vector<ZO_Isa> available = f.available();
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(ZO_Isa::Scalar, available.front());
  EXPECT_EQ(f.fastest(), available.back());
  EXPECT_EQ(f.fastest(), f.active());
  for (const ZO_Isa k : ZO_allIsas) {
    SCOPED_TRACE(ZO_isaName(k));
#ifdef ZO_KERNELS_X86
    const auto& built = GetParam().built;
    EXPECT_EQ(std::find(built.begin(), built.end(), k) != built.end(), f.built(k));
#endif
    const bool offered = std::find(available.begin(), available.end(), k) != available.end();
    EXPECT_EQ(offered, f.runs(k));
    if (f.runs(k)) {
      EXPECT_TRUE(f.built(k));
    }
  }
}

// Given a family, when each level is forced in turn, then a kernel it runs
// is in use until the scope ends and the previous one is back after it; a
// level it does not run is refused and changes nothing.
TEST_P(KernelFamily, ForcingUsesAKernelForAScopeAndRefusesOneThatDoesNotRun) {
  ZO_KernelFamily& f = GetParam().family();
  const ZO_Isa before = f.active();
  for (const ZO_Isa k : ZO_allIsas) {
    SCOPED_TRACE(ZO_isaName(k));
    {
      const ZO_ForcedKernel forced(f, k);
      EXPECT_EQ(f.runs(k), forced.ok());
      EXPECT_EQ(f.runs(k) ? k : before, f.active());
    }
    EXPECT_EQ(before, f.active());
  }
  ASSERT_TRUE(f.force(ZO_Isa::Scalar));
  f.unforce();
  EXPECT_EQ(f.fastest(), f.active());
}

INSTANTIATE_TEST_SUITE_P(Engine, KernelFamily, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) {
                           return std::string(i.param.name);
                         });

// Given the processor's features, then the level it is said to run is the
// highest whose base feature it has, and the features are consistent with
// one another (an x86-64 processor has SSE2; AVX-512BW and VBMI come with
// AVX-512F).
TEST(CpuFeatures, LevelFollowsTheFeatures) {
  const unsigned f = ZO_cpuFeatures();
  EXPECT_EQ(f, ZO_cpuFeatures());  // read once
  EXPECT_EQ(0u, f & ZO_notBuilt);
#ifdef ZO_KERNELS_X86
  EXPECT_TRUE(f & ZO_cpuSse2);
  if (f & (ZO_cpuAvx512bw | ZO_cpuAvx512vbmi)) {
    EXPECT_TRUE(f & ZO_cpuAvx512f);
  }
  const ZO_Isa want = (f & ZO_cpuAvx512f) ? ZO_Isa::Avx512
                      : (f & ZO_cpuAvx2)  ? ZO_Isa::Avx2
                                          : ZO_Isa::Sse2;
  EXPECT_EQ(want, ZO_cpuIsa());
#else
  EXPECT_EQ(ZO_Isa::Scalar, ZO_cpuIsa());
#endif
}

// Given a family that needs a feature no processor has for all but its
// plain kernel, then only the plain kernel is offered and in use, and
// forcing another is refused.
TEST(KernelFamilyOfItsOwn, WithoutItsFasterKernelsRunsThePlainOne) {
  ZO_KernelFamily f("test", 0, ZO_notBuilt, ZO_notBuilt, ZO_notBuilt);
  EXPECT_EQ(std::vector<ZO_Isa>{ZO_Isa::Scalar}, f.available());
  EXPECT_EQ(ZO_Isa::Scalar, f.active());
  EXPECT_FALSE(f.force(ZO_Isa::Avx2));
  EXPECT_EQ(ZO_Isa::Scalar, f.active());
  // A kernel that needs every feature runs only where the processor has
  // them all.
  const unsigned all = ZO_cpuSse2 | ZO_cpuAvx2 | ZO_cpuFma | ZO_cpuBmi2 | ZO_cpuAvx512f |
                       ZO_cpuAvx512bw | ZO_cpuAvx512vbmi;
  ZO_KernelFamily g("test", 0, ZO_cpuSse2, ZO_notBuilt, all);
  EXPECT_EQ(ZO_isaBuilt(ZO_Isa::Avx512) && (ZO_cpuFeatures() & all) == all, g.runs(ZO_Isa::Avx512));
  EXPECT_EQ(g.runs(ZO_Isa::Avx512) ? ZO_Isa::Avx512
            : g.runs(ZO_Isa::Sse2) ? ZO_Isa::Sse2
                                   : ZO_Isa::Scalar,
            g.active());
}

}  // namespace

// ZO_kernels.h - which kernel each family of SIMD kernels runs.
//
// A family is a set of interchangeable kernels for one job (unfiltering a
// PNG row, converting pixels to HSV, counting a cell's colours, comparing
// 64 pixels with one colour), one per instruction-set level it was built
// for. Every kernel of a family gives the same bytes; they differ in speed
// only.
//
// ZO_Isa: the levels, slowest first: the plain C++ kernel (Scalar), SSE2
//   (every x86-64 processor), AVX2, AVX-512.
// ZO_cpuFeatures(): the features of the processor that matter here, read
//   once (on the first call, thread-safe) and then kept.
// ZO_cpuIsa(): the highest level whose base feature the processor has
//   (SSE2, AVX2, AVX-512F); a family's kernel may need more (FMA, BMI2,
//   AVX-512BW or VBMI), which the family states.
// ZO_isaBuilt(k): whether this build compiles kernels of level k (x86-64
//   with GCC or Clang: all; elsewhere only Scalar).
// ZO_KernelFamily: a family's kernels (the features each needs, or
//   ZO_notBuilt for a level it has none of) and the one in use: the fastest
//   the processor runs, chosen when the family is made. Reading the one in
//   use is one relaxed atomic load: any thread may read it while another
//   forces a kernel (force(), a facility for tests and benchmarks); a
//   caller that has started with one kernel finishes with it.
// ZO_ForcedKernel: forces a kernel for a scope and puts the previous one
//   back at its end (tests).
#ifndef ZO_KERNELS_H
#define ZO_KERNELS_H

#include <atomic>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZO_KERNELS_X86 1
#endif

enum class ZO_Isa : unsigned char { Scalar, Sse2, Avx2, Avx512 };
constexpr int ZO_isaCount = 4;
constexpr ZO_Isa ZO_allIsas[ZO_isaCount] = {ZO_Isa::Scalar, ZO_Isa::Sse2, ZO_Isa::Avx2,
                                            ZO_Isa::Avx512};

constexpr const char* ZO_isaName(ZO_Isa k) {
  switch (k) {
    case ZO_Isa::Scalar:
      return "Scalar";
    case ZO_Isa::Sse2:
      return "Sse2";
    case ZO_Isa::Avx2:
      return "Avx2";
    case ZO_Isa::Avx512:
      return "Avx512";
  }
  return "?";
}

// The processor features kernels need, as bits of ZO_cpuFeatures().
enum ZO_CpuFeature : unsigned {
  ZO_cpuSse2 = 1u << 0,
  ZO_cpuAvx2 = 1u << 1,
  ZO_cpuFma = 1u << 2,
  ZO_cpuBmi2 = 1u << 3,
  ZO_cpuAvx512f = 1u << 4,
  ZO_cpuAvx512bw = 1u << 5,
  ZO_cpuAvx512vbmi = 1u << 6,
};
// In a family's needs: no kernel of that level in this build (no processor
// has this feature).
constexpr unsigned ZO_notBuilt = 1u << 31;

namespace zo_kernels_detail {

inline unsigned detectCpuFeatures() {
  unsigned f = 0;
#ifdef ZO_KERNELS_X86
  __builtin_cpu_init();  // also when first called from a static initialiser
  const struct {
    bool has;
    unsigned bit;
  } table[] = {
      {__builtin_cpu_supports("sse2") != 0, ZO_cpuSse2},
      {__builtin_cpu_supports("avx2") != 0, ZO_cpuAvx2},
      {__builtin_cpu_supports("fma") != 0, ZO_cpuFma},
      {__builtin_cpu_supports("bmi2") != 0, ZO_cpuBmi2},
      {__builtin_cpu_supports("avx512f") != 0, ZO_cpuAvx512f},
      {__builtin_cpu_supports("avx512bw") != 0, ZO_cpuAvx512bw},
      {__builtin_cpu_supports("avx512vbmi") != 0, ZO_cpuAvx512vbmi},
  };
  for (const auto& t : table)
    if (t.has) f |= t.bit;
#endif
  return f;
}

}  // namespace zo_kernels_detail

inline unsigned ZO_cpuFeatures() {
  static const unsigned features = zo_kernels_detail::detectCpuFeatures();
  return features;
}

inline ZO_Isa ZO_cpuIsa() {
  const unsigned f = ZO_cpuFeatures();
  if (f & ZO_cpuAvx512f) return ZO_Isa::Avx512;
  if (f & ZO_cpuAvx2) return ZO_Isa::Avx2;
  if (f & ZO_cpuSse2) return ZO_Isa::Sse2;
  return ZO_Isa::Scalar;
}

constexpr bool ZO_isaBuilt(ZO_Isa k) {
#ifdef ZO_KERNELS_X86
  (void)k;
  return true;
#else
  return k == ZO_Isa::Scalar;
#endif
}

class ZO_KernelFamily {
 public:
  // name: the family's, for messages; the others: the features the kernel
  // of each level needs (0: none), ZO_notBuilt where there is none.
  ZO_KernelFamily(const char* name, unsigned scalar, unsigned sse2, unsigned avx2,
                  unsigned avx512) noexcept
      : name_(name),
        needs_{scalar, sse2, avx2, avx512},
        active_(static_cast<unsigned char>(fastest())) {}
  ZO_KernelFamily(const ZO_KernelFamily&) = delete;
  ZO_KernelFamily& operator=(const ZO_KernelFamily&) = delete;

  const char* name() const { return name_; }
  // Whether the family has a kernel of level k in this build.
  bool built(ZO_Isa k) const { return (needs(k) & ZO_notBuilt) == 0 && ZO_isaBuilt(k); }
  // Whether that kernel is built and the processor runs it.
  bool runs(ZO_Isa k) const {
    const unsigned n = needs(k);
    return built(k) && (ZO_cpuFeatures() & n) == n;
  }
  ZO_Isa fastest() const {
    for (int i = ZO_isaCount; i-- > 0;)
      if (runs(ZO_allIsas[i])) return ZO_allIsas[i];
    return ZO_Isa::Scalar;
  }
  // The kernels the processor runs, slowest (Scalar) first.
  std::vector<ZO_Isa> available() const {
    std::vector<ZO_Isa> v;
    for (const ZO_Isa k : ZO_allIsas)
      if (runs(k)) v.push_back(k);
    return v;
  }

  // The kernel in use.
  ZO_Isa active() const noexcept {
    return static_cast<ZO_Isa>(active_.load(std::memory_order_relaxed));
  }
  // Uses k from now on; false, and no change, when it does not run here.
  bool force(ZO_Isa k) noexcept {
    if (!runs(k)) return false;
    active_.store(static_cast<unsigned char>(k), std::memory_order_relaxed);
    return true;
  }
  // Back to the fastest.
  void unforce() noexcept { force(fastest()); }

 private:
  unsigned needs(ZO_Isa k) const { return needs_[static_cast<int>(k)]; }

  const char* const name_;
  const unsigned needs_[ZO_isaCount];
  std::atomic<unsigned char> active_;
};

// Forces k on family for the scope (when it runs here: ok()), and puts
// back the kernel that was in use.
class ZO_ForcedKernel {
 public:
  ZO_ForcedKernel(ZO_KernelFamily& family, ZO_Isa k)
      : family_(family), before_(family.active()), ok_(family.force(k)) {}
  ~ZO_ForcedKernel() { family_.force(before_); }
  ZO_ForcedKernel(const ZO_ForcedKernel&) = delete;
  ZO_ForcedKernel& operator=(const ZO_ForcedKernel&) = delete;
  bool ok() const { return ok_; }

 private:
  ZO_KernelFamily& family_;
  const ZO_Isa before_;
  const bool ok_;
};

#endif  // ZO_KERNELS_H

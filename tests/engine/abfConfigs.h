// The ABF search's fast paths and pixel kernels as test configurations.
// Every configuration must give exactly the same solutions, and the same
// column lists whenever it took the duels: all fast paths; the duels alone (no candidates verified
// in place) with all their fast paths, with each switched off in turn and on the plain and the SSE2
// 64-pixel kernels (the fastest is the default); all off.
#ifndef PM_TESTS_ENGINE_ABFCONFIGS_H
#define PM_TESTS_ENGINE_ABFCONFIGS_H

#include "abfPixels.h"
#include "patternMatch.h"

#include <ostream>
#include <string>
#include <vector>

namespace pmtest {

struct ABFconfig {
  const char* name;
  ABFfastPaths paths;
  bool forceKernel;  // samePixels64 on kernel, not the fastest
  ZO_Isa kernel;
};

inline void PrintTo(const ABFconfig& c, std::ostream* os) {
  *os << c.name;
}

// The duels with all their fast paths: every candidate dueled, none found
// by the pattern's rarest pixels and verified in place.
inline ABFfastPaths duels() {
  ABFfastPaths p;
  p.probe = false;
  return p;
}

// The duels with one of their fast paths off.
inline ABFfastPaths without(bool ABFfastPaths::*path) {
  ABFfastPaths p = duels();
  p.*path = false;
  return p;
}

inline std::vector<ABFconfig> abfConfigs() {
  ABFfastPaths none;
  for (bool ABFfastPaths::*p :
       {&ABFfastPaths::columnGroup, &ABFfastPaths::alongRows, &ABFfastPaths::oneRow,
        &ABFfastPaths::wordRuns, &ABFfastPaths::nearTable, &ABFfastPaths::wholeWords,
        &ABFfastPaths::probe})
    none.*p = false;
  return {
      {"AllFastPaths", ABFfastPaths(), false, ZO_Isa::Scalar},
      {"Duels", duels(), false, ZO_Isa::Scalar},
      {"NoColumnGroup", without(&ABFfastPaths::columnGroup), false, ZO_Isa::Scalar},
      {"NoAlongRows", without(&ABFfastPaths::alongRows), false, ZO_Isa::Scalar},
      {"NoOneRow", without(&ABFfastPaths::oneRow), false, ZO_Isa::Scalar},
      {"NoWordRuns", without(&ABFfastPaths::wordRuns), false, ZO_Isa::Scalar},
      {"NoNearTable", without(&ABFfastPaths::nearTable), false, ZO_Isa::Scalar},
      {"NoWholeWords", without(&ABFfastPaths::wholeWords), false, ZO_Isa::Scalar},
      {"NoFastPaths", none, false, ZO_Isa::Scalar},
      {"ScalarPixels", duels(), true, ZO_Isa::Scalar},
      {"Sse2Pixels", duels(), true, ZO_Isa::Sse2},
  };
}

// Uses a configuration's pixel kernel while it lives.
class UsingPixelKernel {
 public:
  explicit UsingPixelKernel(const ABFconfig& c) : before(ZO_pixelKernels().active()) {
    if (c.forceKernel) ZO_pixelKernels().force(c.kernel);
  }
  ~UsingPixelKernel() { ZO_pixelKernels().force(before); }
  UsingPixelKernel(const UsingPixelKernel&) = delete;
  UsingPixelKernel& operator=(const UsingPixelKernel&) = delete;

 private:
  ZO_Isa before;
};

}  // namespace pmtest

#endif  // PM_TESTS_ENGINE_ABFCONFIGS_H

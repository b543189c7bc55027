// The ABF search's fast paths and pixel kernels as test configurations.
// Every configuration must give exactly the same solutions and column
// lists: each fast path switched off in turn, all of them off, and the
// plain 64-pixel kernel.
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
  bool scalarPixels;  // the plain samePixels64 kernel
};

inline void PrintTo(const ABFconfig& c, std::ostream* os) {
  *os << c.name;
}

inline ABFfastPaths without(bool ABFfastPaths::*path) {
  ABFfastPaths p;
  p.*path = false;
  return p;
}

inline std::vector<ABFconfig> abfConfigs() {
  ABFfastPaths none;
  for (bool ABFfastPaths::*p :
       {&ABFfastPaths::columnGroup, &ABFfastPaths::alongRows, &ABFfastPaths::oneRow,
        &ABFfastPaths::wordRuns, &ABFfastPaths::nearTable, &ABFfastPaths::wholeWords})
    none.*p = false;
  return {
      {"AllFastPaths", ABFfastPaths(), false},
      {"NoColumnGroup", without(&ABFfastPaths::columnGroup), false},
      {"NoAlongRows", without(&ABFfastPaths::alongRows), false},
      {"NoOneRow", without(&ABFfastPaths::oneRow), false},
      {"NoWordRuns", without(&ABFfastPaths::wordRuns), false},
      {"NoNearTable", without(&ABFfastPaths::nearTable), false},
      {"NoWholeWords", without(&ABFfastPaths::wholeWords), false},
      {"NoFastPaths", none, false},
      {"ScalarPixels", ABFfastPaths(), true},
  };
}

// Uses a configuration's pixel kernel while it lives.
class UsingPixelKernel {
 public:
  explicit UsingPixelKernel(const ABFconfig& c) : before(ZO_pixelKernel()) {
    if (c.scalarPixels) ZO_setPixelKernel(PixelKernel::Scalar);
  }
  ~UsingPixelKernel() { ZO_setPixelKernel(before); }
  UsingPixelKernel(const UsingPixelKernel&) = delete;
  UsingPixelKernel& operator=(const UsingPixelKernel&) = delete;

 private:
  PixelKernel before;
};

}  // namespace pmtest

#endif  // PM_TESTS_ENGINE_ABFCONFIGS_H

// targetSearch.h - one target searched for one rectangle of the source, with the
// limits of a run, and the outlined picture of what was found.
#ifndef PMBATCH_TARGETSEARCH_H
#define PMBATCH_TARGETSEARCH_H

#include <atomic>
#include <string>
#include <vector>

#include "batchImage.h"
#include "patternMatch.h"
#include "results.h"
#include "workspace.h"

namespace pmbatch {

// What a search keeps of each method's list.
struct SearchLimits {
  bool byPosition = false;  // sorted row by row (y, then x); else the list's order
  long maxCount = -1;       // at most this many (after sorting); -1 all
  bool untilFound = false;  // the methods after one that found a match are not run
  const std::atomic<bool>* cancel = nullptr;  // raised: the search stops (an error)
};

// "X,Y,W,H".
std::string rectText(const Rect& r);

// Empty when r lies inside src, else why not ("the rectangle X,Y,W,H does
// not lie inside the image (W x H)").
std::string rectOutside(const Rect& r, const Image& src);

// Searches the loaded target for the rectangle r of src with each method in
// turn. A pattern wider or taller than the target, a cancel and running out
// of memory ("not enough memory for the search ...") are errors of the
// target.
// With a workspace, its matcher does the search (see Workspace).
pmres::TargetResult searchImage(const Image& src, const Rect& r, const Image& target,
                                const std::string& name, const std::vector<Method>& methods,
                                const SearchLimits& limits = {}, Workspace* space = nullptr);

// Empty when every run of t found the same positions in the same order
// (searched with SearchLimits::byPosition), else the reason they disagree.
std::string disagreement(const pmres::TargetResult& t);

// Wall-clock milliseconds of one target's phases, for the benchmark.
struct PhaseTimes {
  double decodeMs = 0, searchMs = 0, writeMs = 0;
};

// Searches the loaded target img and, when annotatePath is not empty, writes
// it there with the matches outlined (drawn into img), making the folders
// its name needs. A failed annotation is an error of the target (the
// matches stay in the result).
pmres::TargetResult searchTarget(const Image& src, const Rect& r, Image& img,
                                 const std::string& target, const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times = nullptr,
                                 const SearchLimits& limits = {}, Workspace* space = nullptr);

// Loads the target, then searchTarget.
pmres::TargetResult findInTarget(const Image& src, const Rect& r, const std::string& target,
                                 const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times = nullptr);

}  // namespace pmbatch

#endif

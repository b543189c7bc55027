// targetSearch.cpp - a target searched with a run's limits, its outlined picture.
#include "targetSearch.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

namespace pmbatch {

namespace {

// steady_clock, so a change of the system clock does not distort the phase times.
double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Makes the missing folders of a file's name; false with the reason.
bool makeFolders(const std::string& file, std::string& why) {
  // The search starts at index 1 so that the leading '/' of an absolute name never asks for
  // mkdir(""). For "out/sub/a.png", "out" and then "out/sub" are made; folders that already exist
  // are accepted.
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    if (::mkdir(file.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) {
      why = std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string sizeText(int w, int h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// The method's positions kept within the limits.
pmres::MethodRun keptRun(ABFmatch& m, Method method, long micros, int targetH,
                         const SearchLimits& limits) {
  pmres::MethodRun run;
  run.method = method;
  run.micros = micros;
  // The positions are copied and the matcher's list for this method is emptied, so the result
  // alone holds them.
  run.matches = pmres::copyMatches(m, method);
  m.solutions(method).clear();
  // Sorting comes before cutting, so with maxCount 2 the two topmost (then leftmost) positions are
  // kept; a negative maxCount keeps all of them, 0 keeps none.
  if (limits.byPosition) pmres::sortByPosition(run.matches, targetH);
  if (limits.maxCount >= 0 && run.matches.size() > size_t(limits.maxCount))
    run.matches.resize(size_t(limits.maxCount));
  return run;
}

// Each method in turn on the matcher; false when the search was cancelled.
bool runMethods(ABFmatch& m, const std::vector<Method>& methods, const SearchLimits& limits,
                pmres::TargetResult& t) {
  // Set on every call, so a reused matcher watches this run's flag.
  m.setCancelFlag(limits.cancel);
  for (Method method : methods) {
    // Each method starts from empty lists, so its positions are this target's only.
    m.clearSolutions();
    const long micros = m.search(method);
    if (m.cancelled()) return false;
    t.runs.push_back(keptRun(m, method, micros, t.height, limits));
    // The test is on the kept list: with maxCount 0 it is always empty, so every method runs.
    if (limits.untilFound && !t.runs.back().matches.empty()) break;
  }
  return true;
}

}  // namespace

std::string rectText(const Rect& r) {
  return std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.w) + ',' +
         std::to_string(r.h);
}

std::string rectOutside(const Rect& r, const Image& src) {
  // rectInside also needs a width and a height of at least 1, so an empty rectangle counts as
  // outside.
  if (rectInside(r, src.w, src.h)) return {};
  return "the rectangle " + rectText(r) + " does not lie inside the image (" +
         sizeText(src.w, src.h) + ")";
}

pmres::TargetResult searchImage(const Image& src, const Rect& r, const Image& target,
                                const std::string& name, const std::vector<Method>& methods,
                                const SearchLimits& limits, Workspace* space) {
  pmres::TargetResult t;
  t.name = name;
  t.width = target.w;
  t.height = target.h;
  // Checked before any matcher is built. Only the sizes are compared here: r must already lie
  // inside src, since its position feeds the pointer arithmetic below.
  if (r.w > target.w || r.h > target.h) {
    t.error = "the pattern (" + sizeText(r.w, r.h) + ") is larger than the target (" +
              sizeText(target.w, target.h) + ")";
    return t;
  }
  try {
    std::unique_ptr<ABFmatch> own;
    if (!space) {
      own.reset(new ABFmatch(src.rgb.get(), src.w, src.h, target.rgb.get(), target.w, target.h));
      // The pattern's first byte is at ((y * width) + x) * 3 bytes: a rectangle at (2,1) in a
      // 10-pixel-wide source starts at byte 36.
      own->SetNewPattern(r.w, r.h, src.rgb.get() + (size_t(r.y) * size_t(src.w) + size_t(r.x)) * 3);
    }
    ABFmatch& m = space ? space->matcher(src, r, target) : *own;
    if (!runMethods(m, methods, limits, t)) {
      // Runs kept before the cancel are dropped, so a cancelled target reports only the error.
      t.runs.clear();
      t.error = "the search was cancelled";
    }
  } catch (const std::bad_alloc&) {
    // The workspace's next call to matcher then builds a new one.
    if (space) space->dropMatcher();
    t.runs.clear();
    // Clearing alone keeps the capacity; shrink_to_fit also hands that memory back.
    t.runs.shrink_to_fit();
    t.error = "not enough memory for the search (a " + sizeText(r.w, r.h) + " pattern in " +
              sizeText(target.w, target.h) + " pixels)";
  }
  return t;
}

std::string disagreement(const pmres::TargetResult& t) {
  // Each run is compared with the first; with fewer than two runs the result is empty.
  for (size_t k = 1; k < t.runs.size(); ++k) {
    const pmres::MethodRun &a = t.runs[0], &b = t.runs[k];
    const std::string aName = methodInfo(a.method).name, bName = methodInfo(b.method).name;
    // Counts are compared first, so the index below stays in range for b.
    if (a.matches.size() != b.matches.size())
      return "the methods disagree: " + aName + " found " + std::to_string(a.matches.size()) +
             ", " + bName + " " + std::to_string(b.matches.size());
    // Order counts: the same positions in a different order disagree, which is why the runs are
    // sorted by position.
    for (size_t i = 0; i < a.matches.size(); ++i)
      if (!(a.matches[i] == b.matches[i]))
        return "the methods disagree: " + aName + " and " + bName + " found " +
               std::to_string(a.matches.size()) + " each, but " + std::to_string(a.matches[i].x()) +
               " " + std::to_string(a.matches[i].y()) + " is not " +
               std::to_string(b.matches[i].x()) + " " + std::to_string(b.matches[i].y());
  }
  return {};
}

pmres::TargetResult searchTarget(const Image& src, const Rect& r, Image& img,
                                 const std::string& target, const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times,
                                 const SearchLimits& limits, Workspace* space) {
  auto t0 = std::chrono::steady_clock::now();
  pmres::TargetResult t = searchImage(src, r, img, target, methods, limits, space);
  // The search time includes building or moving the matcher.
  if (times) times->searchMs = msSince(t0);
  // Only a successful search is annotated; a target with an error or a cancelled search writes
  // nothing.
  if (t.ok() && !annotatePath.empty()) {
    t0 = std::chrono::steady_clock::now();
    std::string why;
    // The outlines are drawn into img itself, so the caller's raster no longer holds the plain
    // picture.
    pmres::outlineMatches(img.rgb.get(), img.w, img.h, t.runs, r.w, r.h);
    // When the folders cannot be made, no PNG is attempted; either failure sets the error, but the
    // runs stay in t.
    if (!makeFolders(annotatePath, why) ||
        !pmres::writePngFile(annotatePath, img.rgb.get(), img.w, img.h, why))
      t.error = "cannot write " + annotatePath + ": " + why;
    else
      t.annotation = annotatePath;
    if (times) times->writeMs = msSince(t0);
  }
  return t;
}

pmres::TargetResult findInTarget(const Image& src, const Rect& r, const std::string& target,
                                 const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times) {
  auto t0 = std::chrono::steady_clock::now();
  Image img;
  std::string why;
  // A failed load returns only the name and the error, with width and height 0, and no times are
  // recorded.
  if (!loadImage(target, img, why)) {
    pmres::TargetResult t;
    t.name = target;
    t.error = why;
    return t;
  }
  if (times) times->decodeMs = msSince(t0);
  // No limits and no workspace are passed: every method runs, every match is kept in list order,
  // and a fresh matcher is built.
  return searchTarget(src, r, img, target, methods, annotatePath, times);
}

}  // namespace pmbatch

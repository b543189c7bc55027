// files.cpp - one pattern searched in many image files on several threads,
// by the batch library's workspaces and ordered run.
#include "files.h"

#include <algorithm>
#include <cstring>

#include "orderedRun.h"
#include "targetSearch.h"
#include "workspace.h"

namespace pmpy {

std::vector<FileFound> findInFiles(const std::uint8_t* pattern, int pw, int ph,
                                   const std::vector<std::string>& paths, Method method, int jobs,
                                   bool sorted, const std::atomic<bool>& cancel) {
  pmbatch::Image src;
  const std::size_t bytes = std::size_t(pw) * std::size_t(ph) * 3;
  src.rgb.reset(new unsigned char[bytes]);
  std::memcpy(src.rgb.get(), pattern, bytes);
  src.w = pw;
  src.h = ph;
  const pmbatch::Rect whole{0, 0, pw, ph};
  const std::vector<Method> methods{method};
  // The flag reaches the loads and searches in progress, which stop within
  // a few milliseconds of it; the files not started are left out.
  pmbatch::SearchLimits limits;
  limits.cancel = &cancel;

  std::vector<FileFound> out(paths.size(), FileFound{"cancelled", {}});
  // Each thread keeps its raster and matcher from file to file.
  std::vector<pmbatch::Workspace> spaces(std::size_t(std::max(1, jobs)));
  auto work = [&](std::size_t i, std::size_t worker) {
    FileFound& f = out[i];
    f.error.clear();
    pmbatch::Workspace& space = spaces[worker];
    if (!space.load(paths[i], f.error, &cancel)) return;
    pmres::TargetResult t =
        pmbatch::searchImage(src, whole, space.image(), paths[i], methods, limits, &space);
    if (!t.ok()) {
      f.error = t.error;
      return;
    }
    std::vector<Vect2D>& v = t.runs.front().matches;
    if (sorted) pmres::sortByPosition(v, t.height);
    f.positions = pmres::positionPairs(v, v.size());
  };
  pmbatch::runOrdered(
      paths.size(), jobs, work, [](std::size_t) {}, [](std::size_t) {}, &cancel);
  return out;
}

}  // namespace pmpy

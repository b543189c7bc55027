// files.cpp - one pattern searched in many image files on several threads:
// the finder program's loading, search and ordered parallel run.
#include "files.h"

#include <algorithm>
#include <cstring>

#include "finder.h"

namespace pmpy {

std::vector<FileFound> findInFiles(const std::uint8_t* pattern, int pw, int ph,
                                   const std::vector<std::string>& paths, Method method, int jobs,
                                   bool sorted, const std::atomic<bool>& cancel) {
  pmfind::Image src;
  const std::size_t bytes = std::size_t(pw) * std::size_t(ph) * 3;
  src.rgb.reset(new unsigned char[bytes]);
  std::memcpy(src.rgb.get(), pattern, bytes);
  src.w = pw;
  src.h = ph;
  const pmfind::Rect whole{0, 0, pw, ph};
  const std::vector<Method> methods{method};

  std::vector<FileFound> out(paths.size());
  // Each thread keeps its raster and matcher from file to file.
  std::vector<pmfind::Workspace> spaces(std::size_t(std::max(1, jobs)));
  auto work = [&](std::size_t i, std::size_t worker) {
    FileFound& f = out[i];
    if (cancel.load()) {
      f.error = "cancelled";
      return;
    }
    pmfind::Workspace& space = spaces[worker];
    if (!space.load(paths[i], f.error)) return;
    pmres::TargetResult t =
        pmfind::searchImage(src, whole, space.image(), paths[i], methods, {}, &space);
    if (!t.ok()) {
      f.error = t.error;
      return;
    }
    std::vector<Vect2D>& v = t.runs.front().matches;
    if (sorted) pmres::sortByPosition(v, t.height);
    f.positions.reserve(2 * v.size());
    for (const Vect2D& p : v) {
      f.positions.push_back(p.x());
      f.positions.push_back(p.y());
    }
  };
  pmfind::runOrdered(
      paths.size(), jobs, work, [](std::size_t) {}, [](std::size_t) {});
  return out;
}

}  // namespace pmpy

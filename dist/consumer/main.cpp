// A program built against an installed patternmatch: loads a pattern image
// and a target, cuts the pattern W x H at (X, Y) and prints, for each method,
// the positions it found ("abf 30 40"), sorted by row then column.
//   pm_consumer LEFT TARGET X Y W H
#include <patternmatch/imageLoad.h>
#include <patternmatch/patternMatch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s LEFT TARGET X Y W H\n", argv[0]);
    return 2;
  }
  ZO_Raster left, target;
  const ZO_LoadResult l = ZO_loadImage(argv[1], left);
  if (!l.loaded()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], l.message.c_str());
    return 1;
  }
  const ZO_LoadResult t = ZO_loadImage(argv[2], target);
  if (!t.loaded()) {
    std::fprintf(stderr, "%s: %s\n", argv[2], t.message.c_str());
    return 1;
  }
  const int wl = left.width(), hl = left.height();
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
  const int w = std::atoi(argv[5]), h = std::atoi(argv[6]);

  ABFmatch m(left.pixels(), wl, hl, target.pixels(), target.width(), target.height());
  m.SetNewPattern(w, h, left.pixels() + (size_t(y) * size_t(wl) + size_t(x)) * 3);
  if (!m.ready()) {
    std::fprintf(stderr, "the pattern does not lie inside %s\n", argv[1]);
    return 1;
  }
  for (const MethodInfo& mi : kMethods) {  // Korrin-Obrad-Dasvel makes its HSV copies itself
    m.clearSolutions();
    m.search(mi.id);
    std::vector<Vect2D> found;
    m.solutions(mi.id).forEach([&](const Vect2D& p) { found.push_back(p); });
    std::sort(found.begin(), found.end(), [](const Vect2D& a, const Vect2D& b) {
      return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    for (const Vect2D& p : found) std::printf("%s %d %d\n", mi.shortName, p.x(), p.y());
  }
  return 0;
}

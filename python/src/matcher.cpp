// matcher.cpp - one target searched for many patterns.
#include "matcher.h"

#include <cstring>

namespace pmpy {

Matcher::Matcher(const std::uint8_t* target, int w, int h)
    : w_(w), h_(h), m_(new ABFmatch(nullptr, 0, 0, target, w, h)) {
  // Searched again and again: the solution lists keep their nodes.
  for (const MethodInfo& mi : kMethods) m_->solutions(mi.id).keepNodes(true);
}

void Matcher::setPattern(const std::uint8_t* pattern, int pw, int ph) {
  const std::size_t bytes = std::size_t(pw) * std::size_t(ph) * 3;
  if (pw == pw_ && ph == ph_ && std::memcmp(pattern_.data(), pattern, bytes) == 0) return;
  ABFmatch& m = *m_;
  // The matcher lets go of the old pixels before they change: it keeps a
  // pattern's witness table while the pattern's place and size stay.
  m.SetNewSource(nullptr, 0, 0);
  pw_ = ph_ = 0;
  pattern_.assign(pattern, pattern + bytes);
  // The pattern is the whole source image of the matcher; the target's
  // preparation (its HSV copy and colour counts) stays.
  m.SetNewSource(pattern_.data(), pw, ph);
  m.SetNewPattern(pw, ph, pattern_.data());
  pw_ = pw;
  ph_ = ph;
}

bool Matcher::search(const std::uint8_t* pattern, int pw, int ph, Method method, bool wantPositions,
                     bool sorted, std::size_t limit, const std::atomic<bool>* cancel, Found& out) {
  setPattern(pattern, pw, ph);
  ABFmatch& m = *m_;
  m.clearSolutions();
  m.setCancelFlag(cancel);
  out.micros = m.search(method);
  m.setCancelFlag(nullptr);
  const bool complete = !m.cancelled();
  if (complete) {
    out.count = std::size_t(m.solutions(method).length());
    if (wantPositions) out.positions = positionsOf(m, method, sorted, limit);
  }
  m.solutions(method).clear();
  return complete;
}

}  // namespace pmpy

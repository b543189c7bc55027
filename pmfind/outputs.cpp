// outputs.cpp - a run's outputs checked against its inputs and each other.
#include "outputs.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>

#include "safeWrite.h"

namespace pmfind {

namespace {

// The absolute name of a file that may not exist yet, nor its folders: the
// longest existing folder of it resolved by the system, the rest appended
// with "." and empty parts dropped.
std::string canonicalName(const std::string& path) {
  std::string head = path, tail;
  for (;;) {
    const size_t slash = head.find_last_of('/');
    std::string part = slash == std::string::npos ? head : head.substr(slash + 1);
    head = slash == std::string::npos ? "." : slash == 0 ? "/" : head.substr(0, slash);
    if (!part.empty() && part != ".") tail = tail.empty() ? part : part + '/' + tail;
    char buf[PATH_MAX];
    if (::realpath(head.c_str(), buf)) {
      const std::string base = buf;
      return base == "/" ? "/" + tail : base + '/' + tail;
    }
    if (head == "." || head == "/") return path;
  }
}

}  // namespace

std::string checkOutputs(const std::vector<std::string>& inputs,
                         const std::vector<OutputName>& outputs) {
  struct Seen {
    std::string name;
    pmres::OutputTarget target;
    std::string canonical;
  };
  std::vector<Seen> seen;
  for (const OutputName& o : outputs) {
    Seen s{o.name, {}, {}};
    std::string why;
    if (!pmres::inspectOutput(o.name, o.dashIsStdout, s.target, why)) return o.name + ": " + why;
    if (s.target.exists) {
      for (const std::string& in : inputs) {
        struct stat st;
        if (::stat(in.c_str(), &st) == 0 && st.st_dev == s.target.dev && st.st_ino == s.target.ino)
          return o.name + ": would overwrite the input " + in;
      }
    } else {
      s.canonical = canonicalName(s.target.path);
    }
    for (const Seen& other : seen) {
      const bool same = s.target.exists ? other.target.exists && other.target.dev == s.target.dev &&
                                              other.target.ino == s.target.ino
                                        : !other.target.exists && other.canonical == s.canonical;
      if (same) return o.name + ": would overwrite the output " + other.name;
    }
    seen.push_back(std::move(s));
  }
  return {};
}

}  // namespace pmfind

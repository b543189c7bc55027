// outputs.cpp - a run's outputs checked against its inputs and each other.
#include "outputs.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <utility>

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
  using FileId = std::pair<dev_t, ino_t>;
  std::map<FileId, std::string> in;  // each input file by its first name
  for (const std::string& name : inputs) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) in.emplace(FileId(st.st_dev, st.st_ino), name);
  }
  std::map<FileId, std::string> existing;  // the outputs seen so far
  std::map<std::string, std::string> fresh;
  for (const OutputName& o : outputs) {
    pmres::OutputTarget t;
    std::string why;
    if (!pmres::inspectOutput(o.name, o.dashIsStdout, t, why)) return o.name + ": " + why;
    if (t.exists) {
      const FileId id(t.dev, t.ino);
      const auto input = in.find(id);
      if (input != in.end()) return o.name + ": would overwrite the input " + input->second;
      const auto other = existing.emplace(id, o.name);
      if (!other.second) return o.name + ": would overwrite the output " + other.first->second;
    } else {
      const auto other = fresh.emplace(canonicalName(t.path), o.name);
      if (!other.second) return o.name + ": would overwrite the output " + other.first->second;
    }
  }
  return {};
}

}  // namespace pmfind

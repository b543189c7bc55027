// runInputs.cpp - the source and targets of a run, the annotation names.
#include "runInputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imageLoad.h"

namespace pmbatch {

// Serves as the shown name of every "-" target and as the prefix of the error message when the
// standard input cannot be copied.
const char* const kStdinName = "(standard input)";

namespace {

// The file starts with the signature of a format the loader reads.
bool looksLikeImage(const std::string& path) {
  return ZO_imageFileKind(path.c_str()) != nullptr;
}

// The entries of a folder but "." and "..", sorted; false when it cannot be
// opened (errno says why).
bool sortedEntries(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  // readdir gives the entries in no set order, so they are collected first and sorted below to
  // make the order of the targets the same on every run.
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // std::string compares byte by byte, so "B.png" comes before "a.png".
  std::sort(names.begin(), names.end());
  return true;
}

void walkFolder(const std::string& dir, std::vector<Target>& out) {
  std::vector<std::string> names;
  if (!sortedEntries(dir, names)) {
    // errno is read right after the failed opendir, before another call can change it; the folder
    // itself becomes the failing target, with its path as its name.
    out.push_back(Target{dir, dir, std::strerror(errno)});
    return;
  }
  // Avoids a doubled slash: "pics/" and "pics" both give "pics/a.jpg".
  const std::string prefix = dir.back() == '/' ? dir : dir + '/';
  for (const std::string& n : names) {
    const std::string path = prefix + n;
    struct stat st;
    // lstat does not follow links, so a symbolic link is neither a folder nor a regular file and
    // is skipped, and a link back to a parent cannot loop; an entry that cannot be stat'd is
    // dropped without a message.
    if (::lstat(path.c_str(), &st) != 0) continue;
    // Depth first: a subfolder's files take its sorted place among its siblings.
    if (S_ISDIR(st.st_mode))
      walkFolder(path, out);
    else if (S_ISREG(st.st_mode) && looksLikeImage(path))
      out.push_back(Target{path, path, {}});
  }
}

// Writes all of buf to fd; false with errno set.
bool writeAll(int fd, const char* buf, size_t n) {
  for (size_t off = 0; off < n;) {
    const ssize_t put = ::write(fd, buf + off, n - off);
    // An interrupted write is retried; a short write goes round again from the new offset.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    off += size_t(put);
  }
  return true;
}

// "ab/cd" -> "ab/cd", "." and empty parts dropped, '%' -> "%25", ".." ->
// "%2E%2E", a leading '/' -> a first part "%2F".
std::string escapedPath(const std::string& t) {
  // An absolute path keeps a marker part, so "/a/b" becomes "%2F/a/b" and cannot equal the
  // relative "a/b".
  std::string rel = !t.empty() && t[0] == '/' ? "%2F" : "";
  // The condition uses <= so the part after the last slash is visited even when it is empty, as in
  // "a/".
  for (size_t start = 0; start <= t.size();) {
    size_t slash = t.find('/', start);
    if (slash == std::string::npos) slash = t.size();
    const std::string part = t.substr(start, slash - start);
    start = slash + 1;
    // "a//./b" gives "a/b".
    if (part.empty() || part == ".") continue;
    std::string esc;
    if (part == "..") {
      esc = "%2E%2E";
    } else {
      // Escaping '%' keeps a real part named "%2E%2E" (written "%252E%252E") apart from "..".
      for (char c : part) esc += c == '%' ? std::string("%25") : std::string(1, c);
    }
    rel += (rel.empty() ? "" : "/") + esc;
  }
  // A path with no parts left, such as "." or "", is written "%2E".
  return rel.empty() ? "%2E" : rel;
}

}  // namespace

std::vector<Target> expandTargets(const std::vector<std::string>& args, bool recursive,
                                  const std::string& stdinPath) {
  std::vector<Target> out;
  for (const std::string& a : args) {
    struct stat st;
    // "-" is tested before stat, so it always means the standard input, never a file named "-".
    if (a == "-")
      out.push_back(Target{stdinPath, kStdinName, {}});
    else if (recursive && ::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      walkFolder(a, out);
    else
      out.push_back(Target{a, a, {}});
  }
  return out;
}

// The descriptor is closed only when read created one.
StdinCopy::~StdinCopy() {
  if (fd_ >= 0) ::close(fd_);
}

bool StdinCopy::read(int fromFd, std::string& why) {
  const char* dir = std::getenv("TMPDIR");
  // mkstemp needs the trailing XXXXXX; an empty TMPDIR falls back to /tmp.
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/pmfind-stdin-XXXXXX";
  fd_ = ::mkstemp(&name[0]);
  if (fd_ < 0) {
    why = "cannot make a temporary copy: " + std::string(std::strerror(errno));
    return false;
  }
  ::unlink(name.c_str());  // nameless: nothing is left behind, whatever ends the run
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fromFd, buf, sizeof buf);
    // End of input: an empty standard input still succeeds, with an empty copy.
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (!writeAll(fd_, buf, size_t(got))) {
      why = "cannot make a temporary copy: " + std::string(std::strerror(errno));
      return false;
    }
  }
  // The loader opens the unnamed file by this name; it works only while fd_ stays open, that is,
  // while this object lives.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  return true;
}

bool RunInputs::open(const std::string& source, const std::vector<std::string>& targets,
                     bool recursive, std::string& error) {
  // A "-" in both places still copies the input once; the source and the targets then read the
  // same file.
  const bool readsStdin =
      source == "-" || std::find(targets.begin(), targets.end(), "-") != targets.end();
  std::string why;
  if (readsStdin && !in_.read(0, why)) {
    error = std::string(kStdinName) + ": " + why;
    return false;
  }
  sourcePath_ = source == "-" ? in_.path() : source;
  sourceName_ = source == "-" ? kStdinName : source;
  // Targets are expanded after the copy, so any "-" target receives the copy's path.
  targets_ = expandTargets(targets, recursive, in_.path());
  return true;
}

std::vector<std::string> annotateNames(const std::string& dir,
                                       const std::vector<std::string>& targets) {
  std::vector<std::string> names;
  // An empty dir gives names relative to the working folder, such as "a.jpg.png".
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + '/';
  // For example, dir "out" and target "../x/a.jpg" give "out/%2E%2E/x/a.jpg.png".
  for (const std::string& t : targets) names.push_back(prefix + escapedPath(t) + ".png");
  return names;
}

bool ensureDir(const std::string& dir, std::string& why) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = "not a folder";
    return false;
  }
  // Only one level is made: a missing parent fails with ENOENT's message. The mode is narrowed by
  // the process umask.
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  why = std::strerror(errno);
  return false;
}

}  // namespace pmbatch

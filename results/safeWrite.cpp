// safeWrite.cpp - outputs written beside their names or in place, the list
// of part-files in progress and its removal on a signal.
#include "safeWrite.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace pmres {

namespace {

// The part-files in progress. Never destroyed: the signal thread may read
// it while the process ends. Whoever holds the lock may create, rename or
// remove a part; the signal thread takes it for good.
struct Parts {
  std::mutex mu;
  std::vector<std::string> names;
};

Parts& parts() {
  static Parts* p = new Parts;
  return *p;
}

void forget(std::vector<std::string>& v, const std::string& name) {
  const auto it = std::find(v.begin(), v.end(), name);
  if (it != v.end()) v.erase(it);
}

// Creates a new part-file beside path: ".NAME.part", or ".NAME-K.part"
// when that name is taken (a part left by a killed run). Returns the
// descriptor, or -1 with errno set.
int createPart(const std::string& path, std::string& part) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  Parts& p = parts();
  std::lock_guard<std::mutex> lock(p.mu);
  for (int k = 1; k <= 100; ++k) {
    part = dir + '.' + base + (k == 1 ? "" : "-" + std::to_string(k)) + ".part";
    const int fd =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      p.names.push_back(part);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// The descriptor a name of this process's open descriptors stands for:
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N,
// /proc/PID/fd/N with our own PID.
bool descriptorName(const std::string& name, int& fd) {
  if (name == "/dev/stdin" || name == "/dev/stdout" || name == "/dev/stderr") {
    fd = name == "/dev/stdin" ? 0 : name == "/dev/stdout" ? 1 : 2;
    return true;
  }
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), self}) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    fd = std::stoi(digits);
    return true;
  }
  return false;
}

bool fromDescriptor(int fd, const std::string& name, OutputTarget& t, std::string& why) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  t = OutputTarget{};
  t.kind = OutputKind::Direct;
  t.path = name;
  t.fd = fd;
  t.exists = true;
  t.dev = st.st_dev;
  t.ino = st.st_ino;
  return true;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The text of the symbolic link p (st: its lstat), a relative one made
// relative to the link's folder.
bool readLink(const std::string& p, const struct stat& st, std::string& link, std::string& why) {
  std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
  const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
  if (n < 0 || size_t(n) >= buf.size()) {
    why = std::strerror(n < 0 ? errno : ENAMETOOLONG);
    return false;
  }
  link.assign(buf.data(), size_t(n));
  if (link.empty() || link[0] != '/') link = folderOf(p) + link;
  return true;
}

// Where the links of name's last part lead; the folders on the way are the
// system's to resolve.
enum class Reached {
  Error,       // why says what failed
  Name,        // p: the name reached, st its lstat when exists
  Descriptor,  // fd: a link led to a name of one of this process's descriptors
};

Reached followLinks(const std::string& name, std::string& p, struct stat& st, bool& exists, int& fd,
                    std::string& why) {
  p = name;
  exists = false;
  for (int hops = 0;; ++hops) {
    if (hops > 40) {
      why = std::strerror(ELOOP);
      return Reached::Error;
    }
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return Reached::Name;
      why = std::strerror(errno);
      return Reached::Error;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return Reached::Name;
    }
    std::string link;
    if (!readLink(p, st, link, why)) return Reached::Error;
    if (descriptorName(link, fd)) return Reached::Descriptor;
    p = link;
  }
}

// The output at p, no link (st: its lstat when it exists). A folder, or a
// regular file this process may not write, is refused.
bool fromName(const std::string& p, const struct stat& st, bool exists, OutputTarget& t,
              std::string& why) {
  t = OutputTarget{};
  t.path = p;
  t.exists = exists;
  if (!exists) return true;  // a new file: its folder answers when it is made
  t.dev = st.st_dev;
  t.ino = st.st_ino;
  if (S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    t.kind = OutputKind::Direct;
    return true;
  }
  // A file we may not write is not replaced behind its owner's back.
  if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0) {
    why = std::strerror(errno);
    return false;
  }
  t.mode = st.st_mode & 07777;
  t.uid = st.st_uid;
  t.gid = st.st_gid;
  return true;
}

}  // namespace

bool inspectOutput(const std::string& name, bool dashIsStdout, OutputTarget& t, std::string& why) {
  int fd = -1;
  if (dashIsStdout && name == "-") return fromDescriptor(1, name, t, why);
  if (name.empty()) {
    why = std::strerror(ENOENT);
    return false;
  }
  if (descriptorName(name, fd)) return fromDescriptor(fd, name, t, why);
  std::string p;
  struct stat st {};
  bool exists = false;
  switch (followLinks(name, p, st, exists, fd, why)) {
    case Reached::Error:
      return false;
    case Reached::Descriptor:
      return fromDescriptor(fd, name, t, why);
    case Reached::Name:
      break;
  }
  return fromName(p, st, exists, t, why);
}

OutputFile::~OutputFile() {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  discard();
}

bool OutputFile::open(const std::string& name, std::string& why, bool dashIsStdout) {
  discard();
  error_.clear();
  if (!inspectOutput(name, dashIsStdout, target_, why)) return false;
  int fd = -1;
  if (target_.fd >= 0) {
    fd = ::fcntl(target_.fd, F_DUPFD_CLOEXEC, 3);
  } else if (target_.kind == OutputKind::Direct) {
    fd = ::open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } else {
    fd = createPart(target_.path, part_);
    if (fd >= 0 && target_.exists) {
      // The old file's permissions (and, for root, its owner) carry over.
      if (::geteuid() == 0 && ::fchown(fd, target_.uid, target_.gid) != 0) {
        // an owner that cannot be kept is not worth failing the output
      }
      ::fchmod(fd, target_.mode);
    }
  }
  if (fd < 0) {
    why = std::strerror(errno);
    part_.clear();
    return false;
  }
  fp_ = ::fdopen(fd, "wb");
  if (!fp_) {
    why = std::strerror(errno);
    ::close(fd);
    discard();
    return false;
  }
  return true;
}

void OutputFile::write(const void* data, size_t n) {
  if (!fp_ || n == 0 || !error_.empty()) return;
  if (std::fwrite(data, 1, n, fp_) != n) error_ = std::strerror(errno ? errno : EIO);
}

void OutputFile::fail(const std::string& why) {
  if (error_.empty()) error_ = why.empty() ? std::strerror(EIO) : why;
}

bool OutputFile::finish(std::string& why) {
  if (!fp_) {
    why = error_.empty() ? std::strerror(EBADF) : error_;
    discard();
    return false;
  }
  errno = 0;
  if (std::fflush(fp_) != 0 || std::ferror(fp_)) fail(std::strerror(errno ? errno : EIO));
  errno = 0;
  if (std::fclose(fp_) != 0) fail(std::strerror(errno ? errno : EIO));
  fp_ = nullptr;
  if (error_.empty()) return true;
  why = error_;
  discard();
  return false;
}

bool OutputFile::commit(std::string& why) {
  if (fp_ || !error_.empty()) {
    why = error_.empty() ? "the output is not finished" : error_;
    return false;
  }
  if (part_.empty()) return true;
  const std::string part = release();
  return commitPart(part, target_.path, why);
}

void OutputFile::discard() {
  if (part_.empty()) return;
  removePart(part_);
  part_.clear();
}

std::string OutputFile::release() {
  std::string p;
  p.swap(part_);
  return p;
}

bool commitPart(const std::string& part, const std::string& path, std::string& why) {
  if (part.empty()) return true;
  Parts& p = parts();
  std::lock_guard<std::mutex> lock(p.mu);
  const bool ok = std::rename(part.c_str(), path.c_str()) == 0;
  if (!ok) {
    why = std::strerror(errno);
    ::unlink(part.c_str());
  }
  forget(p.names, part);
  return ok;
}

void removePart(const std::string& part) {
  if (part.empty()) return;
  Parts& p = parts();
  std::lock_guard<std::mutex> lock(p.mu);
  ::unlink(part.c_str());
  forget(p.names, part);
}

bool commitFiles(const std::vector<PendingFile>& files, std::string& why) {
  // Every part sits in its destination's folder, which took a new file: a
  // rename can then only fail on a folder of that name. Checked for all
  // first, so that none is put in place when one would fail.
  for (const PendingFile& f : files) {
    struct stat st;
    if (!f.part.empty() && ::stat(f.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      why = f.path + ": " + std::strerror(EISDIR);
      discardFiles(files);
      return false;
    }
  }
  for (size_t k = 0; k < files.size(); ++k)
    if (!commitPart(files[k].part, files[k].path, why)) {
      why.insert(0, files[k].path + ": ");
      discardFiles(std::vector<PendingFile>(files.begin() + long(k) + 1, files.end()));
      return false;
    }
  return true;
}

void discardFiles(const std::vector<PendingFile>& files) {
  for (const PendingFile& f : files) removePart(f.part);
}

bool writeOutput(const std::string& name, const void* data, size_t n, std::string& why,
                 bool dashIsStdout) {
  OutputFile f;
  if (!f.open(name, why, dashIsStdout)) return false;
  f.write(data, n);
  return f.finish(why) && f.commit(why);
}

void removePartsOnSignals() {
  sigset_t set;
  sigemptyset(&set);
  bool any = false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
    any = true;
  }
  if (!any) return;
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set] {
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    // Held until the end: no part is made, renamed or removed meanwhile.
    Parts& p = parts();
    p.mu.lock();
    for (const std::string& name : p.names) ::unlink(name.c_str());
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }).detach();
}

}  // namespace pmres

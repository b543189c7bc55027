// fileOpen.cpp: opening an image file, a regular file only.
#include "fileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zoload {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The system's text for the call that just failed, with its errno.
void systemRefusal(OpenRefusal& refusal) {
  refusal.sysErrno = errno;
  std::snprintf(refusal.reason, sizeof refusal.reason, "%s", std::strerror(refusal.sysErrno));
}

// A file that is not a regular one: what it is. A directory carries EISDIR,
// as reading it as a file would give.
void kindRefusal(OpenRefusal& refusal, mode_t mode) {
  std::snprintf(refusal.reason, sizeof refusal.reason, "%s, not a regular file", kindOf(mode));
  refusal.sysErrno = S_ISDIR(mode) ? EISDIR : 0;
}

}  // namespace

FILE* openRegular(const char* name, uint64_t& size, OpenRefusal& refusal) {
  struct stat st;
  if (::stat(name, &st) != 0) {
    systemRefusal(refusal);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    kindRefusal(refusal, st.st_mode);
    return nullptr;
  }
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    systemRefusal(refusal);
    return nullptr;
  }
  if (::fstat(fd, &st) != 0) {
    systemRefusal(refusal);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {  // replaced since the first look
    kindRefusal(refusal, st.st_mode);
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* fp = ::fdopen(fd, "rb");
  if (!fp) {
    systemRefusal(refusal);
    ::close(fd);
    return nullptr;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fp;
}

}  // namespace zoload

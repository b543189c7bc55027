// fileOpen.h: opening an image file, a regular file only. Inside the loader
// only.
#ifndef PMLOADER_FILEOPEN_H
#define PMLOADER_FILEOPEN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zoload {

// Why a file was not opened: the reason line, and the errno of the system
// call that failed (EISDIR for a directory, 0 for other kinds of file).
struct OpenRefusal {
  char reason[128] = "";
  int sysErrno = 0;
};

// Opens name for reading if it is a regular file, its size in `size`; null
// with `refusal` set otherwise. Anything else is refused from its status,
// without an open that could wait (a FIFO without a writer) or act (a
// device); the open itself does not wait either, and the file it gives is
// checked again.
FILE* openRegular(const char* name, uint64_t& size, OpenRefusal& refusal);

// Closes the file it holds.
struct FileCloser {
  FILE* fp = nullptr;
  FileCloser() = default;
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() {
    if (fp) std::fclose(fp);
  }
};

}  // namespace zoload

#endif

// files.h - one pattern searched in many image files on several threads.
#ifndef PM_PYTHON_FILES_H
#define PM_PYTHON_FILES_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "arrays.h"
#include "patternMatch.h"

namespace pmpy {

struct FileFound {
  std::string error;  // empty when the file was searched
  Positions positions;
};

// Loads each file and searches it for the pattern (pw x ph pixels, rows
// without padding) by method, on up to `jobs` threads, as the finder
// program does; one result per path, in their order. Once cancel reads
// true the loads and searches in progress stop (their error says so) and
// the files not started yet are left out (error "cancelled").
std::vector<FileFound> findInFiles(const std::uint8_t* pattern, int pw, int ph,
                                   const std::vector<std::string>& paths, Method method, int jobs,
                                   bool sorted, const std::atomic<bool>& cancel);

}  // namespace pmpy

#endif

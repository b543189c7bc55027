// addressSpace.cpp - readers of /proc for the tests (see addressSpace.h).
#include "addressSpace.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace pmtest {

long long addressSpaceNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // VmSize is given in kB after its label, as in "VmSize: 123456 kB"; stoll skips the spaces and
  // stops at " kB", so that line gives 123456 * 1024 = 126418944 bytes.
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return -1;
}

long vmstatCounter(const std::string& name) {
  std::ifstream in("/proc/vmstat");
  std::string key;
  long value = 0;
  // Each line is a name and its number; reading stops at the first pair that does not parse, and a
  // name never seen gives 0.
  while (in >> key >> value)
    if (key == name) return value;
  return 0;
}

long anonHugeKiBAt(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    unsigned long lo = 0, hi = 0;
    char dash = 0;
    // A mapping's header line starts with its range in hex, lo-hi; its AnonHugePages line follows,
    // so inside records whether p lies in [lo, hi).
    if (std::sscanf(line.c_str(), "%lx%c%lx", &lo, &dash, &hi) == 3 && dash == '-') {
      inside = at >= lo && at < hi;
    } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
      return std::stol(line.substr(14));
    }
  }
  return -1;
}

}  // namespace pmtest

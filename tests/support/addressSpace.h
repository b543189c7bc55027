// addressSpace.h - what the kernel says about this process's memory, for
// the tests that limit it or check where a buffer landed: the address space
// held now, the counters of /proc/vmstat and the huge pages of a mapping.
#ifndef PM_TESTSUPPORT_ADDRESSSPACE_H
#define PM_TESTSUPPORT_ADDRESSSPACE_H

#include <string>

namespace pmtest {

// Whether this build runs under AddressSanitizer, whose shadow memory
// takes most of the address space: limits on it mean nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space the process holds now, in bytes (VmSize of
// /proc/self/status); -1 when it cannot be read.
long long addressSpaceNow();

// A counter of /proc/vmstat; 0 when it is not there.
long vmstatCounter(const std::string& name);

// AnonHugePages of the mapping that holds p, in KiB (from
// /proc/self/smaps); -1 when no mapping holds it.
long anonHugeKiBAt(const void* p);

}  // namespace pmtest

#endif

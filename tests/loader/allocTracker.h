// Counts the releases (delete[]) of buffers a test watches. Linking
// allocTracker.cpp replaces the array forms of operator new and delete of
// the test program with malloc and free plus this bookkeeping.
#ifndef GLFORMS_TEST_ALLOCTRACKER_H
#define GLFORMS_TEST_ALLOCTRACKER_H

#include <cstddef>

namespace allocTracker {
// Starts counting the releases of p (at most 16 buffers at a time).
void watch(const void* p);
// How often p was released since watch(p); -1 if p is not watched.
int releases(const void* p);
// Forgets every watched buffer.
void clear();
// The largest array allocation since resetLargest(), in bytes.
std::size_t largest();
void resetLargest();
}  // namespace allocTracker

#endif

/*
 * Replaces array new and delete with malloc and free, recording the largest requested size and
 * counting how often delete[] receives each of up to 16 watched pointers.
 */
#include "allocTracker.h"

#include <cstdlib>
#include <new>

namespace {
struct Watched {
  const void* p;
  int releases;
};
Watched watched[16];
int nwatched = 0;
std::size_t largestSeen = 0;

void noteRelease(const void* p) {
  for (int i = 0; i < nwatched; ++i)
    if (watched[i].p == p) ++watched[i].releases;
}

void* allocate(std::size_t n) {
  if (n > largestSeen) largestSeen = n;
  // Zero-byte requests ask malloc for one byte, since malloc(0) may return null, which new[] would
  // turn into bad_alloc.
  return std::malloc(n ? n : 1);
}
}  // namespace

namespace allocTracker {
void watch(const void* p) {
  // A seventeenth watch is dropped, so releases() gives -1 for that pointer.
  if (nwatched < 16) watched[nwatched++] = {p, 0};
}

int releases(const void* p) {
  for (int i = 0; i < nwatched; ++i)
    if (watched[i].p == p) return watched[i].releases;
  return -1;
}

void clear() {
  nwatched = 0;
}

std::size_t largest() {
  return largestSeen;
}

void resetLargest() {
  largestSeen = 0;
}
}  // namespace allocTracker

void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}

void operator delete[](void* p) noexcept {
  if (p) noteRelease(p);
  std::free(p);
}

// Sized and nothrow forms forward here, so each release is counted once.
void operator delete[](void* p, std::size_t) noexcept {
  operator delete[](p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  operator delete[](p);
}

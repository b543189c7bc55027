// ZO_hugePages.h - large buffers on transparent huge pages.
//
// The first touch of each 4 KiB page of fresh memory is a page fault, and on
// the virtual machines we measure on one costs 14-22 us of CPU: a 6 MB
// raster filled once spends more in its 1,500 faults than the fill itself.
// Where the kernel's transparent huge pages are on "madvise" (or "always"),
// a 2 MiB aligned range marked MADV_HUGEPAGE is faulted in 2 MiB at a time:
// the same 8 MB then cost under a millisecond.
//
// ZO_adviseHugePages(p, n): marks a buffer that has just been allocated and
//   not yet touched for huge pages. Only advice: the bytes do not change,
//   a refusal is ignored, and buffers that cannot span a huge page (under
//   ZO_hugePageBytes less two small pages) are left alone. The span is
//   widened to whole 4 KiB pages (what else shares those pages is only
//   advised too); only the 2 MiB aligned ranges that lie wholly inside one
//   mapping can become huge pages, so a buffer from new[] gains on its
//   middle and, when malloc mapped it, on its first huge page (see below),
//   not on its end.
// ZO_prefaultPages(p, n): makes the pages of a buffer that is about to be
//   written whole, in one call instead of one fault per page (6 MB: 1 ms
//   rather than 15 or more here). Call it after ZO_adviseHugePages. Also
//   only a request: a kernel without MADV_POPULATE_WRITE (before 5.14)
//   leaves the pages to their faults. Buffers under ZO_prefaultBytes are
//   left alone (a few pages fault as cheaply as the call).
// ZO_allocLarge(n): n bytes (uninitialised) from malloc; from half a huge
//   page on, aligned to a huge page and rounded up to whole ones, advised as
//   a whole, so every byte of it can be on huge pages (one 2 MiB page is
//   made faster than the 256 or more small pages of 1 MiB). Null when
//   memory cannot be had. Free with std::free.
// ZO_newArrayBytes(n): the size to ask of new[] for a buffer of n bytes
//   that is to lie on huge pages: n below ZO_hugePageBytes, else n rounded
//   so that glibc's mapping for it (the bytes and its 24 bytes of
//   ZO_mallocMapOverhead) is a
//   whole number of huge pages, which the kernel (from 6.7) places on a
//   huge page boundary. Elsewhere it only costs address space: the bytes
//   past n are never touched.
// ZO_roomBytes(n): the size to ask of new[] (or a vector's reserve) for a
//   short-lived buffer of n bytes: from an eighth of a huge page on, at
//   least a whole huge page's mapping (ZO_newArrayBytes), so that its first
//   touch, once advised, makes one huge page instead of up to 512 small
//   ones; below, n. What lies past n costs address space only, and a huge
//   page of memory once touched: not for buffers kept by the hundred.
// ZO_mapLarge(n): n bytes of zeros in a mapping of their own, outside
//   malloc's heap; from half a huge page on, aligned to and rounded up to
//   whole huge pages and advised onto them. Fresh memory every time, made
//   in 2 MiB steps: a long-lived process that makes and drops such buffers
//   does not depend on how malloc's heap happens to grow and shrink around
//   them (where it gives pages back and takes new ones, page by page).
//   Null when memory cannot be had. Free with ZO_unmapLarge(p, n), the
//   same n (null p: nothing).
//
// These are the parts; ZO_LargeBuffer (ZO_largeBuffer.h) puts them
// together for each kind of buffer and owns what it makes.
#ifndef ZO_HUGEPAGES_H
#define ZO_HUGEPAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Linux's advice numbers that older C libraries' <sys/mman.h> lacks (the
// kernel's own values, which do not change): MADV_POPULATE_WRITE is in
// glibc's header from 2.35, MADV_COLLAPSE from 2.37. A kernel that does not
// know one refuses it (EINVAL) and nothing changes.
#ifdef __linux__
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
#endif

constexpr std::size_t ZO_hugePageBytes = std::size_t(2) << 20;
constexpr std::size_t ZO_prefaultBytes = std::size_t(64) << 10;
// What glibc's malloc adds to a request it serves with a mapping of its
// own: the chunk's two size words before the bytes (16 on a 64-bit
// system) and one more word the mapping's length is reckoned with (8), the
// mapping then rounded up to whole pages. ZO_newArrayBytes sizes requests
// by it; huge_pages_test checks it against the C library in use.
constexpr std::size_t ZO_mallocMapOverhead = 3 * sizeof(std::size_t);

// The whole 4 KiB pages that hold the n bytes at p: their start, and their
// length in len.
inline void* ZO_pageSpan(const void* p, std::size_t n, std::size_t& len) {
  constexpr std::size_t page = 4096;
  char* const at = static_cast<char*>(const_cast<void*>(p));
  const std::size_t before = reinterpret_cast<std::uintptr_t>(at) & (page - 1);
  len = (before + n + page - 1) & ~(page - 1);
  return at - before;
}

inline void ZO_adviseHugePages(const void* p, std::size_t n) {
#ifdef MADV_HUGEPAGE
  if (!p || n < ZO_hugePageBytes - 8192) return;
  std::size_t len = 0;
  void* first = ZO_pageSpan(p, n, len);
  (void)madvise(first, len, MADV_HUGEPAGE);
  // malloc writes the header of a chunk it maps into the mapping's first
  // page before handing the chunk out, so before this advice: that page is
  // a small one, and the pages its huge page would have held then come
  // one fault at a time (a 6 MB raster's first 2 MiB: 512 faults, 4 ms
  // here). When the buffer starts in the first small page of a huge page
  // and reaches its last one, that huge page is made whole now
  // (MADV_COLLAPSE: Linux 6.1 on; the contents stay as they are, and an
  // older kernel refuses it and nothing changes).
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t intoHuge = at & (ZO_hugePageBytes - 1);
  if (intoHuge < 4096 && intoHuge + n > ZO_hugePageBytes - 4096)
    (void)madvise(first, ZO_hugePageBytes, MADV_COLLAPSE);  // first: that huge page's start
#else
  (void)p;
  (void)n;
#endif
}

inline void ZO_prefaultPages(void* p, std::size_t n) {
#ifdef __linux__
  if (!p || n < ZO_prefaultBytes) return;
  std::size_t len = 0;
  void* first = ZO_pageSpan(p, n, len);
  (void)madvise(first, len, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

inline void* ZO_allocLarge(std::size_t n) {
  if (n < ZO_hugePageBytes / 2) return std::malloc(n ? n : 1);
  if (n > SIZE_MAX - ZO_hugePageBytes) return nullptr;
  const std::size_t whole = (n + ZO_hugePageBytes - 1) & ~(ZO_hugePageBytes - 1);
  void* p = std::aligned_alloc(ZO_hugePageBytes, whole);
  ZO_adviseHugePages(p, whole);
  return p;
}

inline std::size_t ZO_mappedBytes(std::size_t n) {
  if (n < ZO_hugePageBytes / 2) return (n + 4095) & ~std::size_t(4095);
  return (n + ZO_hugePageBytes - 1) & ~(ZO_hugePageBytes - 1);
}
inline void* ZO_mapLarge(std::size_t n) {
  if (n == 0 || n > SIZE_MAX / 2) return nullptr;
  const std::size_t len = ZO_mappedBytes(n);
  if (len < ZO_hugePageBytes) {
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // A huge page more, then what lies outside the aligned span given back.
  const std::size_t over = len + ZO_hugePageBytes;
  void* m = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(m);
  const std::size_t head =
      std::size_t((ZO_hugePageBytes - at % ZO_hugePageBytes) % ZO_hugePageBytes);
  char* const p = static_cast<char*>(m) + head;
  if (head > 0) munmap(m, head);
  if (over - head > len) munmap(p + len, over - head - len);
#ifdef MADV_HUGEPAGE
  (void)madvise(p, len, MADV_HUGEPAGE);
#endif
  return p;
}
inline void ZO_unmapLarge(void* p, std::size_t n) {
  if (p) munmap(p, ZO_mappedBytes(n));
}
inline std::size_t ZO_newArrayBytes(std::size_t n) {
  // glibc maps a chunk's request and ZO_mallocMapOverhead in whole pages:
  // a request of 2 MiB less 24 bytes gets a mapping of exactly 2 MiB.
  constexpr std::size_t header = ZO_mallocMapOverhead;
  if (n < ZO_hugePageBytes || n > SIZE_MAX / 2) return n;
  return ((n + header + ZO_hugePageBytes - 1) & ~(ZO_hugePageBytes - 1)) - header;
}
inline std::size_t ZO_roomBytes(std::size_t n) {
  if (n < ZO_hugePageBytes / 8 || n > SIZE_MAX / 2) return n;
  return ZO_newArrayBytes(n < ZO_hugePageBytes ? ZO_hugePageBytes - ZO_mallocMapOverhead : n);
}
#endif  // ZO_HUGEPAGES_H

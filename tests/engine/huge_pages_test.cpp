// Large buffers outside malloc (ZO_mapLarge), the new[] sizes whose
// mapping is whole huge pages (ZO_newArrayBytes) and the C library layout
// they rely on, the advice that puts a buffer from malloc on them
// (ZO_adviseHugePages), and the buffer type that puts these together
// (ZO_LargeBuffer).
#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ZO_hugePages.h"
#include "ZO_largeBuffer.h"
#include "addressSpace.h"

namespace {

// Given sizes below, at and above half a huge page and several huge pages,
// when a buffer is mapped, written whole and unmapped, then it held zeros,
// from half a huge page on began on a huge page boundary, and is no longer
// mapped after.
TEST(MapLarge, ZerosAlignedFromHalfAHugePageAndGoneAfter) {
  for (const size_t n : {size_t(1), size_t(4097), ZO_hugePageBytes / 2 - 1, ZO_hugePageBytes / 2,
                         ZO_hugePageBytes + 5, 3 * ZO_hugePageBytes}) {
    SCOPED_TRACE(n);
    auto* p = static_cast<unsigned char*>(ZO_mapLarge(n));
    ASSERT_NE(p, nullptr);
    size_t nonZero = 0;
    for (size_t i = 0; i < n; ++i) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    std::memset(p, 0xa5, n);
    if (n >= ZO_hugePageBytes / 2) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % ZO_hugePageBytes, 0u);
    }
    ZO_unmapLarge(p, n);
    errno = 0;
    EXPECT_EQ(msync(p, 4096, MS_ASYNC), -1);  // nothing mapped there any more
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_EQ(ZO_mapLarge(0), nullptr);
  ZO_unmapLarge(nullptr, 10);  // nothing to do
}

// From a huge page on, the size asked of new[] plus glibc's 24 bytes is a
// whole number of huge pages, never less than asked; below, unchanged.
TEST(NewArrayBytes, MakesAMappingOfWholeHugePages) {
  for (const size_t n : {size_t(100), ZO_hugePageBytes - 1, ZO_hugePageBytes, ZO_hugePageBytes + 1,
                         size_t(6220800 + 11520 + 1080)}) {
    SCOPED_TRACE(n);
    const size_t got = ZO_newArrayBytes(n);
    EXPECT_GE(got, n);
    if (n < ZO_hugePageBytes) {
      EXPECT_EQ(got, n);
    } else {
      EXPECT_EQ((got + 24) % ZO_hugePageBytes, 0u);
    }
  }
}

using pmtest::anonHugeKiBAt;
using pmtest::vmstatCounter;

// Given mappings whose first page is already written (as malloc writes a
// mapped chunk's header before handing the chunk out), when the buffer
// after that header is advised and written whole, then the mapping is all
// huge pages, its first one too: four huge pages, and one whose buffer
// stops 8 bytes short of its end (a new[] of ZO_roomBytes).
TEST(AdviseHugePages, PutsABufferOnHugePagesEvenWhenItsFirstPageWasTouched) {
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes((std::istreambuf_iterator<char>(thp)), std::istreambuf_iterator<char>());
  if (modes.find("[never]") != std::string::npos || modes.empty())
    GTEST_SKIP() << "transparent huge pages are off";
  for (const size_t mapped : {4 * ZO_hugePageBytes, ZO_hugePageBytes}) {
    SCOPED_TRACE(mapped);
    const long fallbacksBefore =
        vmstatCounter("thp_fault_fallback") + vmstatCounter("thp_collapse_alloc_failed");
    auto* map = static_cast<unsigned char*>(ZO_mapLarge(mapped));
    ASSERT_NE(map, nullptr);
    // ZO_mapLarge advises its mapping; a fresh one from malloc is not.
    ASSERT_EQ(madvise(map, mapped, MADV_NOHUGEPAGE), 0);
    map[8] = 1;  // the header
    unsigned char* buf = map + 16;
    const size_t n = mapped - 24;
    ZO_adviseHugePages(buf, n);
    ZO_prefaultPages(buf, n);
    std::memset(buf, 0x5a, n);

    const long fallbacks =
        vmstatCounter("thp_fault_fallback") + vmstatCounter("thp_collapse_alloc_failed");
    const long hugeKiB = anonHugeKiBAt(buf);
    ZO_unmapLarge(map, mapped);
    if (fallbacks != fallbacksBefore) GTEST_SKIP() << "the kernel had no free huge page to give";
    EXPECT_EQ(hugeKiB, long(mapped / 1024));
  }
}

// An eighth of a huge page or more asks for a whole huge page's mapping,
// never less than asked; less is asked as it is.
TEST(RoomBytes, FromAnEighthOfAHugePageFillsWholeHugePages) {
  for (const size_t n : {size_t(0), ZO_hugePageBytes / 8 - 1, ZO_hugePageBytes / 8,
                         ZO_hugePageBytes - 24, ZO_hugePageBytes, 5 * ZO_hugePageBytes + 7}) {
    SCOPED_TRACE(n);
    const size_t got = ZO_roomBytes(n);
    EXPECT_GE(got, n);
    if (n < ZO_hugePageBytes / 8) {
      EXPECT_EQ(got, n);
    } else {
      EXPECT_EQ((got + 24) % ZO_hugePageBytes, 0u);
      EXPECT_LT(got, std::max(n, ZO_hugePageBytes) + ZO_hugePageBytes);
    }
  }
}

// Given a request that malloc serves with a mapping of its own (over its
// largest mapping threshold, 32 MiB), sized by ZO_newArrayBytes, then the
// C library lays it out as ZO_newArrayBytes assumes: the bytes start
// 16 bytes into the mapping and the mapping is the request and
// ZO_mallocMapOverhead, a whole number of huge pages. Another C library
// fails here rather than leave every raster short of its last huge page.
TEST(NewArrayBytes, TheCLibraryMapsTheChunkAsAssumed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator is not the C library's";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer's allocator is not the C library's";
#endif
#endif
  const size_t n = ZO_newArrayBytes((40u << 20) + 5);
  auto* p = new unsigned char[n];
  const size_t usable = malloc_usable_size(p);
  const size_t intoPage = reinterpret_cast<std::uintptr_t>(p) & 4095;
  delete[] p;
  constexpr size_t header = 2 * sizeof(size_t);  // the chunk's size words, before the bytes
  EXPECT_EQ(intoPage, header);
  EXPECT_EQ(usable + header, n + ZO_mallocMapOverhead);
  EXPECT_EQ((usable + header) % ZO_hugePageBytes, 0u);
}

using Kind = ZO_LargeBuffer::Kind;

// Given each kind of buffer and sizes below an eighth of a huge page, at
// half a huge page and over one, when a buffer is made and written whole,
// then it holds n bytes (a mapping: zeros first; Aligned from half a huge
// page on: on a huge page boundary; from new[]: as much as its policy asks
// of malloc), and moving it moves the bytes and leaves an empty buffer.
TEST(LargeBuffer, EachKindHoldsItsBytesAndMoves) {
  for (const Kind k : {Kind::Filled, Kind::Raster, Kind::Room, Kind::Aligned, Kind::Mapped})
    for (const size_t n : {size_t(100), ZO_hugePageBytes / 2, 2 * ZO_hugePageBytes + 5}) {
      SCOPED_TRACE(std::to_string(int(k)) + ", " + std::to_string(n));
      ZO_LargeBuffer b = ZO_LargeBuffer::make(k, n);
      ASSERT_FALSE(b.empty());
      EXPECT_EQ(n, b.size());
      EXPECT_EQ(k, b.kind());
      auto* bytes = b.as<unsigned char>();
      if (k == Kind::Mapped) {
        EXPECT_EQ(std::count(bytes, bytes + n, 0), long(n));
      }
      if (k == Kind::Aligned && n >= ZO_hugePageBytes / 2) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % ZO_hugePageBytes, 0u);
      }
      std::memset(bytes, 0x5a, n);
      ZO_LargeBuffer moved(std::move(b));
      EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): moved from is empty
      EXPECT_EQ(0u, b.size());
      EXPECT_EQ(bytes, moved.data());
      ZO_LargeBuffer assigned = ZO_LargeBuffer::make(Kind::Filled, 10);
      assigned = std::move(moved);
      EXPECT_EQ(bytes, assigned.data());
      EXPECT_EQ(std::count(bytes, bytes + n, 0x5a), long(n));
    }
  EXPECT_TRUE(ZO_LargeBuffer::tryMake(Kind::Mapped, 0).empty());
  EXPECT_TRUE(ZO_LargeBuffer::tryMake(Kind::Mapped, SIZE_MAX / 2).empty());
  EXPECT_THROW(ZO_LargeBuffer::make(Kind::Mapped, SIZE_MAX / 2), std::bad_alloc);
}

// Given buffers from new[] and the others, when their bytes are released,
// then the new[] ones hand them over (to be freed with delete[]) and are
// empty, the others keep theirs.
TEST(LargeBuffer, ReleasesOnlyWhatDeleteFrees) {
  for (const Kind k : {Kind::Filled, Kind::Raster, Kind::Room}) {
    ZO_LargeBuffer b = ZO_LargeBuffer::make(k, ZO_hugePageBytes);
    void* const at = b.data();
    unsigned char* p = b.release();
    EXPECT_EQ(at, p);
    EXPECT_TRUE(b.empty());
    delete[] p;
  }
  for (const Kind k : {Kind::Aligned, Kind::Mapped}) {
    ZO_LargeBuffer b = ZO_LargeBuffer::make(k, 4096);
    EXPECT_EQ(nullptr, b.release());
    EXPECT_FALSE(b.empty());
  }
}

// Given a growing buffer, when it doubles from 8 bytes to 8 MiB, each time
// written whole, then it keeps what it held at every step, moves to a
// mapping of its own once it reaches an eighth of a huge page, and after
// reset(), or once moved from, starts again on the heap.
TEST(LargeBuffer, GrowingKeepsItsBytesFromTheHeapIntoItsOwnMapping) {
  ZO_LargeBuffer b = ZO_LargeBuffer::growing();
  EXPECT_TRUE(b.empty());
  for (int round = 0; round < 2; ++round) {
    size_t had = 0;
    for (size_t n = 8; n <= (8u << 20); n *= 2) {
      SCOPED_TRACE(n);
      b.grow(n);
      ASSERT_EQ(n, b.size());
      auto* p = b.as<unsigned char>();
      for (size_t i = 0; i < had; ++i)
        if (p[i] != static_cast<unsigned char>(i * 7 + i / 4096)) FAIL() << "byte " << i;
      for (size_t i = had; i < n; ++i) p[i] = static_cast<unsigned char>(i * 7 + i / 4096);
      EXPECT_EQ(n >= ZO_hugePageBytes / 8, b.mapped());
      had = n;
    }
    b.reset();
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(b.mapped());
  }
  // Moved from once mapped, it grows again from the heap.
  b.grow(ZO_hugePageBytes);
  ZO_LargeBuffer taken(std::move(b));
  EXPECT_TRUE(taken.mapped());
  EXPECT_FALSE(b.mapped());  // NOLINT(bugprone-use-after-move): moved from is empty
  b.grow(64);
  b.as<unsigned char>()[63] = 1;
  EXPECT_FALSE(b.mapped());
}

// Given vectors of a short list and of a long one, when room is reserved
// by the Room policy, then the long one has at least a huge page's room
// and the short one just what it asked.
TEST(LargeBuffer, ReservesRoomInAVector) {
  std::vector<std::uint64_t> small, large;
  ZO_LargeBuffer::reserveRoom(small, 10);
  ZO_LargeBuffer::reserveRoom(large, ZO_hugePageBytes / 8 / 8);
  EXPECT_EQ(10u, small.capacity());
  EXPECT_EQ(ZO_roomBytes(ZO_hugePageBytes / 8) / 8, large.capacity());
  EXPECT_GE(large.capacity() * 8 + ZO_mallocMapOverhead, ZO_hugePageBytes);
}

}  // namespace

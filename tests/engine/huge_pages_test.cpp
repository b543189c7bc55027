// Large buffers outside malloc (ZO_mapLarge), the new[] sizes whose
// mapping is whole huge pages (ZO_newArrayBytes), and the advice that puts
// a buffer from malloc on them (ZO_adviseHugePages).
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ZO_hugePages.h"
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

}  // namespace

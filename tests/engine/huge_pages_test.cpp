// Large buffers outside malloc (ZO_mapLarge) and the new[] sizes whose
// mapping is whole huge pages (ZO_newArrayBytes).
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "ZO_hugePages.h"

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

}  // namespace

// doubleLists.cpp - the mappings of ZO_Dlist's large node arrays.
#include "doubleLists.h"

#include <sys/mman.h>

#include <cstring>

#include "ZO_hugePages.h"

// Grows or creates the mapping that holds a ZO_Dlist's node array, advising it onto huge pages; a
// mapped array grows by mremap and may move, while a heap array is copied into a fresh anonymous
// mapping.
static_assert(ZO_dlistHugePage == ZO_hugePageBytes, "the lists' huge page is the helpers'");

void* ZO_dlistMap(void* nodes, std::size_t had, std::size_t bytes, bool mapped) {
  if (mapped) {
    void* m = mremap(nodes, had, bytes, MREMAP_MAYMOVE);
    // On failure nullptr is returned and the old mapping is left in place.
    if (m == MAP_FAILED) return nullptr;
    ZO_adviseHugePages(m, bytes);
    return m;
  }
  void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  ZO_adviseHugePages(m, bytes);
  // The old heap array is freed after its first had bytes are copied.
  if (had) std::memcpy(m, nodes, had);
  std::free(nodes);
  return m;
}

void ZO_dlistUnmap(void* nodes, std::size_t bytes) {
  munmap(nodes, bytes);
}

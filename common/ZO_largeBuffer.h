// ZO_largeBuffer.h - ZO_LargeBuffer: an owned buffer of megabytes, made by
// the huge-page policy of its kind (ZO_hugePages.h has the parts).
//
// Kinds, each made in one way and freed in the matching one:
//   Filled  n bytes from new[], advised onto huge pages and their pages
//           made in one call: a buffer written whole at once and kept (the
//           HSV copy of a source image, a matcher's lines of bits).
//   Raster  the same, asked of new[] with ZO_newArrayBytes(n), so that
//           malloc's mapping for it is whole huge pages and all of it can
//           lie on them; advised whole, its first n bytes made (a decoded
//           image).
//   Room    ZO_roomBytes(n) from new[], advised, its pages left to their
//           first touch: a buffer that lives for one search (from an
//           eighth of a huge page on, a whole huge page's mapping).
//   Aligned ZO_allocLarge(n) (aligned to and rounded up to huge pages from
//           half a huge page on), its first n bytes made.
//   Mapped  ZO_mapLarge(n), a mapping of its own outside malloc's heap,
//           its pages made: zeros.
//   Growing starts empty and grows by grow(), keeping its bytes: from the
//           heap (realloc) below an eighth of a huge page, from there on a
//           mapping of its own, advised, that grows by mremap (the kernel
//           moves the pages, nothing is copied).
// The bytes of Filled, Raster, Room and Aligned are not initialised.
// Making one throws std::bad_alloc when memory cannot be had; tryMake
// returns an empty buffer instead. Move-only (a buffer moved from is empty,
// of the same kind, and a Growing one grows again from the heap); the
// destructor frees.
//
// For std::vector, which owns its memory: reserveRoom() and advise().
#ifndef ZO_LARGEBUFFER_H
#define ZO_LARGEBUFFER_H

#include "ZO_hugePages.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

class ZO_LargeBuffer {
 public:
  enum class Kind : unsigned char { Filled, Raster, Room, Aligned, Mapped, Growing };

  ZO_LargeBuffer() noexcept = default;
  // A Growing buffer, empty.
  static ZO_LargeBuffer growing() noexcept { return ZO_LargeBuffer(Kind::Growing); }
  // n bytes (at least 1) of kind k (not Growing); throws std::bad_alloc.
  static ZO_LargeBuffer make(Kind k, std::size_t n) {
    ZO_LargeBuffer b = tryMake(k, n);
    if (!b.data_) throw std::bad_alloc();
    return b;
  }
  // The same, empty when memory cannot be had.
  static ZO_LargeBuffer tryMake(Kind k, std::size_t n) noexcept {
    ZO_LargeBuffer b(k);
    if (n == 0 || k == Kind::Growing) return b;
    b.data_ = allocate(k, n);
    if (b.data_) b.size_ = n;
    return b;
  }

  ZO_LargeBuffer(ZO_LargeBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        kind_(o.kind_),
        onHeap_(std::exchange(o.onHeap_, true)) {}
  ZO_LargeBuffer& operator=(ZO_LargeBuffer&& o) noexcept {
    if (this != &o) {
      ZO_LargeBuffer gone(std::move(*this));
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      kind_ = o.kind_;
      onHeap_ = std::exchange(o.onHeap_, true);
    }
    return *this;
  }
  ZO_LargeBuffer(const ZO_LargeBuffer&) = delete;
  ZO_LargeBuffer& operator=(const ZO_LargeBuffer&) = delete;
  ~ZO_LargeBuffer() { free(); }

  void* data() const noexcept { return data_; }
  template <class T>
  T* as() const noexcept {
    return static_cast<T*>(data_);
  }
  // The bytes asked for (what a Growing buffer has grown to).
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return data_ == nullptr; }
  Kind kind() const noexcept { return kind_; }

  // Frees the bytes; the buffer is then empty (of the same kind).
  void reset() noexcept {
    free();
    data_ = nullptr;
    size_ = 0;
  }

  // Growing: grows to n bytes (more than size()), the bytes it held kept,
  // the new ones uninitialised. Throws std::bad_alloc, the buffer then as
  // it was.
  void grow(std::size_t n) {
    if (onHeap_ && n < ZO_hugePageBytes / 8) {
      void* m = std::realloc(data_, n);
      if (!m) throw std::bad_alloc();
      data_ = m;
    } else if (onHeap_) {
      void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) throw std::bad_alloc();
      ZO_adviseHugePages(m, n);
      if (size_) std::memcpy(m, data_, size_);
      std::free(data_);
      data_ = m;
      onHeap_ = false;
    } else {
      void* m = mremap(data_, size_, n, MREMAP_MAYMOVE);
      if (m == MAP_FAILED) throw std::bad_alloc();
      ZO_adviseHugePages(m, n);
      data_ = m;
    }
    size_ = n;
  }
  // Growing: whether it is a mapping of its own (it has reached an eighth
  // of a huge page).
  bool mapped() const noexcept { return !onHeap_; }

  // Gives up the bytes of a Filled, Raster or Room buffer to a caller that
  // frees them with delete[] (as unsigned char[]); the buffer is then
  // empty. Null for the other kinds, which keep their bytes.
  unsigned char* release() noexcept {
    if (kind_ != Kind::Filled && kind_ != Kind::Raster && kind_ != Kind::Room) return nullptr;
    size_ = 0;
    return static_cast<unsigned char*>(std::exchange(data_, nullptr));
  }

  // Reserves room in v for n elements by the Room policy and advises it.
  template <class T>
  static void reserveRoom(std::vector<T>& v, std::size_t n) {
    v.reserve(ZO_roomBytes(n * sizeof(T)) / sizeof(T));
    advise(v);
  }
  // Advises v's storage (its capacity) onto huge pages; call it before the
  // storage is first written.
  template <class T>
  static void advise(std::vector<T>& v) {
    ZO_adviseHugePages(v.data(), v.capacity() * sizeof(T));
  }

 private:
  explicit ZO_LargeBuffer(Kind k) noexcept : kind_(k) {}

  static void* allocate(Kind k, std::size_t n) noexcept {
    switch (k) {
      case Kind::Filled:
        return fromNew(n, n, n);
      case Kind::Raster:
        return fromNew(ZO_newArrayBytes(n), ZO_newArrayBytes(n), n);
      case Kind::Room:
        return fromNew(ZO_roomBytes(n), ZO_roomBytes(n), 0);
      case Kind::Aligned: {
        void* p = ZO_allocLarge(n);
        ZO_prefaultPages(p, n);
        return p;
      }
      case Kind::Mapped: {
        void* p = ZO_mapLarge(n);
        ZO_prefaultPages(p, n);
        return p;
      }
      case Kind::Growing:
        break;
    }
    return nullptr;
  }
  // `bytes` from new[], `advised` of them advised, `made` of them made.
  static void* fromNew(std::size_t bytes, std::size_t advised, std::size_t made) noexcept {
    unsigned char* p = new (std::nothrow) unsigned char[bytes];
    ZO_adviseHugePages(p, advised);
    if (made) ZO_prefaultPages(p, made);
    return p;
  }

  // Out of line: GCC, seeing new[] and free() in one inlined function,
  // takes a path the kind rules out for a mismatch and warns.
  __attribute__((noinline)) void free() noexcept {
    if (!data_) return;
    switch (kind_) {
      case Kind::Filled:
      case Kind::Raster:
      case Kind::Room:
        delete[] static_cast<unsigned char*>(data_);
        break;
      case Kind::Aligned:
        std::free(data_);
        break;
      case Kind::Mapped:
        ZO_unmapLarge(data_, size_);
        break;
      case Kind::Growing:
        if (onHeap_)
          std::free(data_);
        else
          munmap(data_, size_);
        onHeap_ = true;
        break;
    }
  }

  void* data_ = nullptr;
  std::size_t size_ = 0;
  Kind kind_ = Kind::Filled;
  bool onHeap_ = true;  // Growing: from realloc (else a mapping of its own)
};

#endif  // ZO_LARGEBUFFER_H

// raster.cpp: ZO_Raster, the loader's owning RGB raster.
#include "imageLoad.h"

#include "ZO_largeBuffer.h"

#include <cstdint>
#include <new>
#include <utility>

namespace {

// A raster (released with delete[], as the header promises), advised onto
// huge pages whole and its pages made before the decoder writes it.
unsigned char* newBytes(uint64_t n) {
  if (n == 0 || n > SIZE_MAX) return nullptr;
  return ZO_LargeBuffer::tryMake(ZO_LargeBuffer::Kind::Raster, static_cast<size_t>(n)).release();
}

}  // namespace

ZO_Raster::ZO_Raster(ZO_Raster&& other) noexcept
    : p_(std::exchange(other.p_, nullptr)),
      w_(std::exchange(other.w_, 0)),
      h_(std::exchange(other.h_, 0)),
      capPixels_(std::exchange(other.capPixels_, 0)),
      capBytes_(std::exchange(other.capBytes_, 0)) {}

ZO_Raster& ZO_Raster::operator=(ZO_Raster&& other) noexcept {
  if (this != &other) {
    delete[] p_;
    p_ = std::exchange(other.p_, nullptr);
    w_ = std::exchange(other.w_, 0);
    h_ = std::exchange(other.h_, 0);
    capPixels_ = std::exchange(other.capPixels_, 0);
    capBytes_ = std::exchange(other.capBytes_, 0);
  }
  return *this;
}

ZO_Raster::~ZO_Raster() {
  delete[] p_;
}

ZO_Raster ZO_Raster::adopt(unsigned char* pixels, long long capacityPixels) {
  ZO_Raster r;
  if (!pixels) return r;
  r.p_ = pixels;
  r.capPixels_ = capacityPixels;
  r.capBytes_ = capacityPixels > 0 ? size_t(capacityPixels) * 3 : 0;
  return r;
}

unsigned char* ZO_Raster::release() {
  w_ = h_ = 0;
  capPixels_ = 0;
  capBytes_ = 0;
  return std::exchange(p_, nullptr);
}

bool ZO_Raster::makeFor(int w, int h, size_t room, bool& grown) {
  const long long pixels = static_cast<long long>(w) * h;
  grown = false;
  if (p_ && capPixels_ >= pixels) {
    w_ = w;
    h_ = h;
    return true;
  }
  if (p_) {
    // Released before the new one is made: the two are never held at once.
    grown = true;
    delete[] release();
  }
  const uint64_t bytes = uint64_t(pixels) * 3u + room;
  p_ = newBytes(bytes);
  if (!p_) return false;
  w_ = w;
  h_ = h;
  capPixels_ = pixels;
  capBytes_ = size_t(bytes);
  return true;
}

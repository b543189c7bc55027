// arrays.cpp - NumPy arrays as the engine's rasters, and back.
#include "arrays.h"

#include <algorithm>
#include <cstring>

#include "imageLoad.h"
#include "results.h"

namespace pmpy {

namespace {

// The Python type's own name, so that a message says what was passed instead of the expected
// object.
std::string typeName(py::handle obj) {
  return py::str(py::type::handle_of(obj).attr("__name__"));
}

std::string shapeText(const py::array& a) {
  return py::str(a.attr("shape"));
}

}  // namespace

// The checks run in a fixed order: type, dtype, number of axes, channels, emptiness, then size.
// The first one that fails raises. A (480, 640, 4) array passes the first three and stops at
// channels with the RGBA hint.
Raster asRaster(py::handle obj, const char* role) {
  const std::string who = role;
  if (!py::isinstance<py::array>(obj))
    throw py::type_error(who + " must be a NumPy array of shape (H, W, 3) and dtype uint8, not " +
                         typeName(obj));
  py::array a = py::reinterpret_borrow<py::array>(obj);
  if (!a.dtype().is(py::dtype::of<std::uint8_t>()))
    throw py::type_error(who + " has dtype " + std::string(py::str(a.dtype())) +
                         "; wanted uint8 (one byte per channel)");
  const std::string shape = shapeText(a);
  if (a.ndim() != 3) {
    std::string hint;
    if (a.ndim() == 2) hint = " (a grey image: np.repeat(a[:, :, None], 3, axis=2))";
    throw py::value_error(who + " has shape " + shape + "; wanted (H, W, 3): rows, columns, RGB" +
                          hint);
  }
  if (a.shape(2) != 3) {
    std::string hint;
    if (a.shape(2) == 4) hint = " (RGBA: take its RGB with patternmatch.rgb(array))";
    throw py::value_error(who + " has shape " + shape + ", " + std::to_string(a.shape(2)) +
                          " channels; wanted 3 (RGB)" + hint);
  }
  // A zero-height or zero-width array is refused here, so every raster returned has at least one
  // pixel.
  if (a.shape(0) == 0 || a.shape(1) == 0)
    throw py::value_error(who + " is empty: shape " + shape + "; wanted at least one pixel");
  if (a.shape(0) > ZO_maxImageSide || a.shape(1) > ZO_maxImageSide)
    throw py::value_error(who + " has shape " + shape + "; each side must be at most " +
                          std::to_string(ZO_maxImageSide));
  Raster r;
  // A view with other strides (a crop, a reversed axis, a channel slice) is
  // copied once into rows without padding; an array laid out so is read in
  // place.
  r.keep = py::array::ensure(a, py::array::c_style);
  // ensure gives back a null array when it cannot convert, with the Python error already set;
  // rethrowing lets that error reach the caller.
  if (!r.keep) throw py::error_already_set();
  r.data = static_cast<const std::uint8_t*>(r.keep.data());
  // Both sides were bounded by ZO_maxImageSide above, before they are narrowed to int.
  r.h = int(a.shape(0));
  r.w = int(a.shape(1));
  return r;
}

void checkFits(const Raster& pattern, int targetW, int targetH) {
  // Each side is checked on its own: a 10 x 20 pattern does not fit a 20 x 10 target, though their
  // areas are equal.
  if (pattern.w <= targetW && pattern.h <= targetH) return;
  throw py::value_error("the pattern (" + std::to_string(pattern.w) + " x " +
                        std::to_string(pattern.h) + ", W x H) is larger than the target (" +
                        std::to_string(targetW) + " x " + std::to_string(targetH) + ")");
}

Method methodFromName(py::handle name) {
  if (!py::isinstance<py::str>(name))
    throw py::type_error("method must be a str, not " + typeName(name));
  const std::string s = py::str(name);
  std::string known;
  // known gathers every short name in table order, and it is used only in the message when no name
  // matches.
  for (const MethodInfo& mi : kMethods) {
    if (s == mi.shortName) return mi.id;
    known += std::string(known.empty() ? "" : ", ") + "'" + mi.shortName + "'";
  }
  throw py::value_error("method '" + s + "' is not one of " + known);
}

std::size_t maxCountFrom(py::handle maxCount) {
  // No limit is the largest size_t.
  if (maxCount.is_none()) return std::size_t(-1);
  // Python's bool is a subclass of int, so True is refused here instead of being read as 1.
  if (!py::isinstance<py::int_>(maxCount) || py::isinstance<py::bool_>(maxCount))
    throw py::type_error("max_count must be None or an int, not " + typeName(maxCount));
  const long long n = maxCount.cast<long long>();
  if (n < 0) throw py::value_error("max_count is " + std::to_string(n) + "; wanted 0 or more");
  return std::size_t(n);
}

Positions positionsOf(const ABFmatch& m, Method method, bool sorted, std::size_t limit) {
  std::vector<Vect2D> v = pmres::copyMatches(m, method);
  if (sorted) pmres::sortByPosition(v, m.ht());
  return pmres::positionPairs(v, limit);
}

py::array_t<std::int64_t> toArray(const Positions& p) {
  // p holds x and y in turn, so the rows number half its size: [3, 4, 7, 1] gives [[3, 4], [7,
  // 1]].
  const py::ssize_t n = py::ssize_t(p.size() / 2);
  py::array_t<std::int64_t> a({n, py::ssize_t(2)});
  // With no pairs, nothing is copied and the (0, 2) array stays empty.
  if (n) std::memcpy(a.mutable_data(), p.data(), p.size() * sizeof(std::int64_t));
  return a;
}

py::array_t<std::uint8_t> ownRaster(unsigned char* rgb, int w, int h) {
  // The capsule frees the buffer with delete[] once the array's last reference goes, so rgb must
  // not be freed by the caller after this.
  py::capsule owner(rgb, [](void* q) { delete[] static_cast<unsigned char*>(q); });
  // Strides are in bytes: rows are w * 3 apart, pixels 3, and channels 1. A 4-wide raster has rows
  // 12 bytes apart.
  return py::array_t<std::uint8_t>({py::ssize_t(h), py::ssize_t(w), py::ssize_t(3)},
                                   {py::ssize_t(w) * 3, py::ssize_t(3), py::ssize_t(1)}, rgb,
                                   owner);
}

}  // namespace pmpy

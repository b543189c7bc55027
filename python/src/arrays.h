// arrays.h - NumPy arrays as the engine's rasters, and back.
#ifndef PM_PYTHON_ARRAYS_H
#define PM_PYTHON_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patternMatch.h"

namespace pmpy {

namespace py = pybind11;

// A H x W x 3 uint8 array read as a raster: 3 bytes a pixel, rows without
// padding. keep holds the array the bytes live in: the caller's own array
// when its layout is already that one, else a C-contiguous copy made once.
struct Raster {
  py::array keep;
  const std::uint8_t* data = nullptr;
  int w = 0, h = 0;
};

// Arguments that take any object, so that the checks below raise their
// own messages, and that name in the signatures what Python code passes:
// an RGB array, a method's name, None or an int, a path, paths.
inline int anyObject(PyObject*) {
  return 1;
}
#define PMPY_ANY_OBJECT(Name)                            \
  class Name : public py::object {                       \
   public:                                               \
    PYBIND11_OBJECT_DEFAULT(Name, py::object, anyObject) \
  };
PMPY_ANY_OBJECT(RgbArg)
PMPY_ANY_OBJECT(MethodArg)
PMPY_ANY_OBJECT(CountArg)
PMPY_ANY_OBJECT(PathArg)
PMPY_ANY_OBJECT(PathsArg)
#undef PMPY_ANY_OBJECT

// Checks obj and returns it as a raster; `role` names it in the messages
// ("pattern", "target"). Raises TypeError for anything but a NumPy array of
// uint8, ValueError for a shape other than H x W x 3 or an empty or too large
// one, saying what was given and what is wanted.
Raster asRaster(py::handle obj, const char* role);

// Raises ValueError when the pattern does not fit inside the target.
void checkFits(const Raster& pattern, int targetW, int targetH);

// The method named by a short name of the method table ("abf", "kod",
// "naive"); TypeError or ValueError otherwise.
Method methodFromName(py::handle name);

// The largest max_count given: None (no limit) or an int >= 0.
std::size_t maxCountFrom(py::handle maxCount);

// Positions as (x, y) pairs, flat.
using Positions = std::vector<std::int64_t>;

// The solution list of method m, in its order or sorted by row then
// column, at most `limit` of them.
Positions positionsOf(const ABFmatch& m, Method method, bool sorted, std::size_t limit);

// An (N, 2) int64 array of (x, y).
py::array_t<std::int64_t> toArray(const Positions& p);

// An array owning an RGB raster made with new[] (the loader's): H x W x 3.
py::array_t<std::uint8_t> ownRaster(unsigned char* rgb, int w, int h);

}  // namespace pmpy

namespace pybind11 {
namespace detail {
template <>
struct handle_type_name<pmpy::RgbArg> {
  static constexpr auto name = const_name("numpy.ndarray[numpy.uint8]");
};
template <>
struct handle_type_name<pmpy::MethodArg> {
  static constexpr auto name = const_name("str");
};
template <>
struct handle_type_name<pmpy::CountArg> {
  static constexpr auto name = const_name("Optional[int]");
};
template <>
struct handle_type_name<pmpy::PathArg> {
  static constexpr auto name = const_name("Union[str, bytes, os.PathLike]");
};
template <>
struct handle_type_name<pmpy::PathsArg> {
  static constexpr auto name = const_name("Sequence[bytes]");
};
}  // namespace detail
}  // namespace pybind11

#endif

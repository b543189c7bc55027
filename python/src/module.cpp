// module.cpp - the extension patternmatch._core: the engine's searches on
// NumPy arrays, a matcher that keeps a target prepared, the loader, and the
// finder's parallel run over files. The package (patternmatch/__init__.py)
// exports it with the parts written in Python.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arrays.h"
#include "files.h"
#include "orderedRun.h"
#include "imageLoad.h"
#include "interrupt.h"
#include "matcher.h"

namespace py = pybind11;
using namespace pmpy;

namespace {

// Text from the C++ side (file names, the system's reasons) as str, bytes
// that are not UTF-8 replaced rather than refused.
py::str text(const std::string& s) {
  // PyUnicode_DecodeUTF8 with the "replace" handler turns each byte that is not valid UTF-8 into
  // U+FFFD instead of failing. A null result means Python already has an exception set, which
  // error_already_set carries up.
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), py::ssize_t(s.size()), "replace");
  if (!o) throw py::error_already_set();
  // The decode returns a new reference; reinterpret_steal takes it over without adding another, so
  // the str holds the only count.
  return py::reinterpret_steal<py::str>(o);
}

// Everything a search needs, checked and converted while the GIL is held, so the work run by
// runReleased reads only C++ values and touches no Python object.
struct SearchArgs {
  Raster pattern;
  Method method = Method::ABF;
  // size_t(-1) is the largest size_t, a cap that no list of places reaches.
  std::size_t limit = std::size_t(-1);
};

// The fit is checked before the method name and max_count are read, so a pattern larger than the
// target is reported ahead of an unknown method or a negative count.
SearchArgs searchArgs(const Raster& pattern, const Raster& target, py::handle method,
                      py::handle maxCount) {
  SearchArgs a;
  a.pattern = pattern;
  checkFits(a.pattern, target.w, target.h);
  a.method = methodFromName(method);
  a.limit = maxCountFrom(maxCount);
  return a;
}

// One search of a target the caller keeps alive; positions or only the
// count. Raises KeyboardInterrupt (or what a signal handler raised) when
// interrupted.
Matcher::Found searchOnce(const Raster& target, const SearchArgs& a, bool positions, bool sorted) {
  // runReleased is the only code that sets cancel, on an interrupt, and it then raises instead of
  // returning; that is why the result of m.search below is not looked at.
  std::atomic<bool> cancel{false};
  Matcher::Found found;
  runReleased(cancel, [&] {
    // The matcher is made and destroyed inside the released work, so its preparation of the target
    // also runs without the GIL; nothing of it outlives this one search.
    Matcher m(target.data, target.w, target.h);
    m.search(a.pattern.data, a.pattern.w, a.pattern.h, a.method, positions, sorted, a.limit,
             &cancel, found);
  });
  return found;
}

py::array_t<std::int64_t> find(const RgbArg& pattern, const RgbArg& target, const MethodArg& method,
                               const CountArg& maxCount, bool sort) {
  // asRaster converts the NumPy arguments, and pattern comes first so that when both are wrong the
  // error names the pattern.
  const Raster p = asRaster(pattern, "pattern");  // the first argument's errors first
  const Raster t = asRaster(target, "target");
  const SearchArgs a = searchArgs(p, t, method, maxCount);
  return toArray(searchOnce(t, a, true, sort).positions);
}

std::size_t count(const RgbArg& pattern, const RgbArg& target, const MethodArg& method) {
  const Raster p = asRaster(pattern, "pattern");
  const Raster t = asRaster(target, "target");
  // py::none() sets no cap; the limit does not matter here anyway, since the search below asks for
  // the count only.
  const SearchArgs a = searchArgs(p, t, method, py::none());
  return searchOnce(t, a, false, false).count;
}

// Each method of the table in its order on one matcher: (name, count,
// microseconds of its timed section).
py::list compareMethods(const RgbArg& pattern, const RgbArg& target) {
  const Raster p = asRaster(pattern, "pattern");
  const Raster t = asRaster(target, "target");
  // checkFits is called directly because neither a method nor a max_count is parsed here.
  checkFits(p, t.w, t.h);
  std::atomic<bool> cancel{false};
  // One slot per method, indexed by the method's id, so each result lands in its own slot whatever
  // the table's order.
  std::vector<Matcher::Found> found(kMethodCount);
  runReleased(cancel, [&] {
    // One matcher for all methods: the target is prepared once, and because every search passes
    // the same pattern pixels, setPattern copies them only for the first.
    Matcher m(t.data, t.w, t.h);
    for (const MethodInfo& mi : kMethods)
      if (!m.search(p.data, p.w, p.h, mi.id, false, false, 0, &cancel, found[int(mi.id)])) return;
  });
  py::list out;
  for (const MethodInfo& mi : kMethods) {
    const Matcher::Found& f = found[int(mi.id)];
    out.append(py::make_tuple(mi.shortName, f.count, f.micros));
  }
  return out;
}

// Raises the exception for a failed load: the OSError the system's error
// names (FileNotFoundError, PermissionError, IsADirectoryError...) when the
// file could not be opened, ValueError when it is no PNG or JPEG file or
// could not be read, MemoryError when its picture did not fit in memory.
[[noreturn]] void raiseLoadError(py::object fsname, const ZO_LoadResult& r) {
  // Only an open failure that carries an errno becomes an OSError. Called with (errno, strerror,
  // filename), Python's OSError constructor picks the subclass, for example FileNotFoundError for
  // ENOENT.
  if (r.failure == ZO_LoadFailure::Open && r.sysErrno != 0) {
    py::object e =
        py::module_::import("builtins").attr("OSError")(r.sysErrno, text(r.message), fsname);
    // The exception is raised with the instance's own type, so Python sees the subclass the
    // constructor chose rather than plain OSError.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
    throw py::error_already_set();
  }
  // Every other failure, including an open failure whose errno is 0, gets a message that starts
  // with the path.
  const std::string message = std::string(py::str(fsname)) + ": " + r.message;
  if (r.failure == ZO_LoadFailure::NoMemory) {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
  }
  throw py::value_error(message);
}

// os.fsencode accepts str, bytes or a path-like object and gives the bytes the operating system
// uses for the name, so undecodable names still reach the file intact.
std::string fsEncoded(py::handle path) {
  const std::string name = py::bytes(py::module_::import("os").attr("fsencode")(path));
  // The name travels on as a C string, where an embedded NUL would end it early and name another
  // file.
  if (name.find('\0') != std::string::npos) throw py::value_error("the path has a NUL byte");
  return name;
}

py::array_t<std::uint8_t> load(const PathArg& path) {
  // The name is encoded while the GIL is held; only ZO_loadImage runs without it.
  const std::string name = fsEncoded(path);
  ZO_Raster raster;
  ZO_LoadResult r;
  {
    py::gil_scoped_release release;
    r = ZO_loadImage(name.c_str(), raster, nullptr);
  }
  // fsdecode gives back the name as a str for the exception's filename and message.
  if (!r.loaded()) raiseLoadError(py::module_::import("os").attr("fsdecode")(path), r);
  // The sizes are read first, before release() hands the pixel buffer over to the returned array.
  const int w = raster.width(), h = raster.height();
  return ownRaster(raster.release(), w, h);
}

// The finder's run: [(positions or None, error or None)] in path order.
py::list findFiles(const RgbArg& pattern, const PathsArg& paths, const MethodArg& method, int jobs,
                   bool sort) {
  const Raster p = asRaster(pattern, "pattern");
  const Method m = methodFromName(method);
  // Zero is let through here and replaced below by pmbatch::defaultJobs(); only negative values
  // are refused.
  if (jobs < 0) throw py::value_error("jobs is " + std::to_string(jobs) + "; wanted 1 or more");
  std::vector<std::string> names;
  // Every path is encoded before the GIL is released, because fsEncoded calls into Python; a bad
  // path raises before any file is read.
  for (py::handle path : paths) names.push_back(fsEncoded(path));
  if (jobs == 0) jobs = pmbatch::defaultJobs();
  std::atomic<bool> cancel{false};
  std::vector<FileFound> found;
  // found is filled inside the released work and turned into Python objects only after runReleased
  // has taken the GIL back.
  runReleased(cancel, [&] { found = findInFiles(p.data, p.w, p.h, names, m, jobs, sort, cancel); });
  py::list out;
  for (const FileFound& f : found) {
    // An empty error marks a file that was searched, which then gets its positions; any other file
    // gets None and its error text.
    if (f.error.empty())
      out.append(py::make_tuple(toArray(f.positions), py::none()));
    else
      out.append(py::make_tuple(py::none(), text(f.error)));
  }
  return out;
}

// The matcher Python sees: its own copy of the target, one search at a time.
class PyMatcher {
 public:
  // The target is copied because Matcher reads its bytes in place and needs them to outlive it
  // unchanged, which a NumPy array Python can modify or free does not promise.
  explicit PyMatcher(const RgbArg& target) {
    const Raster t = asRaster(target, "target");
    const std::size_t bytes = std::size_t(t.w) * std::size_t(t.h) * 3;
    pixels_.reset(new std::uint8_t[bytes]);
    std::memcpy(pixels_.get(), t.data, bytes);
    matcher_.reset(new Matcher(pixels_.get(), t.w, t.h));
  }

  Matcher::Found search(py::handle pattern, py::handle method, py::handle maxCount, bool positions,
                        bool sorted) {
    // A raster with only the target's sizes, so searchArgs can check that the pattern fits; its
    // pixels are never read.
    Raster target;
    target.w = matcher_->width();
    target.h = matcher_->height();
    const SearchArgs a = searchArgs(asRaster(pattern, "pattern"), target, method, maxCount);
    std::atomic<bool> cancel{false};
    Matcher::Found found;
    runReleased(cancel, [&] {
      // The mutex is taken inside the released work, so a thread waiting for another's search
      // waits without the GIL and other Python threads keep running.
      std::lock_guard<std::mutex> lock(mu_);
      matcher_->search(a.pattern.data, a.pattern.w, a.pattern.h, a.method, positions, sorted,
                       a.limit, &cancel, found);
    });
    return found;
  }

  // NumPy's order for an image: rows, then columns, then channels.
  py::tuple shape() const { return py::make_tuple(matcher_->height(), matcher_->width(), 3); }

 private:
  // pixels_ is declared before matcher_, so it is destroyed after it: members go in reverse order
  // and the matcher reads these bytes until then.
  std::unique_ptr<std::uint8_t[]> pixels_;
  std::unique_ptr<Matcher> matcher_;
  std::mutex mu_;
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  // Recorded at import, so that runReleased can tell the main thread, the only one where Python
  // runs signal handlers.
  rememberMainThread();
  m.doc() = "The matching engine on NumPy arrays (the patternmatch package exports it).";

  py::list names;
  // The tuple lists the methods' short names in kMethods' order, the names that the method
  // arguments accept.
  for (const MethodInfo& mi : kMethods) names.append(mi.shortName);
  m.attr("methods") = py::tuple(names);

  m.def("find", &find, py::arg("pattern"), py::arg("target"), py::arg("method") = "abf",
        py::arg("max_count") = py::none(), py::arg("sort") = true,
        R"(Every place where `pattern` occurs in `target`, pixel for pixel.

Parameters
----------
pattern, target : numpy.ndarray
    RGB images, shape (H, W, 3), dtype uint8, any strides. An array whose
    rows are not laid out one after the other without gaps (a crop, a
    reversed or sliced view) is copied once before the search. Take the RGB
    of an RGBA array with `patternmatch.rgb`.
method : str
    'abf' (witness duels and verification, the fastest), 'kod' (colour
    histograms) or 'naive' (position by position). All find the same places.
max_count : int or None
    Return at most this many places (the first ones in the returned order).
sort : bool
    Sort by row, then by column (y, then x). False keeps the method's own
    order.

Returns
-------
numpy.ndarray
    int64 array of shape (N, 2): the (x, y) of the target pixel under the
    pattern's top-left pixel at each place; x is the column, y the row.

Raises
------
TypeError
    An argument is not a uint8 NumPy array, or method is not a str.
ValueError
    A shape other than (H, W, 3), an empty array, a pattern larger than the
    target, an unknown method, a negative max_count.
KeyboardInterrupt
    Ctrl+C during the search stops it.

The GIL is released while the search runs.

Examples
--------
>>> target = np.zeros((4, 5, 3), np.uint8); target[1, 2] = 255
>>> patternmatch.find(target[1:2, 2:3], target)
array([[2, 1]])
)");

  m.def("count", &count, py::arg("pattern"), py::arg("target"), py::arg("method") = "abf",
        R"(The number of places where `pattern` occurs in `target`: len(find(...))
without making the array. Arguments and errors as for `find`.
)");

  m.def("_compare", &compareMethods, py::arg("pattern"), py::arg("target"),
        "[(method, count, microseconds)] for each method in turn (see patternmatch.compare).");

  m.def("load", &load, py::arg("path"),
        R"(Reads a PNG or JPEG file (recognised by its first bytes) into an array of
shape (H, W, 3), dtype uint8. Grey, palette and RGBA files are turned into
RGB (alpha dropped), 16-bit samples rounded to 8 bits. The GIL is released
while the file is read.

Raises
------
FileNotFoundError, PermissionError, IsADirectoryError (OSError)
    The file cannot be opened; the exception's strerror says why.
ValueError
    The file is not a PNG or JPEG file, not a regular file, damaged,
    truncated, or a picture larger than the loader takes; the message says
    which.
MemoryError
    The picture is acceptable but does not fit in memory.
)");

  // No defaults here: the Python package's find_files supplies every argument.
  m.def("_find_files", &findFiles, py::arg("pattern"), py::arg("paths"), py::arg("method"),
        py::arg("jobs"), py::arg("sort"),
        "[(positions or None, error or None)] per path (see patternmatch.find_files).");

  py::class_<PyMatcher>(m, "Matcher", R"(A target searched for many patterns.

The matcher keeps its own copy of `target` and what the searches prepare
from it (the colour copy and counts of 'kod', the work space of 'abf'),
so searching many icons in one screenshot prepares the screenshot once. It
also keeps the last pattern's tables while the same pattern (same pixels)
is searched again, and the room its results took, so a search after the
first makes no fresh memory for them. One search runs at a time: threads sharing a matcher
wait for each other (give each thread its own matcher to search in
parallel).

>>> m = patternmatch.Matcher(screenshot)
>>> hits = {name: m.find(icon) for name, icon in icons.items()}
)")
      .def(py::init<const RgbArg&>(), py::arg("target"))
      .def(
          "find",
          [](PyMatcher& self, const RgbArg& pattern, const MethodArg& method,
             const CountArg& maxCount, bool sort) {
            // The same path as the module-level find, but on the kept target, so the target is not
            // copied or prepared again.
            return toArray(self.search(pattern, method, maxCount, true, sort).positions);
          },
          py::arg("pattern"), py::arg("method") = "abf", py::arg("max_count") = py::none(),
          py::arg("sort") = true,
          R"(Every place of `pattern` in the matcher's target: patternmatch.find(pattern,
target, ...) without preparing the target again.
)")
      .def(
          "count",
          [](PyMatcher& self, const RgbArg& pattern, const MethodArg& method) {
            // No cap and no positions: only the count is filled.
            return self.search(pattern, method, py::none(), false, false).count;
          },
          py::arg("pattern"), py::arg("method") = "abf",
          R"(The number of places of `pattern` in the matcher's target.
)")
      .def_property_readonly("shape", &PyMatcher::shape, "The target's shape, (H, W, 3).")
      .def("__repr__", [](const PyMatcher& self) {
        // py::str of the shape tuple gives Python's own text for it, for example "(480, 640, 3)".
        return "<patternmatch.Matcher target shape " + std::string(py::str(self.shape())) + ">";
      });
}

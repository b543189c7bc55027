// finder.cpp - loading, searching, the ordered parallel run, the find run.
#include "finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <mutex>
#include <optional>
#include <exception>
#include <thread>

#include "imageLoad.h"
#include "outputs.h"
#include "progress.h"

namespace pmfind {

namespace {

// Elapsed time since t0 in milliseconds, as a fraction, on the steady clock so that changes to the
// wall clock do not skew it.
double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Makes the missing folders of a file's name; false with the reason.
bool makeFolders(const std::string& file, std::string& why) {
  // The search starts at 1 so that the leading '/' of an absolute path does not yield an empty
  // folder name. Each prefix ending at a slash is made in turn: "a/b/c.png" makes "a", then "a/b".
  // The part after the last slash is the file and is never made.
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    // A name that already exists counts as done; any other failure stops the walk at that level.
    if (::mkdir(file.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) {
      why = std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The reason a load failed, from the loader's result.
std::string loadFailure(const ZO_LoadResult& result) {
  // An empty loader message gets a generic reason, so the caller always has text to print.
  return result.message.empty() ? "cannot read the file" : result.message;
}

}  // namespace

// Loads into a fresh raster on every call. On success, ownership of the raster's bytes moves to
// img.rgb; on failure, img is left as it was.
bool loadImage(const std::string& name, Image& img, std::string& why,
               const std::atomic<bool>* cancel) {
  ZO_Raster raster;
  const ZO_LoadResult result = ZO_loadImage(name.c_str(), raster, cancel);
  if (!result.loaded()) {
    why = loadFailure(result);
    return false;
  }
  img.w = raster.width();
  img.h = raster.height();
  img.rgb.reset(raster.release());
  return true;
}

bool Workspace::load(const std::string& name, std::string& why, const std::atomic<bool>* cancel) {
  // The held raster, made for capW_ x capH_ pixels: reused while the
  // pictures fit in it.
  unsigned char* held = img_.rgb.release();
  // The previous picture's bytes are handed back to the loader with the capacity they were made
  // for. For example, bytes made for 4000 x 3000 offer 12,000,000 pixels, so a 3000 x 2000 picture
  // reuses them. With nothing held, the capacity is 0.
  ZO_Raster raster = ZO_Raster::adopt(held, held ? static_cast<long long>(capW_) * capH_ : 0);
  const ZO_LoadResult result = ZO_loadImage(name.c_str(), raster, cancel);
  if (!result.loaded()) {  // the raster goes with what it held
    // The adopted bytes were already taken out of img_, so the raster frees them as it leaves
    // scope. Zeroing the capacity makes the next load start from nothing.
    img_.w = img_.h = capW_ = capH_ = 0;
    why = loadFailure(result);
    return false;
  }
  // The capacity changes only when the raster was made anew. A reused raster keeps its larger size
  // even while it holds a smaller picture.
  if (!held || result.grown) {  // made anew: its size is this picture's
    capW_ = raster.width();
    capH_ = raster.height();
  }
  img_.w = raster.width();
  img_.h = raster.height();
  img_.rgb.reset(raster.release());
  return true;
}

// Reuses the matcher when the source (compared by pointer and size, not by content) and the
// rectangle match the last call; then only the target is swapped in.
ABFmatch& Workspace::matcher(const Image& src, const Rect& r, const Image& target) {
  const bool same = matcher_ && src_ == src.rgb.get() && srcW_ == src.w && srcH_ == src.h &&
                    rx_ == r.x && ry_ == r.y && rw_ == r.w && rh_ == r.h;
  if (same) {
    matcher_->SetNewTarget(target.rgb.get(), target.w, target.h);
    return *matcher_;
  }
  // The old matcher is freed before the new one is allocated, so the two are never held at once.
  matcher_.reset();
  matcher_.reset(new ABFmatch(src.rgb.get(), src.w, src.h, target.rgb.get(), target.w, target.h));
  // The pattern's first byte lies (y * width + x) * 3 bytes in. For a rectangle at 10,2 in a
  // 100-wide source, that is (200 + 10) * 3 = 630.
  matcher_->SetNewPattern(r.w, r.h,
                          src.rgb.get() + (size_t(r.y) * size_t(src.w) + size_t(r.x)) * 3);
  for (const MethodInfo& mi : kMethods) matcher_->solutions(mi.id).keepNodes(true);
  // The key is recorded only after construction succeeds. If construction throws, matcher_ stays
  // null and the next call rebuilds.
  src_ = src.rgb.get();
  srcW_ = src.w;
  srcH_ = src.h;
  rx_ = r.x;
  ry_ = r.y;
  rw_ = r.w;
  rh_ = r.h;
  return *matcher_;
}

// The sums are taken in long so that x + w cannot overflow int. Example: x 5, w 10 in a 15-wide
// image gives 15 <= 15, which lies inside.
bool rectInside(const Rect& r, int w, int h) {
  return r.x >= 0 && r.y >= 0 && r.w >= 1 && r.h >= 1 && long(r.x) + r.w <= w &&
         long(r.y) + r.h <= h;
}

pmres::TargetResult searchImage(const Image& src, const Rect& r, const Image& target,
                                const std::string& name, const std::vector<Method>& methods,
                                const SearchLimits& limits, Workspace* space) {
  pmres::TargetResult t;
  t.name = name;
  t.width = target.w;
  t.height = target.h;
  // An oversized pattern yields a result with an error and no runs.
  if (r.w > target.w || r.h > target.h) {
    t.error = "the pattern (" + std::to_string(r.w) + " x " + std::to_string(r.h) +
              ") is larger than the target (" + std::to_string(target.w) + " x " +
              std::to_string(target.h) + ")";
    return t;
  }
  try {
    std::unique_ptr<ABFmatch> own;
    // Without a workspace, a matcher is built for this call alone and freed on return.
    if (!space) {
      own.reset(new ABFmatch(src.rgb.get(), src.w, src.h, target.rgb.get(), target.w, target.h));
      own->SetNewPattern(r.w, r.h, src.rgb.get() + (size_t(r.y) * size_t(src.w) + size_t(r.x)) * 3);
    }
    ABFmatch& m = space ? space->matcher(src, r, target) : *own;
    // Set on every call because a workspace's matcher outlives the calls.
    m.setCancelFlag(limits.cancel);
    for (Method method : methods) {
      // Cleared before each method so that one method's solutions never mix with another's.
      m.clearSolutions();
      pmres::MethodRun run;
      run.method = method;
      run.micros = m.search(method);
      // A cancelled search reports no runs at all rather than partial ones.
      if (m.cancelled()) {
        t.runs.clear();
        t.error = "the search was cancelled";
        return t;
      }
      run.matches = pmres::copyMatches(m, method);
      // Once the matches are copied, the matcher's own solutions are dropped to free their memory.
      m.solutions(method).clear();
      // Sorting comes before truncation, so maxCount keeps the first matches by position.
      if (limits.byPosition) pmres::sortByPosition(run.matches, target.h);
      // A negative maxCount means no limit; with maxCount 5 and 12 matches, 5 are kept.
      if (limits.maxCount >= 0 && run.matches.size() > size_t(limits.maxCount))
        run.matches.resize(size_t(limits.maxCount));
      t.runs.push_back(std::move(run));
      // untilFound stops at the first method that finds anything; later methods are not run.
      if (limits.untilFound && !t.runs.back().matches.empty()) break;
    }
  } catch (const std::bad_alloc&) {
    // The cached matcher is dropped so that its memory is freed and the next call builds a new
    // one.
    if (space) space->dropMatcher();
    t.runs.clear();
    t.runs.shrink_to_fit();
    t.error = "not enough memory for the search (a " + std::to_string(r.w) + " x " +
              std::to_string(r.h) + " pattern in " + std::to_string(target.w) + " x " +
              std::to_string(target.h) + " pixels)";
  }
  return t;
}

// Each run is compared with run 0, first by count and then match by match in order, and the first
// difference is reported. For example, 3 and 4 matches gives "... found 3, ... 4". An empty string
// means all runs agree.
std::string disagreement(const pmres::TargetResult& t) {
  for (size_t k = 1; k < t.runs.size(); ++k) {
    const pmres::MethodRun &a = t.runs[0], &b = t.runs[k];
    const std::string names =
        std::string(methodInfo(a.method).name) + " and " + methodInfo(b.method).name;
    if (a.matches.size() != b.matches.size())
      return "the methods disagree: " + std::string(methodInfo(a.method).name) + " found " +
             std::to_string(a.matches.size()) + ", " + methodInfo(b.method).name + " " +
             std::to_string(b.matches.size());
    for (size_t i = 0; i < a.matches.size(); ++i)
      if (!(a.matches[i] == b.matches[i]))
        return "the methods disagree: " + names + " found " + std::to_string(a.matches.size()) +
               " each, but " + std::to_string(a.matches[i].x()) + " " +
               std::to_string(a.matches[i].y()) + " is not " + std::to_string(b.matches[i].x()) +
               " " + std::to_string(b.matches[i].y());
  }
  return {};
}

pmres::TargetResult searchTarget(const Image& src, const Rect& r, Image& img,
                                 const std::string& target, const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times,
                                 const SearchLimits& limits, Workspace* space) {
  auto t0 = std::chrono::steady_clock::now();
  pmres::TargetResult t = searchImage(src, r, img, target, methods, limits, space);
  // Only the search is timed here; writing the annotation is timed separately.
  if (times) times->searchMs = msSince(t0);
  if (t.ok() && !annotatePath.empty()) {
    t0 = std::chrono::steady_clock::now();
    std::string why;
    // The outlines are drawn into img itself, which is why img is not const; the picture written
    // is the annotated one.
    pmres::outlineMatches(img.rgb.get(), img.w, img.h, t.runs, r.w, r.h);
    // A write failure sets the error but keeps the runs already found.
    if (!makeFolders(annotatePath, why) ||
        !pmres::writePngFile(annotatePath, img.rgb.get(), img.w, img.h, why))
      t.error = "cannot write " + annotatePath + ": " + why;
    else
      t.annotation = annotatePath;
    if (times) times->writeMs = msSince(t0);
  }
  return t;
}

pmres::TargetResult findInTarget(const Image& src, const Rect& r, const std::string& target,
                                 const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times) {
  auto t0 = std::chrono::steady_clock::now();
  Image img;
  std::string why;
  // A target that cannot be loaded yields a result with only its name and the reason.
  if (!loadImage(target, img, why)) {
    pmres::TargetResult t;
    t.name = target;
    t.error = why;
    return t;
  }
  if (times) times->decodeMs = msSince(t0);
  return searchTarget(src, r, img, target, methods, annotatePath, times);
}

void runOrdered(size_t n, int jobs, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick) {
  // Adapts a work function that does not need the worker index.
  runOrdered(
      n, jobs, [&work](size_t i, size_t) { work(i); }, emit, tick);
}

void runOrdered(size_t n, int jobs, const std::function<void(size_t, size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick) {
  // jobs is raised to at least 1, and no more threads than items are started. With n of 0, no
  // thread starts, worker(0) returns at once and nothing is emitted.
  if (jobs < 1) jobs = 1;
  const size_t nthreads = std::min(size_t(jobs), n);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<char> finished(n, 0);
  size_t next = 0, doneCount = 0;

  auto worker = [&](size_t self) {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> lock(mu);
        // Indices are handed out once each, in increasing order, under the lock.
        if (next >= n) return;
        i = next++;
      }
      // The work runs outside the lock so that workers proceed in parallel.
      work(i, self);
      {
        std::lock_guard<std::mutex> lock(mu);
        finished[i] = 1;
        ++doneCount;
      }
      // Only the calling thread waits on cv, so waking one waiter is enough.
      cv.notify_one();
    }
  };
  std::vector<std::thread> pool;
  // Short of memory or threads, fewer workers; with none, the calling
  // thread does the work before emitting.
  try {
    pool.reserve(nthreads);
    for (size_t k = 0; k < nthreads; ++k) pool.emplace_back(worker, k);
  } catch (const std::exception&) {
  }
  // If no thread could be started, the calling thread runs every item here before emitting any. A
  // partly built pool just works with fewer threads.
  if (pool.empty()) worker(0);

  size_t emitted = 0;
  while (emitted < n) {
    size_t ready = emitted, done;
    {
      std::unique_lock<std::mutex> lock(mu);
      // The wait is at most 100 ms, so tick still runs while the next item in order is unfinished.
      // The predicate reads finished[emitted] only while emitted < n.
      cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished[emitted] != 0; });
      while (ready < n && finished[ready]) ++ready;
      done = doneCount;
    }
    // emit runs outside the lock, on the calling thread, once per index and strictly in index
    // order.
    for (; emitted < ready; ++emitted) emit(emitted);
    tick(done);
  }
  // By now every item is emitted, so every worker has found no index left and is returning.
  for (std::thread& th : pool) th.join();
}

// Example: dir "out" and target "../a/./b%c.png" give "out/%2E%2E/a/b%25c.png.png"; "/x/y.jpg"
// gives "out/%2F/x/y.jpg.png".
std::vector<std::string> annotateNames(const std::string& dir,
                                       const std::vector<std::string>& targets) {
  std::vector<std::string> names;
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + '/';
  for (const std::string& t : targets) {
    // The target's own path, its parts kept under DIR: "." and empty parts
    // dropped, '%' written "%25", ".." written "%2E%2E" and the root of an
    // absolute path a first part "%2F", so that no two paths meet and none
    // leaves DIR.
    std::string rel = !t.empty() && t[0] == '/' ? "%2F" : "";
    // The bound <= size also takes the part after the last slash, which is empty when the path
    // ends in '/'.
    for (size_t start = 0; start <= t.size();) {
      size_t slash = t.find('/', start);
      if (slash == std::string::npos) slash = t.size();
      const std::string part = t.substr(start, slash - start);
      start = slash + 1;
      if (part.empty() || part == ".") continue;
      std::string esc;
      if (part == "..") {
        esc = "%2E%2E";
      } else {
        for (char c : part) esc += c == '%' ? std::string("%25") : std::string(1, c);
      }
      rel += (rel.empty() ? "" : "/") + esc;
    }
    // A target made only of "." or empty parts becomes "%2E", so it still has a name of its own.
    if (rel.empty()) rel = "%2E";
    names.push_back(prefix + rel + ".png");
  }
  return names;
}

int defaultJobs() {
  // hardware_concurrency returns 0 when the count is unknown; one job is used then.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

namespace {

// Creates dir (one level) when missing; false with the reason otherwise.
bool ensureDir(const std::string& dir, std::string& why) {
  struct stat st;
  // An existing folder is accepted; an existing non-folder is an error. Only the last level is
  // created.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = "not a folder";
    return false;
  }
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  why = std::strerror(errno);
  return false;
}

}  // namespace

namespace {

// The source as the targets' searches wait for it: loaded, its rectangle
// checked and the annotation folder made by the run's first job, while the
// other threads already decode targets.
class SourceGate {
 public:
  // Called once by the job that prepared the source; error empty when ready.
  void settle(std::string error) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      error_ = std::move(error);
      // error_ is written before the state changes, under the lock, so any thread that sees Ready
      // or Failed also sees the message.
      state_ = error_.empty() ? State::Ready : State::Failed;
    }
    cv_.notify_all();
  }
  // Blocks until settle(); true when the source is ready.
  bool wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // Blocks until settle has run. If job 0 never called settle, this wait would not end, which is
    // why every path of job 0 settles.
    cv_.wait(lock, [&] { return state_ != State::Pending; });
    return state_ == State::Ready;
  }
  // A check that does not block, so a job can skip work early without waiting for the source.
  bool failed() {
    std::lock_guard<std::mutex> lock(mu_);
    return state_ == State::Failed;
  }
  // Read without the lock; this is sound after wait() because settle runs once and the lock orders
  // the write before it.
  const std::string& error() const { return error_; }  // after wait()

 private:
  enum class State { Pending, Ready, Failed };
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Pending;
  std::string error_;
};

}  // namespace

const char* const kStdinName = "(standard input)";

StdinCopy::~StdinCopy() {
  // Closing the last descriptor of the unlinked copy releases its storage.
  if (fd_ >= 0) ::close(fd_);
}

bool StdinCopy::read(int fromFd, std::string& why) {
  const char* dir = std::getenv("TMPDIR");
  // TMPDIR is used when it is set and not empty, otherwise /tmp.
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/pmfind-stdin-XXXXXX";
  // mkstemp replaces the X's in the buffer itself, so name must be writable.
  fd_ = ::mkstemp(&name[0]);
  if (fd_ < 0) {
    why = "cannot make a temporary copy: " + std::string(std::strerror(errno));
    return false;
  }
  ::unlink(name.c_str());  // nameless: nothing is left behind, whatever ends the run
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fromFd, buf, sizeof buf);
    if (got == 0) break;
    if (got < 0) {
      // A read interrupted by a signal is retried, not treated as an error.
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    // write may take only part of the buffer; the loop writes the rest.
    for (ssize_t off = 0; off < got;) {
      const ssize_t put = ::write(fd_, buf + off, size_t(got - off));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        why = "cannot make a temporary copy: " + std::string(std::strerror(errno));
        return false;
      }
      off += put;
    }
  }
  // Standard input is copied once, so the source and a target of "-" can both read it by this
  // path. On Linux, opening this path gives a new file position at the start.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  return true;
}

namespace {

// The file starts with the signature of a format the loader reads.
bool looksLikeImage(const std::string& path) {
  // Judged by the file's first bytes, not by its name.
  return ZO_imageFileKind(path.c_str()) != nullptr;
}

void walkFolder(const std::string& dir, std::vector<Target>& out) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened becomes a target carrying the error, so it is reported in order
  // with the rest.
  if (!d) {
    out.push_back(Target{dir, dir, std::strerror(errno)});
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // Sorted so that the targets, and thus the output, come in a fixed order whatever the directory
  // order.
  std::sort(names.begin(), names.end());
  const std::string prefix = dir.back() == '/' ? dir : dir + '/';
  for (const std::string& n : names) {
    const std::string path = prefix + n;
    struct stat st;
    // lstat does not follow symbolic links, so links are neither walked nor searched. Entries that
    // cannot be examined are skipped without a report.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      walkFolder(path, out);
    else if (S_ISREG(st.st_mode) && looksLikeImage(path))
      out.push_back(Target{path, path, {}});
  }
}

}  // namespace

std::vector<Target> expandTargets(const std::vector<std::string>& args, bool recursive,
                                  const std::string& stdinPath) {
  std::vector<Target> out;
  for (const std::string& a : args) {
    struct stat st;
    // "-" reads the stdin copy under its display name. Folders are expanded only with recursive.
    // Any other name is kept as given, even a missing one, and its error appears when it is
    // loaded.
    if (a == "-")
      out.push_back(Target{stdinPath, kStdinName, {}});
    else if (recursive && ::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      walkFolder(a, out);
    else
      out.push_back(Target{a, a, {}});
  }
  return out;
}

int runFind(const Options& o, Streams s) {
  StdinCopy in;
  const bool readsStdin =
      o.source == "-" || std::find(o.targets.begin(), o.targets.end(), "-") != o.targets.end();
  if (readsStdin) {
    std::string why;
    if (!in.read(0, why)) {
      s.err << "pmfind: " << kStdinName << ": " << why << '\n';
      return 2;
    }
  }
  const std::string sourcePath = o.source == "-" ? in.path() : o.source;
  const std::string sourceName = o.source == "-" ? kStdinName : o.source;
  const std::vector<Target> targets = expandTargets(o.targets, o.recursive, in.path());
  // Output names are checked against every input before anything is loaded.
  if (!o.annotateDir.empty()) {
    std::vector<std::string> names, inputs{sourcePath};
    for (const Target& t : targets) {
      names.push_back(t.name);
      inputs.push_back(t.path);
    }
    std::vector<OutputName> outs;
    for (const std::string& a : annotateNames(o.annotateDir, names)) outs.push_back({a, false});
    const std::string clash = checkOutputs(inputs, outs);
    if (!clash.empty()) {
      s.err << "pmfind: " << clash << '\n';
      return 2;
    }
  }
  Image src;
  Rect r{};
  SourceGate gate;
  std::vector<std::string> annotate;

  // Job 0: everything the searches need from the source, in the order its
  // errors are reported.
  auto prepareSource = [&] {
    std::string why;
    if (!loadImage(sourcePath, src, why)) return gate.settle(sourceName + ": " + why);
    // The whole source is the default pattern; of several rectangles, only the first is used.
    r = Rect{0, 0, src.w, src.h};
    if (!o.rects.empty()) {
      r = o.rects[0];
      if (!rectInside(r, src.w, src.h)) {
        return gate.settle(sourceName + ": the rectangle " + std::to_string(r.x) + ',' +
                           std::to_string(r.y) + ',' + std::to_string(r.w) + ',' +
                           std::to_string(r.h) + " does not lie inside the image (" +
                           std::to_string(src.w) + " x " + std::to_string(src.h) + ")");
      }
    }
    if (!o.annotateDir.empty()) {
      if (!ensureDir(o.annotateDir, why)) return gate.settle(o.annotateDir + ": " + why);
      std::vector<std::string> names;
      for (const Target& t : targets) names.push_back(t.name);
      // Only job 0 writes annotate; the other jobs read it after gate.wait(), which orders the
      // accesses.
      annotate = annotateNames(o.annotateDir, names);
    }
    gate.settle({});
  };

  const size_t n = targets.size();
  std::vector<std::optional<pmres::TargetResult>> results(n);
  const bool withName =
      o.names == NameMode::Always || (o.names == NameMode::Auto && (n > 1 || o.recursive));
  const pmres::Layout layout{withName, o.methods.size() > 1, o.null ? '\0' : ':'};
  const char nameEnd = o.null ? '\0' : '\n';  // -l, -L
  Progress bar(s.err, s.progress, n, s.progressAfter);
  // -q: raised at the first match; the searches and loads still running stop.
  std::atomic<bool> stop{false};
  const SearchLimits limits{o.sort == Sort::Position, o.maxCount,
                            o.quiet || o.list != ListMode::None, o.quiet ? &stop : nullptr};
  bool anyError = false, anyFound = false, anyListed = false, sourceFailed = false;
  size_t lastDone = 0;

  const int jobs = o.jobs > 0 ? o.jobs : defaultJobs();
  // One workspace per worker index, so each thread reuses its own raster and matcher with no
  // sharing.
  std::vector<Workspace> spaces(size_t(std::max(1, jobs)));
  // Item 0 prepares the source and item k searches target k - 1, so the source's errors are
  // emitted first.
  runOrdered(
      n + 1, jobs,
      [&](size_t k, size_t worker) {
        if (k == 0) {
          try {
            return prepareSource();
          } catch (const std::bad_alloc&) {
            // A failure here must still settle the gate, or every waiting job would block.
            return gate.settle(sourceName + ": not enough memory for the pattern");
          }
        }
        const size_t i = k - 1;
        if (gate.failed() || stop) return;
        const Target& tg = targets[i];
        pmres::TargetResult t;
        t.name = tg.name;
        t.error = tg.error;
        try {
          Workspace& space = spaces[worker];
          // Targets are decoded before waiting for the source, overlapping decoding with the
          // source's preparation. A load error lands in t.error.
          const bool loaded = t.ok() && space.load(tg.path, t.error, limits.cancel);
          if (!gate.wait() || stop) return;
          if (loaded)
            t = searchTarget(src, r, space.image(), tg.name, o.methods,
                             annotate.empty() ? std::string() : annotate[i], nullptr, limits,
                             &space);
        } catch (const std::bad_alloc&) {
          t = pmres::TargetResult{};
          t.name = tg.name;
          t.error = "not enough memory for the search";
        }
        // With -q, the first match raises stop and is kept. Jobs finishing after that drop their
        // results, and emit skips them.
        if (o.quiet && t.found())
          stop = true;
        else if (stop)
          return;  // cut short by another target's match
        results[i] = std::move(t);
      },
      [&](size_t k) {
        if (k == 0) {
          // The calling thread blocks here until the source is settled, and then writes the CSV or
          // JSON header.
          if (!gate.wait()) {
            sourceFailed = true;
            s.err << "pmfind: " << gate.error() << '\n';
            return;
          }
          if (o.quiet || o.list != ListMode::None) return;
          if (o.format == Format::Csv)
            pmres::writeCsvHeader(s.out, o.count, !o.annotateDir.empty());
          if (o.format == Format::Json) {
            s.out << "{\"pattern\": {\"file\": " << pmres::jsonName(sourceName)
                  << ", \"x\": " << r.x << ", \"y\": " << r.y << ", \"width\": " << r.w
                  << ", \"height\": " << r.h << "},\n \"targets\": [";
          }
          return;
        }
        const size_t i = k - 1;
        // results[i] is empty for targets skipped after a failed source or a -q stop.
        if (sourceFailed || !results[i]) return;  // stopped by -q
        const pmres::TargetResult& t = *results[i];
        if (s.sharedTerminal) bar.clear();
        if (!t.ok()) {
          anyError = true;
          bar.clear();
          s.err << "pmfind: " << t.name << ": " << t.error << '\n' << std::flush;
        }
        if (t.found()) anyFound = true;
        if (o.quiet) {
        } else if (o.list != ListMode::None) {
          // -l lists targets with a match; -L lists those without one. Targets with errors are
          // never listed.
          if (t.ok() && t.found() == (o.list == ListMode::WithMatches)) {
            s.out << t.name << nameEnd;
            anyListed = true;
          }
        } else {
          switch (o.format) {
            case Format::Plain:
              pmres::writePlain(s.out, t, layout, o.count);
              break;
            case Format::Csv:
              pmres::writeCsvRows(s.out, t, r.w, r.h, o.count, !o.annotateDir.empty());
              break;
            case Format::Json:
              // i is 0 only for the first target, which gets no leading comma.
              s.out << (i ? ",\n  " : "\n  ");
              pmres::writeJsonTarget(s.out, t, o.count);
              break;
          }
        }
        // Each target's lines leave as soon as they are known, whole.
        s.out.flush();
        // Freed as soon as the result is written, so only unemitted results stay in memory.
        results[i].reset();
        bar.show(lastDone);
      },
      // No target ends before the source: it waits for it.
      [&](size_t done) {
        // done also counts job 0, so done - 1 targets are finished; for example, done 3 shows 2.
        lastDone = done > 0 ? done - 1 : 0;
        bar.show(lastDone);
      });
  bar.clear();
  // With -q, a match gives status 0 even if other targets failed.
  if (o.quiet && anyFound) return 0;
  if (sourceFailed) return 2;

  // The JSON is closed only when its header was written; a failed source returned before this
  // point.
  if (o.format == Format::Json && !o.quiet && o.list == ListMode::None) s.out << "\n ]}\n";
  s.out.flush();
  if (!s.out) {
    s.err << "pmfind: standard output: cannot write the results\n";
    return 2;
  }
  if (anyError) return 2;
  // With -L, success means at least one target was listed. Otherwise it means any match was found.
  // An error gives 2.
  if (o.list == ListMode::WithoutMatch) return anyListed ? 0 : 1;
  return anyFound ? 0 : 1;
}

}  // namespace pmfind

// finder.h - the finder's work: loading the images, searching each target,
// running many targets on several threads with their output in argument
// order, and the two runs (find, compare) behind the program.
#ifndef PMFIND_FINDER_H
#define PMFIND_FINDER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "options.h"
#include "patternMatch.h"
#include "results.h"

namespace pmfind {

// An RGB raster as the loader makes it (3 bytes a pixel, rows top first).
struct Image {
  std::unique_ptr<unsigned char[]> rgb;
  int w = 0, h = 0;
};

// Reads a PNG or JPEG file; on failure returns false with the loader's
// reason in why (out of memory: "not enough memory for ..."). Prints
// nothing; safe on several threads at once. A raised cancel flag stops the
// load (a failure).
bool loadImage(const std::string& name, Image& img, std::string& why,
               const std::atomic<bool>* cancel = nullptr);

// What one thread of a run keeps from target to target: the raster each
// target is loaded into (made again only when a larger target comes) and a
// matcher on the run's pattern, moved to each new target
// (ABFmatch::SetNewTarget) with its witness table, work space and solution
// lists kept. After its first target a thread makes no fresh memory for
// targets no larger. Everything is released with the workspace, at the end
// of the run. One thread at a time.
class Workspace {
 public:
  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Reads the file into the kept raster, as loadImage does (on failure the
  // raster is gone: the next load makes one).
  bool load(const std::string& name, std::string& why, const std::atomic<bool>* cancel = nullptr);
  // The last image loaded.
  Image& image() { return img_; }

  // A matcher on the rectangle r of src whose target is `target`: the kept
  // one moved to it, or a new one when there is none or it was made for
  // another source or rectangle. Out of memory: throws std::bad_alloc.
  ABFmatch& matcher(const Image& src, const Rect& r, const Image& target);
  // Lets the matcher go (after running out of memory in it).
  void dropMatcher() { matcher_.reset(); }

 private:
  Image img_;
  int capW_ = 0, capH_ = 0;  // the size the raster was made for
  std::unique_ptr<ABFmatch> matcher_;
  const unsigned char* src_ = nullptr;  // what the matcher was made for
  int srcW_ = 0, srcH_ = 0;
  int rx_ = 0, ry_ = 0, rw_ = 0, rh_ = 0;
};

// What a search keeps of each method's list.
struct SearchLimits {
  bool byPosition = false;  // sorted row by row (y, then x); else the list's order
  long maxCount = -1;       // at most this many (after sorting); -1 all
  bool untilFound = false;  // the methods after one that found a match are not run
  const std::atomic<bool>* cancel = nullptr;  // raised: the search stops (an error)
};

// The rectangle lies inside a w x h image.
bool rectInside(const Rect& r, int w, int h);

// Searches the loaded target for the rectangle r of src with each method in
// turn. A pattern wider or taller than the target, a cancel and running out
// of memory ("not enough memory for the search ...") are errors of the
// target.
// With a workspace, its matcher does the search (see Workspace).
pmres::TargetResult searchImage(const Image& src, const Rect& r, const Image& target,
                                const std::string& name, const std::vector<Method>& methods,
                                const SearchLimits& limits = {}, Workspace* space = nullptr);

// Empty when every run of t found the same positions in the same order
// (searched with SearchLimits::byPosition), else the reason they disagree.
std::string disagreement(const pmres::TargetResult& t);

// Wall-clock milliseconds of one target's phases, for the benchmark.
struct PhaseTimes {
  double decodeMs = 0, searchMs = 0, writeMs = 0;
};

// Searches the loaded target img and, when annotatePath is not empty, writes
// it there with the matches outlined (drawn into img). A failed annotation
// is an error of the target (the matches stay in the result).
pmres::TargetResult searchTarget(const Image& src, const Rect& r, Image& img,
                                 const std::string& target, const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times = nullptr,
                                 const SearchLimits& limits = {}, Workspace* space = nullptr);

// Loads the target, searches it and, when annotatePath is not empty, writes
// it there with the matches outlined. A failed annotation is an error of the
// target (the matches stay in the result).
pmres::TargetResult findInTarget(const Image& src, const Rect& r, const std::string& target,
                                 const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times = nullptr);

// Runs work(i) for i in 0..n-1 on up to `jobs` threads and calls emit(i) on
// the calling thread in index order, each as soon as work(0..i) are done.
// tick(done) is called on the calling thread about every 100 ms and after
// each emit, with the number of finished works.
void runOrdered(size_t n, int jobs, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick);
// The same, work(i, worker) told which of the threads runs it: worker is
// below max(1, jobs), and no two works run at once with the same worker (a
// thread's Workspace, say).
void runOrdered(size_t n, int jobs, const std::function<void(size_t, size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick);

// The names --annotate writes: DIR/PATH.png for each target, PATH the
// target's path as given (so "sub/a.jpg" gives DIR/sub/a.jpg.png), with
// "." and empty parts dropped, '%' written "%25", ".." written "%2E%2E" and
// the root of an absolute path a first part "%2F": two different paths
// never get the same name, and none leaves DIR.
std::vector<std::string> annotateNames(const std::string& dir,
                                       const std::vector<std::string>& targets);

// A target of the run: the file to read, the name to show, or the reason it
// cannot be searched (found while listing a folder).
struct Target {
  std::string path, name, error;
};

// The targets the arguments name: "-" is stdinPath shown as "(standard
// input)"; with recursive a folder stands for its PNG and JPEG files (by
// their first bytes) and those of its folders, names sorted, symbolic links
// inside and other files skipped. Anything else is taken as it is (the
// loader says why a folder or a device cannot be read).
std::vector<Target> expandTargets(const std::vector<std::string>& args, bool recursive,
                                  const std::string& stdinPath);

// The standard input copied into an unnamed temporary file, read by the
// loader through path (/proc/self/fd/N) until this is destroyed.
class StdinCopy {
 public:
  StdinCopy() = default;
  StdinCopy(const StdinCopy&) = delete;
  StdinCopy& operator=(const StdinCopy&) = delete;
  ~StdinCopy();
  // False with the reason in why.
  bool read(int fromFd, std::string& why);
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The name "-" is shown as.
extern const char* const kStdinName;

// The number of threads for -j 0: the cores.
int defaultJobs();

// Where the runs write: results on out, errors and the progress bar on err.
// progress: draw a progress bar on err (a terminal) once a run lasts over a
// second.
// sharedTerminal: out and err are the same terminal, so the bar is cleared
// while results are written.
struct Streams {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;
  bool sharedTerminal = false;
  std::chrono::milliseconds progressAfter{1000};  // how long a run lasts before the bar shows
};

// The two runs; each returns the exit status (0 found, 1 nothing found, 2
// an error).
int runFind(const Options& o, Streams s);
int runCompare(const Options& o, Streams s);

}  // namespace pmfind

#endif

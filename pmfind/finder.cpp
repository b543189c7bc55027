// finder.cpp - loading, searching, the ordered parallel run, the find run.
#include "finder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "imageLoad.h"
#include "outputs.h"
#include "progress.h"

namespace pmfind {

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Makes the missing folders of a file's name; false with the reason.
bool makeFolders(const std::string& file, std::string& why) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    if (::mkdir(file.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) {
      why = std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

bool loadImage(const std::string& name, Image& img, std::string& why) {
  ZO_LoadStatus status;
  status.quiet = true;
  int w = 0, h = 0;
  unsigned char* p = ZO_loadImages(name.c_str(), w, h, nullptr, &status);
  if (p) {
    img.rgb.reset(p);
    img.w = w;
    img.h = h;
    return true;
  }
  why = status.reason;
  if (why.empty() && status.failure == ZO_LoadFailure::Open) {
    // The loader names the kind of a file that is not a regular one; for
    // the rest, the system's reason, or the signature it did not find.
    struct stat st;
    why = ::stat(name.c_str(), &st) != 0 ? std::strerror(errno) : "not a PNG or JPEG file";
    if (why == "not a PNG or JPEG file" && ::access(name.c_str(), R_OK) != 0)
      why = std::strerror(errno);
  }
  if (why.empty()) why = "cannot read the file";
  return false;
}

bool rectInside(const Rect& r, int w, int h) {
  return r.x >= 0 && r.y >= 0 && r.w >= 1 && r.h >= 1 && long(r.x) + r.w <= w &&
         long(r.y) + r.h <= h;
}

pmres::TargetResult searchImage(const Image& src, const Rect& r, const Image& target,
                                const std::string& name, const std::vector<Method>& methods) {
  pmres::TargetResult t;
  t.name = name;
  t.width = target.w;
  t.height = target.h;
  if (r.w > target.w || r.h > target.h) {
    t.error = "the pattern (" + std::to_string(r.w) + " x " + std::to_string(r.h) +
              ") is larger than the target (" + std::to_string(target.w) + " x " +
              std::to_string(target.h) + ")";
    return t;
  }
  ABFmatch m(src.rgb.get(), src.w, src.h, target.rgb.get(), target.w, target.h);
  m.SetNewPattern(r.w, r.h, src.rgb.get() + (size_t(r.y) * size_t(src.w) + size_t(r.x)) * 3);
  for (Method method : methods) {
    m.clearSolutions();
    pmres::MethodRun run;
    run.method = method;
    run.micros = m.search(method);
    run.matches = pmres::copyMatches(m, method);
    m.solutions(method).clear();
    t.runs.push_back(std::move(run));
  }
  return t;
}

pmres::TargetResult searchTarget(const Image& src, const Rect& r, Image& img,
                                 const std::string& target, const std::vector<Method>& methods,
                                 const std::string& annotatePath, PhaseTimes* times) {
  auto t0 = std::chrono::steady_clock::now();
  pmres::TargetResult t = searchImage(src, r, img, target, methods);
  if (times) times->searchMs = msSince(t0);
  if (t.ok() && !annotatePath.empty()) {
    t0 = std::chrono::steady_clock::now();
    std::string why;
    pmres::outlineMatches(img.rgb.get(), img.w, img.h, t.runs, r.w, r.h);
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
  if (jobs < 1) jobs = 1;
  const size_t nthreads = std::min(size_t(jobs), n);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<char> finished(n, 0);
  size_t next = 0, doneCount = 0;

  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (next >= n) return;
        i = next++;
      }
      work(i);
      {
        std::lock_guard<std::mutex> lock(mu);
        finished[i] = 1;
        ++doneCount;
      }
      cv.notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (size_t k = 0; k < nthreads; ++k) pool.emplace_back(worker);

  size_t emitted = 0;
  while (emitted < n) {
    size_t ready = emitted, done;
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished[emitted] != 0; });
      while (ready < n && finished[ready]) ++ready;
      done = doneCount;
    }
    for (; emitted < ready; ++emitted) emit(emitted);
    tick(done);
  }
  for (std::thread& th : pool) th.join();
}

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
    if (rel.empty()) rel = "%2E";
    names.push_back(prefix + rel + ".png");
  }
  return names;
}

int defaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

namespace {

// Creates dir (one level) when missing; false with the reason otherwise.
bool ensureDir(const std::string& dir, std::string& why) {
  struct stat st;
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
      state_ = error_.empty() ? State::Ready : State::Failed;
    }
    cv_.notify_all();
  }
  // Blocks until settle(); true when the source is ready.
  bool wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return state_ != State::Pending; });
    return state_ == State::Ready;
  }
  bool failed() {
    std::lock_guard<std::mutex> lock(mu_);
    return state_ == State::Failed;
  }
  const std::string& error() const { return error_; }  // after wait()

 private:
  enum class State { Pending, Ready, Failed };
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Pending;
  std::string error_;
};

}  // namespace

int runFind(const Options& o, Streams s) {
  if (!o.annotateDir.empty()) {
    std::vector<OutputName> outs;
    for (const std::string& a : annotateNames(o.annotateDir, o.targets)) outs.push_back({a, false});
    std::vector<std::string> inputs(o.targets);
    inputs.insert(inputs.begin(), o.source);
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
    if (!loadImage(o.source, src, why)) return gate.settle(o.source + ": " + why);
    r = Rect{0, 0, src.w, src.h};
    if (!o.rects.empty()) {
      r = o.rects[0];
      if (!rectInside(r, src.w, src.h)) {
        return gate.settle(o.source + ": the rectangle " + std::to_string(r.x) + ',' +
                           std::to_string(r.y) + ',' + std::to_string(r.w) + ',' +
                           std::to_string(r.h) + " does not lie inside the image (" +
                           std::to_string(src.w) + " x " + std::to_string(src.h) + ")");
      }
    }
    if (!o.annotateDir.empty()) {
      if (!ensureDir(o.annotateDir, why)) return gate.settle(o.annotateDir + ": " + why);
      annotate = annotateNames(o.annotateDir, o.targets);
    }
    gate.settle({});
  };

  const size_t n = o.targets.size();
  std::vector<std::optional<pmres::TargetResult>> results(n);
  const pmres::Layout layout{n > 1, o.methods.size() > 1};
  Progress bar(s.err, s.progress, n);
  bool anyError = false, anyFound = false, sourceFailed = false;

  runOrdered(
      n + 1, o.jobs > 0 ? o.jobs : defaultJobs(),
      [&](size_t k) {
        if (k == 0) return prepareSource();
        const size_t i = k - 1;
        if (gate.failed()) return;
        Image img;
        std::string why;
        const bool loaded = loadImage(o.targets[i], img, why);
        if (!gate.wait()) return;
        if (loaded) {
          results[i] = searchTarget(src, r, img, o.targets[i], o.methods,
                                    annotate.empty() ? std::string() : annotate[i]);
        } else {
          results[i] = pmres::TargetResult{};
          results[i]->name = o.targets[i];
          results[i]->error = why;
        }
      },
      [&](size_t k) {
        if (k == 0) {
          if (!gate.wait()) {
            sourceFailed = true;
            s.err << "pmfind: " << gate.error() << '\n';
            return;
          }
          if (o.format == Format::Csv)
            pmres::writeCsvHeader(s.out, o.count, !o.annotateDir.empty());
          if (o.format == Format::Json) {
            s.out << "{\"pattern\": {\"file\": " << pmres::jsonString(o.source)
                  << ", \"x\": " << r.x << ", \"y\": " << r.y << ", \"width\": " << r.w
                  << ", \"height\": " << r.h << "},\n \"targets\": [";
          }
          return;
        }
        if (sourceFailed) return;
        const size_t i = k - 1;
        const pmres::TargetResult& t = *results[i];
        if (!t.ok()) {
          anyError = true;
          bar.clear();
          s.err << "pmfind: " << t.name << ": " << t.error << '\n';
        }
        if (t.found()) anyFound = true;
        switch (o.format) {
          case Format::Plain:
            pmres::writePlain(s.out, t, layout, o.count);
            break;
          case Format::Csv:
            pmres::writeCsvRows(s.out, t, r.w, r.h, o.count, !o.annotateDir.empty());
            break;
          case Format::Json:
            s.out << (i ? ",\n  " : "\n  ");
            pmres::writeJsonTarget(s.out, t, o.count);
            break;
        }
        results[i].reset();
      },
      // No target ends before the source: it waits for it.
      [&](size_t done) { bar.show(done > 0 ? done - 1 : 0); });
  bar.clear();
  if (sourceFailed) return 2;

  if (o.format == Format::Json) s.out << "\n ]}\n";
  s.out.flush();
  if (!s.out) {
    s.err << "pmfind: standard output: cannot write the results\n";
    return 2;
  }
  return anyError ? 2 : anyFound ? 0 : 1;
}

}  // namespace pmfind

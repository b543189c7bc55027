// pmfind_real.cpp - the finder benchmark on real inputs (the folder that
// bench/pmfind_inputs.sh makes): pmfind beside its exact peers, visgrep
// (PNG only) and a NumPy search (bench/pmfind_numpy.py: run as a program,
// like pmfind, and warm in a process kept for every request), on every target
// with patterns cut from its middle; where one target's time and page
// faults go; the loader's two PNG paths; 50 targets with -j 2 against -j 1.
//
// Every pair is first run once by each peer with its matches read back and
// compared; then ROUNDS rounds time them, the peers' order turning from one
// pair to the next so that a slower spell of the machine hits each alike.
// Figures are medians of the rounds; ratios are a peer's median over
// pmfind's, the two measured in the same rounds.
#include "pmfind_real.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "finder.h"
#include "imageLoad.h"
#include "pngio.h"
#include "raster.h"

namespace {

using Clock = std::chrono::steady_clock;
using Positions = std::vector<std::pair<int, int>>;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One run of a peer: wall and CPU time in ms, minor page faults; wall < 0
// when it failed.
struct Run {
  double wall = -1, cpu = 0, faults = 0;
};

struct Samples {
  std::vector<double> wall, cpu, faults;
  void add(const Run& r) {
    wall.push_back(r.wall);
    cpu.push_back(r.cpu);
    faults.push_back(r.faults);
  }
  bool failed() const {
    return std::any_of(wall.begin(), wall.end(), [](double t) { return t < 0; });
  }
};

// Runs program with args, standard output to outFile (or /dev/null),
// standard error to /dev/null, with env ("NAME=value") added to the
// environment when not empty. okStatus: the highest exit status that is not
// a failure.
Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& outFile, int okStatus, const std::string& env = "") {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out =
        open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!env.empty()) putenv(const_cast<char*>(env.c_str()));
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  Run r;
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  r.cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
          (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  r.faults = double(ru.ru_minflt);
  if (WIFEXITED(status) && WEXITSTATUS(status) <= okStatus) r.wall = wall;
  return r;
}

// "x y" or "x,y ..." lines into positions, sorted.
Positions readPositions(const std::string& file) {
  Positions p;
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) return p;
  int x, y;
  char sep;
  while (std::fscanf(f, "%d%c%d%*[^\n]", &x, &sep, &y) == 3) p.emplace_back(x, y);
  std::fclose(f);
  std::sort(p.begin(), p.end());
  return p;
}

// The NumPy peer, one process serving every request (its start and
// imports are paid once, outside every timing).
class NumpyPeer {
 public:
  bool start(const std::string& script) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    return to_ && from_;
  }
  ~NumpyPeer() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Searches; fills *list with the sorted positions when list is given.
  Run find(const std::string& target, const std::string& pattern, Positions* list = nullptr) {
    Run r;
    std::fprintf(to_, "%s %s%s\n", target.c_str(), pattern.c_str(), list ? " list" : "");
    std::fflush(to_);
    long n;
    if (std::fscanf(from_, "%ld %lf %lf %lf", &n, &r.wall, &r.cpu, &r.faults) != 4) {
      r.wall = -1;
      return r;
    }
    if (list) {
      list->clear();
      int x, y;
      for (long k = 0; k < n && std::fscanf(from_, "%d %d", &x, &y) == 2; ++k)
        list->emplace_back(x, y);
      std::sort(list->begin(), list->end());
    }
    return r;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

long threadFaults() {
  struct rusage ru {};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt;
}

struct Target {
  std::string path, kind;  // kind: "photo PNG", "photo JPEG", "xterm", "workbench"
  bool png = false;
};

struct Pair {
  size_t target;
  std::string label, pattern;
  pmbatch::Rect rect;
  size_t matches = 0;
  bool agree = true;
  Samples peer[4];  // pmfind, visgrep, NumPy program, NumPy warm
};

constexpr int kNumPeers = 4;
const char* const kPeers[kNumPeers] = {"pmfind", "visgrep", "NumPy", "NumPy warm"};

std::vector<Target> findTargets(const std::string& dir) {
  std::vector<Target> ts;
  DIR* d = opendir(dir.c_str());
  if (!d) return ts;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    auto ends = [&](const char* s) {
      return n.size() > std::strlen(s) &&
             n.compare(n.size() - std::strlen(s), std::string::npos, s) == 0;
    };
    Target t{dir + "/" + n, "", ends(".png")};
    if (n.rfind("photo-", 0) == 0 && (ends(".png") || ends(".jpg")))
      t.kind = t.png ? "photo PNG" : "photo JPEG";
    else if (n == "shot-xterm.png")
      t.kind = "xterm";
    else if (n == "shot-workbench.png")
      t.kind = "workbench";
    else
      continue;
    ts.push_back(t);
  }
  closedir(d);
  std::sort(ts.begin(), ts.end(), [](const Target& a, const Target& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.path < b.path;
  });
  return ts;
}

std::string baseName(const std::string& p) {
  return p.substr(p.rfind('/') + 1);
}

}  // namespace

int runRealInputs(const std::string& dir, int rounds) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each table line as it is ready
  const std::string pmfindProgram = PM_FIND_PROGRAM;
  const std::string visgrep = "/usr/bin/visgrep";
  const bool haveVisgrep = access(visgrep.c_str(), X_OK) == 0;
  double load = -1;
  getloadavg(&load, 1);

  const std::vector<Target> targets = findTargets(dir);
  if (targets.empty()) {
    std::fprintf(stderr, "no inputs in %s (make them with bench/pmfind_inputs.sh)\n", dir.c_str());
    return 2;
  }
  char tmpl[] = "/tmp/pmfind_real_XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string work = tmpl;

  // The patterns: squares cut from each target's middle, and a 40 x 40 one
  // whose middle pixel differs by one unit of blue from the target's.
  std::vector<Pair> pairs;
  std::vector<pmbatch::Image> images(targets.size());
  for (size_t t = 0; t < targets.size(); ++t) {
    std::string why;
    if (!pmbatch::loadImage(targets[t].path, images[t], why)) {
      std::fprintf(stderr, "%s: %s\n", targets[t].path.c_str(), why.c_str());
      return 2;
    }
    const pmbatch::Image& im = images[t];
    for (int s : {1, 4, 16, 40, 100, 300, -40}) {
      const int side = std::abs(s);
      Pair p;
      p.target = t;
      p.rect = {(im.w - side) / 2, (im.h - side) / 2, side, side};
      p.label = std::to_string(side) + "x" + std::to_string(side) + (s < 0 ? " -1" : "");
      pmtest::Raster r(side, side);
      for (int y = 0; y < side; ++y)
        std::memcpy(r.at(0, y), im.rgb.get() + (size_t(p.rect.y + y) * im.w + p.rect.x) * 3,
                    size_t(side) * 3);
      if (s < 0) r.at(side / 2, side / 2)[2] ^= 1;
      p.pattern = work + "/p" + std::to_string(pairs.size()) + ".png";
      if (!pmtest::writePng(p.pattern, r)) return 2;
      pairs.push_back(p);
    }
  }

  NumpyPeer numpy;
  if (!numpy.start(PM_BENCH_NUMPY_SCRIPT)) {
    std::fprintf(stderr, "cannot start the NumPy peer\n");
    return 2;
  }
  auto runPeer = [&](int peer, const Pair& p, const std::string& out, Positions* list) {
    const Target& t = targets[p.target];
    if (peer == 0) return runProgram(pmfindProgram, {p.pattern, t.path}, out, 1);
    if (peer == 1) return runProgram(visgrep, {"-t", "0", t.path, p.pattern}, out, 1);
    if (peer == 2)
      return runProgram("/usr/bin/python3", {PM_BENCH_NUMPY_SCRIPT, p.pattern, t.path}, out, 1);
    return numpy.find(t.path, p.pattern, list);
  };
  auto hasPeer = [&](int peer, const Pair& p) {
    return peer != 1 || (haveVisgrep && targets[p.target].png);
  };

  // The matches of every peer, compared with pmfind's.
  int disagreements = 0;
  for (Pair& p : pairs) {
    const std::string out = work + "/out.txt";
    runPeer(0, p, out, nullptr);
    const Positions ref = readPositions(out);
    p.matches = ref.size();
    for (int peer = 1; peer < kNumPeers; ++peer) {
      if (!hasPeer(peer, p)) continue;
      Positions got;
      if (peer < 3) {
        runPeer(peer, p, out, nullptr);
        got = readPositions(out);
      } else {
        runPeer(peer, p, "", &got);
      }
      if (got != ref) {
        p.agree = false;
        ++disagreements;
        std::fprintf(stderr, "%s, %s: %s finds %zu, pmfind %zu\n",
                     baseName(targets[p.target].path).c_str(), p.label.c_str(), kPeers[peer],
                     got.size(), ref.size());
      }
    }
  }

  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < pairs.size(); ++k)
      for (int j = 0; j < kNumPeers; ++j) {
        const int peer = int((j + k + size_t(r)) % kNumPeers);
        if (hasPeer(peer, pairs[k])) pairs[k].peer[peer].add(runPeer(peer, pairs[k], "", nullptr));
      }

  std::printf(
      "pmfind and its exact peers on real inputs (%s), median of %d interleaved rounds\n"
      "load average before the run %.2f; ratio = the peer's median time / pmfind's (wall, CPU)\n\n",
      dir.c_str(), rounds, load);
  std::printf("%-22s %-8s %8s | %8s %8s %7s | %13s | %13s | %13s\n", "target", "pattern", "matches",
              "pmfind", "CPU ms", "faults", "visgrep x", "NumPy x", "NumPy warm x");
  // Per class and pattern, the range of the ratios over the class's targets.
  struct Range {
    double lo = 1e300, hi = 0;
    void add(double v) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  };
  std::map<std::string, Range> vs[kNumPeers], vsCpu[kNumPeers];
  for (const Pair& p : pairs) {
    const Samples& f = p.peer[0];
    if (f.failed()) {
      std::printf("%-22s %-8s pmfind failed\n", baseName(targets[p.target].path).c_str(),
                  p.label.c_str());
      continue;
    }
    const double fw = median(f.wall), fc = median(f.cpu);
    char ratio[kNumPeers][32];
    for (int peer = 1; peer < kNumPeers; ++peer) {
      const Samples& s = p.peer[peer];
      if (!hasPeer(peer, p)) {
        std::snprintf(ratio[peer], sizeof ratio[0], "%13s", "-");
      } else if (s.failed()) {
        std::snprintf(ratio[peer], sizeof ratio[0], "%13s", "failed");
      } else {
        const double rw = median(s.wall) / fw, rc = median(s.cpu) / fc;
        std::snprintf(ratio[peer], sizeof ratio[0], "%6.2f %6.2f", rw, rc);
        vs[peer][targets[p.target].kind + ", " + p.label].add(rw);
        vsCpu[peer][targets[p.target].kind + ", " + p.label].add(rc);
      }
    }
    std::printf("%-22s %-8s %8zu | %8.1f %8.1f %7.0f | %s | %s | %s%s\n",
                baseName(targets[p.target].path).c_str(), p.label.c_str(), p.matches, fw, fc,
                median(f.faults), ratio[1], ratio[2], ratio[3],
                p.agree ? "" : "  (matches differ)");
  }
  std::printf("\nBy class: ratios lowest-highest over the class's targets, wall time / CPU time\n");
  std::printf("%-22s %21s %21s %21s\n", "class, pattern", "visgrep x", "NumPy x", "NumPy warm x");
  for (const auto& row : vs[2]) {
    const std::string& cls = row.first;
    char v[kNumPeers][48];
    for (int peer = 1; peer < kNumPeers; ++peer) {
      const auto it = vs[peer].find(cls);
      if (it == vs[peer].end()) {
        std::snprintf(v[peer], sizeof v[0], "-");
      } else {
        const Range& c = vsCpu[peer][cls];
        const double goal = peer == 1 ? 2 : 10;
        std::snprintf(v[peer], sizeof v[0], "%.1f-%.1f/%.1f-%.1f%s", it->second.lo, it->second.hi,
                      c.lo, c.hi, std::min(it->second.lo, c.lo) < goal ? " *" : "");
      }
    }
    std::printf("%-22s %21s %21s %21s\n", cls.c_str(), v[1], v[2], v[3]);
  }
  std::printf("(* below the goal, visgrep 2x, NumPy 10x, in either time)\n");
  if (disagreements)
    std::printf("%d peer runs found other matches than pmfind (see above)\n", disagreements);

  // Where one target's time goes, in-process, 40 x 40 pattern, ABF: decoding
  // with each PNG path, the search, and the minor page faults of each.
  std::printf(
      "\nOne target in-process (40x40 pattern, ABF), thread CPU ms and minor faults, median of "
      "%d\n",
      3 * rounds);
  std::printf("%-22s %9s %7s | %9s %7s | %9s %7s | %6s\n", "target", "decode", "faults", "own PNG",
              "faults", "search", "faults", "own/lib");
  for (size_t t = 0; t < targets.size(); ++t) {
    const Pair& p = pairs[t * 7 + 3];
    pmbatch::Image pat;
    std::string why;
    pmbatch::loadImage(p.pattern, pat, why);
    const pmbatch::Rect whole{0, 0, pat.w, pat.h};
    std::vector<double> dec[2], decF[2], srch, srchF, total[2];
    const ZO_PngPath before = ZO_pngPath();
    for (int r = 0; r < 3 * rounds; ++r)
      for (int k = 0; k < 2; ++k) {
        const int path = (k + r) % 2;  // 0 libpng, 1 the own path
        ZO_setPngPath(path ? ZO_PngPath::Own : ZO_PngPath::Libpng);
        pmbatch::Image img;
        long f0 = threadFaults(), c0 = ZO_threadCpuTime();
        pmbatch::loadImage(targets[t].path, img, why);
        long f1 = threadFaults(), c1 = ZO_threadCpuTime();
        const pmres::TargetResult res =
            pmbatch::searchImage(pat, whole, img, targets[t].path, {Method::ABF});
        long f2 = threadFaults(), c2 = ZO_threadCpuTime();
        dec[path].push_back((c1 - c0) / 1e3);
        decF[path].push_back(double(f1 - f0));
        total[path].push_back((c2 - c0) / 1e3);
        if (path == 0) {
          srch.push_back((c2 - c1) / 1e3);
          srchF.push_back(double(f2 - f1));
        }
      }
    ZO_setPngPath(before);
    char own[3][16] = {"-", "-", "-"};
    if (targets[t].png) {
      std::snprintf(own[0], sizeof own[0], "%.2f", median(dec[1]));
      std::snprintf(own[1], sizeof own[1], "%.0f", median(decF[1]));
      std::snprintf(own[2], sizeof own[2], "%.2f", median(total[1]) / median(total[0]));
    }
    std::printf("%-22s %9.2f %7.0f | %9s %7s | %9.2f %7.0f | %6s\n",
                baseName(targets[t].path).c_str(), median(dec[0]), median(decF[0]), own[0], own[1],
                median(srch), median(srchF), own[2]);
  }
  std::printf("(own/lib: decode + search with the loader's own PNG path over libpng's)\n");

  // Fresh memory: the same pair with the C library's allocations of whole
  // pages on transparent huge pages (when the kernel gives them on request).
  std::printf(
      "\npmfind, one pair (40x40 pattern), malloc as built and with glibc.malloc.hugetlb=1, median "
      "of %d\n",
      rounds);
  std::printf("%-22s %9s %9s %7s | %9s %9s %7s\n", "target", "wall ms", "CPU ms", "faults",
              "huge wall", "CPU", "faults");
  for (size_t t = 0; t < targets.size(); ++t) {
    const Pair& p = pairs[t * 7 + 3];
    Samples s[2];
    for (int r = 0; r < 3 * rounds; ++r)
      for (int k = 0; k < 2; ++k) {
        const int huge = (k + r) % 2;
        s[huge].add(runProgram(pmfindProgram, {p.pattern, targets[t].path}, "", 1,
                               huge ? "GLIBC_TUNABLES=glibc.malloc.hugetlb=1" : ""));
      }
    std::printf("%-22s %9.1f %9.1f %7.0f | %9.1f %9.1f %7.0f\n", baseName(targets[t].path).c_str(),
                median(s[0].wall), median(s[0].cpu), median(s[0].faults), median(s[1].wall),
                median(s[1].cpu), median(s[1].faults));
  }

  // A batch of 50 targets: the inputs in turn, the 40 x 40 pattern of the
  // first; -j 1 and -j 2 interleaved. The faults of a target after the
  // first are the batch's less those of its first `jobs` targets alone,
  // spread over the others.
  std::vector<std::string> args{pairs[3].pattern};
  for (int k = 0; k < 50; ++k) args.push_back(targets[size_t(k) % targets.size()].path);
  Samples j[2], first[2];
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 2; ++k) {
      const int jobs = 1 + (k + r) % 2;
      std::vector<std::string> a{"-j", std::to_string(jobs)};
      a.insert(a.end(), args.begin(), args.end());
      j[jobs - 1].add(runProgram(pmfindProgram, a, "", 1));
      a.resize(size_t(3 + jobs));
      first[jobs - 1].add(runProgram(pmfindProgram, a, "", 1));
    }
  if (j[0].failed() || j[1].failed() || first[0].failed() || first[1].failed()) {
    std::fprintf(stderr, "a batch run of pmfind failed\n");
    return 2;
  }
  std::printf("\npmfind, 50 targets (the inputs in turn), 40x40 pattern, median of %d\n", rounds);
  for (int k = 0; k < 2; ++k)
    std::printf(
        "  -j %d  wall %8.1f ms  CPU %8.1f ms  minor faults %7.0f, %.0f a target after each "
        "worker's first\n",
        k + 1, median(j[k].wall), median(j[k].cpu), median(j[k].faults),
        (median(j[k].faults) - median(first[k].faults)) / (50 - (k + 1)));
  std::printf("  ratio -j 2 / -j 1   %.2f wall, %.2f CPU  (goal <= 0.55 wall)\n",
              median(j[1].wall) / median(j[0].wall), median(j[1].cpu) / median(j[0].cpu));
  std::printf("  cores seen %d, load average now %.2f\n", pmbatch::defaultJobs(),
              (getloadavg(&load, 1), load));

  if (!std::getenv("KEEP") && std::system(("rm -rf '" + work + "'").c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", work.c_str());
  return disagreements ? 1 : 0;
}

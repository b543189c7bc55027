// pmfind_bench.cpp - the headless finder end to end on 1920 x 1080 PNG
// pictures: where one target's time goes (decoding, searching, writing),
// the wall time of 20 targets with -j 2 against -j 1, as ratios measured in
// one run, and over 80 targets the first line's latency, the whole run and
// -q ending at the first match.
//
//   cmake --build build --target pmfind_bench && build/bench/pmfind_bench [ROUNDS]
//   build/bench/pmfind_bench --real DIR [ROUNDS]   (real inputs: pmfind_real.cpp;
//   bench/pmfind_real.sh makes them and runs it)
//
// KEEP=1 in the environment keeps the generated pictures (the folder is
// /tmp/pmfind_bench_*) for running the program on them by hand.
//
// Phases are timed in-process through the finder's own functions (CPU
// time of the thread); the parallel run times the built program
// (PM_FIND_PROGRAM) as a user runs it, output to /dev/null, in wall time
// and in the CPU time it used. Every figure is the median of its repetitions, the
// two -j runs interleaved so that a slower spell of the machine hits both.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "finder.h"
#include "pmfind_real.h"
#include "pngio.h"
#include "raster.h"
#include "targets.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// CPU time of the calling thread spent in f, in ms: on a machine shared
// with other work, wall time measures the neighbours as much as f.
double timed(const std::function<void()>& f) {
  const long t0 = ZO_threadCpuTime();
  f();
  return (ZO_threadCpuTime() - t0) / 1000.0;
}

// Runs the program with args, standard output and error to /dev/null;
// returns the wall time in ms, or -1 when it did not end with status 0, and
// the CPU time (user + system) it used in cpuMs.
double runProgram(const std::vector<std::string>& args, double& cpuMs) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(PM_FIND_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PM_FIND_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  const double t = ms(t0, Clock::now());
  cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
          (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Runs program with args, standard output to a pipe read here, standard
// error to /dev/null: the wall time until the first line arrived and until
// the output ended (the program's end), in ms; -1 for both when it did not
// end with status 0 or 1.
struct Piped {
  double firstLine = -1, total = -1;
};
Piped runPiped(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(fds[1], 1);
    dup2(null, 2);
    close(fds[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  Piped p;
  char buf[1 << 16];
  for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p.firstLine < 0 && std::memchr(buf, '\n', size_t(got))) p.firstLine = ms(t0, Clock::now());
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  p.total = ms(t0, Clock::now());
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {};
  if (p.firstLine < 0) p.firstLine = p.total;  // -q: no line at all
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--real")
    return runRealInputs(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  double load = -1;
  getloadavg(&load, 1);
  char tmpl[] = "/tmp/pmfind_bench_XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string dir = tmpl;

  // A photograph-like source; the target is the same picture with its
  // 40 x 40 block at (700, 400) pasted at three more places.
  const pmtest::Raster src = pmbench::photoLike(1920, 1080);
  pmtest::Raster tgt = src;
  const pmbatch::Rect rect{700, 400, 40, 40};
  for (const auto& at : {std::pair<int, int>{100, 100}, {1500, 900}, {1000, 50}})
    tgt.paste(src, rect.x, rect.y, rect.w, rect.h, at.first, at.second);
  const std::string srcPath = dir + "/source.png";
  if (!pmtest::writePng(srcPath, src)) return 2;
  std::vector<std::string> targets;
  for (int k = 0; k < 20; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/t%02d.png", k);
    targets.push_back(dir + name);
    if (!pmtest::writePng(targets.back(), tgt)) return 2;
  }

  // One target's phases, in-process.
  pmbatch::Image source;
  std::string why;
  if (!pmbatch::loadImage(srcPath, source, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  std::vector<double> decode, search, format, annotate;
  size_t matches = 0;
  for (int r = 0; r < 3 * rounds; ++r) {
    pmbatch::Image img;
    decode.push_back(timed([&] { pmbatch::loadImage(targets[0], img, why); }));
    pmres::TargetResult t;
    search.push_back(
        timed([&] { t = pmbatch::searchImage(source, rect, img, targets[0], {Method::ABF}); }));
    matches = t.runs[0].matches.size();
    std::ostringstream out;
    format.push_back(timed([&] { pmres::writeJsonTarget(out, t, false); }));
    annotate.push_back(timed([&] {
      pmres::outlineMatches(img.rgb.get(), img.w, img.h, t.runs, rect.w, rect.h);
      pmres::writePngFile(dir + "/annotated.png", img.rgb.get(), img.w, img.h, why);
    }));
  }
  const double d = median(decode), s = median(search), f = median(format), a = median(annotate);
  const double total = d + s + f;
  std::printf(
      "pmfind, one 1920x1080 PNG target, ABF, 40x40 pattern, %zu matches\n"
      "CPU time of the thread (median of %d)\n",
      matches, 3 * rounds);
  std::printf("  decoding   %8.2f ms  %5.1f%%\n", d, 100 * d / total);
  std::printf("  searching  %8.2f ms  %5.1f%%\n", s, 100 * s / total);
  std::printf("  writing    %8.2f ms  %5.1f%%  (JSON of the matches)\n", f, 100 * f / total);
  std::printf("  --annotate %8.2f ms  (outlines + PNG file, when asked; %.2fx decoding)\n", a,
              a / d);

  // The program end to end: one pair, then 20 targets with -j 1 and -j 2.
  const std::vector<std::string> base{"--rect", "700,400,40,40", "--format", "json", srcPath};
  std::vector<double> one, j1, j2, c1, c2;
  double cpu = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::string> a1 = base;
    a1.push_back(targets[0]);
    one.push_back(runProgram(a1, cpu));
    std::vector<std::string> a = base;
    a.insert(a.begin(), {"-j", "1"});
    a.insert(a.end(), targets.begin(), targets.end());
    j1.push_back(runProgram(a, cpu));
    c1.push_back(cpu);
    a[1] = "2";
    j2.push_back(runProgram(a, cpu));
    c2.push_back(cpu);
  }
  if (std::min({median(one), median(j1), median(j2)}) < 0) {
    std::fprintf(stderr, "a run of %s failed\n", PM_FIND_PROGRAM);
    return 2;
  }
  std::printf("pmfind program, wall time (median of %d)\n", rounds);
  std::printf("  one pair              %8.1f ms\n", median(one));
  std::printf("  20 targets, -j 1      %8.1f ms\n", median(j1));
  std::printf("  20 targets, -j 2      %8.1f ms\n", median(j2));
  std::printf("  ratio -j 2 / -j 1     %8.2f  (goal <= 0.60)\n", median(j2) / median(j1));
  std::printf("  CPU time -j 1 / -j 2   %7.1f / %.1f ms  (the same work either way)\n", median(c1),
              median(c2));
  std::printf("  cores seen            %8d, load average before the run %.2f\n",
              pmbatch::defaultJobs(), load);

  // A batch of 80 targets (the 20 files four times), as a person watching
  // or "| head -1" sees it: the first line's latency and the whole run's
  // time; then -q, which may end at the first target's match. With
  // PM_FIND_BEFORE=PROGRAM in the environment, that program (an older
  // build) is timed the same way, interleaved, for a before and after.
  std::vector<std::string> batch{"--rect", "700,400,40,40", srcPath};
  for (int k = 0; k < 4; ++k) batch.insert(batch.end(), targets.begin(), targets.end());
  std::vector<std::string> quiet = batch, counted = batch;
  quiet.insert(quiet.begin(), "-q");
  counted.insert(counted.begin(), "--count");
  const char* before = std::getenv("PM_FIND_BEFORE");
  std::vector<double> first, all, firstB, allB, q, full;
  for (int r = 0; r < rounds; ++r) {
    const Piped now = runPiped(PM_FIND_PROGRAM, batch);
    first.push_back(now.firstLine);
    all.push_back(now.total);
    if (before) {
      const Piped then = runPiped(before, batch);
      firstB.push_back(then.firstLine);
      allB.push_back(then.total);
    }
    q.push_back(runPiped(PM_FIND_PROGRAM, quiet).total);
    full.push_back(runPiped(PM_FIND_PROGRAM, counted).total);
  }
  if (std::min({median(first), median(q), median(full)}) < 0 ||
      (before && std::min(median(firstB), median(allB)) < 0)) {
    std::fprintf(stderr, "a batch run failed\n");
    return 2;
  }
  std::printf("80 targets, default -j, plain lines to a pipe, wall time (median of %d)\n", rounds);
  std::printf("  first line            %8.1f ms\n", median(first));
  std::printf("  whole run             %8.1f ms\n", median(all));
  if (before) {
    std::printf("  before: first line    %8.1f ms  (%s)\n", median(firstB), before);
    std::printf("  before: whole run     %8.1f ms\n", median(allB));
    std::printf("  ratio whole run now / before %5.3f  (goal: within noise of 1)\n",
                median(all) / median(allB));
  }
  std::printf("  -q (first target matches) %6.1f ms, --count over all %8.1f ms, ratio %.3f\n",
              median(q), median(full), median(q) / median(full));

  if (!std::getenv("KEEP") && std::system(("rm -rf '" + dir + "'").c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  return 0;
}

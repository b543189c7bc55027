// compare.cpp - the comparison run: every method on every target and
// rectangle, one record each, written as CSV and plotted.
#include <algorithm>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>

#include "comparisons.h"
#include "finder.h"
#include "outputs.h"
#include "plot.h"
#include "progress.h"

namespace pmfind {

namespace {

struct Record {
  Rect rect;
  bool hasRect = false;  // false: the target failed before any rectangle
  long count = 0;
  Times micros{};
  std::string error;  // of this rectangle on this target (or of the target)
};

std::string rectText(const Rect& r) {
  return std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.w) + ',' +
         std::to_string(r.h);
}

// The records' columns: the source, the target and the rectangle, then the
// matches and each method's time in microseconds.
const pmres::ComparisonSchema kRecords{
    {"source", "target", "x", "y", "width", "height"}, true, pmres::TimeUnit::Microseconds, true};

pmres::ComparisonRecord recordRow(const std::string& source, const std::string& target,
                                  const Record& rec) {
  pmres::ComparisonRecord row;
  row.keys = {source, target, "", "", "", ""};
  if (rec.hasRect) {
    const Rect& r = rec.rect;
    row.keys = {source,
                target,
                std::to_string(r.x),
                std::to_string(r.y),
                std::to_string(r.w),
                std::to_string(r.h)};
  }
  row.matches = rec.count;
  for (size_t k = 0; k < rec.micros.size(); ++k) row.times[k] = double(rec.micros[k]);
  row.error = rec.error;
  return row;
}

// One target: a record per rectangle, each with its own error; or one
// record with the target's error.
std::vector<Record> compareTarget(const Image& src, const std::vector<Rect>& rects,
                                  const Target& target, Workspace& space) {
  std::string why = target.error;
  if (!why.empty() || !space.load(target.path, why)) return {Record{{}, false, 0, {}, why}};
  const Image& img = space.image();
  std::vector<Record> out;
  const SearchLimits byPosition{true, -1, false, nullptr};
  for (const Rect& r : rects) {
    Record rec{r, true, 0, {}, {}};
    const pmres::TargetResult t =
        searchImage(src, r, img, target.name, allMethods(), byPosition, &space);
    rec.error = t.ok() ? disagreement(t) : t.error;
    if (rec.error.empty()) {
      rec.count = long(t.runs[0].matches.size());
      for (size_t k = 0; k < t.runs.size(); ++k) rec.micros[k] = t.runs[k].micros;
    }
    out.push_back(rec);
  }
  return out;
}

}  // namespace

int runCompare(const Options& o, Streams s) {
  const bool csvToStdout = o.csvFile.empty() || o.csvFile == "-";
  if (o.plotFile == "-" && csvToStdout) {
    s.err << "pmfind: --plot -: the records go to standard output; give them --csv FILE\n";
    return 2;
  }
  std::vector<OutputName> outs;
  if (!csvToStdout) outs.push_back({o.csvFile, false});
  if (!o.plotFile.empty()) outs.push_back({o.plotFile, true});
  std::vector<std::string> inputs;
  for (const std::string& t : o.targets)
    if (t != "-") inputs.push_back(t);
  if (o.source != "-") inputs.push_back(o.source);
  const std::string clash = checkOutputs(inputs, outs);
  if (!clash.empty()) {
    s.err << "pmfind: " << clash << '\n';
    return 2;
  }
  StdinCopy in;
  std::string why;
  if ((o.source == "-" || std::find(o.targets.begin(), o.targets.end(), "-") != o.targets.end()) &&
      !in.read(0, why)) {
    s.err << "pmfind: " << kStdinName << ": " << why << '\n';
    return 2;
  }
  const std::string sourceName = o.source == "-" ? kStdinName : o.source;
  Image src;
  if (!loadImage(o.source == "-" ? in.path() : o.source, src, why)) {
    s.err << "pmfind: " << sourceName << ": " << why << '\n';
    return 2;
  }
  std::vector<Rect> rects = o.rects;
  if (rects.empty()) rects.push_back(Rect{0, 0, src.w, src.h});
  for (const Rect& r : rects)
    if (!rectInside(r, src.w, src.h)) {
      s.err << "pmfind: " << sourceName << ": the rectangle " << rectText(r)
            << " does not lie inside the image (" << src.w << " x " << src.h << ")\n";
      return 2;
    }

  const std::vector<Target> targets = expandTargets(o.targets, o.recursive, in.path());
  const size_t n = targets.size();
  std::vector<std::optional<std::vector<Record>>> results(n);
  std::ostringstream csv;
  pmres::writeComparisonHeader(csv, kRecords);
  std::vector<Times> times;
  bool anyError = false, anyFound = false;
  Progress bar(s.err, s.progress, n, s.progressAfter);

  const int jobs = o.jobs > 0 ? o.jobs : defaultJobs();
  std::vector<Workspace> spaces(size_t(std::max(1, jobs)));
  runOrdered(
      n, jobs,
      [&](size_t i, size_t worker) {
        try {
          results[i] = compareTarget(src, rects, targets[i], spaces[worker]);
        } catch (const std::bad_alloc&) {
          results[i] =
              std::vector<Record>{Record{{}, false, 0, {}, "not enough memory for the comparison"}};
        }
      },
      [&](size_t i) {
        for (const Record& rec : *results[i]) {
          pmres::writeComparisonRecord(csv, kRecords, recordRow(sourceName, targets[i].name, rec));
          if (!rec.error.empty()) {
            anyError = true;
            bar.clear();
            s.err << "pmfind: " << targets[i].name << ": "
                  << (rec.hasRect ? "the rectangle " + rectText(rec.rect) + ": " : "") << rec.error
                  << '\n';
            continue;
          }
          if (rec.count > 0) anyFound = true;
          times.push_back(rec.micros);
        }
        results[i].reset();
      },
      [&](size_t done) { bar.show(done); });
  bar.clear();

  if (csvToStdout) {
    s.out << csv.str() << std::flush;
    if (!s.out) {
      s.err << "pmfind: standard output: cannot write the records\n";
      return 2;
    }
  } else if (!pmres::writeTextFile(o.csvFile, csv.str(), why)) {
    s.err << "pmfind: " << o.csvFile << ": " << why << '\n';
    anyError = true;
  }
  if (!o.plotFile.empty()) {
    if (times.empty()) {
      s.err << "pmfind: " << o.plotFile << ": no comparison to plot\n";
      anyError = true;
    } else if (!drawPlot(o.plotFile, o.plotFormat, times, why)) {
      s.err << "pmfind: " << o.plotFile << ": " << why << '\n';
      anyError = true;
    }
  }
  return anyError ? 2 : anyFound ? 0 : 1;
}

}  // namespace pmfind

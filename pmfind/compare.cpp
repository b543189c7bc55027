// compare.cpp - the comparison run: every method on every target and
// rectangle, one record each, written as CSV and plotted.
#include <fstream>
#include <optional>
#include <sstream>

#include "finder.h"
#include "outputs.h"
#include "plot.h"
#include "progress.h"

namespace pmfind {

namespace {

struct Record {
  std::string target;
  Rect rect;
  long count = 0;
  Times micros{};
};

// One target: its records (one per rectangle) or its error.
struct TargetRecords {
  std::vector<Record> records;
  std::string error;
};

TargetRecords compareTarget(const Image& src, const std::vector<Rect>& rects,
                            const std::string& name) {
  TargetRecords out;
  Image img;
  if (!loadImage(name, img, out.error)) return out;
  for (const Rect& r : rects) {
    const pmres::TargetResult t = searchImage(src, r, img, name, allMethods());
    if (!t.ok()) {
      out.error = t.error;
      out.records.clear();
      return out;
    }
    Record rec{name, r, long(t.runs[0].matches.size()), {}};
    for (size_t k = 0; k < t.runs.size(); ++k) {
      rec.micros[k] = t.runs[k].micros;
      if (t.runs[k].matches.size() != t.runs[0].matches.size()) {
        out.error = std::string("the methods disagree: ") + methodInfo(t.runs[0].method).name +
                    " found " + std::to_string(t.runs[0].matches.size()) + ", " +
                    methodInfo(t.runs[k].method).name + " " +
                    std::to_string(t.runs[k].matches.size());
        out.records.clear();
        return out;
      }
    }
    out.records.push_back(rec);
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
  std::vector<std::string> inputs(o.targets);
  inputs.insert(inputs.begin(), o.source);
  const std::string clash = checkOutputs(inputs, outs);
  if (!clash.empty()) {
    s.err << "pmfind: " << clash << '\n';
    return 2;
  }
  Image src;
  std::string why;
  if (!loadImage(o.source, src, why)) {
    s.err << "pmfind: " << o.source << ": " << why << '\n';
    return 2;
  }
  std::vector<Rect> rects = o.rects;
  if (rects.empty()) rects.push_back(Rect{0, 0, src.w, src.h});
  for (const Rect& r : rects)
    if (!rectInside(r, src.w, src.h)) {
      s.err << "pmfind: " << o.source << ": the rectangle " << r.x << ',' << r.y << ',' << r.w
            << ',' << r.h << " does not lie inside the image (" << src.w << " x " << src.h << ")\n";
      return 2;
    }

  const size_t n = o.targets.size();
  std::vector<std::optional<TargetRecords>> results(n);
  std::ostringstream csv;
  csv << "source,target,x,y,width,height,matches";
  for (const MethodInfo& mi : kMethods) csv << ',' << mi.shortName << "_us";
  csv << '\n';
  std::vector<Times> times;
  bool anyError = false, anyFound = false;
  Progress bar(s.err, s.progress, n);

  runOrdered(
      n, o.jobs > 0 ? o.jobs : defaultJobs(),
      [&](size_t i) { results[i] = compareTarget(src, rects, o.targets[i]); },
      [&](size_t i) {
        const TargetRecords& t = *results[i];
        if (!t.error.empty()) {
          anyError = true;
          bar.clear();
          s.err << "pmfind: " << o.targets[i] << ": " << t.error << '\n';
        }
        for (const Record& rec : t.records) {
          if (rec.count > 0) anyFound = true;
          csv << pmres::csvField(o.source) << ',' << pmres::csvField(rec.target) << ','
              << rec.rect.x << ',' << rec.rect.y << ',' << rec.rect.w << ',' << rec.rect.h << ','
              << rec.count;
          for (long us : rec.micros) csv << ',' << us;
          csv << '\n';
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
    } else if (!drawPlot(o.plotFile, times, why)) {
      s.err << "pmfind: " << o.plotFile << ": " << why << '\n';
      anyError = true;
    }
  }
  return anyError ? 2 : anyFound ? 0 : 1;
}

}  // namespace pmfind

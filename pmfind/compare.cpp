// compare.cpp - the comparison run: every method on every target and
// rectangle, one record each, written as CSV and plotted.
#include <algorithm>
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
        pmbatch::searchImage(src, r, img, target.name, allMethods(), byPosition, &space);
    rec.error = t.ok() ? pmbatch::disagreement(t) : t.error;
    if (rec.error.empty()) {
      rec.count = long(t.runs[0].matches.size());
      for (size_t k = 0; k < t.runs.size(); ++k) rec.micros[k] = t.runs[k].micros;
    }
    out.push_back(rec);
  }
  return out;
}

// The outputs a comparison writes: none may be an input or another output.
std::string outputClash(const Options& o, bool csvToStdout) {
  if (o.plotFile == "-" && csvToStdout)
    return "--plot -: the records go to standard output; give them --csv FILE";
  std::vector<OutputName> outs;
  if (!csvToStdout) outs.push_back({o.csvFile, false});
  if (!o.plotFile.empty()) outs.push_back({o.plotFile, true});
  std::vector<std::string> inputs;
  for (const std::string& t : o.targets)
    if (t != "-") inputs.push_back(t);
  if (o.source != "-") inputs.push_back(o.source);
  return checkOutputs(inputs, outs);
}

// The source and its rectangles; "" when all are ready, else the error.
std::string prepareSource(const Options& o, const pmbatch::RunInputs& in, Image& src,
                          std::vector<Rect>& rects) {
  std::string why;
  if (!pmbatch::loadImage(in.sourcePath(), src, why)) return in.sourceName() + ": " + why;
  rects = o.rects;
  if (rects.empty()) rects.push_back(Rect{0, 0, src.w, src.h});
  for (const Rect& r : rects) {
    why = pmbatch::rectOutside(r, src);
    if (!why.empty()) return in.sourceName() + ": " + why;
  }
  return {};
}

// The comparison of every target, its records in CSV as they come in
// order, and the times to plot.
class CompareRun {
 public:
  CompareRun(const Options& o, Streams s, const pmbatch::RunInputs& in, const Image& src,
             const std::vector<Rect>& rects)
      : o_(o),
        s_(s),
        in_(in),
        src_(src),
        rects_(rects),
        results_(in.targets().size()),
        bar_(s.err, s.progress, in.targets().size(), s.progressAfter) {
    pmres::writeComparisonHeader(csv_, kRecords);
  }

  void run() {
    const int jobs = o_.jobs > 0 ? o_.jobs : pmbatch::defaultJobs();
    std::vector<Workspace> spaces(size_t(std::max(1, jobs)));
    pmbatch::runOrdered(
        results_.size(), jobs,
        [&](size_t i, size_t worker) {
          try {
            results_[i] = compareTarget(src_, rects_, in_.targets()[i], spaces[worker]);
          } catch (const std::bad_alloc&) {
            results_[i] = std::vector<Record>{
                Record{{}, false, 0, {}, "not enough memory for the comparison"}};
          }
        },
        [this](size_t i) { emit(i); }, [this](size_t done) { bar_.show(done); });
    bar_.clear();
  }

  // Writes the records and the plot; the run's exit status.
  int finish() {
    std::string why;
    if (o_.csvFile.empty() || o_.csvFile == "-") {
      s_.out << csv_.str() << std::flush;
      if (!s_.out) {
        s_.err << "pmfind: standard output: cannot write the records\n";
        return 2;
      }
    } else if (!pmres::writeTextFile(o_.csvFile, csv_.str(), why)) {
      s_.err << "pmfind: " << o_.csvFile << ": " << why << '\n';
      anyError_ = true;
    }
    if (!o_.plotFile.empty()) plot();
    return anyError_ ? 2 : anyFound_ ? 0 : 1;
  }

 private:
  void emitRecord(const std::string& targetName, const Record& rec) {
    pmres::writeComparisonRecord(csv_, kRecords, recordRow(in_.sourceName(), targetName, rec));
    if (!rec.error.empty()) {
      anyError_ = true;
      bar_.clear();
      s_.err << "pmfind: " << targetName << ": "
             << (rec.hasRect ? "the rectangle " + pmbatch::rectText(rec.rect) + ": " : "")
             << rec.error << '\n';
      return;
    }
    if (rec.count > 0) anyFound_ = true;
    times_.push_back(rec.micros);
  }

  void emit(size_t i) {
    for (const Record& rec : *results_[i]) emitRecord(in_.targets()[i].name, rec);
    results_[i].reset();
  }

  void plot() {
    std::string why;
    if (times_.empty()) {
      s_.err << "pmfind: " << o_.plotFile << ": no comparison to plot\n";
      anyError_ = true;
    } else if (!drawPlot(o_.plotFile, o_.plotFormat, times_, why)) {
      s_.err << "pmfind: " << o_.plotFile << ": " << why << '\n';
      anyError_ = true;
    }
  }

  const Options& o_;
  Streams s_;
  const pmbatch::RunInputs& in_;
  const Image& src_;
  const std::vector<Rect>& rects_;
  std::vector<std::optional<std::vector<Record>>> results_;
  std::ostringstream csv_;
  std::vector<Times> times_;
  bool anyError_ = false, anyFound_ = false;
  Progress bar_;
};

}  // namespace

int runCompare(const Options& o, Streams s) {
  const bool csvToStdout = o.csvFile.empty() || o.csvFile == "-";
  std::string error = outputClash(o, csvToStdout);
  pmbatch::RunInputs in;
  if (error.empty()) in.open(o.source, o.targets, o.recursive, error);
  Image src;
  std::vector<Rect> rects;
  if (error.empty()) error = prepareSource(o, in, src, rects);
  if (!error.empty()) {
    s.err << "pmfind: " << error << '\n';
    return 2;
  }
  CompareRun run(o, s, in, src, rects);
  run.run();
  return run.finish();
}

}  // namespace pmfind

// finder.cpp - the find run: the source prepared while the first targets
// load, each target searched on the run's threads, its lines written in
// argument order as soon as they are known.
#include "finder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

#include "outputs.h"
#include "progress.h"

namespace pmfind {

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

// The --annotate names: none of them may be an input; "" when they may all
// be written, else the error line.
std::string annotateClash(const Options& o, const pmbatch::RunInputs& in) {
  if (o.annotateDir.empty()) return {};
  std::vector<std::string> names, inputs{in.sourcePath()};
  for (const Target& t : in.targets()) {
    names.push_back(t.name);
    inputs.push_back(t.path);
  }
  std::vector<OutputName> outs;
  for (const std::string& a : pmbatch::annotateNames(o.annotateDir, names))
    outs.push_back({a, false});
  return checkOutputs(inputs, outs);
}

// One find run: job 0 prepares the source, job k searches target k - 1;
// the emitter writes each target's lines in order.
class FindRun {
 public:
  FindRun(const Options& o, Streams s, const pmbatch::RunInputs& in)
      : o_(o),
        s_(s),
        in_(in),
        n_(in.targets().size()),
        results_(n_),
        layout_{withNames(), o.methods.size() > 1, o.null ? '\0' : ':'},
        bar_(s.err, s.progress, n_, s.progressAfter),
        limits_{o.sort == Sort::Position, o.maxCount, o.quiet || o.list != ListMode::None,
                o.quiet ? &stop_ : nullptr},
        jobs_(o.jobs > 0 ? o.jobs : pmbatch::defaultJobs()),
        spaces_(size_t(std::max(1, jobs_))) {}

  int run() {
    pmbatch::runOrdered(
        n_ + 1, jobs_, [this](size_t k, size_t worker) { work(k, worker); },
        [this](size_t k) { emit(k); },
        // No target ends before the source: it waits for it.
        [this](size_t done) {
          lastDone_ = done > 0 ? done - 1 : 0;
          bar_.show(lastDone_);
        });
    bar_.clear();
    return finish();
  }

 private:
  bool withNames() const {
    return o_.names == NameMode::Always || (o_.names == NameMode::Auto && (n_ > 1 || o_.recursive));
  }
  bool listing() const { return o_.list != ListMode::None; }

  // Everything the searches need from the source, in the order its errors
  // are reported.
  void prepareSource() {
    std::string why;
    if (!pmbatch::loadImage(in_.sourcePath(), src_, why))
      return gate_.settle(in_.sourceName() + ": " + why);
    rect_ = o_.rects.empty() ? Rect{0, 0, src_.w, src_.h} : o_.rects[0];
    why = pmbatch::rectOutside(rect_, src_);
    if (!why.empty()) return gate_.settle(in_.sourceName() + ": " + why);
    if (!o_.annotateDir.empty()) {
      if (!pmbatch::ensureDir(o_.annotateDir, why))
        return gate_.settle(o_.annotateDir + ": " + why);
      std::vector<std::string> names;
      for (const Target& t : in_.targets()) names.push_back(t.name);
      annotate_ = pmbatch::annotateNames(o_.annotateDir, names);
    }
    gate_.settle({});
  }

  // Loads target i while the source is prepared, then searches it.
  pmres::TargetResult findTarget(size_t i, Workspace& space, bool& abandoned) {
    const Target& tg = in_.targets()[i];
    pmres::TargetResult t;
    t.name = tg.name;
    t.error = tg.error;
    const bool loaded = t.ok() && space.load(tg.path, t.error, limits_.cancel);
    if (!gate_.wait() || stop_) {
      abandoned = true;
      return t;
    }
    if (loaded)
      t = pmbatch::searchTarget(src_, rect_, space.image(), tg.name, o_.methods,
                                annotate_.empty() ? std::string() : annotate_[i], nullptr, limits_,
                                &space);
    return t;
  }

  void work(size_t k, size_t worker) {
    if (k == 0) {
      try {
        return prepareSource();
      } catch (const std::bad_alloc&) {
        return gate_.settle(in_.sourceName() + ": not enough memory for the pattern");
      }
    }
    const size_t i = k - 1;
    if (gate_.failed() || stop_) return;
    pmres::TargetResult t;
    try {
      bool abandoned = false;
      t = findTarget(i, spaces_[worker], abandoned);
      if (abandoned) return;
    } catch (const std::bad_alloc&) {
      t = pmres::TargetResult{};
      t.name = in_.targets()[i].name;
      t.error = "not enough memory for the search";
    }
    if (o_.quiet && t.found())
      stop_ = true;
    else if (stop_)
      return;  // cut short by another target's match
    results_[i] = std::move(t);
  }

  // The lines before the first target's: the CSV header, the JSON
  // document's start.
  void emitSource() {
    if (!gate_.wait()) {
      sourceFailed_ = true;
      s_.err << "pmfind: " << gate_.error() << '\n';
      return;
    }
    if (o_.quiet || listing()) return;
    if (o_.format == Format::Csv) pmres::writeCsvHeader(s_.out, o_.count, !o_.annotateDir.empty());
    if (o_.format == Format::Json)
      pmres::writeJsonOpen(s_.out, in_.sourceName(), rect_.x, rect_.y, rect_.w, rect_.h);
  }

  // -l, -L: the target's name when it is listed.
  void emitListed(const pmres::TargetResult& t) {
    if (t.ok() && t.found() == (o_.list == ListMode::WithMatches)) {
      s_.out << t.name << (o_.null ? '\0' : '\n');
      anyListed_ = true;
    }
  }

  void emitLines(size_t i, const pmres::TargetResult& t) {
    switch (o_.format) {
      case Format::Plain:
        pmres::writePlain(s_.out, t, layout_, o_.count);
        break;
      case Format::Csv:
        pmres::writeCsvRows(s_.out, t, rect_.w, rect_.h, o_.count, !o_.annotateDir.empty());
        break;
      case Format::Json:
        pmres::writeJsonNext(s_.out, t, i == 0, o_.count);
        break;
    }
  }

  void emit(size_t k) {
    if (k == 0) return emitSource();
    const size_t i = k - 1;
    if (sourceFailed_ || !results_[i]) return;  // stopped by -q
    const pmres::TargetResult& t = *results_[i];
    if (s_.sharedTerminal) bar_.clear();
    if (!t.ok()) {
      anyError_ = true;
      bar_.clear();
      s_.err << "pmfind: " << t.name << ": " << t.error << '\n' << std::flush;
    }
    if (t.found()) anyFound_ = true;
    if (o_.quiet) {
    } else if (listing()) {
      emitListed(t);
    } else {
      emitLines(i, t);
    }
    // Each target's lines leave as soon as they are known, whole.
    s_.out.flush();
    results_[i].reset();
    bar_.show(lastDone_);
  }

  int finish() {
    if (o_.quiet && anyFound_) return 0;
    if (sourceFailed_) return 2;
    if (o_.format == Format::Json && !o_.quiet && !listing()) pmres::writeJsonClose(s_.out);
    s_.out.flush();
    if (!s_.out) {
      s_.err << "pmfind: standard output: cannot write the results\n";
      return 2;
    }
    if (anyError_) return 2;
    if (o_.list == ListMode::WithoutMatch) return anyListed_ ? 0 : 1;
    return anyFound_ ? 0 : 1;
  }

  const Options& o_;
  Streams s_;
  const pmbatch::RunInputs& in_;
  const size_t n_;
  std::vector<std::optional<pmres::TargetResult>> results_;
  const pmres::Layout layout_;
  Progress bar_;
  // -q: raised at the first match; the searches and loads still running stop.
  std::atomic<bool> stop_{false};
  const SearchLimits limits_;
  const int jobs_;
  std::vector<Workspace> spaces_;
  SourceGate gate_;
  Image src_;
  Rect rect_{};
  std::vector<std::string> annotate_;
  bool anyError_ = false, anyFound_ = false, anyListed_ = false, sourceFailed_ = false;
  size_t lastDone_ = 0;
};

}  // namespace

int runFind(const Options& o, Streams s) {
  pmbatch::RunInputs in;
  std::string error;
  if (!in.open(o.source, o.targets, o.recursive, error)) {
    s.err << "pmfind: " << error << '\n';
    return 2;
  }
  error = annotateClash(o, in);
  if (!error.empty()) {
    s.err << "pmfind: " << error << '\n';
    return 2;
  }
  FindRun run(o, s, in);
  return run.run();
}

}  // namespace pmfind

// PM_save.cpp - Ctrl+S: the file selector, then the results of the last
// search or comparison and the comparison records written to files.
#include "PM_save.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "comparisons.h"
#include "errorReport.h"
#include "results.h"
#include "workbench.h"

namespace {

// The lists the last search (one method) or comparison (all three) filled.
std::vector<pmres::MethodRun> lastRuns(const ABFmatch& m) {
  // Only methods whose solution list is non-empty get a run, so the runs follow the order of
  // kMethods and skip methods that found nothing.
  std::vector<pmres::MethodRun> runs;
  for (const MethodInfo& mi : kMethods) {
    if (m.solutions(mi.id).empty()) continue;
    pmres::MethodRun r;
    r.method = mi.id;
    r.matches = pmres::copyMatches(m, mi.id);
    runs.push_back(std::move(r));
  }
  return runs;
}

// The comparison records: their number, then each method's time in
// milliseconds.
std::string records(const PM_ImageInfo& ws) {
  const pmres::ComparisonSchema schema{{"comparison"}, false, pmres::TimeUnit::Milliseconds, false};
  std::ostringstream out;
  pmres::writeComparisonHeader(out, schema);
  // Records are numbered from 1 to ws.nrec and column 0 of each dura row is never read, so with
  // nrec 0 only the header is written.
  for (int k = 1; k <= ws.nrec; ++k) {
    pmres::ComparisonRecord r;
    r.keys = {std::to_string(k)};
    for (int m = 0; m < kMethodCount; ++m) r.times[size_t(m)] = double(ws.dura[m][k]);
    pmres::writeComparisonRecord(out, schema, r);
  }
  return out.str();
}

}  // namespace

bool PM_SaveResults(const PM_ImageInfo& ws, const std::string& base, std::string& why) {
  if (!ws.imagesLoaded()) {
    why = "no images";
    return false;
  }
  const ABFmatch& m = *ws.abf;
  const std::vector<pmres::MethodRun> runs = lastRuns(m);

  std::ostringstream matches;
  pmres::writeMatchesCsv(matches, runs, m.wp(), m.hp());
  const unsigned char* target = m.targetImage();
  // The target is copied at 3 bytes per pixel (a 100 x 50 target gives 15000 bytes), so outlining
  // the copy leaves the matcher's image unchanged.
  std::vector<unsigned char> picture(target, target + size_t(m.wt()) * size_t(m.ht()) * 3);
  pmres::outlineMatches(picture.data(), m.wt(), m.ht(), runs, m.wp(), m.hp());

  std::vector<pmres::PendingFile> files(3);
  const std::string names[3] = {base + "-matches.csv", base + "-outlines.png",
                                base + "-comparisons.csv"};
  std::string reason;
  // failed stays -1 unless a write fails, and the else-if chain stops at the first failure: if the
  // PNG fails, failed is 1, why names the PNG, and the comparisons file is not written.
  int failed = -1;
  if (!pmres::writeTextPart(names[0], matches.str(), files[0], reason))
    failed = 0;
  else if (!pmres::writePngPart(names[1], picture.data(), m.wt(), m.ht(), files[1], reason))
    failed = 1;
  else if (!pmres::writeTextPart(names[2], records(ws), files[2], reason))
    failed = 2;
  if (failed >= 0) {
    why = names[failed] + ": " + reason;
    // Every pending file is dropped on any failure, so a partial set is never put in place.
    pmres::discardFiles(files);
    return false;
  }
  // The files are put in place only once all three have been written, and commitFiles reports its
  // own failure in why.
  return pmres::commitFiles(files, why);
}

void PM_Save(FL_OBJECT*, long) {
  if (PMii->searching()) return;  // the worker is filling the lists
  const char* chosen = GLF_showFselector("Save results as (base name)", nullptr, "*", nullptr);
  if (!chosen || !*chosen) return;  // cancelled: nothing changes
  std::string why;
  // A successful save is announced on standard error, and a failure is shown in an alert with the
  // reason.
  if (PM_SaveResults(*PMii, chosen, why)) {
    std::fprintf(stderr, "Saved %s-matches.csv, %s-outlines.png, %s-comparisons.csv\n", chosen,
                 chosen, chosen);
    return;
  }
  PM_reportError("Nothing saved", why.c_str());
}

// finder.h - the finder's two runs (find, compare) behind the program,
// composed of the batch library's loading, searching and ordered parallel
// run.
#ifndef PMFIND_FINDER_H
#define PMFIND_FINDER_H

#include <chrono>
#include <ostream>

#include "options.h"
#include "orderedRun.h"
#include "targetSearch.h"
#include "runInputs.h"
#include "workspace.h"

namespace pmfind {

using pmbatch::Image;
using pmbatch::SearchLimits;
using pmbatch::Target;
using pmbatch::Workspace;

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

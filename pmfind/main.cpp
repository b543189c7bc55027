// main.cpp - pmfind: the headless finder. Finds every exact copy of a
// pattern in target images and prints the positions; see usageText().
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <new>

#include "finder.h"
#include "options.h"
#include "safeWrite.h"

#ifndef PM_VERSION
#define PM_VERSION "unknown"
#endif

namespace {

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const pmfind::ParseResult p = pmfind::parseArgs(args);
  if (!p.ok) {
    std::cerr << "pmfind: " << p.error << "\nTry 'pmfind --help'.\n";
    return 2;
  }
  const pmfind::Options& o = p.options;
  const bool errTerminal = isatty(2) == 1;
  struct stat outSt, errSt;
  // The bar is cleared while results go to the terminal it is drawn on.
  const bool shared = errTerminal && isatty(1) == 1 && fstat(1, &outSt) == 0 &&
                      fstat(2, &errSt) == 0 && outSt.st_rdev == errSt.st_rdev;
  const pmfind::Streams streams{std::cout, std::cerr, errTerminal, shared};
  switch (o.action) {
    case pmfind::Action::Help:
      std::cout << pmfind::usageText();
      return std::cout.flush() ? 0 : 2;
    case pmfind::Action::Version:
      std::cout << "pmfind " PM_VERSION "\n";
      return std::cout.flush() ? 0 : 2;
    case pmfind::Action::Compare:
      return pmfind::runCompare(o, streams);
    case pmfind::Action::Find:
      break;
  }
  return pmfind::runFind(o, streams);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: an interrupted run leaves no part-file behind.
  pmres::removePartsOnSignals();
  std::ios::sync_with_stdio(false);
  // The runs report a target that runs out of memory as its error; what
  // remains is the run's own bookkeeping.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "\npmfind: not enough memory\n";
    return 2;
  }
}

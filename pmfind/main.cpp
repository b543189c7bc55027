// main.cpp - pmfind: the headless finder. Finds every exact copy of a
// pattern in target images and prints the positions; see usageText().
#include <unistd.h>

#include <iostream>

#include "finder.h"
#include "options.h"
#include "safeWrite.h"

#ifndef PM_VERSION
#define PM_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  // Before any thread: an interrupted run leaves no part-file behind.
  pmres::removePartsOnSignals();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const pmfind::ParseResult p = pmfind::parseArgs(args);
  if (!p.ok) {
    std::cerr << "pmfind: " << p.error << "\nTry 'pmfind --help'.\n";
    return 2;
  }
  const pmfind::Options& o = p.options;
  switch (o.action) {
    case pmfind::Action::Help:
      std::cout << pmfind::usageText();
      return std::cout.flush() ? 0 : 2;
    case pmfind::Action::Version:
      std::cout << "pmfind " PM_VERSION "\n";
      return std::cout.flush() ? 0 : 2;
    case pmfind::Action::Compare:
      return pmfind::runCompare(o, {std::cout, std::cerr, isatty(2) == 1});
    case pmfind::Action::Find:
      break;
  }
  return pmfind::runFind(o, {std::cout, std::cerr, isatty(2) == 1});
}

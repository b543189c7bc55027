// pmfind_real.h - the finder benchmark on real inputs (pmfind_real.cpp).
#ifndef BENCH_PMFIND_REAL_H
#define BENCH_PMFIND_REAL_H

#include <string>

// Runs the real-input part on the files of dir (made by
// bench/pmfind_inputs.sh), rounds interleaved rounds; prints the tables.
// Returns 0, 1 when a peer found other matches than pmfind, 2 on an error.
int runRealInputs(const std::string& dir, int rounds);

#endif

// abfSearch.cpp - the duel-and-verify search ("Amir-Benson-Farach").
//
// Two overlapping placements X and Y = X + (dx, dy) of the pattern that
// demand different colours at some target pixel cannot both be occurrences.
// The witness table (abfWitness.cpp) gives, for every displacement, one
// pattern pixel w with P(w) != P(w + (dx, dy)); comparing the single target
// pixel Y + w with P(w) eliminates one of the two (a duel). The plain
// method:
//
//   for each column c:            duel its candidates bottom-up   (ABFalgoB)
//   for each column c, right to left:
//     duel its candidates with the heads of the rows              (ABFacross)
//     its candidates left join the rows
//   verify the survivors against the target                       (ABFverif)
//
// After the duels, the survivors agree with each other wherever they
// overlap, so each covered target pixel has one pattern pixel the survivors
// expect there; one pass over the target compares each covered pixel once,
// and each mismatch eliminates the survivors whose rectangles contain it.
//
// Candidates are kept one bit a position (ABFlines), in storage made with
// the matcher (ABFscratch), so a search allocates nothing but the nodes of
// its solution list. docs/ABF.md describes each phase, its speed-ups as
// numbered steps (the numbers the other abf* files refer to) and the tests
// that hold them.
#include "abfScratch.h"
#include "patternMatch.h"

// Returns the CPU time of all but the witness table. A pattern wider or
// taller than the target has no candidate column or row, so there is
// nothing to duel or to verify. Where the pattern's rarest pixels leave few
// candidates, they are verified in place (abfProbe.cpp) and neither the
// table nor the duels are needed. The cancel flag is read once per row
// there, once per word of columns in the duels and, in verification, once
// per row; a cancelled search leaves the rows empty, as a finished one
// does.
long ABFmatch::ABFsearch() {
  if (!ready()) return 0;
  dueled = skipped = false;
  long probed = 0;
  if (fits() && fastPaths.probe) {
    const long start = ZO_threadCpuTime();
    const ProbeResult r = probeSearch();
    probed = ZO_threadCpuTime() - start;
    if (r != ProbeResult::Dense) return probed;
  }
  if (!witnessFresh) {
    Witness();
    if (!witnessFresh) return probed;  // cancelled while building it
  }
  const long start = ZO_threadCpuTime();

  dueled = true;
  emptyDuelBitmaps();
  if (fits() && !duelAndVerify()) row.clear(0, htar - hpat);

  return probed + ZO_threadCpuTime() - start;
}

// The search proper, on a pattern that fits; false when cancelled.
bool ABFmatch::duelAndVerify() {
  const int lastCol = wtar - wpat;
  if (hpat > 1) prepareColumnSteps();
  for (int c = 0; c <= lastCol; c += kColumnsAtOnce) {
    if (stopRequested()) return false;
    ABFalgoB(c, lastCol + 1 - c < kColumnsAtOnce ? lastCol + 1 - c : kColumnsAtOnce);
  }
  if (hpat == 1 && fastPaths.oneRow) {
    if (!ABFflatRows()) return false;
  } else {
    prepareRowSteps();
    if (!duelAcrossColumns()) return false;
  }
  checkSurvivorsAgree();
  return ABFverif(sol_abf);
}

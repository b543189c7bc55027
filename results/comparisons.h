// comparisons.h - comparison records: every method run on the same pattern
// and target, one record each, written as CSV.
//
// A table's schema names the columns that say what each record compared
// (the source, target and rectangle; or the comparison's number), whether
// a "matches" column follows them, the unit of the times, and whether an
// "error" column ends the row. Between them comes one time column per
// method of kMethods, in its order, named by its short name and the unit:
// "abf_us" (whole microseconds) or "abf_ms" (milliseconds, three decimals).
#ifndef PM_COMPARISONS_H
#define PM_COMPARISONS_H

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "patternMatch.h"

namespace pmres {

enum class TimeUnit {
  Microseconds,  // "_us": whole numbers
  Milliseconds,  // "_ms": three decimals
};

struct ComparisonSchema {
  std::vector<std::string> keys;  // the names of the columns that say what was compared
  bool withMatches = false;       // a "matches" column after them
  TimeUnit unit = TimeUnit::Microseconds;
  bool withError = false;  // an "error" column last
};

struct ComparisonRecord {
  std::vector<std::string> keys;  // a value for each key column (CSV-quoted when written)
  long matches = 0;
  std::array<double, kMethodCount> times{};  // kMethods' order, in the schema's unit
  std::string error;  // not empty: the comparison failed; its matches and times are left empty
};

// The header line: the key columns, "matches", "<short name>_us" or
// "_ms" for each method, "error", as the schema has them.
void writeComparisonHeader(std::ostream& out, const ComparisonSchema& schema);
// One record's line in the schema's columns.
void writeComparisonRecord(std::ostream& out, const ComparisonSchema& schema,
                           const ComparisonRecord& r);

}  // namespace pmres

#endif

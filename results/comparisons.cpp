// comparisons.cpp - comparison records as CSV.
#include "comparisons.h"

#include <cstdio>

#include "results.h"

namespace pmres {

namespace {

const char* unitSuffix(TimeUnit u) {
  return u == TimeUnit::Milliseconds ? "_ms" : "_us";
}

// Microseconds are cut to whole numbers by the cast (12.9 becomes 12); milliseconds keep three
// decimals through %.3f (1.23456 becomes "1.235").
void writeTime(std::ostream& out, TimeUnit u, double t) {
  if (u == TimeUnit::Microseconds) {
    out << static_cast<long long>(t);
    return;
  }
  char field[64];
  std::snprintf(field, sizeof field, "%.3f", t);
  out << field;
}

}  // namespace

void writeComparisonHeader(std::ostream& out, const ComparisonSchema& schema) {
  const char* sep = "";
  for (const std::string& k : schema.keys) {
    out << sep << k;
    sep = ",";
  }
  if (schema.withMatches) out << ",matches";
  for (const MethodInfo& mi : kMethods) out << ',' << mi.shortName << unitSuffix(schema.unit);
  if (schema.withError) out << ",error";
  out << '\n';
}

void writeComparisonRecord(std::ostream& out, const ComparisonSchema& schema,
                           const ComparisonRecord& r) {
  const char* sep = "";
  for (const std::string& k : r.keys) {
    out << sep << csvField(k);
    sep = ",";
  }
  // A failed record still writes every separator, leaving its matches and time fields empty, so
  // its columns line up with the header.
  const bool failed = !r.error.empty();
  if (schema.withMatches) {
    out << ',';
    if (!failed) out << r.matches;
  }
  // times holds one value per method in kMethods' order, matching the header's time columns one
  // for one.
  for (double t : r.times) {
    out << ',';
    if (!failed) writeTime(out, schema.unit, t);
  }
  if (schema.withError) out << ',' << csvField(r.error);
  out << '\n';
}

}  // namespace pmres

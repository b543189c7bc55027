// Comparison records: the finder's (microseconds, with the matches and an
// error column) and the workbench's (milliseconds) from one writer.
#include <gtest/gtest.h>

#include <sstream>

#include "comparisons.h"

namespace {

using pmres::ComparisonRecord;
using pmres::ComparisonSchema;
using pmres::TimeUnit;

const ComparisonSchema kFinder{
    {"source", "target", "x", "y", "width", "height"}, true, TimeUnit::Microseconds, true};
const ComparisonSchema kWorkbench{{"comparison"}, false, TimeUnit::Milliseconds, false};

// The time columns of every method, by their short names and the unit.
std::string timeColumns(const char* unit) {
  std::string s;
  for (const MethodInfo& mi : kMethods) s += std::string(",") + mi.shortName + unit;
  return s;
}

TEST(ComparisonHeader, NamesTheKeysTheMethodsWithTheUnitAndTheOptionalColumns) {
  std::ostringstream finder, workbench;
  pmres::writeComparisonHeader(finder, kFinder);
  pmres::writeComparisonHeader(workbench, kWorkbench);
  EXPECT_EQ("source,target,x,y,width,height,matches" + timeColumns("_us") + ",error\n",
            finder.str());
  EXPECT_EQ("comparison" + timeColumns("_ms") + "\n", workbench.str());
}

// A record whose times are 1, 2, 3... times `scale` in kMethods' order.
ComparisonRecord record(std::vector<std::string> keys, long matches, double scale,
                        std::string error = "") {
  ComparisonRecord r;
  r.keys = std::move(keys);
  r.matches = matches;
  for (size_t k = 0; k < r.times.size(); ++k) r.times[k] = double(k + 1) * scale;
  r.error = std::move(error);
  return r;
}

// The times 1, 2, 3... times scale as the unit writes them.
std::string times(const char* format, double scale) {
  std::string s;
  char field[32];
  for (int k = 1; k <= kMethodCount; ++k) {
    std::snprintf(field, sizeof field, format, double(k) * scale);
    s += std::string(",") + field;
  }
  return s;
}

struct RecordCase {
  const char* what;
  const ComparisonSchema* schema;
  ComparisonRecord record;
  std::string line;
};

class ComparisonRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ComparisonRecords, AreWrittenInTheSchemasColumnsAndUnit) {
  const RecordCase& c = GetParam();
  std::ostringstream out;
  pmres::writeComparisonRecord(out, *c.schema, c.record);
  EXPECT_EQ(c.line, out.str());
}

INSTANTIATE_TEST_SUITE_P(
    Results, ComparisonRecords,
    ::testing::Values(
        RecordCase{"finderMeasured", &kFinder,
                   record({"s.png", "t.png", "1", "2", "30", "40"}, 4, 1250),
                   "s.png,t.png,1,2,30,40,4" + times("%.0f", 1250) + ",\n"},
        // whole microseconds beyond a float's 24 bits stay exact
        RecordCase{"finderLongTime", &kFinder, record({"s", "t", "0", "0", "1", "1"}, 0, 123456789),
                   "s,t,0,0,1,1,0" + times("%.0f", 123456789) + ",\n"},
        // names quoted as CSV wants; a failure leaves the numbers empty
        RecordCase{"finderFailedTarget", &kFinder,
                   record({"a,b.png", "t\"1\".png", "", "", "", ""}, 9, 7, "No such file"),
                   "\"a,b.png\",\"t\"\"1\"\".png\",,,,," + std::string(kMethodCount, ',') +
                       ",No such file\n"},
        RecordCase{
            "finderFailedRectangle", &kFinder,
            record({"s", "t", "1", "2", "3", "4"}, 0, 1, "not enough memory, sorry"),
            "s,t,1,2,3,4," + std::string(kMethodCount, ',') + ",\"not enough memory, sorry\"\n"},
        // milliseconds with three decimals, as a float holds them
        RecordCase{"workbench", &kWorkbench, record({"3"}, 0, double(0.1f)),
                   "3" + times("%.3f", double(0.1f)) + "\n"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace

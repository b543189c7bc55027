// What a search found, written out: the lines of each format, the escaping
// that keeps CSV and JSON readable whatever a file is called, the outlines
// drawn into a picture, and files that are either written whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "pngio.h"
#include "raster.h"
#include "results.h"
#include "uchar.h"

namespace {

using pmres::MethodRun;
using pmres::TargetResult;

TargetResult sample(const std::string& name) {
  TargetResult t;
  t.name = name;
  t.width = 50;
  t.height = 40;
  t.runs.push_back(MethodRun{Method::ABF, 12, {Vect2D(3, 4), Vect2D(0, 9)}});
  t.runs.push_back(MethodRun{Method::Naive, 7, {Vect2D(3, 4)}});
  return t;
}

struct PlainCase {
  bool withName, withMethod, countOnly;
  const char* expected;
};

class PlainLines : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainLines, CarryThePrefixesTheLayoutAsksFor) {
  // Given a target with two runs
  const PlainCase& c = GetParam();
  TargetResult t = sample("a.png");
  if (!c.withMethod) t.runs.pop_back();
  // When it is written as plain lines
  std::ostringstream out;
  pmres::writePlain(out, t, pmres::Layout{c.withName, c.withMethod}, c.countOnly);
  // Then the lines are the positions in list order, prefixed as asked
  EXPECT_EQ(c.expected, out.str());
}

INSTANTIATE_TEST_SUITE_P(
    Results, PlainLines,
    ::testing::Values(PlainCase{false, false, false, "3 4\n0 9\n"},
                      PlainCase{true, false, false, "a.png:3 4\na.png:0 9\n"},
                      PlainCase{false, true, false, "abf 3 4\nabf 0 9\nnaive 3 4\n"},
                      PlainCase{true, true, true, "a.png:abf 2\na.png:naive 1\n"},
                      PlainCase{false, false, true, "2\n"}));

// Many lines are written a block at a time: given runs of 30,000 positions
// (numbers of one to five digits, a long name before each), when written,
// then every line is there, whole and in order, across the blocks.
TEST(PlainLines, ManyLinesComeOutWholeAcrossBlocks) {
  TargetResult t;
  t.name = std::string(300, 'n') + ".png";
  for (Method m : {Method::ABF, Method::Naive}) {
    MethodRun r{m, 1, {}};
    for (int i = 0; i < 30000; ++i) r.matches.push_back(Vect2D(i * 3 % 99991, i / 7));
    t.runs.push_back(r);
  }
  std::ostringstream want;
  for (const MethodRun& r : t.runs)
    for (const Vect2D& v : r.matches)
      want << t.name << ':' << pmres::methodKey(r.method) << ' ' << v.x() << ' ' << v.y() << '\n';
  std::ostringstream out;
  pmres::writePlain(out, t, pmres::Layout{true, true}, false);
  EXPECT_EQ(want.str(), out.str());
}

struct CsvCase {
  const char* name;
  const char* field;
};

class CsvFields : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFields, AreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(GetParam().field, pmres::csvField(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Results, CsvFields,
                         ::testing::Values(CsvCase{"plain.png", "plain.png"},
                                           CsvCase{"a,b.png", "\"a,b.png\""},
                                           CsvCase{"say \"hi\".png", "\"say \"\"hi\"\".png\""},
                                           CsvCase{"two\nlines", "\"two\nlines\""}));

TEST(CsvRows, GiveTargetMethodPositionAndPatternSize) {
  // Given a target with two runs, when its rows are written with a 5 x 6 pattern
  std::ostringstream out;
  pmres::writeCsvHeader(out, false);
  pmres::writeCsvRows(out, sample("x,y.png"), 5, 6, false);
  // Then the header comes first and each match is one row
  EXPECT_EQ(
      "target,method,x,y,width,height,error\n\"x,y.png\",abf,3,4,5,6,\n"
      "\"x,y.png\",abf,0,9,5,6,\n\"x,y.png\",naive,3,4,5,6,\n",
      out.str());
}

TEST(CsvRows, AFailedTargetIsOneRowWithItsReasonLast) {
  // Given a target that failed, with a comma in its reason
  TargetResult t;
  t.name = "gone.png";
  t.error = "no, not there";
  // When its rows are written, full and counted
  for (const bool countOnly : {false, true}) {
    std::ostringstream head, out;
    pmres::writeCsvHeader(head, countOnly);
    pmres::writeCsvRows(out, t, 5, 6, countOnly);
    // Then one row has as many fields as the header, the reason quoted last
    const std::string h = head.str();
    const size_t fields = size_t(std::count(h.begin(), h.end(), ',')) + 1;
    const std::string expected = "gone.png" + std::string(fields - 2, ',') + ",\"no, not there\"\n";
    EXPECT_EQ(expected, out.str()) << h;
    EXPECT_EQ("error\n", h.substr(h.rfind(',') + 1));
  }
}

TEST(PlainLines, NulAfterTheNameWhenAsked) {
  // A name holding a colon and a newline stays separable with '\0'
  std::ostringstream out;
  pmres::writePlain(out, sample("a:\nb.png"), pmres::Layout{true, false, '\0'}, true);
  EXPECT_EQ(std::string("a:\nb.png\0"
                        "2\na:\nb.png\0"
                        "1\n",
                        22),
            out.str());
}

struct NameCase {
  std::string raw;
  const char* literal;
};

class JsonNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(JsonNames, AreTextWhenUtf8AndBase64BytesOtherwise) {
  EXPECT_EQ(GetParam().literal, pmres::jsonName(GetParam().raw));
}

INSTANTIATE_TEST_SUITE_P(Results, JsonNames,
                         ::testing::Values(NameCase{"caf\xc3\xa9.png", "\"caf\xc3\xa9.png\""},
                                           NameCase{"q\"b", "\"q\\\"b\""},
                                           // the padding of each length modulo 3, and two names
                                           // that differ in one invalid byte stay apart
                                           NameCase{"x\xff.png", "{\"bytes\": \"eP8ucG5n\"}"},
                                           NameCase{"x\xfe.png", "{\"bytes\": \"eP4ucG5n\"}"},
                                           NameCase{"\xff", "{\"bytes\": \"/w==\"}"},
                                           NameCase{"\xff"
                                                    "a",
                                                    "{\"bytes\": \"/2E=\"}"},
                                           NameCase{"\xed\xa0\x80", "{\"bytes\": \"7aCA\"}"}));

struct JsonCase {
  std::string raw;
  const char* literal;
};

class JsonStrings : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, EscapeWhatJsonForbids) {
  EXPECT_EQ(GetParam().literal, pmres::jsonString(GetParam().raw));
}

INSTANTIATE_TEST_SUITE_P(
    Results, JsonStrings,
    ::testing::Values(JsonCase{"a.png", "\"a.png\""}, JsonCase{"q\"b\\s", "\"q\\\"b\\\\s\""},
                      JsonCase{"tab\there\n", "\"tab\\u0009here\\u000a\""},
                      JsonCase{std::string("nul\0x", 5), "\"nul\\u0000x\""},
                      JsonCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},        // valid UTF-8 kept
                      JsonCase{"bad\xff\xc3", "\"bad\\ufffd\\ufffd\""},  // invalid bytes replaced
                      JsonCase{"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}));  // no surrogates

TEST(JsonTarget, FailedTargetCarriesItsReasonOnly) {
  TargetResult t;
  t.name = "gone.png";
  t.error = "No such file or directory";
  std::ostringstream out;
  pmres::writeJsonTarget(out, t, false);
  EXPECT_EQ("{\"file\": \"gone.png\", \"error\": \"No such file or directory\"}", out.str());
}

TEST(JsonTarget, CountOnlyLeavesTheMatchesOut) {
  std::ostringstream full, counted;
  pmres::writeJsonTarget(full, sample("a.png"), false);
  pmres::writeJsonTarget(counted, sample("a.png"), true);
  EXPECT_NE(std::string::npos, full.str().find("\"matches\": [[3, 4], [0, 9]]"));
  EXPECT_EQ(std::string::npos, counted.str().find("matches"));
  EXPECT_NE(std::string::npos, counted.str().find("\"count\": 2"));
  EXPECT_NE(std::string::npos, counted.str().find("\"time_us\": 12"));
}

TEST(JsonDocument, HoldsThePatternAndTheTargetsInOrder) {
  TargetResult gone;
  gone.name = "gone.png";
  gone.error = "No such file or directory";
  std::ostringstream one, none;
  pmres::writeJsonOpen(one, "p\xff.png", 1, 2, 30, 40);
  pmres::writeJsonNext(one, sample("a.png"), true, true);
  pmres::writeJsonNext(one, gone, false, true);
  pmres::writeJsonClose(one);
  std::ostringstream a;
  pmres::writeJsonTarget(a, sample("a.png"), true);
  EXPECT_EQ(
      "{\"pattern\": {\"file\": {\"bytes\": \"cP8ucG5n\"}, \"x\": 1, \"y\": 2, \"width\": 30, "
      "\"height\": 40},\n \"targets\": [\n  " +
          a.str() +
          ",\n  {\"file\": \"gone.png\", \"error\": \"No such file or directory\"}\n ]}\n",
      one.str());
  // No target: the list is empty, the document whole
  pmres::writeJsonOpen(none, "p.png", 0, 0, 1, 1);
  pmres::writeJsonClose(none);
  EXPECT_EQ(
      "{\"pattern\": {\"file\": \"p.png\", \"x\": 0, \"y\": 0, \"width\": 1, \"height\": "
      "1},\n \"targets\": [\n ]}\n",
      none.str());
}

TEST(PositionPairs, AreXThenYForTheFirstLimitPositions) {
  const std::vector<Vect2D> v{Vect2D(3, 4), Vect2D(0, 9), Vect2D(7, 1)};
  EXPECT_EQ((std::vector<std::int64_t>{3, 4, 0, 9, 7, 1}), pmres::positionPairs(v, size_t(-1)));
  EXPECT_EQ((std::vector<std::int64_t>{3, 4, 0, 9, 7, 1}), pmres::positionPairs(v, 3));
  EXPECT_EQ((std::vector<std::int64_t>{3, 4}), pmres::positionPairs(v, 1));
  EXPECT_TRUE(pmres::positionPairs(v, 0).empty());
  EXPECT_TRUE(pmres::positionPairs({}, 5).empty());
}

TEST(Outlines, NestOneMethodInsideTheOtherAndClipAtTheEdges) {
  // Given a grey 12 x 10 picture, a 4 x 4 match of two methods inside and
  // one that runs over the right edge
  pmtest::Raster r(12, 10, {9, 9, 9});
  std::vector<MethodRun> runs{MethodRun{Method::ABF, 0, {Vect2D(1, 1), Vect2D(10, 5)}},
                              MethodRun{Method::KOD, 0, {Vect2D(1, 1)}}};
  // When the matches are outlined
  pmres::outlineMatches(r.data(), r.w, r.h, runs, 4, 4);
  // Then the first method draws the border, the second one pixel inside
  const pmtest::Rgb yellow{255, 255, 0}, orange{255, 128, 0}, grey{9, 9, 9};
  EXPECT_EQ(yellow, r.get(1, 1));
  EXPECT_EQ(yellow, r.get(4, 4));
  EXPECT_EQ(yellow, r.get(4, 2));
  EXPECT_EQ(orange, r.get(2, 2));
  EXPECT_EQ(orange, r.get(3, 3));
  EXPECT_EQ(grey, r.get(0, 0));
  EXPECT_EQ(grey, r.get(5, 5));
  // And the clipped one keeps its visible border, nothing written outside
  EXPECT_EQ(yellow, r.get(10, 5));
  EXPECT_EQ(yellow, r.get(11, 8));
  EXPECT_EQ(grey, r.get(11, 6));
}

// Every row of the method table, whatever it holds: the outputs name the
// method by its short name (which reads back as the method) and outline
// its matches in its outline colour.
class EachMethod : public ::testing::TestWithParam<int> {};

TEST_P(EachMethod, IsWrittenByItsShortNameAndOutlinedInItsColour) {
  // Given one match of a 3 x 3 pattern found by the method
  const MethodInfo& mi = kMethods[GetParam()];
  TargetResult t;
  t.name = "t.png";
  t.width = 6;
  t.height = 6;
  t.runs.push_back(MethodRun{mi.id, 5, {Vect2D(1, 2)}});
  const std::string key = mi.shortName;
  // When it is written in every format
  std::ostringstream plain, csv, json, matches;
  pmres::writePlain(plain, t, pmres::Layout{false, true}, false);
  pmres::writeCsvRows(csv, t, 3, 3, false);
  pmres::writeJsonTarget(json, t, false);
  pmres::writeMatchesCsv(matches, t.runs, 3, 3);
  // Then each names the method by its short name
  EXPECT_EQ(key + " 1 2\n", plain.str());
  EXPECT_EQ("t.png," + key + ",1,2,3,3,\n", csv.str());
  EXPECT_NE(std::string::npos, json.str().find("{\"method\": \"" + key +
                                               "\", \"name\": " + pmres::jsonString(mi.name) + ","))
      << json.str();
  EXPECT_EQ("method,x,y,width,height\n" + key + ",1,2,3,3\n", matches.str());
  // And the short name reads back as the method
  Method back = Method(-1);
  ASSERT_TRUE(pmres::methodFromKey(key, back));
  EXPECT_EQ(mi.id, back);
  // And the outline is drawn in the method's colour
  pmtest::Raster r(6, 6, {9, 9, 9});
  pmres::outlineMatches(r.data(), r.w, r.h, t.runs, 3, 3);
  const pmtest::Rgb colour{mi.outline.r, mi.outline.g, mi.outline.b};
  EXPECT_EQ(colour, r.get(1, 2));
  EXPECT_EQ(colour, r.get(3, 4));
  EXPECT_EQ((pmtest::Rgb{9, 9, 9}), r.get(2, 3));
}

INSTANTIATE_TEST_SUITE_P(Results, EachMethod, ::testing::Range(0, kMethodCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kMethods[info.param].shortName);
                         });

TEST(MethodKeys, OnlyATableShortNameIsAMethod) {
  for (const char* key : {"", "all", "ABF", "abf ", " kod", "naiv", "Naive Method"}) {
    Method m = Method::KOD;
    EXPECT_FALSE(pmres::methodFromKey(key, m)) << key;
  }
}

TEST(PngFile, RoundTripsThePixels) {
  // Given a small picture with distinct pixels
  pmtest::Raster r(7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) r.set(x, y, {uchar(x * 30), uchar(y * 80), uchar(x + y)});
  const std::string path = ::testing::TempDir() + "pmres_roundtrip.png";
  std::string why;
  // When it is written and read back
  ASSERT_TRUE(pmres::writePngFile(path, r.data(), r.w, r.h, why)) << why;
  pmtest::Raster back;
  ASSERT_TRUE(pmtest::readPng(path, back));
  // Then every pixel is the same
  EXPECT_EQ(r.w, back.w);
  EXPECT_EQ(r.px, back.px);
  std::remove(path.c_str());
}

struct FailedWrite {
  const char* what;
  bool png;
};

class FailedWrites : public ::testing::TestWithParam<FailedWrite> {};

TEST_P(FailedWrites, SayWhyAndLeaveNothingBehind) {
  // Given a name taken by a folder that holds a file
  const std::string dir = ::testing::TempDir() + "pmres_taken_" + GetParam().what;
  ::mkdir(dir.c_str(), 0755);
  const std::string inside = dir + "/keep.txt";
  { std::ofstream(inside) << "old"; }
  pmtest::Raster r(2, 2);
  std::string why;
  // When a picture or a text is written under that name
  const bool ok = GetParam().png ? pmres::writePngFile(dir, r.data(), 2, 2, why)
                                 : pmres::writeTextFile(dir, "new", why);
  // Then the write fails with the system's reason, the folder and its file
  // are as they were, and no partial file is left beside it
  EXPECT_FALSE(ok);
  EXPECT_EQ("Is a directory", why);
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::ifstream in(inside);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("old", content);
  const std::string part = ::testing::TempDir() + ".pmres_taken_" + GetParam().what + ".part";
  EXPECT_NE(0, ::stat(part.c_str(), &st));
}

INSTANTIATE_TEST_SUITE_P(Results, FailedWrites,
                         ::testing::Values(FailedWrite{"png", true}, FailedWrite{"text", false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TextFile, MissingFolderIsAFailureWithAReason) {
  std::string why;
  EXPECT_FALSE(pmres::writeTextFile(::testing::TempDir() + "no/such/folder/x.csv", "a", why));
  EXPECT_EQ("No such file or directory", why);
}

// Positions in the orders the methods list them, and in none: sorted by
// row, then column, as std::sort does, long lists (dealt into rows first)
// and short ones alike.
struct SortCase {
  const char* what;
  int width, height;
  // 0 sorted, 1 rows last first, 2 every row right to left, 3 shuffled,
  // 4 rows last first, each row shuffled
  int order;
};

class SortByPosition : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortByPosition, GivesRowThenColumnOrder) {
  const SortCase& c = GetParam();
  std::vector<Vect2D> v;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if ((x * 7 + y * 3) % 5 != 0) v.push_back(Vect2D(x, y));
  if (c.order == 1)
    std::stable_sort(v.begin(), v.end(),
                     [](const Vect2D& a, const Vect2D& b) { return a.y() > b.y(); });
  if (c.order == 2) std::reverse(v.begin(), v.end());
  if (c.order == 3) std::shuffle(v.begin(), v.end(), std::mt19937(7));
  if (c.order == 4) {
    std::mt19937 rng(5);
    std::shuffle(v.begin(), v.end(), rng);
    std::stable_sort(v.begin(), v.end(),
                     [](const Vect2D& a, const Vect2D& b) { return a.y() > b.y(); });
  }
  std::vector<Vect2D> want = v;
  std::sort(want.begin(), want.end(), [](const Vect2D& a, const Vect2D& b) {
    return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
  });
  pmres::sortByPosition(v, c.height);
  EXPECT_EQ(want, v);
}

INSTANTIATE_TEST_SUITE_P(Finder, SortByPosition,
                         ::testing::Values(SortCase{"longSorted", 300, 200, 0},
                                           SortCase{"longRowsLastFirst", 300, 200, 1},
                                           SortCase{"longRowsRightToLeft", 300, 200, 2},
                                           SortCase{"longShuffled", 300, 200, 3},
                                           SortCase{"longRowsLastFirstShuffled", 300, 200, 4},
                                           SortCase{"shortRowsLastFirst", 20, 10, 1},
                                           SortCase{"shortShuffled", 20, 10, 3}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace

// The finder's command line: what each accepted form means, and that every
// refused one is refused with a reason.
#include <gtest/gtest.h>

#include "options.h"
#include "raster.h"

namespace {

using pmfind::Action;
using pmfind::Format;
using pmfind::Options;
using pmfind::Rect;

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> v;
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = s.find(' ', i);
    v.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return v;
}

struct Accepted {
  const char* args;
  Action action;
  std::vector<Method> methods;
  Format format;
  bool count;
  int jobs;
  std::vector<Rect> rects;
  const char* source;
  std::vector<std::string> targets;
};

class AcceptedArgs : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedArgs, MeanWhatTheySay) {
  // Given a command line the finder accepts
  const Accepted& c = GetParam();
  // When it is parsed
  const pmfind::ParseResult r = pmfind::parseArgs(split(c.args));
  // Then every field holds what the words say
  ASSERT_TRUE(r.ok) << r.error;
  const Options& o = r.options;
  EXPECT_EQ(c.action, o.action);
  EXPECT_EQ(c.methods, o.methods);
  EXPECT_EQ(c.format, o.format);
  EXPECT_EQ(c.count, o.count);
  EXPECT_EQ(c.jobs, o.jobs);
  EXPECT_EQ(c.rects, o.rects);
  EXPECT_EQ(c.source, o.source);
  EXPECT_EQ(c.targets, o.targets);
}

const std::vector<Method> kAbf{Method::ABF};
const std::vector<Method> kAll{Method::ABF, Method::KOD, Method::Naive};

INSTANTIATE_TEST_SUITE_P(
    Finder, AcceptedArgs,
    ::testing::Values(
        Accepted{
            "p.png t.png", Action::Find, kAbf, Format::Plain, false, 0, {}, "p.png", {"t.png"}},
        Accepted{"--method kod --format=csv p t1 t2",
                 Action::Find,
                 {Method::KOD},
                 Format::Csv,
                 false,
                 0,
                 {},
                 "p",
                 {"t1", "t2"}},
        Accepted{"--method=naive --count -j3 p t",
                 Action::Find,
                 {Method::Naive},
                 Format::Plain,
                 true,
                 3,
                 {},
                 "p",
                 {"t"}},
        Accepted{"--method all --format json --jobs 2 p t",
                 Action::Find,
                 kAll,
                 Format::Json,
                 false,
                 2,
                 {},
                 "p",
                 {"t"}},
        Accepted{"--rect 1,2,30,40 s t",
                 Action::Find,
                 kAbf,
                 Format::Plain,
                 false,
                 0,
                 {Rect{1, 2, 30, 40}},
                 "s",
                 {"t"}},
        Accepted{"p -- -t.png --x",
                 Action::Find,
                 kAbf,
                 Format::Plain,
                 false,
                 0,
                 {},
                 "p",
                 {"-t.png", "--x"}},
        Accepted{"--compare --rect 0,0,1,1 --rect 5,5,2,3 s t --csv c.csv --plot p.svg",
                 Action::Compare,
                 kAll,
                 Format::Plain,
                 false,
                 1,
                 {Rect{0, 0, 1, 1}, Rect{5, 5, 2, 3}},
                 "s",
                 {"t"}},
        Accepted{
            "--compare -j 2 s t", Action::Compare, kAll, Format::Plain, false, 2, {}, "s", {"t"}},
        Accepted{"p t --help", Action::Help, kAbf, Format::Plain, false, 0, {}, "", {}},
        Accepted{"--version", Action::Version, kAbf, Format::Plain, false, 0, {}, "", {}}));

struct Refused {
  const char* args;
  const char* reasonHas;
};

class RefusedArgs : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedArgs, AreRefusedWithTheReason) {
  // Given a command line the finder must refuse
  const Refused& c = GetParam();
  // When it is parsed
  const pmfind::ParseResult r = pmfind::parseArgs(split(c.args));
  // Then it is refused, and the reason names what is wrong
  EXPECT_FALSE(r.ok);
  EXPECT_NE(std::string::npos, r.error.find(c.reasonHas)) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Finder, RefusedArgs,
                         ::testing::Values(Refused{"p", "at least one target"},
                                           Refused{"--method fast p t", "fast"},
                                           Refused{"--format xml p t", "xml"},
                                           Refused{"-j 0 p t", "-j"}, Refused{"-j x p t", "-j"},
                                           Refused{"p t --method", "needs a value"},
                                           Refused{"--rect 1,2,3 s t", "X,Y,W,H"},
                                           Refused{"--rect 1,2,0,4 s t", "W and H"},
                                           Refused{"--rect -1,2,3,4 s t", "X and Y"},
                                           Refused{"--rect 1,2,3,99999999999 s t", "W and H"},
                                           Refused{"--rect 0,0,1,1 --rect 0,0,2,2 s t", "once"},
                                           Refused{"--csv c.csv p t", "--compare"},
                                           Refused{"--compare --plot c.pdf s t", ".svg or .png"},
                                           Refused{"--compare --method kod s t", "--method"},
                                           Refused{"--count=yes p t", "takes no value"},
                                           Refused{"--frobnicate p t", "--frobnicate"}));

// Every row of the method table is a --method value of its own, in both
// spellings of the option.
class MethodValue : public ::testing::TestWithParam<int> {};

TEST_P(MethodValue, ChoosesThatMethodAlone) {
  const MethodInfo& mi = kMethods[GetParam()];
  for (const std::string& args : {std::string("--method ") + mi.shortName + " p t",
                                  std::string("--method=") + mi.shortName + " p t"}) {
    const pmfind::ParseResult r = pmfind::parseArgs(split(args));
    ASSERT_TRUE(r.ok) << args << ": " << r.error;
    EXPECT_EQ(std::vector<Method>{mi.id}, r.options.methods) << args;
  }
}

INSTANTIATE_TEST_SUITE_P(Finder, MethodValue, ::testing::Range(0, kMethodCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kMethods[info.param].shortName);
                         });

TEST(MethodValues, AllIsEveryMethodInTableOrder) {
  std::vector<Method> every;
  for (const MethodInfo& mi : kMethods) every.push_back(mi.id);
  EXPECT_EQ(every, pmfind::parseArgs(split("--method all p t")).options.methods);
  EXPECT_EQ(every, pmfind::parseArgs(split("--compare s t")).options.methods);
}

// The table's short names in its order, then "all".
std::vector<std::string> methodValues() {
  std::vector<std::string> v;
  for (const MethodInfo& mi : kMethods) v.push_back(mi.shortName);
  v.push_back("all");
  return v;
}

std::vector<std::string> splitOn(std::string s, const std::string& sep) {
  std::vector<std::string> v;
  for (size_t at; (at = s.find(sep)) != std::string::npos; s.erase(0, at + sep.size()))
    v.push_back(s.substr(0, at));
  v.push_back(s);
  return v;
}

TEST(MethodValues, AnUnknownOneIsRefusedWithTheListOfValues) {
  // When a value the table does not hold is given
  const pmfind::ParseResult r = pmfind::parseArgs(split("--method ABF p t"));
  // Then the reason names it and lists the values: "(abf, kod or all)"
  ASSERT_FALSE(r.ok);
  const std::string head = "unknown method 'ABF' (";
  ASSERT_EQ(head, r.error.substr(0, head.size())) << r.error;
  ASSERT_EQ(')', r.error.back()) << r.error;
  const std::string list = r.error.substr(head.size(), r.error.size() - head.size() - 1);
  const size_t orAt = list.rfind(" or ");
  ASSERT_NE(std::string::npos, orAt) << list;
  std::vector<std::string> values = splitOn(list.substr(0, orAt), ", ");
  values.push_back(list.substr(orAt + 4));
  EXPECT_EQ(methodValues(), values) << r.error;
}

TEST(MethodValues, TheHelpListsThemInTheOptionsColumn) {
  // The --method line names the values and the default, its text in the
  // column of the --format line's
  const std::vector<std::string> lines = splitOn(pmfind::usageText(), "\n");
  std::string method, format;
  for (const std::string& l : lines) {
    if (l.compare(0, 11, "  --method ") == 0) method = l;
    if (l.compare(0, 11, "  --format ") == 0) format = l;
  }
  ASSERT_FALSE(method.empty());
  ASSERT_FALSE(format.empty());
  const size_t valuesEnd = method.find(' ', 11);
  EXPECT_EQ(methodValues(), splitOn(method.substr(11, valuesEnd - 11), "|")) << method;
  const std::string text = std::string("search method (default ") +
                           kMethods[int(pmfind::Options().methods[0])].shortName + ")";
  EXPECT_EQ(format.find("output format"), method.find(text)) << method << "\n" << format;
  EXPECT_EQ(method.size(), method.find(text) + text.size()) << method;
}

}  // namespace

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

}  // namespace

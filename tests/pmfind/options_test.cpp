// The finder's command line: what each accepted form means, and that every
// refused one is refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "options.h"
#include "raster.h"

namespace {

using pmbatch::Rect;
using pmfind::Action;
using pmfind::Format;
using pmfind::Options;

// Splits on each single space with no quoting, for the test command lines: "p t" gives {"p", "t"}.
// A leading or doubled space yields an empty word. A trailing space yields none, because the loop
// stops once i reaches the end. An empty string gives an empty vector.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> v;
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = s.find(' ', i);
    // When no space is left, npos as the length takes the rest of the string as the last word.
    v.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    // Stopping here is required: npos + 1 wraps to 0, so setting i would restart the scan from the
    // beginning forever.
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return v;
}

// One command line the parser must accept, with every Options field it should produce.
struct Accepted {
  const char* args;
  Action action;
  std::vector<Method> methods;
  Format format;
  bool count;
  // The cases expect 0 when a find gives no -j, and 1 for --compare without -j.
  int jobs;
  std::vector<Rect> rects;
  // Compared with std::string through operator==, so an empty literal stands for an unset source,
  // as in the --help and --version rows.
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
  // The fields are checked only after ASSERT_TRUE, so a refused line reports its error once
  // instead of a cascade of mismatches.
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

// kAbf is what every case without --method expects. kAll gives the order "--method all" and
// --compare are expected to produce.
const std::vector<Method> kAbf{Method::ABF};
const std::vector<Method> kAll{Method::ABF, Method::KOD, Method::Naive};

// Rows worth noting: options may follow operands ("p t --help"); "--" makes later dash-words
// targets; the values of --csv, --plot and --plot-format are consumed and never become operands;
// --help and --version leave source and targets empty.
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
        Accepted{"--compare -r -j 3 --csv c.csv --plot p.png --plot-format svg s t",
                 Action::Compare,
                 kAll,
                 Format::Plain,
                 false,
                 3,
                 {},
                 "s",
                 {"t"}},
        Accepted{"p t --help", Action::Help, kAbf, Format::Plain, false, 0, {}, "", {}},
        // --help answers at once: a value after it is not read
        Accepted{"--help --method bad p", Action::Help, kAbf, Format::Plain, false, 0, {}, "", {}},
        Accepted{"--version", Action::Version, kAbf, Format::Plain, false, 0, {}, "", {}}));

// A command line that must fail, and a fragment the error text has to contain.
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
  // A substring match, so the reason may carry more words around the fragment.
  EXPECT_NE(std::string::npos, r.error.find(c.reasonHas)) << r.error;
}

// Rows worth noting: an abbreviation such as "--cou" resolves to --count before its "=yes" is
// refused. "--co" matches more than one long name and is ambiguous. A width past the int range is
// refused as a bad W and H. A lone "-" is an operand, and giving it twice is refused with "once".
INSTANTIATE_TEST_SUITE_P(
    Finder, RefusedArgs,
    ::testing::Values(
        Refused{"p", "at least one target"}, Refused{"--method fast p t", "fast"},
        Refused{"--format xml p t", "xml"}, Refused{"-j 0 p t", "-j"}, Refused{"-j x p t", "-j"},
        Refused{"p t --method", "requires an argument"}, Refused{"--rect 1,2,3 s t", "X,Y,W,H"},
        Refused{"--rect 1,2,0,4 s t", "W and H"}, Refused{"--rect -1,2,3,4 s t", "X and Y"},
        Refused{"--rect 1,2,3,99999999999 s t", "W and H"},
        Refused{"--rect 0,0,1,1 --rect 0,0,2,2 s t", "once"},
        Refused{"--csv c.csv p t", "--compare"},
        Refused{"--compare --plot c.pdf s t", ".svg or .png"},
        Refused{"--compare --plot-format pdf --plot p s t", "unknown plot format 'pdf'"},
        Refused{"--compare --plot-format svg s t", "--plot-format needs --plot"},
        Refused{"--plot-format svg p t", "need --compare"},
        Refused{"--compare --method kod s t", "--method"},
        Refused{"--count=yes p t", "'--count' doesn't allow"},
        Refused{"--cou=yes p t", "'--count' doesn't allow"},
        Refused{"--color=never p t", "unrecognized option '--color'"},
        Refused{"--co p t", "'--co' is ambiguous"}, Refused{"-cx p t", "invalid option -- 'x'"},
        Refused{"p t -j", "requires an argument -- 'j'"},
        Refused{"p t --jobs", "'--jobs' requires an argument"}, Refused{"-m x p t", "-m"},
        Refused{"--sort up p t", "'up'"}, Refused{"--format xml p t", "plain, csv or json"},
        Refused{"--compare -q s t", "--compare"}, Refused{"--compare -l s t", "--compare"},
        Refused{"- t -", "once"}, Refused{"--frobnicate p t", "--frobnicate"},
        // a refused value before --help is an error
        Refused{"--method bad --help p t", "unknown method 'bad'"},
        // every choice of method or output of matches is refused with --compare
        Refused{"--compare --format csv s t", "--compare runs every method"},
        Refused{"--compare --json s t", "--compare runs every method"},
        Refused{"--compare -c s t", "--compare runs every method"},
        Refused{"--compare -L s t", "--compare runs every method"},
        Refused{"--compare -H s t", "--compare runs every method"},
        Refused{"--compare --no-filename s t", "--compare runs every method"},
        Refused{"--compare -0 s t", "--compare runs every method"},
        Refused{"--compare -m 1 s t", "--compare runs every method"},
        Refused{"--compare --sort none s t", "--compare runs every method"},
        Refused{"s t --annotate d --compare", "--compare runs every method"}));

// The options of grep and ripgrep, in their usual spellings.
struct Output {
  // One accepted grep-style line and the output settings it should set.
  const char* args;
  bool count, quiet;
  pmfind::ListMode list;
  pmfind::NameMode names;
  bool null;
  // -1 is what the cases expect when no -m or --max-count is given, and 0 is a real limit ("-m
  // 0").
  long maxCount;
  bool recursive;
  pmfind::Sort sort;
  Format format;
  // 0 when no -j is given.
  int jobs;
  std::vector<std::string> targets;
};

class OutputArgs : public ::testing::TestWithParam<Output> {};

// Unlike AcceptedArgs, this checks the match-output fields. Each row is a find whose pattern
// operand is "p".
TEST_P(OutputArgs, MeanWhatTheySay) {
  const Output& c = GetParam();
  const pmfind::ParseResult r = pmfind::parseArgs(split(c.args));
  ASSERT_TRUE(r.ok) << r.error;
  const Options& o = r.options;
  EXPECT_EQ(Action::Find, o.action);
  EXPECT_EQ(c.count, o.count);
  EXPECT_EQ(c.quiet, o.quiet);
  EXPECT_EQ(c.list, o.list);
  EXPECT_EQ(c.names, o.names);
  EXPECT_EQ(c.null, o.null);
  EXPECT_EQ(c.maxCount, o.maxCount);
  EXPECT_EQ(c.recursive, o.recursive);
  EXPECT_EQ(c.sort, o.sort);
  EXPECT_EQ(c.format, o.format);
  EXPECT_EQ(c.jobs, o.jobs);
  // Every row names "p" as the pattern, even "-- p -c", where the first operand after "--" is
  // still the source.
  EXPECT_EQ("p", o.source);
  EXPECT_EQ(c.targets, o.targets);
}

using L = pmfind::ListMode;
using N = pmfind::NameMode;
using S = pmfind::Sort;
// "-qH0r" bundles four flags. "-cj2" ends a bundle with a value-taking letter that absorbs the
// rest of the word.
INSTANTIATE_TEST_SUITE_P(
    GrepLike, OutputArgs,
    ::testing::Values(Output{"p t",
                             false,
                             false,
                             L::None,
                             N::Auto,
                             false,
                             -1,
                             false,
                             S::Position,
                             Format::Plain,
                             0,
                             {"t"}},
                      // bundled, with the value of the last one attached
                      Output{"-cj2 p t",
                             true,
                             false,
                             L::None,
                             N::Auto,
                             false,
                             -1,
                             false,
                             S::Position,
                             Format::Plain,
                             2,
                             {"t"}},
                      Output{"-qH0r p t u",
                             false,
                             true,
                             L::None,
                             N::Always,
                             true,
                             -1,
                             true,
                             S::Position,
                             Format::Plain,
                             0,
                             {"t", "u"}},
                      // options after the operands, abbreviations, "--opt=value"
                      Output{"p t -l --no-f --max=3 --sort=none",
                             false,
                             false,
                             L::WithMatches,
                             N::Never,
                             false,
                             3,
                             false,
                             S::None,
                             Format::Plain,
                             0,
                             {"t"}},
                      // the last of -l and -L counts
                      Output{"-l -L -m 0 p t",
                             false,
                             false,
                             L::WithoutMatch,
                             N::Auto,
                             false,
                             0,
                             false,
                             S::Position,
                             Format::Plain,
                             0,
                             {"t"}},
                      Output{"--json --count p - t",
                             true,
                             false,
                             L::None,
                             N::Auto,
                             false,
                             -1,
                             false,
                             S::Position,
                             Format::Json,
                             0,
                             {"-", "t"}},
                      Output{"--format=csv --files-with-matches --null p t",
                             false,
                             false,
                             L::WithMatches,
                             N::Auto,
                             true,
                             -1,
                             false,
                             S::Position,
                             Format::Csv,
                             0,
                             {"t"}},
                      Output{"-- p -c",
                             false,
                             false,
                             L::None,
                             N::Auto,
                             false,
                             -1,
                             false,
                             S::Position,
                             Format::Plain,
                             0,
                             {"-c"}}));

// Walks the option table and checks the usage text shows each row.
TEST(OptionsTable, HelpListsEveryRowWithItsText) {
  // Each row's names and value, then the first line of its text on the same
  // or the next line
  const std::string help = pmfind::usageText();
  for (const pmfind::OptionDef& d : pmfind::optionTable()) {
    // Builds the names as the help prints them: a row with short name j, long name jobs and
    // argument N gives "-j, --jobs N". A row with no argument gives only "--jobs".
    std::string names = std::string("--") + d.longName + (d.arg.empty() ? "" : " " + d.arg);
    if (d.shortName) names = std::string("-") + d.shortName + ", " + names;
    // Two leading spaces anchor the names at an indented column. A following space means the text
    // shares the line, and a following newline means the text starts on the next one.
    const size_t at = help.find("  " + names + " ");
    const size_t atEnd = help.find("  " + names + "\n");
    ASSERT_TRUE(at != std::string::npos || atEnd != std::string::npos) << names;
    const size_t from = at != std::string::npos ? at : atEnd;
    // Only the first line of a multi-line help text is looked for.
    const std::string first = d.help.substr(0, d.help.find('\n'));
    // The search starts at the row's own names, so the same words under another row don't count.
    const size_t text = help.find(first, from);
    ASSERT_NE(std::string::npos, text) << names;
    // At most one newline between the names and the text keeps the text on the same line or the
    // next. The long casts make the iterator offsets signed.
    EXPECT_LE(std::count(help.begin() + long(from), help.begin() + long(text), '\n'), 1) << names;
  }
}

// The manual page's option list: one ".It Fl" entry per row of the table,
// naming its letter and long name, and none for an option the table lacks.
TEST(OptionsTable, TheManualPageListsTheSameOptions) {
  // PM_MAN_PAGE is a path macro supplied to the build.
  std::ifstream in(PM_MAN_PAGE);
  ASSERT_TRUE(in) << PM_MAN_PAGE;
  std::vector<std::string> entries;
  bool inOptions = false;
  for (std::string line; std::getline(in, line);) {
    // Each ".Sh" heading switches sections, so only ".It Fl" items under the OPTIONS heading are
    // gathered.
    if (line.compare(0, 4, ".Sh ") == 0) inOptions = line == ".Sh OPTIONS";
    if (inOptions && line.compare(0, 7, ".It Fl ") == 0) entries.push_back(line);
  }
  ASSERT_FALSE(entries.empty()) << "no .Sh OPTIONS list in " << PM_MAN_PAGE;
  // Marks the entries claimed by some table row, for the reverse check below.
  std::vector<bool> used(entries.size(), false);
  for (const pmfind::OptionDef& d : pmfind::optionTable()) {
    // In mdoc, Fl adds one dash and "\-" writes the second, so "--jobs" appears in the source as
    // "Fl \-jobs".
    const std::string longName = std::string("Fl \\-") + d.longName;
    bool seen = false;
    for (size_t k = 0; k < entries.size(); ++k) {
      const std::string& e = entries[k];
      const size_t at = e.find(longName);
      if (at == std::string::npos) continue;
      const size_t after = at + longName.size();
      // The long name must end at a space or at the line's end, so a name that is a prefix of
      // another doesn't claim its entry.
      if (after < e.size() && e[after] != ' ') continue;  // --null is not --no-filename
      // The loop doesn't stop at the first hit, so a row marks every entry naming it.
      seen = used[k] = true;
      if (d.shortName) {
        // The short letter must appear as its own Fl macro followed by a space.
        EXPECT_NE(std::string::npos, e.find(std::string("Fl ") + d.shortName + " ")) << e;
      }
      if (!d.arg.empty()) {
        // A row taking a value must show it with an Ar (argument) or Cm (literal) macro on the
        // same line.
        EXPECT_TRUE(e.find(" Ar ") != std::string::npos || e.find(" Cm ") != std::string::npos)
            << e;
      }
    }
    EXPECT_TRUE(seen) << "--" << d.longName << " has no entry in the manual page";
  }
  // Every OPTIONS entry must be matched by a row, so the page lists no option the parser lacks.
  for (size_t k = 0; k < entries.size(); ++k)
    EXPECT_TRUE(used[k]) << "the manual page lists an option the table lacks: " << entries[k];
}

// Every row of the method table is a --method value of its own, in both
// spellings of the option.
class MethodValue : public ::testing::TestWithParam<int> {};

// One instance per kMethods row: its short name alone must select that method and no other.
TEST_P(MethodValue, ChoosesThatMethodAlone) {
  const MethodInfo& mi = kMethods[GetParam()];
  // The same value is tried as a separate word and joined with "=", and the two spellings must
  // agree.
  for (const std::string& args : {std::string("--method ") + mi.shortName + " p t",
                                  std::string("--method=") + mi.shortName + " p t"}) {
    const pmfind::ParseResult r = pmfind::parseArgs(split(args));
    ASSERT_TRUE(r.ok) << args << ": " << r.error;
    EXPECT_EQ(std::vector<Method>{mi.id}, r.options.methods) << args;
  }
}

// The test names come from each row's shortName, so each must be a distinct, valid gtest parameter
// name.
INSTANTIATE_TEST_SUITE_P(Finder, MethodValue, ::testing::Range(0, kMethodCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kMethods[info.param].shortName);
                         });

// Builds the expected list from the table itself, so adding a row needs no change here.
TEST(MethodValues, AllIsEveryMethodInTableOrder) {
  std::vector<Method> every;
  for (const MethodInfo& mi : kMethods) every.push_back(mi.id);
  EXPECT_EQ(every, pmfind::parseArgs(split("--method all p t")).options.methods);
  // --compare with no --method is expected to run the same full list.
  EXPECT_EQ(every, pmfind::parseArgs(split("--compare s t")).options.methods);
}

// The table's short names in its order, then "all".
std::vector<std::string> methodValues() {
  // The table's short names in order, then "all", matching the list the error and the help print.
  std::vector<std::string> v;
  for (const MethodInfo& mi : kMethods) v.push_back(mi.shortName);
  v.push_back("all");
  return v;
}

// s is taken by value and erased from the front as pieces are taken. The piece after the last
// separator is pushed after the loop. "a, b, c" on ", " gives {"a", "b", "c"}, a string without
// the separator gives itself alone, and "" gives {""}.
std::vector<std::string> splitOn(std::string s, const std::string& sep) {
  std::vector<std::string> v;
  for (size_t at; (at = s.find(sep)) != std::string::npos; s.erase(0, at + sep.size()))
    v.push_back(s.substr(0, at));
  v.push_back(s);
  return v;
}

// "ABF" in capitals is refused, which shows method values are matched by case.
TEST(MethodValues, AnUnknownOneIsRefusedWithTheListOfValues) {
  // When a value the table does not hold is given
  const pmfind::ParseResult r = pmfind::parseArgs(split("--method ABF p t"));
  // Then the reason names it and lists the values: "(abf, kod or all)"
  ASSERT_FALSE(r.ok);
  const std::string head = "unknown method 'ABF' (";
  ASSERT_EQ(head, r.error.substr(0, head.size())) << r.error;
  ASSERT_EQ(')', r.error.back()) << r.error;
  // Drops the head and the closing ')' so only the value list remains.
  const std::string list = r.error.substr(head.size(), r.error.size() - head.size() - 1);
  // The last " or " separates the final value. "abf, kod or all" splits into "abf, kod", split
  // again on ", ", and then "all".
  const size_t orAt = list.rfind(" or ");
  ASSERT_NE(std::string::npos, orAt) << list;
  std::vector<std::string> values = splitOn(list.substr(0, orAt), ", ");
  // 4 skips the length of " or ".
  values.push_back(list.substr(orAt + 4));
  EXPECT_EQ(methodValues(), values) << r.error;
}

// The help's --method row must list every value separated by '|' and must name the default.
TEST(MethodValues, TheHelpListsThem) {
  // The --method row names the values and the default
  const std::vector<std::string> lines = splitOn(pmfind::usageText(), "\n");
  std::string method;
  // If several lines contain "--method ", the last one wins.
  for (const std::string& l : lines)
    if (l.find("--method ") != std::string::npos) method = l;
  ASSERT_FALSE(method.empty());
  // 9 is the length of "--method ", so from points at the value list. The list runs to the next
  // space.
  const size_t from = method.find("--method ") + 9;
  EXPECT_EQ(methodValues(), splitOn(method.substr(from, method.find(' ', from) - from), "|"))
      << method;
  // The default is taken from a default-constructed Options. Its first method's enum value is used
  // as an index into kMethods to get the short name the help should print.
  EXPECT_NE(std::string::npos,
            std::string(pmfind::usageText())
                .find(std::string("search method (default ") +
                      kMethods[int(pmfind::Options().methods[0])].shortName + ")"));
}

}  // namespace

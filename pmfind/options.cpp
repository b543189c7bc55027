// options.cpp - the finder's command line.
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "results.h"

namespace pmfind {

namespace {

// A decimal integer in [lo, hi], the whole text.
bool parseInt(const std::string& s, long lo, long hi, long& v) {
  // An empty text is refused here because strtol would read nothing and return 0. Twelve digits
  // stay far below a 64-bit long's limit; where long is narrower, strtol's overflow still shows in
  // errno below.
  if (s.empty() || s.size() > 12) return false;
  // Digits only, so a sign or leading space that strtol would accept is refused: "-1", "+5" and "
  // 5" all fail, even where lo allows them.
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // strtol sets errno on overflow but never clears it, so a value left over from an earlier call
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  // v is written even when the range check fails: parseInt("0", 1, 1024, v) stores 0 and returns
  // false.
  return errno == 0 && *end == '\0' && v >= lo && v <= hi;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test comes first so that s.size() - tail.size() cannot wrap around; endsWith("a.svg",
  // ".svg") compares from index 1.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The --method values, the table's short names then "all", joined as
// "abf, kod, naive or all" (sep ", ", last " or ") or "abf|kod|naive|all".
std::string methodValues(const char* sep, const char* last) {
  std::string s;
  // Each short name is followed by sep, and the trailing sep is erased next: with ", " this builds
  // "abf, kod, naive, ", then "abf, kod, naive", then "abf, kod, naive or all".
  for (const MethodInfo& mi : kMethods) s += std::string(mi.shortName) + sep;
  s.erase(s.size() - std::string(sep).size());
  return s + last + "all";
}

}  // namespace

std::vector<Method> allMethods() {
  std::vector<Method> v;
  // The table's order is kept; both "--method all" and --compare take this list.
  for (const MethodInfo& mi : kMethods) v.push_back(mi.id);
  return v;
}

// Four comma-separated fields are read. Each of the first three must be followed by a comma and
// the fourth must not, so "1,2,3" and "1,2,3,4,5" both fail with the shape message. For
// "10,20,30,40", the fields start at 0, 3, 6 and 9. r is left untouched on any failure.
bool parseRect(const std::string& text, Rect& r, std::string& why) {
  long v[4];
  size_t start = 0;
  for (int k = 0; k < 4; ++k) {
    const size_t comma = text.find(',', start);
    const bool last = k == 3;
    if (last != (comma == std::string::npos)) {
      why = "a rectangle is X,Y,W,H: four numbers";
      return false;
    }
    const std::string part = text.substr(start, last ? std::string::npos : comma - start);
    // X and Y are offsets and may be 0; W and H must be at least 1. All are capped at int's
    // maximum, so the int casts below keep the values.
    const long lo = k < 2 ? 0 : 1;
    if (!parseInt(part, lo, std::numeric_limits<int>::max(), v[k])) {
      why = k < 2 ? "X and Y must be whole numbers from 0" : "W and H must be whole numbers from 1";
      return false;
    }
    // After the fourth field comma is npos and start wraps to 0, but the loop ends there.
    start = comma + 1;
  }
  r = Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
  return true;
}

namespace {

// The setters of the rows: what each option means.

// An option without a value that gives a field of the options one value.
template <auto Field, auto Value>
std::string assign(const std::string&, Options& o) {
  // Through the pointer to member, one function serves every flag row, e.g.
  // assign<&Options::count, true>. Like every setter, it returns an empty string for success.
  o.*Field = Value;
  return {};
}

std::string setMethod(const std::string& value, Options& o) {
  Method m;
  // A known key replaces the whole list with that one method, so the last --method given wins.
  if (pmres::methodFromKey(value, m))
    o.methods = {m};
  else if (value == "all")
    o.methods = allMethods();
  else
    return "unknown method '" + value + "' (" + methodValues(", ", " or ") + ")";
  return {};
}

std::string setFormat(const std::string& value, Options& o) {
  if (value == "csv")
    o.format = Format::Csv;
  else if (value == "json")
    o.format = Format::Json;
  else if (value == "plain")
    o.format = Format::Plain;
  else
    return "unknown format '" + value + "' (plain, csv or json)";
  return {};
}

std::string setMaxCount(const std::string& value, Options& o) {
  long n = 0;
  if (!parseInt(value, 0, std::numeric_limits<long>::max(), n))
    return "-m needs a number of matches from 0";
  // 0 is accepted here, and the twelve-digit cap in parseInt bounds the largest value.
  o.maxCount = n;
  return {};
}

std::string setSort(const std::string& value, Options& o) {
  if (value == "position")
    o.sort = Sort::Position;
  else if (value == "none")
    o.sort = Sort::None;
  else
    return "unknown order '" + value + "' (position or none)";
  return {};
}

std::string setJobs(const std::string& value, Options& o) {
  long n = 0;
  if (!parseInt(value, 1, 1024, n)) return "-j needs a number of jobs from 1 to 1024";
  o.jobs = int(n);
  return {};
}

std::string addRect(const std::string& value, Options& o) {
  Rect r;
  std::string why;
  if (!parseRect(value, r, why)) return "--rect " + value + ": " + why;
  // Rectangles accumulate; checkAcross allows more than one only with --compare.
  o.rects.push_back(r);
  return {};
}

std::string setAnnotate(const std::string& value, Options& o) {
  if (value.empty()) return "--annotate needs a folder";
  o.annotateDir = value;
  return {};
}

std::string setCsv(const std::string& value, Options& o) {
  if (value.empty()) return "--csv needs a file name";
  o.csvFile = value;
  return {};
}

std::string setPlot(const std::string& value, Options& o) {
  // Any name is taken here, "-" included; checkCompare checks its ending later.
  o.plotFile = value;
  return {};
}

std::string setPlotFormat(const std::string& value, Options& o) {
  if (value != "svg" && value != "png") return "unknown plot format '" + value + "' (svg or png)";
  // Left empty when not given, which checkCompare reads as "choose by the file name".
  o.plotFormat = value;
  return {};
}

}  // namespace

const std::vector<OptionDef>& optionTable() {
  // The table is built once, on the first call. The default shown in the --method help comes from
  // a default-built Options' first method. The row order is the order of the help text and of
  // getopt's option string.
  static const std::vector<OptionDef> table = [] {
    const std::string def = pmres::methodKey(Options().methods[0]);
    const Scope any = Scope::Any, find = Scope::Find;
    return std::vector<OptionDef>{
        {Opt::Method, "method", 0, methodValues("|", "|"), "search method (default " + def + ")",
         find, setMethod},
        {Opt::Format, "format", 0, "plain|csv|json", "output format (default plain: 'x y' lines)",
         find, setFormat},
        {Opt::Json, "json", 0, "", "the same as --format json", find,
         assign<&Options::format, Format::Json>},
        {Opt::Count, "count", 'c', "", "print the number of matches only", find,
         assign<&Options::count, true>},
        {Opt::Quiet, "quiet", 'q', "",
         "print nothing; the exit status says whether\nsomething was found (stops at the first)",
         find, assign<&Options::quiet, true>},
        {Opt::FilesWithMatches, "files-with-matches", 'l', "",
         "print the names of the targets holding a match", find,
         assign<&Options::list, ListMode::WithMatches>},
        {Opt::FilesWithoutMatch, "files-without-match", 'L', "",
         "print the names of the targets holding none", find,
         assign<&Options::list, ListMode::WithoutMatch>},
        {Opt::WithFilename, "with-filename", 'H', "", "start each line with the target's name",
         find, assign<&Options::names, NameMode::Always>},
        {Opt::NoFilename, "no-filename", 0, "", "never start a line with the target's name", find,
         assign<&Options::names, NameMode::Never>},
        {Opt::Null, "null", '0', "",
         "write a NUL byte after each name (instead of\n':' or a newline)", find,
         assign<&Options::null, true>},
        {Opt::MaxCount, "max-count", 'm', "NUM",
         "at most NUM matches per target and method\n(the first by position)", find, setMaxCount},
        {Opt::Sort, "sort", 0, "position|none",
         "order of the matches: by row, then column\n(default), or the method's own", find,
         setSort},
        {Opt::Recursive, "recursive", 'r', "",
         "search the PNG and JPEG files in folders,\nand in their folders, in sorted order", any,
         assign<&Options::recursive, true>},
        {Opt::Rect, "rect", 0, "X,Y,W,H", "the pattern is this rectangle of SOURCE", any, addRect},
        {Opt::Jobs, "jobs", 'j', "N", "search N targets at once (default: the cores)", any,
         setJobs},
        {Opt::Annotate, "annotate", 0, "DIR",
         "write each target as DIR/NAME.png with the\nmatches outlined in the method's colour",
         find, setAnnotate},
        {Opt::Compare, "compare", 0, "",
         "run every method on each target and\nrectangle, one record each (default -j 1)", any,
         assign<&Options::action, Action::Compare>},
        {Opt::Csv, "csv", 0, "FILE", "--compare: the records as CSV (default: stdout)", any,
         setCsv},
        {Opt::Plot, "plot", 0, "FILE",
         "--compare: the times plotted, SVG or PNG by\nthe name's ending ('-': standard output)",
         any, setPlot},
        {Opt::PlotFormat, "plot-format", 0, "svg|png",
         "--compare: the plot's format whatever its\nname (default: by the name; '-': svg)", any,
         setPlotFormat},
        {Opt::Help, "help", 'h', "", "this text", any, assign<&Options::action, Action::Help>},
        {Opt::Version, "version", 'V', "", "the version", any,
         assign<&Options::action, Action::Version>},
    };
  }();
  return table;
}

namespace {

// getopt_long's value of a row: its letter, or 256 and up for long-only ones.
int optionValue(const OptionDef& d) {
  // Values from 256 up cannot clash with any unsigned char letter, so byValue can map
  // getopt_long's return back to its row: a long-only row whose id is 3 returns 259.
  return d.shortName ? static_cast<unsigned char>(d.shortName) : 256 + int(d.id);
}

const OptionDef* byValue(int v) {
  for (const OptionDef& d : optionTable())
    if (optionValue(d) == v) return &d;
  // A value that matches no row gives nullptr, and parseArgs then ignores it.
  return nullptr;
}

// getopt_long's own complaint about the long option in arg ("--name" or
// "--name=value"), which it does not give when opterr is 0.
std::string longOptionError(const std::string& arg) {
  // This is reached only for a long option getopt refused. An exact name then means a flag was
  // given a value ("--count=3"), and a single prefix means the same for an abbreviation. Several
  // prefixes are ambiguous ("--co" matches count and compare), and none is unrecognized.
  const size_t eq = arg.find('=');
  const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  std::vector<const OptionDef*> found;
  for (const OptionDef& d : optionTable()) {
    if (name == d.longName) return "option '" + arg.substr(0, eq) + "' doesn't allow an argument";
    if (std::string(d.longName).compare(0, name.size(), name) == 0) found.push_back(&d);
  }
  if (found.empty()) return "unrecognized option '" + arg.substr(0, eq) + "'";
  if (found.size() == 1)
    return "option '--" + std::string(found[0]->longName) + "' doesn't allow an argument";
  std::string e = "option '" + arg.substr(0, eq) + "' is ambiguous; possibilities:";
  for (const OptionDef* d : found) e += std::string(" '--") + d->longName + "'";
  return e;
}

// The complaint about the argument arg that getopt_long returned c ('?' or
// ':') for, with the option it read in optopt.
std::string getoptError(int c, const std::string& arg) {
  // With ':', the long wording is used only when the argument began with "--" and its row is
  // known. With '?', optopt 0 (an unknown or ambiguous long name) or a known long row (a flag
  // given a value) goes to longOptionError. Anything else is an unknown letter.
  const OptionDef* d = byValue(optopt);
  const bool isLong = arg.compare(0, 2, "--") == 0;
  if (c == ':')
    return isLong && d ? "option '--" + std::string(d->longName) + "' requires an argument"
                       : "option requires an argument -- '" + std::string(1, char(optopt)) + "'";
  if (optopt == 0 || (d && isLong)) return longOptionError(arg);
  return "invalid option -- '" + std::string(1, char(optopt)) + "'";
}

// getopt_long's input: the table as its option string and array, the
// arguments behind the program's name as its argv.
class GetoptInput {
 public:
  // argv[0] is "pmfind" because getopt_long starts reading at index 1. argv_ points into store_'s
  // strings, and store_ is not resized afterwards. Copying is deleted because a copy's argv_ would
  // still point into the original's strings.
  explicit GetoptInput(const std::vector<std::string>& args) : store_{"pmfind"} {
    for (const OptionDef& d : optionTable()) {
      const int hasArg = d.arg.empty() ? no_argument : required_argument;
      // A row with a value text takes a required value, and its letter gets ':' after it: 'm'
      // becomes "m:".
      if (d.shortName) shortOpts_ += std::string(1, d.shortName) + (hasArg ? ":" : "");
      longOpts_.push_back(option{d.longName, hasArg, nullptr, optionValue(d)});
    }
    // getopt_long needs an all-zero entry to find the end of the long-option array.
    longOpts_.push_back(option{nullptr, 0, nullptr, 0});
    store_.insert(store_.end(), args.begin(), args.end());
    // &a[0] gives the writable char* that getopt_long's argv expects; it reorders these pointers,
    // not the strings.
    for (std::string& a : store_) argv_.push_back(&a[0]);
    argv_.push_back(nullptr);
  }
  GetoptInput(const GetoptInput&) = delete;
  GetoptInput& operator=(const GetoptInput&) = delete;

  // The next option's value, -1 after the last.
  int next() {
    return getopt_long(int(store_.size()), argv_.data(), shortOpts_.c_str(), longOpts_.data(),
                       nullptr);
  }
  // The argument getopt_long read last.
  std::string last() const { return argv_[size_t(optind) - 1]; }
  // The operands: getopt_long has moved them after the options.
  std::vector<std::string> operands() const {
    // The operands are everything from optind to the end, after a "--" too.
    return {argv_.begin() + optind, argv_.begin() + long(store_.size())};
  }

 private:
  std::string shortOpts_ = ":";  // ':' first: a missing value is told apart
  std::vector<option> longOpts_;
  std::vector<std::string> store_;
  std::vector<char*> argv_;
};

using Given = std::bitset<kOptCount>;

// --compare's rules; it runs every method, one job unless told.
std::string checkCompare(Options& o, const Given& given) {
  // given records each row read, so any Find-scope option, even one set to its default value, is
  // refused with --compare.
  for (const OptionDef& d : optionTable())
    if (d.scope == Scope::Find && given[size_t(d.id)])
      return "--compare runs every method; it takes no --method, --format, --count, "
             "--annotate or option of the output of matches";
  if (!o.plotFormat.empty() && o.plotFile.empty()) return "--plot-format needs --plot";
  // A name of "-" or an explicit --plot-format skips the ending check: "--plot t.pdf" fails, while
  // "--plot t.pdf --plot-format svg" passes.
  if (!o.plotFile.empty() && o.plotFormat.empty() && o.plotFile != "-" &&
      !endsWith(o.plotFile, ".svg") && !endsWith(o.plotFile, ".png"))
    return "--plot " + o.plotFile + ": the name must end in .svg or .png";
  // --method cannot have been given here, because of the scope check above.
  o.methods = allMethods();
  if (!given[size_t(Opt::Jobs)]) o.jobs = 1;  // times measured side by side disturb each other
  return {};
}

// The rules across options, once all are read, and the operands.
std::string checkAcross(Options& o, const Given& given, const std::vector<std::string>& operands) {
  std::string e;
  if (o.action == Action::Compare)
    e = checkCompare(o, given);
  else if (!o.csvFile.empty() || !o.plotFile.empty() || !o.plotFormat.empty())
    e = "--csv and --plot need --compare";
  else if (o.rects.size() > 1)
    e = "--rect may be given once, unless with --compare";
  // The option rules are checked before the operands, so only the first complaint is reported.
  if (!e.empty()) return e;
  // operands[0] is the pattern or source and the rest are targets, so at least two are needed.
  if (operands.size() < 2)
    return o.rects.empty() ? "a pattern and at least one target are needed"
                           : "a source image and at least one target are needed";
  // The standard input can be consumed only once, so two "-" operands are refused.
  if (std::count(operands.begin(), operands.end(), std::string("-")) > 1)
    return "the standard input ('-') can be read once only";
  o.source = operands[0];
  o.targets.assign(operands.begin() + 1, operands.end());
  return {};
}

// --help and --version answer at once, whatever else is given.
bool answersAtOnce(const Options& o) {
  return o.action == Action::Help || o.action == Action::Version;
}

}  // namespace

ParseResult parseArgs(const std::vector<std::string>& args) {
  ParseResult res;
  Options& o = res.options;
  GetoptInput in(args);
  Given given;
  // Setting optind to 0 makes GNU getopt reinitialise fully, rescanning the option string. opterr
  // 0 silences its own messages, which getoptError rebuilds. optind is reset again afterwards so a
  // later call also starts fresh.
  optind = 0;  // getopt's whole state afresh
  opterr = 0;
  int c = 0;
  // Reading stops at the first error or once --help or --version is set: "pmfind --help --bogus"
  // prints the help, but "pmfind --bogus --help" is an error.
  while (res.error.empty() && !answersAtOnce(o) && (c = in.next()) != -1) {
    if (c == '?' || c == ':') {
      res.error = getoptError(c, in.last());
    } else if (const OptionDef* d = byValue(c)) {
      given.set(size_t(d->id));
      // optarg is null for flags, so their setters get an empty string.
      res.error = d->set(optarg ? optarg : "", o);
    }
  }
  // --help and --version skip the checks across options and the operand checks.
  if (res.error.empty() && !answersAtOnce(o)) res.error = checkAcross(o, given, in.operands());
  optind = 0;
  res.ok = res.error.empty();
  return res;
}

const char* usageText() {
  static const std::string text = [] {
    // Each row of the table: its names and value, then its text in one
    // column (on a line of its own below when the names are wider).
    const size_t column = 30;
    // Each row becomes its names, padded to column 30, then its help text.
    std::string opts;
    for (const OptionDef& d : optionTable()) {
      std::string names = "  ";
      names += d.shortName ? std::string("-") + d.shortName + ", " : std::string("    ");
      names += std::string("--") + d.longName + (d.arg.empty() ? "" : " " + d.arg);
      std::string help = d.help;
      // After each newline in the help text, 30 spaces are inserted so continuation lines line up.
      // at then skips past the inserted spaces and the newline.
      for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += column + 1)
        help.insert(at + 1, column, ' ');
      // Names longer than 28 characters end their line, and the help starts 28 spaces into the
      // next one.
      if (names.size() + 2 > column) names += "\n" + std::string(column - 2, ' ');
      // The padding counts from the start of the last line of names. When there is no newline,
      // rfind gives npos, and npos + 1 is 0. "  -m, --max-count NUM" is 21 characters, so it gets
      // 9 spaces.
      names.append(column - (names.size() - (names.rfind('\n') + 1)), ' ');
      opts += names + help + "\n";
    }
    return "Usage: pmfind [OPTION]... PATTERN TARGET...\n"
           "       pmfind [OPTION]... --rect X,Y,W,H SOURCE TARGET...\n"
           "       pmfind --compare [--csv FILE] [--plot FILE.svg|FILE.png]\n"
           "              [--rect X,Y,W,H]... SOURCE TARGET...\n"
           "Find every exact copy of a pattern (a whole image file, or a rectangle of a\n"
           "source image) in each target image (PNG or JPEG). '-' as PATTERN, SOURCE or a\n"
           "TARGET reads the image from the standard input.\n"
           "\n" +
           opts +
           "\n"
           "Exit status: 0 when something was found (with -L: a name was printed), 1 when\n"
           "nothing was, 2 on an error (with -q: only when nothing was found).\n";
  }();
  // text is static, so the pointer stays valid for the rest of the program.
  return text.c_str();
}

}  // namespace pmfind

// options.h - the finder's command line, parsed without side effects.
//
//   pmfind [options] PATTERN TARGET...
//   pmfind [options] --rect X,Y,W,H SOURCE TARGET...
//   pmfind --compare [--csv FILE] [--plot FILE.svg|FILE.png] [--rect X,Y,W,H]...
//          SOURCE TARGET...
#ifndef PMFIND_OPTIONS_H
#define PMFIND_OPTIONS_H

#include <string>
#include <vector>

#include "batchImage.h"
#include "patternMatch.h"

namespace pmfind {

using pmbatch::Rect;

enum class Format { Plain, Csv, Json };
enum class Action { Find, Compare, Help, Version };
// -l prints the targets holding a match, -L those holding none.
enum class ListMode { None, WithMatches, WithoutMatch };
// Whether lines start with the target's name: with several targets or -r
// (Auto), -H (Always), --no-filename (Never).
enum class NameMode { Auto, Always, Never };
// The order of a method's matches: by position (row by row, y then x), or
// the method's own list order.
enum class Sort { Position, None };

struct Options {
  Action action = Action::Find;
  std::vector<Method> methods{Method::ABF};  // in table order
  Format format = Format::Plain;
  bool count = false;
  bool quiet = false;  // -q: no output, the status only; stops at the first match
  ListMode list = ListMode::None;
  NameMode names = NameMode::Auto;
  bool null = false;   // -0: a NUL byte after each name instead of ':' or a newline
  long maxCount = -1;  // -m: at most this many matches per target and method; -1 all
  bool recursive = false;
  Sort sort = Sort::Position;
  int jobs = 0;  // 0: one per core
  std::string annotateDir;
  std::vector<Rect> rects;  // empty: the whole source is the pattern
  std::string source;       // the pattern file, or the image the rectangles are cut from ("-":
                            // standard input)
  std::vector<std::string> targets;  // files, folders with -r, "-" for standard input
  std::string csvFile;               // --compare: the records ("-" or empty: standard output)
  std::string plotFile;              // --compare: the plot, .svg or .png ("-": standard output)
  std::string plotFormat;            // "svg" or "png"; empty: by plotFile's ending ("-": svg)
};

struct ParseResult {
  bool ok = false;
  std::string error;  // one line, when !ok
  Options options;
};

// args: the arguments after the program name. Parsed by getopt_long:
// unambiguous abbreviations of long options, bundled short ones ("-cj2"),
// "--name=value", "--" ending the options.
ParseResult parseArgs(const std::vector<std::string>& args);

// One row of the option table that drives the parser, --help and the
// manual page's option list.
enum class Opt {
  Method,
  Format,
  Json,
  Count,
  Quiet,
  FilesWithMatches,
  FilesWithoutMatch,
  WithFilename,
  NoFilename,
  Null,
  MaxCount,
  Sort,
  Recursive,
  Rect,
  Jobs,
  Annotate,
  Compare,
  Csv,
  Plot,
  PlotFormat,
  Help,
  Version
};
constexpr int kOptCount = int(Opt::Version) + 1;

// What an option sets in the options: value is its value (empty for an
// option that takes none). Returns why the value is refused, "" when it is
// taken.
using OptionSetter = std::string (*)(const std::string& value, Options& o);

// Whether an option may come with --compare.
enum class Scope {
  Any,
  Find,  // the choice of method or the output of matches: refused with --compare
};

struct OptionDef {
  Opt id;
  const char* longName;  // without "--"
  char shortName;        // 0: none
  std::string arg;       // the value's name in the help, empty: takes no value
  std::string help;      // lines for --help, '\n' between them
  Scope scope;
  OptionSetter set;
};
const std::vector<OptionDef>& optionTable();

// "X,Y,W,H": four decimal integers, X and Y >= 0, W and H >= 1, each within
// int. Returns false with the reason in why.
bool parseRect(const std::string& text, Rect& r, std::string& why);

// Every method of the table, in its order: --method all, --compare.
std::vector<Method> allMethods();

// The --help text.
const char* usageText();

}  // namespace pmfind

#endif

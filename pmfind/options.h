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

#include "patternMatch.h"

namespace pmfind {

// A rectangle of the source image: top-left pixel and sides.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

enum class Format { Plain, Csv, Json };
enum class Action { Find, Compare, Help, Version };

struct Options {
  Action action = Action::Find;
  std::vector<Method> methods{Method::ABF};  // in table order
  Format format = Format::Plain;
  bool count = false;
  int jobs = 0;  // 0: one per core
  std::string annotateDir;
  std::vector<Rect> rects;  // empty: the whole source is the pattern
  std::string source;       // the pattern file, or the image the rectangles are cut from
  std::vector<std::string> targets;
  std::string csvFile;   // --compare: the records ("-" or empty: standard output)
  std::string plotFile;  // --compare: the plot, .svg or .png
};

struct ParseResult {
  bool ok = false;
  std::string error;  // one line, when !ok
  Options options;
};

// args: the arguments after the program name.
ParseResult parseArgs(const std::vector<std::string>& args);

// "X,Y,W,H": four decimal integers, X and Y >= 0, W and H >= 1, each within
// int. Returns false with the reason in why.
bool parseRect(const std::string& text, Rect& r, std::string& why);

// Every method of the table, in its order: --method all, --compare.
std::vector<Method> allMethods();

// The --help text.
const char* usageText();

}  // namespace pmfind

#endif

// options.cpp - the finder's command line.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "results.h"

namespace pmfind {

namespace {

// A decimal integer in [lo, hi], the whole text.
bool parseInt(const std::string& s, long lo, long hi, long& v) {
  if (s.empty() || s.size() > 12) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && v >= lo && v <= hi;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The --method values, the table's short names then "all", joined as
// "abf, kod, naive or all" (sep ", ", last " or ") or "abf|kod|naive|all".
std::string methodValues(const char* sep, const char* last) {
  std::string s;
  for (const MethodInfo& mi : kMethods) s += std::string(mi.shortName) + sep;
  s.erase(s.size() - std::string(sep).size());
  return s + last + "all";
}

}  // namespace

std::vector<Method> allMethods() {
  std::vector<Method> v;
  for (const MethodInfo& mi : kMethods) v.push_back(mi.id);
  return v;
}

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
    const long lo = k < 2 ? 0 : 1;
    if (!parseInt(part, lo, std::numeric_limits<int>::max(), v[k])) {
      why = k < 2 ? "X and Y must be whole numbers from 0" : "W and H must be whole numbers from 1";
      return false;
    }
    start = comma + 1;
  }
  r = Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
  return true;
}

ParseResult parseArgs(const std::vector<std::string>& args) {
  ParseResult res;
  Options& o = res.options;
  std::vector<std::string> operands;
  bool methodGiven = false, formatGiven = false, jobsGiven = false;
  auto fail = [&](const std::string& e) {
    res.ok = false;
    res.error = e;
    return res;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      operands.insert(operands.end(), args.begin() + long(i) + 1, args.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
      continue;
    }
    // The option's name and its value: "--name=value", "--name value",
    // "-j4" or "-j 4".
    std::string name = a, value;
    bool inlineValue = false;
    if (a.compare(0, 2, "--") == 0) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inlineValue = true;
      }
    } else if (a.compare(0, 2, "-j") == 0 && a.size() > 2) {
      name = "-j";
      value = a.substr(2);
      inlineValue = true;
    }
    const bool takesValue = name == "--method" || name == "--format" || name == "--rect" ||
                            name == "-j" || name == "--jobs" || name == "--annotate" ||
                            name == "--csv" || name == "--plot";
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      return fail("option " + name + " takes no value");
    }

    if (name == "--help" || name == "-h") {
      o.action = Action::Help;
      res.ok = true;
      return res;
    } else if (name == "--version") {
      o.action = Action::Version;
      res.ok = true;
      return res;
    } else if (name == "--method") {
      methodGiven = true;
      Method m;
      if (pmres::methodFromKey(value, m))
        o.methods = {m};
      else if (value == "all")
        o.methods = allMethods();
      else
        return fail("unknown method '" + value + "' (" + methodValues(", ", " or ") + ")");
    } else if (name == "--format") {
      formatGiven = true;
      if (value == "csv")
        o.format = Format::Csv;
      else if (value == "json")
        o.format = Format::Json;
      else if (value == "plain")
        o.format = Format::Plain;
      else
        return fail("unknown format '" + value + "' (csv or json)");
    } else if (name == "--count") {
      o.count = true;
    } else if (name == "-j" || name == "--jobs") {
      long n = 0;
      if (!parseInt(value, 1, 1024, n)) return fail("-j needs a number of jobs from 1 to 1024");
      o.jobs = int(n);
      jobsGiven = true;
    } else if (name == "--annotate") {
      if (value.empty()) return fail("--annotate needs a folder");
      o.annotateDir = value;
    } else if (name == "--rect") {
      Rect r;
      std::string why;
      if (!parseRect(value, r, why)) return fail("--rect " + value + ": " + why);
      o.rects.push_back(r);
    } else if (name == "--compare") {
      o.action = Action::Compare;
    } else if (name == "--csv") {
      if (value.empty()) return fail("--csv needs a file name");
      o.csvFile = value;
    } else if (name == "--plot") {
      if (value != "-" && !endsWith(value, ".svg") && !endsWith(value, ".png"))
        return fail("--plot " + value + ": the name must end in .svg or .png");
      o.plotFile = value;
    } else {
      return fail("unknown option " + a);
    }
  }

  if (o.action == Action::Compare) {
    if (methodGiven || formatGiven || o.count || !o.annotateDir.empty())
      return fail(
          "--compare runs every method; it takes no --method, --format, --count "
          "or --annotate");
    o.methods = allMethods();
    if (!jobsGiven) o.jobs = 1;  // times measured side by side disturb each other
  } else {
    if (!o.csvFile.empty() || !o.plotFile.empty()) return fail("--csv and --plot need --compare");
    if (o.rects.size() > 1) return fail("--rect may be given once, unless with --compare");
  }
  if (operands.size() < 2)
    return fail(o.rects.empty() ? "a pattern and at least one target are needed"
                                : "a source image and at least one target are needed");
  o.source = operands[0];
  o.targets.assign(operands.begin() + 1, operands.end());
  res.ok = true;
  return res;
}

const char* usageText() {
  static const std::string text = [] {
    // The --method line from the table, its text in the column of the others.
    const size_t column = 30;
    std::string method = "  --method " + methodValues("|", "|");
    method.append(method.size() + 2 <= column ? column - method.size() : 2, ' ');
    method +=
        std::string("search method (default ") + pmres::methodKey(Options().methods[0]) + ")\n";
    return "Usage: pmfind [OPTION]... PATTERN TARGET...\n"
           "       pmfind [OPTION]... --rect X,Y,W,H SOURCE TARGET...\n"
           "       pmfind --compare [--csv FILE] [--plot FILE.svg|FILE.png]\n"
           "              [--rect X,Y,W,H]... SOURCE TARGET...\n"
           "Find every exact copy of a pattern (a whole image file, or a rectangle of a\n"
           "source image) in each target image (PNG or JPEG).\n"
           "\n" +
           method +
           "  --format csv|json           output format (default: 'x y' lines)\n"
           "  --count                     print the number of matches only\n"
           "  --rect X,Y,W,H              the pattern is this rectangle of SOURCE\n"
           "  -j, --jobs N                search N targets at once (default: the cores)\n"
           "  --annotate DIR              write each target as DIR/NAME.png with the\n"
           "                              matches outlined in the method's colour\n"
           "  --compare                   run every method on each target and\n"
           "                              rectangle, one record each (default -j 1)\n"
           "  --csv FILE                  --compare: the records as CSV (default: stdout)\n"
           "  --plot FILE                 --compare: the times plotted, SVG or PNG\n"
           "                              ('-': SVG on standard output)\n"
           "  -h, --help                  this text\n"
           "  --version                   the version\n"
           "\n"
           "Exit status: 0 when something was found, 1 when nothing was, 2 on an error.\n";
  }();
  return text.c_str();
}

}  // namespace pmfind

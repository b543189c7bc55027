// argParse.cpp - arg_parse and arg_early_answer on top of getopt_long.
#include "argParse.h"

#include <getopt.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef PM_VERSION
#define PM_VERSION "unknown"
#endif

namespace {

// One (format, variable, description) triple of the caller.
struct ArgEntry {
  char flag;  // 0 for the plain argument, else the flag letter
  char** var;
  const char* descr;
};

enum { OPT_HELP = 1000, OPT_VERSION };

const struct option kLongOptions[] = {{"help", no_argument, nullptr, OPT_HELP},
                                      {"version", no_argument, nullptr, OPT_VERSION},
                                      {nullptr, 0, nullptr, 0}};

const char* progName(int argc, char** argv) {
  if (argc < 1 || !argv[0]) return "patternmatch";
  const char* slash = std::strrchr(argv[0], '/');
  return slash ? slash + 1 : argv[0];
}

// Reads the triples up to the closing null. A format the kit does not know
// is reported and skipped.
std::vector<ArgEntry> readEntries(va_list ap) {
  std::vector<ArgEntry> entries;
  for (;;) {
    const char* fmt = va_arg(ap, const char*);
    if (!fmt) break;
    char** var = va_arg(ap, char**);
    const char* descr = va_arg(ap, const char*);
    if (std::strcmp(fmt, "%S") == 0) {
      entries.push_back({0, var, descr});
    } else if (fmt[0] == '-' && fmt[1] && fmt[1] != '-' && std::strcmp(fmt + 2, " %S") == 0) {
      entries.push_back({fmt[1], var, descr});
    } else {
      std::fprintf(stderr, "arg_parse: unsupported format \"%s\" ignored\n", fmt);
    }
  }
  return entries;
}

// "-" first: plain arguments come back in order as code 1.
std::string optString(const std::vector<ArgEntry>& entries) {
  std::string s = "-";
  for (const ArgEntry& a : entries)
    if (a.flag) {
      s += a.flag;
      s += ':';
    }
  return s;
}

struct Outcome {
  bool help = false;
  bool version = false;
  int faults = 0;
};

// The plain argument: its variable takes the first one; any other is a
// fault.
class PlainArg {
 public:
  PlainArg(const std::vector<ArgEntry>& entries, bool assign, bool report, const char* prog)
      : assign_(assign), report_(report), prog_(prog) {
    for (const ArgEntry& a : entries)
      if (!a.flag) entry_ = &a;
  }

  void take(const char* value, Outcome& out) {
    if (!entry_ || seen_) {
      ++out.faults;
      if (report_) std::fprintf(stderr, "%s: extra argument ignored: %s\n", prog_, value);
      return;
    }
    seen_ = true;
    if (assign_) *entry_->var = strdup(value);
  }

 private:
  const ArgEntry* entry_ = nullptr;
  bool seen_ = false;
  bool assign_, report_;
  const char* prog_;
};

// An option getopt_long returned (c: its code): --help, --version, a flag
// whose variable takes the value (with assign), or a fault getopt_long has
// already reported.
void takeOption(int c, const std::vector<ArgEntry>& entries, bool assign, Outcome& out) {
  if (c == OPT_HELP) {
    out.help = true;
  } else if (c == OPT_VERSION) {
    out.version = true;
  } else if (c == '?' || c == ':') {
    ++out.faults;
  } else if (assign) {
    for (const ArgEntry& a : entries)
      if (a.flag == c) *a.var = strdup(optarg);
  }
}

// The one pass over the command line. With `assign` the variables are set;
// with `report` faults are written to the standard error stream.
Outcome scan(int argc, char** argv, const std::vector<ArgEntry>& entries, bool assign,
             bool report) {
  Outcome out;
  const std::string opts = optString(entries);
  PlainArg plain(entries, assign, report, progName(argc, argv));
  optind = 0;  // full re-initialisation of getopt's state
  opterr = report ? 1 : 0;
  int c;
  while ((c = getopt_long(argc, argv, opts.c_str(), kLongOptions, nullptr)) != -1) {
    if (c == 1)
      plain.take(optarg, out);
    else
      takeOption(c, entries, assign, out);
  }
  for (int i = optind; i < argc; ++i) plain.take(argv[i], out);  // after "--"
  optind = 0;
  return out;
}

}  // namespace

int arg_parse(int argc, char** argv, ...) {
  va_list ap;
  va_start(ap, argv);
  std::vector<ArgEntry> entries = readEntries(ap);
  va_end(ap);
  Outcome out = scan(argc, argv, entries, true, true);
  return out.faults ? -1 : 0;
}

int arg_early_answer(FILE* out, const char* epilog, int argc, char** argv, ...) {
  va_list ap;
  va_start(ap, argv);
  std::vector<ArgEntry> entries = readEntries(ap);
  va_end(ap);
  Outcome o = scan(argc, argv, entries, false, false);
  const char* prog = progName(argc, argv);
  if (o.help) {
    std::fprintf(out, "Usage: %s", prog);
    for (const ArgEntry& a : entries) {
      if (a.flag)
        std::fprintf(out, " [-%c FILE]", a.flag);
      else
        std::fprintf(out, " [FILE]");
    }
    std::fprintf(out, "\n\n");
    for (const ArgEntry& a : entries) {
      if (a.flag)
        std::fprintf(out, "  -%c FILE     %s\n", a.flag, a.descr ? a.descr : "");
      else
        std::fprintf(out, "  FILE        %s\n", a.descr ? a.descr : "");
    }
    std::fprintf(out, "  --help      print this help and exit\n");
    std::fprintf(out, "  --version   print the version and exit\n");
    if (epilog) std::fprintf(out, "\n%s", epilog);
    return 0;
  }
  if (o.version) {
    std::fprintf(out, "%s %s\n", prog, PM_VERSION);
    return 0;
  }
  return -1;
}

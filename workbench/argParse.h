// argParse.h - the small command-line kit of the workbench.
//
//   int arg_parse(int argc, char **argv, fmt, &var, "description", ..., nullptr);
//
// Reads argv[1..argc-1] against a list of (format, char** variable,
// description) triples closed by a null pointer. Two formats exist:
//   "%S"      a plain argument (one that is not a flag)
//   "-X %S"   the one-letter flag X followed by one argument
// A variable whose argument is given is set to a new copy of it (strdup,
// never freed by the kit); a variable whose argument is absent is left
// untouched. Plain arguments and flags may come in any order.
//
// Returns 0 when the command line matched, -1 when it did not: unknown
// flags, a flag without its argument and extra plain arguments are reported
// on the standard error stream, one line each, and everything that could be
// read is still set. Option parsing is getopt_long's (GNU permutation, so
// "--" ends the flags). argv may be reordered.
//
//   int arg_early_answer(FILE *out, const char *epilog, int argc, char **argv,
//                        fmt, &var, "description", ..., nullptr);
//
// Answers "--help" (writes a usage text made from the same triples, then
// `epilog` when not null, to `out`) and "--version" (writes the version
// line); returns 0 when it answered, -1 when neither is on the command line.
// It sets no variable and reports nothing else, and it needs no display, so
// callers run it before any toolkit starts.
#ifndef PM_ARGPARSE_H
#define PM_ARGPARSE_H

#include <cstdio>

int arg_parse(int argc, char** argv, ...);

int arg_early_answer(FILE* out, const char* epilog, int argc, char** argv, ...);

#endif

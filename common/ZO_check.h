// ZO_check.h - ZO_CHECK(expr): an invariant check that stays in every build.
//
// Unlike assert(), it is not compiled out by NDEBUG. When expr is false it
// prints "FILE:LINE: FUNCTION: check `expr' failed." on the standard error
// stream and stops the program with abort(). Use it only for invariants
// whose breach means the program's own data is corrupt; input errors are
// values the caller checks.
//
// ZO_DCHECK(expr): the same check for invariants too costly to test in a
// release build (a scan over a search's candidates, say). It is compiled
// out under NDEBUG, expr unevaluated; the Debug and sanitizer builds run it.
#ifndef ZO_CHECK_H
#define ZO_CHECK_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void ZO_checkFailed(const char* expr, const char* file, int line,
                                        const char* func) {
  std::fprintf(stderr, "%s:%d: %s: check `%s' failed.\n", file, line, func, expr);
  std::fflush(stderr);
  std::abort();
}

#define ZO_CHECK(expr) \
  ((expr) ? static_cast<void>(0) : ZO_checkFailed(#expr, __FILE__, __LINE__, __func__))

#ifdef NDEBUG
#define ZO_DCHECK(expr) static_cast<void>(sizeof(static_cast<bool>(expr)))
#else
#define ZO_DCHECK(expr) ZO_CHECK(expr)
#endif

#endif  // ZO_CHECK_H

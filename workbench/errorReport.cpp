// errorReport.cpp - see errorReport.h.
#include "errorReport.h"

#include <forms.h>

#include <cstdio>

namespace {

const char kAlertTitle[] = "Error";

void toolkitAlert(const char* what, const char* reason) {
  if (!fl_get_display()) return;  // the toolkit is not started: no window to show it in
  fl_show_alert(kAlertTitle, what ? what : "", reason ? reason : "", 1);
}

PM_AlertHook alertHook = toolkitAlert;

}  // namespace

void PM_showError(const char* what, const char* reason) {
  alertHook(what, reason);
}

void PM_reportError(const char* what, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", what ? what : "", reason ? reason : "");
  PM_showError(what, reason);
}

PM_AlertHook PM_setAlertHook(PM_AlertHook hook) {
  const PM_AlertHook previous = alertHook;
  alertHook = hook ? hook : toolkitAlert;
  return previous;
}

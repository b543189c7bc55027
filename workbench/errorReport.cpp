// errorReport.cpp - see errorReport.h.
#include "errorReport.h"

#include <forms.h>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>

namespace {

const char kAlertTitle[] = "Error";

void toolkitAlert(const char* what, const char* reason) {
  if (!fl_get_display()) return;  // the toolkit is not started: no window to show it in
  fl_show_alert(kAlertTitle, what ? what : "", reason ? reason : "", 1);
}

PM_AlertHook alertHook = toolkitAlert;

// One alert at a time. An alert asked for while one is up (by a timeout,
// an I/O callback or a redraw run inside the alert's own loop) waits here
// and is shown when the one up is closed: the toolkit's alert is one form,
// and a second call over the first leaves the first waiting for a button
// that is gone.
bool showing = false;
std::deque<std::pair<std::string, std::string>> waiting;

}  // namespace

void PM_showError(const char* what, const char* reason) {
  if (showing) {
    waiting.emplace_back(what ? what : "", reason ? reason : "");
    return;
  }
  showing = true;
  alertHook(what, reason);
  while (!waiting.empty()) {
    const std::pair<std::string, std::string> next = waiting.front();
    waiting.pop_front();
    alertHook(next.first.c_str(), next.second.c_str());
  }
  showing = false;
}

bool PM_alertShowing() {
  return showing;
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

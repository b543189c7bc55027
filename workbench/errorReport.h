// errorReport.h - failures the user must see, in the window as well as on
// the standard error stream.
//
// PM_reportError is the one route for them: it writes "<what>: <reason>" on
// the standard error stream and shows both texts in an alert over the form
// (fl_show_alert, modal: the form answers again once the alert is closed).
// PM_showError shows the alert only, for callers whose lines on the
// standard error stream are already written (the image loader's).
//
// The alert itself goes through a hook, so that tests can see what would be
// shown without a modal dialog waiting for a click.
#ifndef PM_ERRORREPORT_H
#define PM_ERRORREPORT_H

// Shows `what` (the file or the action that failed) and `reason` (why;
// several lines allowed) to the user. Either may be null (shown empty).
typedef void (*PM_AlertHook)(const char* what, const char* reason);

// Writes "<what>: <reason>\n" on the standard error stream, then shows both.
void PM_reportError(const char* what, const char* reason);

// Shows both, nothing on the standard error stream. One alert at a time: a
// call made while an alert is up (from a callback run inside its loop)
// returns at once, and its alert follows when the one up is closed.
void PM_showError(const char* what, const char* reason);

// An alert is up: the form's commands do nothing meanwhile.
bool PM_alertShowing();

// Installs the hook that shows the alerts and returns the one it replaces;
// null installs the toolkit's alert again (it shows nothing while the
// toolkit has no display).
PM_AlertHook PM_setAlertHook(PM_AlertHook hook);

#endif

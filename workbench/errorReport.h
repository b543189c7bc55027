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

// Shows both, nothing on the standard error stream.
void PM_showError(const char* what, const char* reason);

// Installs the hook that shows the alerts and returns the one it replaces;
// null installs the toolkit's alert again (it shows nothing while the
// toolkit has no display).
PM_AlertHook PM_setAlertHook(PM_AlertHook hook);

#endif

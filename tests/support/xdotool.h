// xdotool.h - driving a program's windows from a test as a user would,
// through xdotool on the test display: shell commands, polling, windows
// found by name, and the steps of the toolkit's file selector. Nothing here
// links X: every step is an xdotool command.
#ifndef PM_TESTSUPPORT_XDOTOOL_H
#define PM_TESTSUPPORT_XDOTOOL_H

#include <functional>
#include <string>

namespace pmtest {

// Runs a shell command and returns its standard output.
std::string run(const std::string& cmd);

void sleepMs(int ms);

// Polls `ok` every 100 ms for up to `ms` milliseconds.
bool waitFor(const std::function<bool()>& ok, int ms = 8000);

// A visible window whose name matches the regular expression, or "".
std::string findWindow(const std::string& name);

// The top-left corner of a window on the screen; false when it cannot be
// read.
bool windowOrigin(const std::string& window, int& x, int& y);

// The toolkit's file selector on the screen: its window and its top-left
// corner.
struct SelectorWindow {
  std::string window;
  int x = 0, y = 0;
};

// Waits until a file selector shows and reads where it lies; false when
// none showed in time or its place cannot be read.
bool waitForFileSelector(SelectorWindow& fs);

// Clicks the left button at (dx, dy) of the selector: a row of its list,
// its name field.
void clickInSelector(const SelectorWindow& fs, int dx, int dy);

// Empties the focused name field (Ctrl+A, Ctrl+K).
void emptyNameField();

}  // namespace pmtest

#endif  // PM_TESTSUPPORT_XDOTOOL_H

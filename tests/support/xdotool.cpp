// xdotool.cpp - a program's windows driven through xdotool (see xdotool.h).
#include "xdotool.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace pmtest {

std::string run(const std::string& cmd) {
  std::string out;
  // The command goes through the shell; if popen fails, the result is the empty string.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool waitFor(const std::function<bool()>& ok, int ms) {
  // With ms = 250, ok is called at 0, 100 and 200, then once more after the last sleep: four calls
  // in about 300 ms.
  for (int t = 0; t < ms; t += 100) {
    if (ok()) return true;
    sleepMs(100);
  }
  return ok();
}

std::string findWindow(const std::string& name) {
  // The name is used as a pattern inside single quotes, and errors are discarded. Only the first
  // window id is kept, and no match gives "".
  std::string w = run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null");
  return w.substr(0, w.find('\n'));
}

bool windowOrigin(const std::string& window, int& x, int& y) {
  const std::string geo = run("xdotool getwindowgeometry --shell " + window);
  // The geometry output is parsed from "X=", and Y must follow on the next line; both values must
  // be read for true.
  const size_t at = geo.find("X=");
  return at != std::string::npos && std::sscanf(geo.c_str() + at, "X=%d\nY=%d", &x, &y) == 2;
}

bool waitForFileSelector(SelectorWindow& fs) {
  return waitFor([&] {
    // Each poll reads the window and its origin again, so fs holds the values of the last attempt.
    fs.window = findWindow("^FileSelector$");
    return !fs.window.empty() && windowOrigin(fs.window, fs.x, fs.y);
  });
}

void clickInSelector(const SelectorWindow& fs, int dx, int dy) {
  run("xdotool mousemove " + std::to_string(fs.x + dx) + " " + std::to_string(fs.y + dy) +
      " click 1");
}

void emptyNameField() {
  run("xdotool key --delay 5 ctrl+a ctrl+k");
}

}  // namespace pmtest

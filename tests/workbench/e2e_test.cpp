// End to end: the built program on the test display, driven through the
// pointer and keyboard with xdotool, checked on screenshots of its window,
// on its output streams and on its exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launchGLforms.h"
#include "pngio.h"
#include "raster.h"
#include "uchar.h"
#include "xdotool.h"

namespace {

const std::string kSamples = PM_SAMPLES_DIR;

using pmtest::findWindow;
using pmtest::run;
using pmtest::sleepMs;
using pmtest::waitFor;
using pmtest::windowOrigin;

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Rgb {
  int r, g, b;
};

bool isYellow(Rgb c) {
  return c.r > 200 && c.g > 200 && c.b < 60;
}
bool isBlue(Rgb c) {
  return c.r < 60 && c.g < 60 && c.b > 200;
}
bool isOrange(Rgb c) {
  return c.r > 200 && c.g > 90 && c.g < 170 && c.b < 60;
}

// A screenshot of one window ("root": the whole screen), in that window's
// coordinates.
struct Shot {
  pmtest::Raster img;
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return {0, 0, 0};
    const unsigned char* p = img.at(x, y);
    return {p[0], p[1], p[2]};
  }
};

Shot grab(const std::string& window) {
  Shot s;
  const std::string which = window == "root" ? "-root" : "-id " + window;
  const std::string ppm = run("xwd -silent " + which + " | convert xwd:- ppm:- 2>/dev/null");
  // "P6", width, height, maximum, separated by blanks and "#" comments
  size_t pos = 0;
  int fields[4] = {0, 0, 0, 0};
  for (int f = 0; f < 4; ++f) {
    while (pos < ppm.size() &&
           (std::isspace(static_cast<unsigned char>(ppm[pos])) || ppm[pos] == '#')) {
      if (ppm[pos] == '#')
        pos = ppm.find('\n', pos);
      else
        ++pos;
    }
    if (f == 0) {
      if (ppm.compare(pos, 2, "P6") != 0) return Shot();
      pos += 2;
      continue;
    }
    fields[f] = std::atoi(ppm.c_str() + pos);
    while (pos < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[pos]))) ++pos;
  }
  ++pos;  // the one blank after the maximum
  s.img.w = fields[1];
  s.img.h = fields[2];
  const size_t n = static_cast<size_t>(s.img.w) * s.img.h * 3;
  if (fields[3] != 255 || ppm.size() < pos + n) return Shot();
  s.img.px.assign(ppm.begin() + pos, ppm.begin() + pos + n);
  return s;
}

// Where the views put an image position (pixel edges, x from the left, y
// from the top) on the form, for a canvas at (cx, cy) of 540 x 540 showing
// `side` image pixels across with its initial view: the square's edges -1
// and 1 land where the canvas projection puts them.
const int kCanvasSide = 540;
const double kSquareNear = GLF_planeToWindow(-1.0, kCanvasSide);
const double kSquareAcross = GLF_planeToWindow(1.0, kCanvasSide) - kSquareNear;

struct ViewMap {
  int cx, cy;
  double side;
  double fx(double ix) const { return cx + kSquareNear + ix * kSquareAcross / side; }
  double fy(double iy) const { return cy + kSquareNear + iy * kSquareAcross / side; }
};

const ViewMap kLeftView{20, 20, 300};    // samples/left.png: 300 x 200
const ViewMap kRightView{580, 20, 360};  // samples/target.png: 360 x 270

class Workbench : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pm-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    if (pid_ > 0) {  // still running: the test failed before "EXIT"
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    run("rm -rf " + dir_);
  }

  // Starts the program and waits for its window; with `pictures`, also for
  // both canvases to show the sample pictures.
  void start(const std::vector<std::string>& args, bool pictures = true) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (!freopen((dir_ + "/out").c_str(), "w", stdout) ||
          !freopen((dir_ + "/err").c_str(), "w", stderr))
        _exit(126);
      if (!workDir_.empty() && chdir(workDir_.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(PM_PROGRAM)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(PM_PROGRAM, argv.data());
      _exit(127);
    }
    ASSERT_TRUE(waitFor([&] {
      window_ = run("xdotool search --onlyvisible --name '^Kestrin Graphics Group$' 2>/dev/null");
      window_ = window_.substr(0, window_.find('\n'));
      return !window_.empty();
    })) << "no window; stderr:\n"
        << stderr_();
    const std::string geo = run("xdotool getwindowgeometry --shell " + window_);
    ASSERT_EQ(std::sscanf(geo.c_str() + geo.find("X="), "X=%d\nY=%d", &wx_, &wy_), 2) << geo;
    if (!pictures) {
      // The form is drawn: the "EXIT" button shows its colour
      ASSERT_TRUE(waitFor([&] {
        const Rgb c = grab(window_).at(895, 665);
        return c.r > 150 && c.r > c.g + 50 && c.r > c.b + 50;
      })) << stderr_();
      return;
    }
    // Sky at the top-left of both sample pictures
    ASSERT_TRUE(waitFor([&] {
      Shot s = grab(window_);
      auto sky = [&](const ViewMap& v) {
        Rgb c = s.at(static_cast<int>(v.fx(20)), static_cast<int>(v.fy(20)));
        return c.b > c.r + 50;
      };
      return sky(kLeftView) && sky(kRightView);
    })) << stderr_();
  }

  void startOnSamples() { start({kSamples + "/left.png", "-t", kSamples + "/target.png"}); }

  // Pointer actions at form coordinates.
  void moveTo(double fx, double fy) {
    run("xdotool mousemove " + std::to_string(wx_ + static_cast<int>(std::lround(fx))) + " " +
        std::to_string(wy_ + static_cast<int>(std::lround(fy))));
  }
  void click(double fx, double fy, int button = 1) {
    moveTo(fx, fy);
    run("xdotool click " + std::to_string(button));
  }
  void clickStartSearch(int button = 1) { click(275, 670, button); }
  void clickCompare() { click(420, 650); }

  // Waits until some pixel of the form box (x0, y0)-(x1, y1) differs from
  // `before`: the form has handled the events sent so far and drawn.
  static bool differ(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const Rgb p = a.at(x, y), q = b.at(x, y);
        if (p.r != q.r || p.g != q.g || p.b != q.b) return true;
      }
    return false;
  }
  bool waitForChange(const Shot& before, int x0, int y0, int x1, int y1) {
    return waitFor([&] { return differ(before, grab(window_), x0, y0, x1, y1); });
  }
  // The boxes of the pick label and of the time label.
  bool waitForPickLabel(const Shot& before) { return waitForChange(before, 930, 595, 1060, 625); }
  bool waitForTimeLabel(const Shot& before) { return waitForChange(before, 210, 600, 340, 640); }
  static bool timeLabelDiffers(const Shot& a, const Shot& b) {
    return differ(a, b, 210, 600, 340, 640);
  }

  // Pixel centre of image pixel (x, y) of a view, in form coordinates.
  static double centreX(const ViewMap& v, int x) { return v.fx(x + 0.5) - 0.5; }
  static double centreY(const ViewMap& v, int y) { return v.fy(y + 0.5) - 0.5; }

  // Whether a pixel of the given kind lies within `reach` pixels of the
  // middle of each of the four edges of the outline of (x, y, w, h).
  static bool outlined(const Shot& s, const ViewMap& v, Vect2D p, int w, int h, bool (*kind)(Rgb),
                       int reach = 3) {
    const double x0 = v.fx(p.x()), x1 = v.fx(p.x() + w), y0 = v.fy(p.y()), y1 = v.fy(p.y() + h);
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    auto near = [&](double ex, double ey, bool vertical) {
      for (int d = -reach; d <= reach; ++d) {
        const int x = static_cast<int>(std::lround(ex)) + (vertical ? d : 0);
        const int y = static_cast<int>(std::lround(ey)) + (vertical ? 0 : d);
        if (kind(s.at(x, y))) return true;
      }
      return false;
    };
    return near(x0, my, true) && near(x1, my, true) && near(mx, y0, false) && near(mx, y1, false);
  }

  // Pixels of the kind in the right canvas that belong to no outline of
  // `places` (each w x h), widened by `reach`.
  static int strayPixels(const Shot& s, const std::vector<Vect2D>& places, int w, int h,
                         bool (*kind)(Rgb), int reach = 4) {
    int stray = 0;
    for (int y = 20; y < 560; ++y)
      for (int x = 580; x < 1120; ++x) {
        if (!kind(s.at(x, y))) continue;
        bool onOutline = false;
        for (const Vect2D& p : places) {
          const double x0 = kRightView.fx(p.x()), x1 = kRightView.fx(p.x() + w);
          const double y0 = kRightView.fy(p.y()), y1 = kRightView.fy(p.y() + h);
          const bool inX = x > x0 - reach && x<x1 + reach, inY = y> y0 - reach && y < y1 + reach;
          const bool nearV = std::fabs(x - x0) <= reach || std::fabs(x - x1) <= reach;
          const bool nearH = std::fabs(y - y0) <= reach || std::fabs(y - y1) <= reach;
          if (inX && inY && (nearV || nearH)) onOutline = true;
        }
        if (!onOutline) ++stray;
      }
    return stray;
  }

  // Exact copies, in the sample target, of the w x h block at (x, y) of the
  // sample left picture.
  static std::vector<Vect2D> copiesOf(int x, int y, int w, int h) {
    pmtest::Raster l, t;
    EXPECT_TRUE(pmtest::readPng(kSamples + "/left.png", l));
    EXPECT_TRUE(pmtest::readPng(kSamples + "/target.png", t));
    return pmtest::bruteForce(l, x, y, w, h, t);
  }

  // Clicks "EXIT" and returns the exit status (-1: did not end in time).
  int exitProgram() {
    click(895, 665);
    int status = 0;
    const bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Whether the screen shows the window: a screenshot of the whole screen
  // matches one of the window itself, at the window's place, in most of a
  // grid of sample points (what lies above it on the screen would differ).
  static bool visibleOnScreen(const std::string& window) {
    int x = 0, y = 0;
    if (!windowOrigin(window, x, y)) return false;
    const Shot own = grab(window), screen = grab("root");
    if (own.img.w < 20 || own.img.h < 20) return false;
    int same = 0, total = 0;
    for (int j = 1; j < 10; ++j)
      for (int i = 1; i < 10; ++i) {
        const int px = own.img.w * i / 10, py = own.img.h * j / 10;
        const Rgb a = own.at(px, py), b = screen.at(x + px, y + py);
        same += (a.r == b.r && a.g == b.g && a.b == b.b) ? 1 : 0;
        ++total;
      }
    return same * 10 >= total * 9;
  }

  std::string stdout_() const { return readFile(dir_ + "/out"); }
  std::string stderr_() const { return readFile(dir_ + "/err"); }

  std::string dir_;
  std::string workDir_;  // the program's working directory, if not ours
  pid_t pid_ = -1;
  std::string window_;
  int wx_ = 0, wy_ = 0;
};

// The occurrences the sample generator planned and checked.
std::vector<Vect2D> committedOccurrences() {
  std::ifstream f(kSamples + "/occurrences.txt");
  std::vector<Vect2D> v;
  std::string line;
  while (std::getline(f, line)) {
    int x, y;
    if (line[0] != '#' && std::sscanf(line.c_str(), "%d %d", &x, &y) == 2)
      v.push_back(Vect2D(x, y));
  }
  return v;
}

TEST_F(Workbench, SampleTargetHoldsTheKnownCopiesOfTheInitialRectangle) {
  const std::vector<Vect2D> expected = {{250, 20}, {30, 40}, {160, 160}, {70, 210}};
  EXPECT_EQ(copiesOf(10, 10, 40, 40), expected);
  EXPECT_EQ(committedOccurrences(), expected);
}

TEST_F(Workbench, StartSearchOutlinesTheKnownCopiesInYellow) {
  startOnSamples();
  const std::vector<Vect2D> hits = copiesOf(10, 10, 40, 40);
  // A right click and a wheel turn over "Start Search" start nothing; a
  // click in the right picture after them shows when they have been handled
  const Shot idle = grab(window_);
  clickStartSearch(3);
  clickStartSearch(4);
  clickStartSearch(5);
  click(centreX(kRightView, 100), centreY(kRightView, 100));
  ASSERT_TRUE(waitForPickLabel(idle));
  const Shot afterOthers = grab(window_);
  EXPECT_EQ(strayPixels(afterOthers, {}, 0, 0, isYellow), 0);
  EXPECT_FALSE(timeLabelDiffers(idle, afterOthers)) << "a search ran";

  clickStartSearch();
  Shot s;
  ASSERT_TRUE(waitFor([&] {
    s = grab(window_);
    return outlined(s, kRightView, hits[0], 40, 40, isYellow);
  }));
  for (const Vect2D& p : hits)
    EXPECT_TRUE(outlined(s, kRightView, p, 40, 40, isYellow)) << p.x() << "," << p.y();
  EXPECT_EQ(strayPixels(s, hits, 40, 40, isYellow), 0);
  // The covered copy at (40, 190) is not outlined
  EXPECT_FALSE(outlined(s, kRightView, {40, 190}, 40, 40, isYellow));
}

TEST_F(Workbench, NaiveMethodSearchLeavesOnlyBlueOutlines) {
  startOnSamples();
  const std::vector<Vect2D> hits = copiesOf(10, 10, 40, 40);
  clickCompare();  // all three colours first
  Shot s;
  ASSERT_TRUE(waitFor([&] {
    s = grab(window_);
    return outlined(s, kRightView, hits[0], 40, 40, isYellow);
  }));
  click(60, 675);  // "Naive Method"
  clickStartSearch();
  ASSERT_TRUE(waitFor([&] {
    s = grab(window_);
    return !outlined(s, kRightView, hits[0], 40, 40, isYellow);
  }));
  for (const Vect2D& p : hits)
    EXPECT_TRUE(outlined(s, kRightView, p, 40, 40, isBlue)) << p.x() << "," << p.y();
  EXPECT_EQ(strayPixels(s, {}, 0, 0, isYellow), 0);
  EXPECT_EQ(strayPixels(s, {}, 0, 0, isOrange), 0);
}

TEST_F(Workbench, CompareMethodsDrawsAllThreeColoursAndPlotsTheTimes) {
  startOnSamples();
  const std::vector<Vect2D> hits = copiesOf(10, 10, 40, 40);
  const Shot before = grab(window_);
  // Pixels of the plot (x 470 to 859, y 564 to 704) that changed since `before`
  auto plotChanges = [&](const Shot& now) {
    int n = 0;
    for (int y = 564; y < 704; ++y)
      for (int x = 470; x < 859; ++x) {
        const Rgb a = before.at(x, y), b = now.at(x, y);
        n += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
      }
    return n;
  };

  clickCompare();
  Shot s;
  ASSERT_TRUE(waitFor([&] {
    s = grab(window_);
    return outlined(s, kRightView, hits[0], 40, 40, isOrange, 4);
  }));
  for (const Vect2D& p : hits) {
    EXPECT_TRUE(outlined(s, kRightView, p, 40, 40, isYellow, 4)) << p.x() << "," << p.y();
    EXPECT_TRUE(outlined(s, kRightView, p, 40, 40, isOrange, 4)) << p.x() << "," << p.y();
    EXPECT_TRUE(outlined(s, kRightView, p, 40, 40, isBlue, 4)) << p.x() << "," << p.y();
  }
  // New points: the curves and the x axis, which follows the data
  EXPECT_TRUE(waitFor([&] { return plotChanges(grab(window_)) > 100; }));
}

TEST_F(Workbench, DragMovesTheRectangleAndTheSearchFindsTheNewPattern) {
  startOnSamples();
  // Press inside the rectangle (10, 10)-(49, 49), drag by (100, 80) pixels
  moveTo(centreX(kLeftView, 30), centreY(kLeftView, 30));
  run("xdotool mousedown 1");
  for (int k = 1; k <= 10; ++k)
    moveTo(centreX(kLeftView, 30 + 10 * k), centreY(kLeftView, 30 + 8 * k));
  run("xdotool mouseup 1");

  // The red rectangle is drawn at its new place
  Shot s;
  bool (*isRed)(Rgb) = [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  ASSERT_TRUE(waitFor([&] {
    s = grab(window_);
    return outlined(s, kLeftView, {110, 90}, 40, 40, isRed);
  }));
  EXPECT_FALSE(outlined(s, kLeftView, {10, 10}, 40, 40, isRed));

  const std::vector<Vect2D> hits = copiesOf(110, 90, 40, 40);
  ASSERT_FALSE(hits.empty());
  clickStartSearch();
  ASSERT_TRUE(waitFor([&] {
    s = grab(window_);
    return outlined(s, kRightView, hits[0], 40, 40, isYellow);
  }));
  for (const Vect2D& p : hits) EXPECT_TRUE(outlined(s, kRightView, p, 40, 40, isYellow));
  EXPECT_EQ(strayPixels(s, hits, 40, 40, isYellow), 0);
}

// A private X server, without a window manager, for the length of a test:
// DISPLAY names it meanwhile (for the program and for xdotool and xwd).
class PrivateDisplay {
 public:
  // A server that does not take clients in time is stopped and another
  // started, up to three times (busy machines, display numbers in use).
  explicit PrivateDisplay(const std::vector<std::string>& options) {
    const char* old = std::getenv("DISPLAY");
    saved_ = old ? old : "";
    for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
      stop();
      ok_ = start(options);
    }
  }
  ~PrivateDisplay() {
    if (!saved_.empty()) setenv("DISPLAY", saved_.c_str(), 1);
    stop();
  }
  bool ok() const { return ok_; }

 private:
  bool start(const std::vector<std::string>& options) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // -noreset: without it the server resets when its last client leaves
      // (the readiness probe below), and a program connecting during the
      // reset is refused.
      std::vector<std::string> a = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                    "-screen",   "0",          "1280x1024x24",
                                    "-nolisten", "tcp",        "-noreset"};
      a.insert(a.end(), options.begin(), options.end());
      std::vector<char*> argv;
      for (std::string& s : a) argv.push_back(&s[0]);
      argv.push_back(nullptr);
      if (!freopen("/dev/null", "w", stderr)) _exit(126);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {0};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return false;
    setenv("DISPLAY", (":" + std::to_string(std::atoi(buf))).c_str(), 1);
    // The number comes a moment before the server takes clients.
    return waitFor([] { return run("xdpyinfo >/dev/null 2>&1 && echo up") == "up\n"; }, 20000);
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  bool ok_ = false;
  std::string saved_;
};

struct ServerCase {
  const char* what;
  std::vector<std::string> options;  // extra Xvfb options
};

void PrintTo(const ServerCase& c, std::ostream* os) {
  *os << c.what;
}

class FileSelector : public Workbench, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(FileSelector, IsSeenOverTheImagesAndLoadsATypedRelativeName) {
  // Given the workbench on a server without a window manager, with or
  // without the Composite extension, working in the project's directory
  PrivateDisplay server(GetParam().options);
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  workDir_ = kSamples + "/..";
  startOnSamples();
  const int below = static_cast<int>(kRightView.fy(300));  // below the 270 rows of target.png
  const int x = static_cast<int>(kRightView.fx(100));
  Rgb c{0, 0, 0};
  ASSERT_TRUE(waitFor([&] {
    c = grab(window_).at(x, below);
    return c.r + c.g + c.b == 0;  // black padding under the target
  }));

  // When "Load image R" is pressed, the selector comes up over the image
  // views and is seen there on the screen
  click(1077, 684);
  pmtest::SelectorWindow fs;
  ASSERT_TRUE(pmtest::waitForFileSelector(fs));
  EXPECT_TRUE(waitFor([&] { return visibleOnScreen(fs.window); }));
  ASSERT_TRUE(windowOrigin(fs.window, fs.x, fs.y));  // where it is seen

  // ... and a name with a slash, typed into its emptied name field after a
  // directory row was highlighted, is read from the directory shown (the
  // "samples" row, 12th of the list, is highlighted in yellow)
  const int rowY = 255;
  pmtest::clickInSelector(fs, 40, rowY);
  ASSERT_TRUE(waitFor([&] { return isYellow(grab(fs.window).at(60, rowY)); }));
  pmtest::clickInSelector(fs, 150, 302);
  pmtest::emptyNameField();
  run("xdotool type --delay 5 'samples/periodic.png'");
  run("xdotool key Return");

  // Then the square periodic picture fills the right canvas
  ASSERT_TRUE(waitFor([&] {
    c = grab(window_).at(x, below);
    return c.r + c.g + c.b > 0;
  })) << stderr_();
  EXPECT_NE(stderr_().find("/samples/periodic.png...Done"), std::string::npos) << stderr_();
  EXPECT_EQ(stderr_().find("samples/samples"), std::string::npos) << stderr_();
  EXPECT_EQ(exitProgram(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FileSelector,
    ::testing::Values(ServerCase{"with_composite", {"+extension", "Composite"}},
                      ServerCase{"without_composite", {"-extension", "Composite"}}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.what); });

// A middle click in the selector's name field pastes the selection, if a
// program owns one, at the cursor; with no owner it does nothing. Either
// way the program goes on and Return loads the name the field then holds.
struct PasteCase {
  const char* what;
  const char* selection;  // what xclip offers, or null: no owner
  const char* typed;      // typed into the field after the middle click
  const char* loaded;     // the file then read
};

void PrintTo(const PasteCase& c, std::ostream* os) {
  *os << c.what;
}

class SelectorPaste : public Workbench, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(SelectorPaste, MiddleClickInTheNameFieldPastesOrDoesNothing) {
  const PasteCase& c = GetParam();
  workDir_ = kSamples + "/..";
  startOnSamples();
  // Given the selection owned by xclip, or owned by no one
  pid_t owner = -1;
  if (c.selection) {
    const std::string file = dir_ + "/selection";
    std::ofstream(file) << c.selection;
    owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
      execlp("xclip", "xclip", "-quiet", "-selection", "primary", "-i", file.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(waitFor([] { return !run("xclip -o -selection primary 2>/dev/null").empty(); }));
  } else {
    ASSERT_EQ(run("xclip -o -selection primary >/dev/null 2>&1; echo $?"), "1\n")
        << "a program owns the selection";
  }

  // When "Load image R" opens the selector and its emptied name field is
  // middle-clicked, then the typed rest of a name and Return follow
  click(1077, 684);
  pmtest::SelectorWindow fs;
  ASSERT_TRUE(pmtest::waitForFileSelector(fs));
  pmtest::clickInSelector(fs, 160, 328);
  pmtest::emptyNameField();
  run("xdotool click 2");
  sleepMs(500);
  const bool alive = kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
  if (owner > 0) {
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);
  }
  ASSERT_TRUE(alive) << "the middle click ended the program; stderr:\n" << stderr_();
  if (*c.typed) run(std::string("xdotool type --delay 5 '") + c.typed + "'");
  run("xdotool key Return");

  // Then the program reads the name pasted and typed, and goes on
  ASSERT_TRUE(waitFor([&] {
    return stderr_().find("/" + std::string(c.loaded) + "...Done") != std::string::npos;
  })) << stderr_();
  EXPECT_TRUE(waitFor([&] { return findWindow("^FileSelector$").empty(); }));
  EXPECT_EQ(exitProgram(), 0) << stderr_();
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SelectorPaste,
    ::testing::Values(
        PasteCase{"no_owner", nullptr, "samples/periodic.png", "samples/periodic.png"},
        PasteCase{"owner_whole_name", "samples/periodic.png", "", "samples/periodic.png"},
        PasteCase{"owner_first_line_then_typed", "samples/peri\nodd", "odic.png",
                  "samples/periodic.png"}),
    [](const ::testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.what); });

// A load runs beside the event loop: Escape, pressed as soon as the
// selector has closed, cancels it, and the pictures on show stay.
TEST_F(Workbench, EscapeCancelsALoadAndThePicturesOnShowStay) {
  // Given a large picture of noise, slow to read
  pmtest::Raster noise(4096, 4096, pmtest::Rgb{0, 0, 0});
  unsigned v = 12345;
  for (uchar& b : noise.px) {
    v = v * 1103515245u + 12345u;
    b = static_cast<uchar>(v >> 23);
  }
  const std::string big = dir_ + "/noise.png";
  ASSERT_TRUE(pmtest::writePng(big, noise));
  startOnSamples();
  const Shot before = grab(window_);

  // When it is chosen for the right side and Escape follows Return
  click(1077, 684);
  pmtest::SelectorWindow fs;
  ASSERT_TRUE(pmtest::waitForFileSelector(fs));
  pmtest::clickInSelector(fs, 160, 328);
  pmtest::emptyNameField();
  run("xdotool type --delay 5 '" + big + "'");
  run("xdotool key Return");
  ASSERT_TRUE(waitFor([&] { return findWindow("^FileSelector$").empty(); }));
  moveTo(350, 600);
  run("xdotool key Escape");

  // Then the load stops, the time box reads "cancelled", and the right view
  // still shows the sample target
  ASSERT_TRUE(waitFor([&] {
    return stderr_().find("the load was cancelled") != std::string::npos;
  })) << stderr_();
  sleepMs(500);
  const Shot after = grab(window_);
  EXPECT_FALSE(differ(before, after, static_cast<int>(kRightView.fx(0)),
                      static_cast<int>(kRightView.fy(0)), static_cast<int>(kRightView.fx(359)),
                      static_cast<int>(kRightView.fy(269))));
  EXPECT_EQ(stderr_().find("noise.png...Done"), std::string::npos) << stderr_();
  EXPECT_EQ(exitProgram(), 0);
}

TEST_F(Workbench, CtrlSSavesTheMatchesTheOutlinedTargetAndTheRecords) {
  // Given a comparison on the sample pair
  startOnSamples();
  const std::vector<Vect2D> hits = copiesOf(10, 10, 40, 40);
  clickCompare();
  ASSERT_TRUE(
      waitFor([&] { return outlined(grab(window_), kRightView, hits[0], 40, 40, isOrange, 4); }));
  // When Ctrl+S is pressed over the form and a base name typed in the selector
  moveTo(700, 650);
  run("xdotool key ctrl+s");
  pmtest::SelectorWindow fs;
  ASSERT_TRUE(pmtest::waitForFileSelector(fs)) << stderr_();
  ASSERT_TRUE(waitFor([&] {
    const Shot f = grab(fs.window);
    if (f.img.w < 10 || f.img.h < 10) return false;
    const Rgb a = f.at(0, 0), b = f.at(f.img.w / 2, f.img.h / 2), c = f.at(150, 302);
    return a.r != c.r || a.g != c.g || a.b != c.b || b.r != c.r || b.g != c.g || b.b != c.b;
  }));
  pmtest::clickInSelector(fs, 150, 302);
  run("xdotool type --delay 5 '" + dir_ + "/run1'");
  run("xdotool key Return");

  // Then the three files appear: every copy once per method, the target
  // with the outlines, one record of three times
  ASSERT_TRUE(waitFor([&] { return !readFile(dir_ + "/run1-comparisons.csv").empty(); }))
      << stderr_();
  std::istringstream matches(readFile(dir_ + "/run1-matches.csv"));
  std::string line;
  std::getline(matches, line);
  EXPECT_EQ("method,x,y,width,height", line);
  std::vector<std::string> rows;
  while (std::getline(matches, line)) rows.push_back(line);
  std::vector<std::string> expected;
  for (const char* m : {"abf", "kod", "naive"})
    for (const Vect2D& p : hits)
      expected.push_back(std::string(m) + "," + std::to_string(p.x()) + "," +
                         std::to_string(p.y()) + ",40,40");
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, rows);

  pmtest::Raster pic, target;
  ASSERT_TRUE(pmtest::readPng(dir_ + "/run1-outlines.png", pic));
  ASSERT_TRUE(pmtest::readPng(kSamples + "/target.png", target));
  ASSERT_EQ(target.w, pic.w);
  auto px = [&](int x, int y) {
    const pmtest::Rgb v = pic.get(x, y);
    return Rgb{v[0], v[1], v[2]};
  };
  // Nested one pixel apart, in table order: yellow, orange, blue
  for (const Vect2D& p : hits) {
    EXPECT_TRUE(isYellow(px(p.x(), p.y() + 20))) << p.x() << "," << p.y();
    EXPECT_TRUE(isOrange(px(p.x() + 1, p.y() + 20))) << p.x() << "," << p.y();
    EXPECT_TRUE(isBlue(px(p.x() + 2, p.y() + 20))) << p.x() << "," << p.y();
  }
  EXPECT_EQ(target.get(0, 0), pic.get(0, 0));

  std::istringstream recs(readFile(dir_ + "/run1-comparisons.csv"));
  std::getline(recs, line);
  EXPECT_EQ("comparison,abf_ms,kod_ms,naive_ms", line);
  int k = 0;
  double a = -1, b = -1, c = -1;
  ASSERT_TRUE(std::getline(recs, line));
  EXPECT_EQ(4, std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &k, &a, &b, &c)) << line;
  EXPECT_EQ(1, k);
  EXPECT_GE(std::min({a, b, c}), 0.0);
  EXPECT_FALSE(std::getline(recs, line));
  EXPECT_EQ(exitProgram(), 0);
}

TEST_F(Workbench, ExitPrintsTheClosingLineAndEndsWithStatus0) {
  startOnSamples();
  EXPECT_EQ(exitProgram(), 0);
  EXPECT_EQ(stdout_(), "Hey, sounds like a completed project !\n");
  // Start-up writes the mouse help and the loader's lines, nothing else
  const std::string err = stderr_();
  EXPECT_EQ(err.find("\n---Mouse buttons:\n\n"), 0u) << err;
  const std::string helpEnd = "(move horizontally)\n\n";
  const size_t afterHelp = err.rfind(helpEnd);
  ASSERT_NE(afterHelp, std::string::npos) << err;
  EXPECT_EQ(err.substr(afterHelp + helpEnd.size()), "Reading img file " + kSamples +
                                                        "/left.png...Done\n" + "Reading img file " +
                                                        kSamples + "/target.png...Done\n");
}

TEST_F(Workbench, MissingImageIsReportedAndTheFormStillComesUp) {
  const std::string missing = dir_ + "/no-such-image.png";
  start({missing}, false);
  const std::string err = stderr_();
  EXPECT_NE(err.find("Unable to open img file " + missing), std::string::npos) << err;
  EXPECT_NE(err.find("\nNo way to load the images !\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("\nNo way to load the images !\n:"), std::string::npos) << err;
  // The window says so too, in an alert that is seen on the screen over
  // the form (not only in its own window) and closed with Return
  std::string alert;
  ASSERT_TRUE(waitFor([&] { return !(alert = findWindow("^Alert$")).empty(); }));
  EXPECT_TRUE(waitFor([&] { return visibleOnScreen(alert); }));
  run("xdotool key --window " + alert + " Return");
  ASSERT_TRUE(waitFor([&] { return findWindow("^Alert$").empty(); }));
  // Searching without images neither crashes nor draws: the time box
  // says so instead
  const Shot idle = grab(window_);
  clickStartSearch();
  ASSERT_TRUE(waitForTimeLabel(idle)) << stderr_();
  EXPECT_EQ(strayPixels(grab(window_), {}, 0, 0, isYellow), 0);
  clickCompare();
  // "EXIT" is handled after the comparison, so the program survived it
  EXPECT_EQ(exitProgram(), 0);
  EXPECT_EQ(stdout_(), "Hey, sounds like a completed project !\n");
}

// Pixels of the kind in the form box (x0, y0)-(x1, y1).
int countPixels(const Shot& s, bool (*kind)(Rgb), int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += kind(s.at(x, y)) ? 1 : 0;
  return n;
}

// A large one-colour pair: every position of the selection is a match.
// Widened to 1040 x 1040, the selection makes the naive method compare
// about a thousand rows at each of its 443,000 positions (tens of seconds),
// while the witness method stays quick.
class BusyWorkbench : public Workbench {
 protected:
  void SetUp() override {
    Workbench::SetUp();
    const pmtest::Raster flat(2000, 1500, pmtest::Rgb{128, 128, 128});
    flatFile_ = dir_ + "/flat.png";
    ASSERT_TRUE(pmtest::writePng(flatFile_, flat));
  }

  static bool isGrey(Rgb c) { return std::abs(c.r - 128) < 8 && c.r == c.g && c.g == c.b; }

  // The boxes this test watches, in form coordinates.
  static bool sameBox(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    return !differ(a, b, x0, y0, x1, y1);
  }
  static bool sameTime(const Shot& a, const Shot& b) { return sameBox(a, b, 210, 600, 340, 640); }
  static bool sameButton(const Shot& a, const Shot& b) {  // "Start Search" / "Cancel"
    return sameBox(a, b, 210, 650, 340, 690);
  }
  static bool sameMethods(const Shot& a, const Shot& b) { return sameBox(a, b, 20, 570, 200, 700); }
  static bool sameCount(const Shot& a, const Shot& b) {
    return sameBox(a, b, 1060, 595, 1120, 625);
  }
  static int inRightView(const Shot& s, bool (*kind)(Rgb)) {
    return countPixels(s, kind, 580, 20, 1120, 560);
  }

  // Buttons are drawn highlighted under the pointer: every click here is
  // followed by a move to a place where nothing reacts.
  void clickAndLeave(double fx, double fy) {
    click(fx, fy);
    moveTo(350, 600);
  }

  // Clicks a method button and waits until the buttons are drawn anew.
  void chooseMethod(int y) {
    const Shot before = grab(window_);
    clickAndLeave(60, y);
    ASSERT_TRUE(waitForChange(before, 20, 570, 200, 700));
  }

  std::string flatFile_;
};

TEST_F(BusyWorkbench, TheFormAnswersDuringASlowSearchAndEscapeCancelsIt) {
  start({flatFile_}, false);
  moveTo(350, 600);
  ASSERT_TRUE(waitFor([&] { return isGrey(grab(window_).at(850, 290)); }, 30000)) << stderr_();
  const Shot initial = grab(window_);

  // Given the selection widened by its bottom-right corner, from (49, 49) to
  // (1049, 1049)
  const ViewMap flatView{20, 20, 2000};
  moveTo(centreX(flatView, 49), centreY(flatView, 49));
  run("xdotool mousedown 1");
  for (int k = 1; k <= 10; ++k)
    moveTo(centreX(flatView, 49 + 100 * k), centreY(flatView, 49 + 100 * k));
  run("xdotool mouseup 1");
  moveTo(350, 600);
  ASSERT_TRUE(waitForChange(initial, 20, 20, 560, 560)) << stderr_();
  const Shot widened = grab(window_);

  // And a finished witness search: the view is covered in yellow outlines
  // and the time and count boxes show its figures
  clickAndLeave(275, 670);
  Shot found;
  ASSERT_TRUE(waitFor(
      [&] {
        found = grab(window_);
        return inRightView(found, isYellow) > 540 * 540 / 4 && sameButton(found, widened);
      },
      60000))
      << stderr_();
  EXPECT_FALSE(sameTime(found, widened));
  EXPECT_FALSE(sameCount(found, widened));

  // When the slow naive method is started
  chooseMethod(675);
  const Shot chosen = grab(window_);
  clickAndLeave(275, 670);
  Shot running;
  ASSERT_TRUE(waitFor([&] {
    running = grab(window_);
    return !sameButton(running, chosen) && !sameTime(running, chosen);
  })) << "the form does not show the running search";

  // Then a view gesture is drawn while it runs: a middle drag moves the
  // right picture
  moveTo(850, 290);
  run("xdotool mousedown 2");
  moveTo(900, 320);
  moveTo(950, 350);
  run("xdotool mouseup 2");
  Shot moved;
  ASSERT_TRUE(waitFor([&] {
    moved = grab(window_);
    return differ(running, moved, 580, 20, 1120, 560);
  })) << "the view was not redrawn during the search";
  EXPECT_TRUE(sameTime(moved, running)) << "the search ended before the gesture was drawn";
  EXPECT_TRUE(sameButton(moved, running));

  // And a method button press changes nothing: a pick in the right view,
  // handled after it, shows when it has been handled
  clickAndLeave(60, 635);  // "Korrin-Obrad-Dasvel"
  click(850, 290);
  moveTo(350, 600);
  ASSERT_TRUE(waitForPickLabel(moved));
  const Shot afterPress = grab(window_);
  EXPECT_TRUE(sameMethods(afterPress, running));
  EXPECT_TRUE(sameTime(afterPress, running)) << "the search ended before the press was handled";

  // When Escape is pressed
  run("xdotool key Escape");
  Shot cancelled;
  ASSERT_TRUE(waitFor([&] {
    cancelled = grab(window_);
    return sameButton(cancelled, chosen);
  })) << "Escape did not end the search";
  // Then the time box says so, the count and the yellow outlines stay, and
  // no outline of the cancelled method is drawn
  EXPECT_FALSE(sameTime(cancelled, running));
  EXPECT_FALSE(sameTime(cancelled, found));
  EXPECT_TRUE(sameCount(cancelled, found));
  EXPECT_TRUE(sameMethods(cancelled, chosen));
  EXPECT_GT(inRightView(cancelled, isYellow), 540 * 540 / 4);
  EXPECT_EQ(inRightView(cancelled, isBlue), 0);

  // And a search started afterwards runs to its end and shows its figures
  chooseMethod(595);
  clickAndLeave(275, 670);
  Shot again;
  ASSERT_TRUE(waitFor(
      [&] {
        again = grab(window_);
        return !sameTime(again, cancelled) && sameButton(again, chosen) &&
               inRightView(again, isYellow) > 540 * 540 / 4;
      },
      60000))
      << stderr_();
  EXPECT_EQ(inRightView(again, isBlue), 0);
  EXPECT_EQ(exitProgram(), 0);
}

struct AnswerCase {
  const char* option;
  const char* starts;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.option;
}

class AnswersWithoutDisplay : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswersWithoutDisplay, PrintsOnStandardOutputAndEndsWithStatus0) {
  const std::string cmd = std::string("env -u DISPLAY ") + PM_PROGRAM + " " + GetParam().option +
                          " 2>/dev/null; echo \"status=$?\"";
  const std::string out = run(cmd);
  EXPECT_EQ(out.rfind(GetParam().starts, 0), 0u) << out;
  EXPECT_NE(out.find("status=0\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Options, AnswersWithoutDisplay,
                         ::testing::Values(AnswerCase{"--help",
                                                      "Usage: patternmatch [FILE] [-t FILE]"},
                                           AnswerCase{"--version", "patternmatch "}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.option + 2);
                         });

TEST(WithoutDisplay, StartingTheFormFailsClearly) {
  const std::string out =
      run(std::string("env -u DISPLAY ") + PM_PROGRAM + " 2>&1; echo \"status=$?\"");
  EXPECT_NE(out.find("status=1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Hey, sounds like"), std::string::npos) << out;
}

}  // namespace

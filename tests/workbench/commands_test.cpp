// The form's commands called as the toolkit calls them: method choice,
// search, comparison with its records and plot, loading through the file
// selector, view reset. Labels are read back from the form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "PM_save.h"
#include "errorReport.h"
#include "raster.h"
#include "testBench.h"
#include "uchar.h"

namespace {

using TestBench::image;
using TestBench::label;

// Exact occurrences of the initial rectangle in the sample target.
const std::vector<Vect2D> kSampleHits = {{250, 20}, {30, 40}, {160, 160}, {70, 210}};

// The list's positions in scan order (by row, then column).
std::vector<Vect2D> sorted(const ZO_Dlist<Vect2D>& l) {
  std::vector<Vect2D> v = pmtest::contents(l);
  std::sort(v.begin(), v.end(), [](const Vect2D& a, const Vect2D& b) {
    return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
  });
  return v;
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBench::reset();
    ws.InitRec();
  }
  FD_XF_PatternMatching* fd() { return ws.Fstruc; }

  // "%.2lf ms" of the workspace's last time.
  void expectTimeLabel() {
    const std::string t = label(fd()->XF_processtime);
    EXPECT_TRUE(std::regex_match(t, std::regex("[0-9]+\\.[0-9]{2} ms"))) << t;
    char expected[80];
    std::snprintf(expected, sizeof expected, "%.2lf ms", ws.last_time);
    EXPECT_EQ(t, expected);
  }

  std::vector<float> plotY(int id) {
    const int n = fl_get_xyplot_numdata(fd()->XF_plot, id);
    std::vector<float> x(n), y(n);
    int got = n;
    if (id == 0)
      fl_get_xyplot_data(fd()->XF_plot, x.data(), y.data(), &got);
    else
      fl_get_xyplot_overlay_data(fd()->XF_plot, id, x.data(), y.data(), &got);
    for (int i = 0; i < got; ++i) EXPECT_FLOAT_EQ(x[i], i + 1.0f);
    return y;
  }

  PM_ImageInfo& ws = TestBench::ws();
};

struct MethodCase {
  long code;  // what the method's button passes
  Method method;
};

void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << "method " << c.code;
}

class SearchByMethod : public Commands, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(SearchByMethod, RunsTheChosenMethodAloneAndShowsItsResult) {
  // Given a comparison that filled all three lists
  PM_Compare(nullptr, 0);
  ws.finishSearch();
  const int nrec = ws.nrec;
  // When a method is chosen, nothing runs and the labels stay
  const std::string timeBefore = label(fd()->XF_processtime);
  PM_Method(nullptr, GetParam().code);
  EXPECT_EQ(ws.methode, GetParam().method);
  EXPECT_EQ(label(fd()->XF_processtime), timeBefore);
  // When "Start Search" is pressed
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  // Then only that method's list holds the known copies, and the labels
  // show its time and count; the records are untouched
  for (const MethodInfo& mi : kMethods) {
    if (mi.id == GetParam().method)
      EXPECT_EQ(sorted(ws.abf->solutions(mi.id)), kSampleHits);
    else
      EXPECT_TRUE(ws.abf->solutions(mi.id).empty()) << mi.name;
  }
  expectTimeLabel();
  EXPECT_EQ(label(fd()->XF_posit[2]), "4 sol");
  EXPECT_EQ(ws.nrec, nrec);
  ws.patform->render(1);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SearchByMethod,
    ::testing::Values(MethodCase{0, Method::ABF}, MethodCase{1, Method::KOD},
                      MethodCase{2, Method::Naive}, MethodCase{7, Method::Naive},
                      MethodCase{-1, Method::Naive}, MethodCase{LONG_MAX, Method::Naive}),
    [](const ::testing::TestParamInfo<MethodCase>& info) {
      const long c = info.param.code;
      return c < 0 ? "method_minus" + std::to_string(-c) : "method" + std::to_string(c);
    });

TEST_F(Commands, SearchWithoutMatchesShowsZeroSolutions) {
  // Given a pattern cut from the sun, which the target does not hold
  ws.ra.set(220, 30);
  ws.rb.set(239, 49);
  ws.abf->SetNewPattern(20, 20, ws.imag + (220 + 30 * 300) * 3);
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  EXPECT_EQ(label(fd()->XF_posit[2]), "0 sol");
  EXPECT_TRUE(ws.abf->solutions(Method::ABF).empty());
  expectTimeLabel();
}

TEST_F(Commands, FirstComparisonAddsOneRecordToEachCurve) {
  // Given the start-up records and "Korrin-Obrad-Dasvel" selected
  PM_Method(nullptr, 1);
  // When the methods are compared
  PM_Compare(nullptr, 0);
  ws.finishSearch();
  // Then record 1 holds the three times and each curve has two points
  EXPECT_EQ(ws.nrec, 1);
  for (int id = 0; id < 3; ++id) {
    const std::vector<float> y = plotY(id);
    ASSERT_EQ(y.size(), 2u) << "curve " << id;
    EXPECT_FLOAT_EQ(y[0], 1.0f);
    EXPECT_FLOAT_EQ(y[1], ws.dura[id][1]);
  }
  // And the labels show the selected method's time and count
  EXPECT_FLOAT_EQ(static_cast<float>(ws.last_time), ws.dura[int(Method::KOD)][1]);
  expectTimeLabel();
  EXPECT_EQ(label(fd()->XF_posit[2]), "4 sol");
  // And all three methods' solutions are there to be drawn
  for (const MethodInfo& mi : kMethods)
    EXPECT_EQ(sorted(ws.abf->solutions(mi.id)), kSampleHits) << mi.name;
}

TEST_F(Commands, RecordsWrapToOneAfter254Comparisons) {
  // Given a small pair, so that comparisons are quick
  ::testing::internal::CaptureStderr();
  TestBench::load(image("64x64.png"), image("64x64.png"));
  ::testing::internal::GetCapturedStderr();
  // When 254 comparisons are made
  for (int i = 0; i < 254; ++i) {
    PM_Compare(nullptr, 0);
    ws.finishSearch();
  }
  // Then the curves have 255 points
  EXPECT_EQ(ws.nrec, 254);
  EXPECT_EQ(fl_get_xyplot_numdata(fd()->XF_plot, 0), 255);
  EXPECT_EQ(fl_get_xyplot_numdata(fd()->XF_plot, 2), 255);
  // When one more is made, record 1 is written again and the curves restart
  ws.dura[0][1] = -5.0f;
  PM_Compare(nullptr, 0);
  ws.finishSearch();
  EXPECT_EQ(ws.nrec, 1);
  EXPECT_NE(ws.dura[0][1], -5.0f);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(plotY(id).size(), 2u);
  // And "Start Search" neither records nor touches the plot
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  EXPECT_EQ(ws.nrec, 1);
  EXPECT_EQ(fl_get_xyplot_numdata(fd()->XF_plot, 0), 2);
}

struct RunCase {
  const char* what;
  bool compare;  // "Compare Methods", else "Start Search" with the slow method
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.what;
}

class RunningSearch : public Commands, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunningSearch, LeavesTheMatcherAloneAndACancelKeepsTheResultOnShow) {
  // Given a one-colour pair and the naive search's result on show (every
  // position of the 40 x 40 rectangle)
  ::testing::internal::CaptureStderr();
  TestBench::load(image("flat.png"), image("flat.png"));
  ::testing::internal::GetCapturedStderr();
  PM_Method(nullptr, 2);
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  const std::vector<Vect2D> shown = pmtest::contents(ws.abf->solutions(Method::Naive));
  ASSERT_EQ(shown.size(), size_t(761 * 561));
  const std::string timeShown = label(fd()->XF_processtime);
  const std::string countShown = label(fd()->XF_posit[2]);
  const double lastTime = ws.last_time;
  const int nrec = ws.nrec;
  const int points = fl_get_xyplot_numdata(fd()->XF_plot, 0);
  const uchar* pattern = ws.abf->patternImage();

  // When a run with the slow region-histogram method starts
  PM_Method(nullptr, 1);
  if (GetParam().compare)
    PM_Compare(nullptr, 0);
  else
    PM_StartSearch(nullptr, 0);

  // Then the form says so
  ASSERT_TRUE(ws.searching());
  EXPECT_EQ(label(fd()->XF_processtime), "running...");
  EXPECT_EQ(label(fd()->XF_search), "Cancel");
  // And what would change or read the matcher is refused: the method, a
  // comparison, a new selection
  PM_Method(nullptr, 0);
  EXPECT_EQ(ws.methode, Method::KOD);
  PM_Compare(nullptr, 0);
  TestBench::leftView().pick(400, 300);
  TestBench::leftView().pick(GLF_releaseMarker, GLF_releaseMarker);
  EXPECT_EQ(ws.ra, Vect2D(10, 10));
  EXPECT_EQ(ws.abf->patternImage(), pattern);
  EXPECT_TRUE(ws.searching());

  // When "Start Search", which reads "Cancel", is pressed
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();

  // Then the form reads "cancelled", the result on show is the matcher's
  // again, and nothing was recorded
  EXPECT_FALSE(ws.searching());
  EXPECT_EQ(label(fd()->XF_processtime), "cancelled");
  EXPECT_EQ(label(fd()->XF_search), "Start Search");
  EXPECT_EQ(label(fd()->XF_posit[2]), countShown);
  EXPECT_EQ(pmtest::contents(ws.abf->solutions(Method::Naive)), shown);
  EXPECT_TRUE(ws.abf->solutions(Method::KOD).empty());
  EXPECT_TRUE(ws.abf->solutions(Method::ABF).empty());
  EXPECT_EQ(ws.last_time, lastTime);
  EXPECT_EQ(ws.nrec, nrec);
  EXPECT_EQ(fl_get_xyplot_numdata(fd()->XF_plot, 0), points);
  EXPECT_NE(timeShown, "cancelled");

  // And the next run is accepted and shows its own result
  PM_Method(nullptr, 0);
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  EXPECT_EQ(ws.abf->solutions(Method::ABF).length(), 761 * 561);
  EXPECT_TRUE(ws.abf->solutions(Method::Naive).empty());
  expectTimeLabel();
  ws.patform->render(1);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunningSearch,
                         ::testing::Values(RunCase{"start_search", false},
                                           RunCase{"compare_methods", true}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return info.param.what;
                         });

// The file selector is modal: a timeout acts in it as the user would.
struct SelectorAction {
  std::string typed;  // empty: cancel
};

void actInSelector(int, void* data) {
  const SelectorAction* act = static_cast<SelectorAction*>(data);
  FD_FSELECTOR* fs = fl_get_fselector_fdstruct();
  if (act->typed.empty()) {
    fl_trigger_object(fs->cancel);
  } else {
    fl_set_input(fs->input, act->typed.c_str());
    fl_trigger_object(fs->ready);
  }
}

class LoadCommand : public Commands {
 protected:
  std::string load(long side, const std::string& typed) {
    SelectorAction act{typed};
    fl_add_timeout(100, actInSelector, &act);
    ::testing::internal::CaptureStderr();
    PM_LoadImg(nullptr, side);
    ws.finishSearch();  // the files are read beside the event loop: wait for the end
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(LoadCommand, ChosenFileReplacesOneSideAndReloadsBoth) {
  const std::string err = load(1, image("periodic.png"));
  EXPECT_STREQ(ws.imRight, image("periodic.png").c_str());
  EXPECT_STREQ(ws.imLeft, image("left.png").c_str());
  EXPECT_NE(err.find("Reading img file " + image("left.png")), std::string::npos) << err;
  EXPECT_NE(err.find("Reading img file " + image("periodic.png")), std::string::npos) << err;
  EXPECT_EQ(label(fd()->XF_posit[4]), "256 x 256");
  EXPECT_TRUE(ws.abf->ready());
}

TEST_F(LoadCommand, CancelChangesNothing) {
  ABFmatch* const matcher = ws.abf;
  const std::string err = load(0, "");
  EXPECT_STREQ(ws.imLeft, image("left.png").c_str());
  EXPECT_EQ(ws.abf, matcher);  // not even reloaded
  EXPECT_EQ(err, "");
}

TEST_F(LoadCommand, NameLongerThan255CharactersIsRefused) {
  ABFmatch* const matcher = ws.abf;
  const std::string err = load(0, "/tmp/" + std::string(300, 'n') + ".png");
  EXPECT_NE(err.find("left image name refused"), std::string::npos) << err;
  EXPECT_STREQ(ws.imLeft, image("left.png").c_str());
  EXPECT_EQ(ws.abf, matcher);
}

// A load runs beside the event loop like a search: shown at once, the
// commands that would read the matcher refused, and "Cancel" (Escape)
// keeps the pictures on show.
struct LoadRunCase {
  const char* what;
  long side;
  bool cancel;
};

void PrintTo(const LoadRunCase& c, std::ostream* os) {
  *os << c.what;
}

class LoadRun : public LoadCommand, public ::testing::WithParamInterface<LoadRunCase> {};

TEST_P(LoadRun, IsShownAtOnceAndACancelKeepsThePicturesOnShow) {
  const LoadRunCase& c = GetParam();
  // Given the sample pair with a search's result on show
  PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  const std::string countShown = label(fd()->XF_posit[2]);
  ABFmatch* const matcher = ws.abf;
  const uchar *left = ws.imag, *right = ws.target;
  const std::string names[2] = {ws.imLeft, ws.imRight};

  // When a load of the periodic picture is chosen in the selector
  SelectorAction act{image("periodic.png")};
  fl_add_timeout(100, actInSelector, &act);
  ::testing::internal::CaptureStderr();
  PM_LoadImg(nullptr, c.side);

  // Then the run is on show as soon as the command returns, and what would
  // read the matcher is refused meanwhile
  EXPECT_TRUE(ws.searching());
  EXPECT_EQ(label(fd()->XF_processtime), "running...");
  EXPECT_EQ(label(fd()->XF_search), "Cancel");
  EXPECT_FALSE(fl_object_is_active(fd()->XF_load[0]));
  EXPECT_FALSE(fl_object_is_active(fd()->XF_compare));
  PM_Method(nullptr, 2);
  EXPECT_EQ(ws.methode, Method::ABF);
  ws.patform->render(0);  // the views go on drawing the pictures on show
  ws.patform->render(1);

  // When "Cancel" is pressed, or the worker is left to end
  if (c.cancel) PM_StartSearch(nullptr, 0);
  ws.finishSearch();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(ws.searching());
  EXPECT_EQ(label(fd()->XF_search), "Start Search");
  EXPECT_TRUE(fl_object_is_active(fd()->XF_load[0]));
  if (c.cancel) {
    // Then nothing changed but the time box
    EXPECT_EQ(label(fd()->XF_processtime), "cancelled");
    EXPECT_EQ(ws.abf, matcher);
    EXPECT_EQ(ws.imag, left);
    EXPECT_EQ(ws.target, right);
    EXPECT_EQ(ws.imLeft, names[0]);
    EXPECT_EQ(ws.imRight, names[1]);
    EXPECT_EQ(label(fd()->XF_posit[2]), countShown);
  } else {
    // Then the chosen side shows the new picture and the results are gone
    EXPECT_EQ(std::string(c.side ? ws.imRight : ws.imLeft), image("periodic.png"));
    EXPECT_EQ(std::string(c.side ? ws.imLeft : ws.imRight), names[c.side ? 0 : 1]);
    EXPECT_EQ(label(fd()->XF_posit[c.side ? 4 : 3]), "256 x 256");
    EXPECT_EQ(label(fd()->XF_processtime), "");
    EXPECT_TRUE(ws.abf->ready());
    EXPECT_NE(err.find("periodic.png...Done"), std::string::npos) << err;
  }
  ws.patform->render(0);
  ws.patform->render(1);
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadRun,
                         ::testing::Values(LoadRunCase{"left_completed", 0, false},
                                           LoadRunCase{"right_completed", 1, false},
                                           LoadRunCase{"left_cancelled", 0, true},
                                           LoadRunCase{"right_cancelled", 1, true}),
                         [](const ::testing::TestParamInfo<LoadRunCase>& info) {
                           return std::string(info.param.what);
                         });

// While an alert is up the form's commands do nothing, whatever reaches
// them (a timeout of the test stands for a callback run in the alert's
// loop).
TEST_F(LoadCommand, CommandsDoNothingWhileAnAlertIsUp) {
  struct Probe {
    PM_ImageInfo* ws;
    std::string time;
    bool searching = false, selector = false;
    Method method = Method::ABF;
  };
  static Probe probe;
  probe = Probe();
  probe.ws = &ws;
  static auto inAlert = [](const char*, const char*) {
    PM_StartSearch(nullptr, 0);
    PM_Compare(nullptr, 0);
    PM_Method(nullptr, 2);
    probe.searching = probe.ws->searching();
    probe.method = probe.ws->methode;
    probe.time = TestBench::label(probe.ws->Fstruc->XF_processtime);
    // A load button would open its selector: it must not (were it open,
    // the timeout would note it and close it)
    const int id = fl_add_timeout(
        300,
        [](int, void*) {
          probe.selector = true;
          fl_trigger_object(fl_get_fselector_fdstruct()->cancel);
        },
        nullptr);
    PM_LoadImg(nullptr, 0);
    if (!probe.selector) fl_remove_timeout(id);
  };
  const PM_AlertHook previous =
      PM_setAlertHook([](const char* w, const char* r) { inAlert(w, r); });
  ws.setLabel(fd()->XF_processtime, "%s", "before");
  PM_reportError("Loading the images", "a reason");
  PM_setAlertHook(previous);
  EXPECT_FALSE(probe.searching);
  EXPECT_EQ(probe.method, Method::ABF);
  EXPECT_EQ(probe.time, "before");
  EXPECT_FALSE(probe.selector);
}

// Ctrl+S: the three files are written together or not at all, and a
// failure changes nothing in the workspace.
class SaveCommand : public LoadCommand {
 protected:
  void SetUp() override {
    LoadCommand::SetUp();
    dir_ = ::testing::TempDir() + "pm_save_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  static bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
  }
  // Files of the folder, names only, sorted.
  std::vector<std::string> listing() {
    std::vector<std::string> v;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.' || (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")))
          v.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string dir_;
};

struct SaveFailure {
  const char* what;
  const char* takenByFolder;  // the name made a folder first, or ""
  const char* failing;        // the file the reason names
  const char* reason;
};

class SaveFailures : public SaveCommand, public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(SaveFailures, WriteNothingAndChangeNothing) {
  // Given a comparison whose results are on screen
  PM_Compare(nullptr, 0);
  TestBench::ws().finishSearch();
  const int nrec = ws.nrec;
  const std::vector<Vect2D> before = sorted(ws.abf->solutions(Method::KOD));
  const std::string base = std::string(GetParam().takenByFolder)[0] ? dir_ + "/r" : dir_ + "/no/r";
  if (GetParam().takenByFolder[0]) ::mkdir((dir_ + "/" + GetParam().takenByFolder).c_str(), 0755);
  const std::vector<std::string> listed = listing();
  // When they are saved under a base name whose files cannot all be written
  std::string why;
  const bool ok = PM_SaveResults(ws, base, why);
  // Then nothing is saved, the reason names the file, no file of the three
  // (nor a part of one) is left, and the workspace is as it was
  EXPECT_FALSE(ok);
  EXPECT_EQ(base + GetParam().failing + ": " + GetParam().reason, why);
  EXPECT_EQ(listed, listing());
  EXPECT_EQ(nrec, ws.nrec);
  EXPECT_EQ(before, sorted(ws.abf->solutions(Method::KOD)));
}

INSTANTIATE_TEST_SUITE_P(Save, SaveFailures,
                         ::testing::Values(SaveFailure{"missingFolder", "", "-matches.csv",
                                                       "No such file or directory"},
                                           SaveFailure{"lastNameTaken", "r-comparisons.csv",
                                                       "-comparisons.csv", "Is a directory"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(SaveCommand, AFullDiskSavesNothingAndKeepsTheOldFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // Given a search's results, and a small file system that holds an
  // earlier save and room for little more than the text files
  PM_StartSearch(nullptr, 0);
  TestBench::ws().finishSearch();
  const std::string mnt = dir_ + "/mnt";
  ASSERT_EQ(0, ::mkdir(mnt.c_str(), 0755));
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  const char* const suffixes[3] = {"-matches.csv", "-outlines.png", "-comparisons.csv"};
  for (const char* suffix : suffixes) std::ofstream(mnt + "/r" + suffix) << "old";
  std::ofstream(mnt + "/slack") << std::string(8192, 's');
  {
    std::ofstream filler(mnt + "/filler");
    const std::string block(4096, 'f');
    while (filler.write(block.data(), long(block.size())) && filler.flush()) {
    }
  }
  ::unlink((mnt + "/slack").c_str());
  // When Ctrl+S's save writes there
  std::string why;
  const bool ok = PM_SaveResults(ws, mnt + "/r", why);
  // Then it fails with the file and the reason, the earlier files are as
  // they were and no part is left
  std::vector<std::string> names;
  if (DIR* d = ::opendir(mnt.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    ::closedir(d);
  }
  std::vector<std::string> olds;
  for (const char* suffix : suffixes) {
    std::ifstream in(mnt + "/r" + suffix);
    olds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  ::umount(mnt.c_str());
  EXPECT_FALSE(ok);
  EXPECT_EQ(mnt + "/r-outlines.png: No space left on device", why);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(
      (std::vector<std::string>{"filler", "r-comparisons.csv", "r-matches.csv", "r-outlines.png"}),
      names);
  EXPECT_EQ((std::vector<std::string>{"old", "old", "old"}), olds);
}

TEST_F(SaveCommand, WithoutImagesNothingIsWritten) {
  const std::string err = load(1, "/no/such/picture.png");
  ASSERT_FALSE(ws.imagesLoaded()) << err;
  std::string why;
  EXPECT_FALSE(PM_SaveResults(ws, dir_ + "/r", why));
  EXPECT_EQ("no images", why);
  EXPECT_TRUE(listing().empty());
}

// What the alert hook was asked to show.
std::string shownAlert;
void recordAlert(const char* what, const char* reason) {
  shownAlert = std::string(what) + " | " + reason;
}

TEST_F(SaveCommand, RefusedWriteIsReportedOnTheStreamAndInTheWindow) {
  // Given a search, when Ctrl+S's command gets a base name in a missing
  // folder
  PM_StartSearch(nullptr, 0);
  TestBench::ws().finishSearch();
  SelectorAction act{dir_ + "/no/r"};
  fl_add_timeout(100, actInSelector, &act);
  shownAlert.clear();
  const PM_AlertHook previous = PM_setAlertHook(recordAlert);
  ::testing::internal::CaptureStderr();
  PM_Save(nullptr, 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  PM_setAlertHook(previous);
  // Then the failure is reported with the file and the reason, on the
  // stream and in an alert
  const std::string reason = dir_ + "/no/r-matches.csv: No such file or directory";
  EXPECT_EQ("Nothing saved: " + reason + "\n", err);
  EXPECT_EQ("Nothing saved | " + reason, shownAlert);
}

TEST_F(SaveCommand, ChosenBaseNameGetsTheThreeFiles) {
  PM_StartSearch(nullptr, 0);
  TestBench::ws().finishSearch();
  SelectorAction act{dir_ + "/r"};
  fl_add_timeout(100, actInSelector, &act);
  ::testing::internal::CaptureStderr();
  PM_Save(nullptr, 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<std::string>{"r-comparisons.csv", "r-matches.csv", "r-outlines.png"}),
            listing());
}

TEST_F(SaveCommand, TheRecordsAreWrittenAColumnPerMethod) {
  // Given two comparisons, their records set to times of three decimals
  // that tell method and record apart
  for (int i = 0; i < 2; ++i) {
    PM_Compare(nullptr, 0);
    ws.finishSearch();
  }
  ASSERT_EQ(2, ws.nrec);
  for (int m = 0; m < kMethodCount; ++m)
    for (int k = 1; k <= 2; ++k) ws.dura[m][k] = 10.0f * (m + 1) + k + 0.125f;
  // When the results are saved
  std::string why;
  ASSERT_TRUE(PM_SaveResults(ws, dir_ + "/r", why)) << why;
  // Then the records file has the methods' short names over their columns,
  // in table order, and a row per record
  std::ifstream in(dir_ + "/r-comparisons.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::string header = "comparison";
  for (const MethodInfo& mi : kMethods) header += std::string(",") + mi.shortName + "_ms";
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(header, lines[0]);
  for (int k = 1; k <= 2; ++k) {
    std::string row = std::to_string(k);
    for (int m = 0; m < kMethodCount; ++m) {
      char field[32];
      std::snprintf(field, sizeof field, ",%d.125", 10 * (m + 1) + k);
      row += field;
    }
    EXPECT_EQ(row, lines[size_t(k)]);
  }
}

TEST_F(SaveCommand, CancelWritesNothing) {
  SelectorAction act{""};
  fl_add_timeout(100, actInSelector, &act);
  ::testing::internal::CaptureStderr();
  PM_Save(nullptr, 0);
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(listing().empty());
}

}  // namespace

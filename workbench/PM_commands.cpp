// PM_commands.cpp - the form's commands: method choice, search, comparison,
// loading, view reset, and the comparison records behind the plot.
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "errorReport.h"
#include "workbench.h"

namespace {

const char kNoImages[] = "no images";

}  // namespace

FL_COLOR PM_flColour(const RgbColour& c, FL_COLOR spare) {
  // The built-in colours that name a part of the form rather than a colour:
  // a program or the user may change them.
  static const FL_COLOR kRoles[] = {FL_COL1,     FL_RIGHT_BCOL,   FL_BOTTOM_BCOL,
                                    FL_TOP_BCOL, FL_LEFT_BCOL,    FL_MCOL,
                                    FL_INACTIVE, FL_LIGHTER_COL1, FL_DARKER_COL1};
  for (FL_COLOR i = 0; i < FL_BUILT_IN_COLS; ++i) {
    if (std::find(std::begin(kRoles), std::end(kRoles), i) != std::end(kRoles)) continue;
    int r = -1, g = -1, b = -1;
    fl_get_icm_color(i, &r, &g, &b);
    if (r == c.r && g == c.g && b == c.b) return i;
  }
  fl_mapcolor(spare, c.r, c.g, c.b);
  return spare;
}

FL_COLOR PM_plotColour(Method m) {
  return PM_flColour(methodInfo(m).plot, FL_FREE_COL1 + static_cast<FL_COLOR>(m));
}

std::array<GLfloat, 4> PM_glColour(const RgbColour& c) {
  static const GLfloat* const kNamed[] = {materlight_white, materlight_dgrey,  materlight_red,
                                          materlight_blue,  materlight_yellow, materlight_orange};
  for (const GLfloat* n : kNamed)
    if (std::lround(n[0] * 255.0f) == c.r && std::lround(n[1] * 255.0f) == c.g &&
        std::lround(n[2] * 255.0f) == c.b)
      return {n[0], n[1], n[2], n[3]};
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
}

void PM_glOutlineColour(int k) {
  glColor4fv(PM_glColour(kMethods[k].outline).data());
}

void PM_ImageInfo::clearSol() {
  abf->clearSolutions();
}

void PM_ImageInfo::blankResults() {
  setLabel(Fstruc->XF_processtime, "%s", "");
  setLabel(Fstruc->XF_posit[2], "%s", "");
}

void PM_ImageInfo::forgetResults() {
  if (abf) clearSol();
  blankResults();
}

int PM_ImageInfo::LenSol() const {
  return abf->solutions(methode).length();
}

void PM_ImageInfo::InitRec() {
  nrec = 0;
  for (auto& d : dura) d[0] = 1.0f;
  for (int k = 0; k <= kMaxRecords; ++k) absc[k] = k + 1.0f;
}

void PM_ImageInfo::plotRecords() {
  // The first method's curve is the plot's data, the others are overlays
  // numbered as the methods.
  FL_OBJECT* plot = Fstruc->XF_plot;
  fl_set_xyplot_data(plot, absc, dura[0], nrec + 1, "Comparison Plot", "", "ms");
  for (int k = 1; k < kMethodCount; ++k) {
    fl_add_xyplot_overlay(plot, k, absc, dura[k], nrec + 1, PM_plotColour(kMethods[k].id));
    fl_set_xyplot_overlay_type(plot, k, FL_CIRCLE_XYPLOT);
  }
}

void PM_ImageInfo::AddRec(Method m, float t) {
  // The first method's record starts the next comparison.
  if (m == kMethods[0].id) nrec = (nrec % kMaxRecords) + 1;
  dura[static_cast<int>(m)][nrec] = t;
}

void PM_ImageInfo::StartSearch() {
  if (searching()) {  // the button reads "Cancel"
    cancelSearch();
    return;
  }
  if (!imagesLoaded()) {
    // Nothing to search in: say so and leave everything else as it is.
    setLabel(Fstruc->XF_processtime, "%s", kNoImages);
    setLabel(Fstruc->XF_posit[2], "%d sol", 0);
    return;
  }
  runSearches(&methode, 1, false);
}

void PM_ImageInfo::PMcompare() {
  if (searching()) return;
  if (!imagesLoaded()) {
    // Nothing to compare: no search, no record, the plot stays.
    setLabel(Fstruc->XF_processtime, "%s", kNoImages);
    setLabel(Fstruc->XF_posit[2], "%d sol", 0);
    return;
  }
  Method all[kMethodCount];
  for (int k = 0; k < kMethodCount; ++k) all[k] = kMethods[k].id;
  runSearches(all, kMethodCount, true);
}

void PM_ImageInfo::runSearches(const Method* methods, int n, bool compare) {
  // The lists on show are set aside: the searches start from empty lists,
  // as after clearSol, and a cancelled run gives the old ones back.
  for (int k = 0; k < kMethodCount; ++k) setAside_[k].swap(abf->solutions(kMethods[k].id));
  run_ = Run();
  run_.compare = compare;
  run_.n = n;
  for (int i = 0; i < n; ++i) run_.methods[i] = methods[i];
  abf->setCancelFlag(job.cancelFlag());

  // The worker sees only the matcher, the run record and the job: the
  // loop leaves all three alone until it has joined the worker.
  ABFmatch* m = abf;
  Run* r = &run_;
  PM_SearchJob* j = &job;
  const PM_OverlaySpec spec = overlaySpec();
  // The run is on show, and Escape its key, before the worker starts: an
  // early Escape cancels it.
  showRunning(true);
  const bool started = job.start([m, r, j, spec] {
    for (int i = 0; i < r->n; ++i) {
      r->micros[i] = m->search(r->methods[i]);
      if (m->cancelled() || j->cancelRequested()) {
        r->cancelled = true;
        return;
      }
    }
    const ZO_Dlist<Vect2D>* lists[kMethodCount];
    for (int k = 0; k < kMethodCount; ++k) lists[k] = &m->solutions(kMethods[k].id);
    r->geometry = PM_OverlayGeometry::build(lists, spec, j->cancelFlag());
    if (!r->geometry) r->cancelled = true;
  });
  if (!started) {
    showRunning(false);
    for (int k = 0; k < kMethodCount; ++k) abf->solutions(kMethods[k].id).swap(setAside_[k]);
    setLabel(Fstruc->XF_processtime, "%s", "search failed");
  }
}

void PM_ImageInfo::cancelSearch() {
  job.cancel();
}

// While a run (a search, a comparison or a load) is on: "running..." in the
// time box, "Cancel" on "Start Search" with Escape as its key, the busy cursor, and the objects
// that would change or read the matcher deactivated. The left view refuses picks by itself
// (searching()).
void PM_ImageInfo::showRunning(bool on) {
  FD_XF_PatternMatching* f = Fstruc;
  FL_FORM* form = f->XF_PatternMatching;
  const Window win = form && form->visible ? form->window : 0;
  fl_freeze_form(form);
  FL_OBJECT* locked[] = {f->methods, f->XF_compare, f->XF_load[0], f->XF_load[1]};
  for (FL_OBJECT* obj : locked) {
    if (!obj) continue;
    if (on)
      fl_deactivate_object(obj);
    else
      fl_activate_object(obj);
  }
  if (on) {
    setLabel(f->XF_processtime, "%s", "running...");
    fl_set_object_label(f->XF_search, "Cancel");
    fl_set_object_shortcut(f->XF_search, "^[", 0);
    if (win) fl_set_cursor(win, FL_BUSY_CURSOR);
  } else {
    fl_set_object_label(f->XF_search, "Start Search");
    fl_set_object_shortcut(f->XF_search, "", 0);
    if (win) fl_reset_cursor(win);
  }
  fl_unfreeze_form(form);
  XFlush(fl_get_display());
}

void PM_ImageInfo::searchEnded() {
  if (!searching()) return;
  const std::string error = job.finish();
  showRunning(false);
  if (loading()) {
    if (error.empty()) {
      loadEnded();
      return;
    }
    // What the worker read goes; the pictures on show stay.
    load_.reset();
    setLabel(Fstruc->XF_processtime, "%s", "failed");
    PM_reportError("Loading the images", error.c_str());
    return;
  }

  if (!error.empty() || run_.cancelled || job.cancelRequested()) {
    // Nothing of the run stays: the previous lists come back, the plot,
    // the time, the count and the outlines are left as they were.
    for (int k = 0; k < kMethodCount; ++k) {
      ZO_Dlist<Vect2D>& l = abf->solutions(kMethods[k].id);
      l.clear();
      l.swap(setAside_[k]);
    }
    run_.geometry.reset();
    setLabel(Fstruc->XF_processtime, "%s", error.empty() ? "cancelled" : "failed");
    if (!error.empty())
      PM_reportNoMemory(run_.compare ? "Compare Methods" : "Start Search", error.c_str());
    return;
  }
  for (ZO_Dlist<Vect2D>& l : setAside_) l.clear();

  if (run_.compare) {
    // Each method's record, and the curves redrawn with the new points.
    for (int i = 0; i < run_.n; ++i) {
      const Method id = run_.methods[i];
      const double d = run_.micros[i] / 1000.0;
      AddRec(id, static_cast<float>(d));
      if (id == methode) last_time = d;
    }
    plotRecords();
  } else {
    last_time = run_.micros[0] / 1000.0;
  }
  overlay.set(std::move(run_.geometry));
  setLabel(Fstruc->XF_processtime, "%.2lf ms", last_time);
  setLabel(Fstruc->XF_posit[2], "%d sol", LenSol());
  patform->render(1);
}

// The form's commands do nothing while an alert is up: the toolkit holds
// the form inactive then, and these also refuse a command that reaches
// them meanwhile (the alert shown from a callback inside another's loop).

namespace {

// The last guard of a search command: memory running out in it ends the
// command, not the program (an exception must not unwind through the
// toolkit). What the searches took is released; the images, the pattern
// and the method stay.
template <class Command>
void guardMemory(const char* what, Command command) {
  try {
    command();
  } catch (const std::bad_alloc&) {
    if (PMii->abf) PMii->abf->clearSolutions();
    PM_reportNoMemory(what, "not enough memory for the solutions");
    PMii->setLabel(PMii->Fstruc->XF_posit[2], "%d sol", 0);
    PMii->patform->render(1);
  }
}

}  // namespace

void PM_StartSearch(FL_OBJECT*, long) {
  if (PM_alertShowing()) return;
  guardMemory("Start Search", [] { PMii->StartSearch(); });
}

// The buttons pass their row of the method table; any other number selects
// the naive method, as it always has.
void PM_Method(FL_OBJECT*, long arg) {
  if (PM_alertShowing()) return;
  if (PMii->searching()) return;  // the run's method stays the one shown
  PMii->setMethod(arg >= 0 && arg < kMethodCount ? kMethods[arg].id : Method::Naive);
}

void PM_LoadImg(FL_OBJECT*, long arg) {
  if (PM_alertShowing()) return;
  PMii->LoadImg(static_cast<int>(arg));
}

void PM_Compare(FL_OBJECT*, long) {
  if (PM_alertShowing()) return;
  guardMemory("Compare Methods", [] { PMii->PMcompare(); });
}

void PM_ResetPos(FL_OBJECT*, long) {
  if (PM_alertShowing()) return;
  PMii->posReset(0);
  PMii->posReset(1);
  PMii->patform->render(0);
  PMii->patform->render(1);
}

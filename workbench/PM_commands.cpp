// PM_commands.cpp - the form's commands: method choice, search, comparison,
// loading, view reset, and the comparison records behind the plot.
#include <X11/Xlib.h>

#include <cstdio>
#include <new>

#include "workbench.h"

namespace {

// Shows the toolkit's busy cursor over the form while it lives; the labels
// and canvases drawn before it ends reach the screen when it does.
class BusyCursor {
 public:
  explicit BusyCursor(FL_FORM* form) : win_(form && form->visible ? form->window : 0) {
    if (win_) {
      fl_set_cursor(win_, FL_BUSY_CURSOR);
      XFlush(fl_get_display());
    }
  }
  ~BusyCursor() {
    if (win_) fl_reset_cursor(win_);
    XFlush(fl_get_display());
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  Window win_;
};

const char kNoImages[] = "no images";

}  // namespace

const PM_MethodLook PM_methodLooks[kMethodCount] = {
    {materlight_yellow, FL_NoColor},     // Amir-Benson-Farach
    {materlight_orange, FL_DARKORANGE},  // Korrin-Obrad-Dasvel
    {materlight_blue, FL_BLUE},          // naive
};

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
  dura[0] = dura[256] = dura[512] = 1.0f;
  for (int k = 0; k < 255; ++k) absc[k] = k + 1.0f;
}

void PM_ImageInfo::AddRec(Method m, float t) {
  if (m == Method::ABF) nrec = (nrec % 254) + 1;
  dura[static_cast<int>(m) * 256 + nrec] = t;
}

void PM_ImageInfo::StartSearch() {
  if (!imagesLoaded()) {
    // Nothing to search in: say so and leave everything else as it is.
    setLabel(Fstruc->XF_processtime, "%s", kNoImages);
    setLabel(Fstruc->XF_posit[2], "%d sol", 0);
    return;
  }
  BusyCursor busy(Fstruc->XF_PatternMatching);
  clearSol();
  const long t = abf->search(methode);
  last_time = t / 1000.0;
  setLabel(Fstruc->XF_processtime, "%.2lf ms", last_time);
  setLabel(Fstruc->XF_posit[2], "%d sol", LenSol());
  patform->render(1);
}

void PM_ImageInfo::PMcompare() {
  if (!imagesLoaded()) {
    // Nothing to compare: no search, no record, the plot stays.
    setLabel(Fstruc->XF_processtime, "%s", kNoImages);
    setLabel(Fstruc->XF_posit[2], "%d sol", 0);
    return;
  }
  FL_OBJECT* plot = Fstruc->XF_plot;
  BusyCursor busy(Fstruc->XF_PatternMatching);
  clearSol();

  // Each method in turn: its search, its record, and its curve redrawn with
  // the new point. The first method's curve is the plot's data, the others
  // are overlays numbered as the methods.
  for (const MethodInfo& mi : kMethods) {
    const int k = static_cast<int>(mi.id);
    const double d = abf->search(mi.id) / 1000.0;
    AddRec(mi.id, static_cast<float>(d));
    if (k == 0) {
      fl_set_xyplot_data(plot, absc, dura, nrec + 1, "Comparison Plot", "", "ms");
    } else {
      fl_add_xyplot_overlay(plot, k, absc, dura + k * 256, nrec + 1, PM_methodLooks[k].curve);
      fl_set_xyplot_overlay_type(plot, k, FL_CIRCLE_XYPLOT);
    }
    if (mi.id == methode) last_time = d;
  }

  setLabel(Fstruc->XF_processtime, "%.2lf ms", last_time);
  setLabel(Fstruc->XF_posit[2], "%d sol", LenSol());
  patform->render(1);
}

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
  guardMemory("Start Search", [] { PMii->StartSearch(); });
}

// The buttons pass their row of the method table; any other number selects
// the naive method, as it always has.
void PM_Method(FL_OBJECT*, long arg) {
  PMii->setMethod(arg >= 0 && arg < kMethodCount ? kMethods[arg].id : Method::Naive);
}

void PM_LoadImg(FL_OBJECT*, long arg) {
  PMii->LoadImg(static_cast<int>(arg));
}

void PM_Compare(FL_OBJECT*, long) {
  guardMemory("Compare Methods", [] { PMii->PMcompare(); });
}

void PM_ResetPos(FL_OBJECT*, long) {
  PMii->posReset(0);
  PMii->posReset(1);
  PMii->patform->render(0);
  PMii->patform->render(1);
}

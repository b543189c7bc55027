// PM_ImageInfo.cpp - the workspace: start-up, image loading, labels.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ZO_check.h"
#include "errorReport.h"
#include "workbench.h"

PM_ImageInfo* PMii = nullptr;

namespace {
const char kTitle[] = "Kestrin Graphics Group";
const char kImageDir[] = "/home/obrad/Images";

// The worker's pipe became readable: its run has ended.
void searchReady(int, void* ws) {
  static_cast<PM_ImageInfo*>(ws)->searchEnded();
}
}  // namespace

PM_ImageInfo::PM_ImageInfo()
    : abf(nullptr),
      texleft(nullptr),
      texright(nullptr),
      wleft(0),
      hleft(0),
      wright(0),
      hright(0),
      ra(10, 10),
      rb(49, 49),
      methode(Method::ABF),
      last_time(0.0),
      nrec(0),
      Fstruc(nullptr),
      patform(nullptr),
      formGLc{nullptr, nullptr},
      wimag(0),
      himag(0),
      imag(nullptr),
      wtar(0),
      htar(0),
      target(nullptr),
      Lxrat(0),
      Lyrat(0),
      Rxrat(0),
      Ryrat(0),
      Lxtex(0),
      Lytex(0),
      Rxtex(0),
      Rytex(0),
      texGeneration(1) {
  imLeft[0] = imRight[0] = '\0';
  std::memset(dura, 0, sizeof dura);
  std::memset(absc, 0, sizeof absc);
}

namespace {
// Copies a name that fits into a name buffer; the name may be the buffer's
// own contents.
bool copyName(char* dest, const char* name, const char* what) {
  if (!PM_NameFits(name, what)) return false;
  std::memmove(dest, name, std::strlen(name) + 1);
  return true;
}
}  // namespace

void PM_reportNoMemory(const char* what, const char* reason) {
  PM_reportError(what, reason);
}

void PM_showNoMemory(const char* what, const char* reason) {
  PM_showError(what, reason);
}

bool PM_ImageInfo::setNames(const char* left, const char* right) {
  const bool leftOk = copyName(imLeft, left, "left image");
  const bool rightOk = copyName(imRight, right, "target image");
  return leftOk && rightOk;
}

void PM_ImageInfo::setLabel(FL_OBJECT* obj, const char* fmt, ...) const {
  char phrase[80];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(phrase, sizeof phrase, fmt, ap);
  va_end(ap);
  XF_setValueLabel(obj, phrase);
}

void PM_ImageInfo::showRect() {
  setLabel(Fstruc->XF_posit[0], "(%d, %d)   w: %d  h: %d", ra.x(), ra.y(), rectWidth(),
           rectHeight());
}

// The rectangle survives loads; a smaller left image must still contain it.
// It is moved in first and shrunk only where the image is smaller than it.
void PM_ImageInfo::keepRectInside(Vect2D& ra, Vect2D& rb, int wimag, int himag) {
  int w = rb.x() - ra.x() + 1, h = rb.y() - ra.y() + 1;
  int x = ra.x(), y = ra.y();
  if (w > wimag) w = wimag;
  if (h > himag) h = himag;
  if (x + w > wimag) x = wimag - w;
  if (y + h > himag) y = himag - h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  ra.set(x, y);
  rb.set(x + w - 1, y + h - 1);
}

void PM_ImageInfo::computeRatios(int wtex, int htex, int wim, int him, double& xrat,
                                 double& yrat) const {
  const double wt = wtex, ht = htex, wi = wim, hi = him;
  if (wt < ht) {
    yrat = hi / ht;
    xrat = (ht / wt) * (hi / ht);
  } else if (ht < wt) {
    xrat = wi / wt;
    yrat = (wt / ht) * (wi / wt);
  } else {
    const double a = wi / wt, b = hi / ht;
    xrat = yrat = a < b ? b : a;
  }
}

PM_ImageInfo::Loaded::~Loaded() {
  delete abf;
  delete[] imag;
  delete[] target;
}

// On the worker for a load button (nothing here touches the toolkit, GL or
// the workspace): both files into new rasters, so that the pictures on show
// stay whole until the load is shown, then the matcher.
void PM_ImageInfo::Loaded::read(const std::atomic<bool>* cancel) {
  imag = ZO_loadImages(left.c_str(), wimag, himag, nullptr, &leftStatus, cancel);
  if (!(cancel && cancel->load()))
    target = ZO_loadImages(right.c_str(), wtar, htar, nullptr, &rightStatus, cancel);
  if (cancel && cancel->load()) {
    cancelled = true;
    return;
  }
  if (!imag || !target) return;
  char reason[160];
  try {
    abf = new ABFmatch(imag, wimag, himag, target, wtar, htar);
  } catch (const std::bad_alloc&) {
    std::snprintf(reason, sizeof reason,
                  "not enough memory for the matcher of a target of %d x %d pixels", wtar, htar);
    failWhat = "Loading the images";
    failReason = reason;
    return;
  }
  keepRectInside(ra, rb, wimag, himag);
  const int w = rb.x() - ra.x() + 1, h = rb.y() - ra.y() + 1;
  try {
    abf->SetNewPattern(w, h, imag + (ra.x() + ra.y() * wimag) * 3);
  } catch (const std::bad_alloc&) {
    std::snprintf(reason, sizeof reason,
                  "not enough memory for the witness table of a %d x %d pattern", w, h);
    failWhat = "Selecting the pattern";
    failReason = reason;
  }
  if (failReason.empty()) {
    try {
      abf->RGB2HSV();
    } catch (const std::bad_alloc&) {
      failWhat = "Loading the images";
      failReason = "not enough memory for the HSV copies of the images";
    }
  }
  if (!failReason.empty()) {
    delete abf;
    abf = nullptr;
  }
}

void PM_ImageInfo::load_the_images() {
  ZO_CHECK(!searching());  // the worker reads the matcher and its rasters
  // Nothing is kept for a cancel here: the pictures on show go first, so
  // that the new ones do not need room beside them.
  delete abf;
  abf = nullptr;
  if (texleft == imag) texleft = nullptr;
  if (texright == target) texright = nullptr;
  delete[] imag;
  delete[] target;
  imag = target = nullptr;
  Loaded l;
  l.left = imLeft;
  l.right = imRight;
  l.ra = ra;
  l.rb = rb;
  l.read(nullptr);
  showLoaded(l);
}

// What a load read takes the place of the pictures on show: names,
// rasters, matcher, textures, labels; the results of earlier searches go.
void PM_ImageInfo::showLoaded(Loaded& l) {
  ++texGeneration;
  delete abf;
  abf = nullptr;
  // The results of earlier searches went with the matcher; so do their
  // time and count, and the picked pixel of the pictures being replaced.
  blankResults();
  setLabel(Fstruc->XF_posit[1], "%s", "");
  // A texture slot that shares its raster owns nothing and is empty once the
  // raster goes.
  if (texleft == imag) texleft = nullptr;
  if (texright == target) texright = nullptr;
  delete[] imag;
  delete[] target;
  copyName(imLeft, l.left.c_str(), "left image");
  copyName(imRight, l.right.c_str(), "target image");
  imag = l.imag;
  target = l.target;
  l.imag = l.target = nullptr;
  wimag = l.wimag;
  himag = l.himag;
  wtar = l.wtar;
  htar = l.htar;
  const bool bothRead = imag && target;
  if (bothRead && !l.abf) {
    // Nothing can be searched in rasters without a matcher: they go too,
    // as after a failed load.
    PM_reportNoMemory(l.failWhat.c_str(), l.failReason.c_str());
    delete[] imag;
    delete[] target;
    imag = target = nullptr;
  } else if (bothRead) {
    abf = l.abf;
    l.abf = nullptr;
    ra = l.ra;
    rb = l.rb;
  }

  // Each view shows what its slot now holds: the new picture, or nothing.
  showSide(imag, wimag, himag, texleft, wleft, hleft, Lxrat, Lyrat, Lxtex, Lytex,
           Fstruc->XF_posit[3]);
  showSide(target, wtar, htar, texright, wright, hright, Rxrat, Ryrat, Rxtex, Rytex,
           Fstruc->XF_posit[4]);

  if (!imag || !target) {
    std::fprintf(stderr, "\nNo way to load the images !\n");
    if (!bothRead) {
      // Each file that failed, with the loader's reason (out of memory too).
      std::string reasons;
      if (l.leftStatus.failure != ZO_LoadFailure::Loaded)
        reasons += l.left + ": " + l.leftStatus.message;
      if (l.rightStatus.failure != ZO_LoadFailure::Loaded)
        reasons += (reasons.empty() ? "" : "\n") + l.right + ": " + l.rightStatus.message;
      PM_showError("No way to load the images !", reasons.c_str());
    }
    try {
      abf = new ABFmatch(nullptr, 1, 1, nullptr, 1, 1);
    } catch (const std::bad_alloc&) {
      abf = nullptr;  // imagesLoaded() is false all the same
    }
    return;
  }
  showRect();
}

// One side after a load: with a raster, its texture, size label, ratios and
// pixel size; without one (the load failed), no texture and a blank size.
void PM_ImageInfo::showSide(unsigned char* raster, int wim, int him, unsigned char*& tex, int& wtex,
                            int& htex, double& xrat, double& yrat, double& xpix, double& ypix,
                            FL_OBJECT* sizeBox) {
  if (!raster) {
    // A texture that was its raster went with it; one of its own goes now.
    delete[] tex;
    tex = nullptr;
    wtex = htex = 0;
    setLabel(sizeBox, "%s", "");
    return;
  }
  tex = ZO_Image2GLtex(wim, him, raster, wtex, htex, tex);
  setLabel(sizeBox, "%d x %d", wim, him);
  if (!tex) {
    PM_reportNoMemory("Loading the images", sizeBox == Fstruc->XF_posit[3]
                                                ? "not enough memory for the left texture"
                                                : "not enough memory for the right texture");
    return;
  }
  computeRatios(wtex, htex, wim, him, xrat, yrat);
  xpix = (2.0 / wtex) / xrat;
  ypix = (2.0 / htex) / yrat;
}

bool PM_ImageInfo::setPattern() {
  const int w = rectWidth(), h = rectHeight();
  try {
    abf->SetNewPattern(w, h, imag + (ra.x() + ra.y() * wimag) * 3);
    return true;
  } catch (const std::bad_alloc&) {
    // The matcher keeps the pattern it had; the rectangle goes back to it.
    if (abf->hasPattern()) {
      const ABFmatch::Rect kept = abf->patternRect();
      ra.set(kept.x, kept.y);
      rb.set(kept.x + kept.w - 1, kept.y + kept.h - 1);
    }
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "not enough memory for the witness table of a %d x %d pattern", w, h);
    PM_reportNoMemory("Selecting the pattern", reason);
    return false;
  }
}

void PM_ImageInfo::LoadImg(int i) {
  if (searching()) return;  // the worker reads the images
  const char* chosen = GLF_showFselector(i ? "Choose right image file" : "Choose left image file",
                                         kImageDir, nullptr, nullptr);
  if (!chosen) return;  // cancelled: nothing changes
  if (!PM_NameFits(chosen, i ? "target image" : "left image")) return;

  load_.reset(new Loaded);
  load_->left = i ? imLeft : chosen;
  load_->right = i ? chosen : imRight;
  load_->ra = ra;
  load_->rb = rb;
  // The run is on show, and Escape its key, before the worker starts: an
  // early Escape cancels it.
  showRunning(true);
  Loaded* l = load_.get();
  PM_SearchJob* j = &job;
  if (!job.start([l, j] { l->read(j->cancelFlag()); })) {
    load_.reset();
    showRunning(false);
    setLabel(Fstruc->XF_processtime, "%s", "load failed");
  }
}

// The load's worker has been joined: its pictures are shown, or, when it
// was cancelled, nothing changes but the time box.
void PM_ImageInfo::loadEnded() {
  std::unique_ptr<Loaded> l = std::move(load_);
  if (l->cancelled || job.cancelRequested()) {
    setLabel(Fstruc->XF_processtime, "%s", "cancelled");
    return;
  }
  showLoaded(*l);
  posReset(0);
  posReset(1);
  patform->render(0);
  patform->render(1);
}

PM_Frame* PM_ImageInfo::OpenForm() {
  formGLc[0] = new XFPatForm(this, XFPatForm::leftView);
  formGLc[1] = new XFPatForm(this, XFPatForm::rightView);

  PM_Frame* xf_form = new PM_Frame(create_form_XF_PatternMatching, 2, formGLc);
  xf_form->initFormsInteraction(kTitle);
  setXFpatForm(xf_form);
  setXFstruct(xf_form->getFormStruct());
  if (job.readyFd() >= 0) fl_add_io_callback(job.readyFd(), FL_READ, searchReady, this);

  InitRec();
  // Frozen, the plot is drawn once with its final scale and bounds. It is
  // ready before the images are read, so that the form is whole behind the
  // alert of a failed load.
  fl_freeze_form(Fstruc->XF_PatternMatching);
  // The plot's own colour (axes, text, data) is the first method's curve
  // colour; the other methods' curves are its overlays.
  fl_set_object_color(Fstruc->XF_plot, Fstruc->XF_plot->col1, PM_plotColour(kMethods[0].id));
  // The plot's title names it; the plot object itself has no label.
  fl_set_xyplot_data(Fstruc->XF_plot, absc, dura[0], 1, "Comparison Plot", "", "ms");
  fl_set_xyplot_yscale(Fstruc->XF_plot, FL_LOG, 10.0);
  fl_set_xyplot_ybounds(Fstruc->XF_plot, 1.0, 10000.0);
  fl_unfreeze_form(Fstruc->XF_PatternMatching);

  load_the_images();
  return xf_form;
}

void PM_ImageInfo::LaunchForm() {
  PM_Frame* xf_form = OpenForm();
  xf_form->mainLoopInteraction();
  // A search still running is stopped; nothing more is shown.
  job.cancel();
  job.finish();
  std::printf("Hey, sounds like a completed project !\n");
}

void PM_LaunchForm(const char* imName1, const char* imName2) {
  PMii = new PM_ImageInfo();
  PMii->setNames(imName1, imName2);
  PMii->LaunchForm();
}

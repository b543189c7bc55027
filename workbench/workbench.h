// workbench.h - the workspace of the workbench and its two image views.
//
// PM_ImageInfo is the one workspace of a run (reached through PMii): the two
// image files, their rasters and textures, the pattern rectangle cut from
// the left image, the selected method, the time of the last search, the
// comparison records, and the handles of the form, the frame and the views.
// XFPatForm draws one image in its GL canvas; the left view also lets the
// user place, resize and move the pattern rectangle with the mouse, the
// right view outlines the solutions of the last search or comparison.
//
// Image pixels: column x from the left, row y from the top; a rectangle is
// given by its top-left (ra) and bottom-right (rb) pixels, both inclusive.
// Each view shows its image on the square (-1, -1)..(1, 1), top-left pixel
// at the square's top-left corner, the larger image side filling the square.
//
// All calls come from the toolkit's event loop on its thread. "Start
// Search" and "Compare Methods" run their searches on a worker thread
// (PM_SearchJob); while it runs, the loop goes on drawing and serving view
// gestures, and everything that would change or read the matcher is
// refused. The worker hands the result back through a pipe the loop
// watches; only the loop's thread touches the toolkit and GL.
#ifndef PM_WORKBENCH_H
#define PM_WORKBENCH_H

#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "XF_PatternMatching.h"
#include "imageNames.h"
#include "launchGLforms.h"
#include "overlay.h"
#include "patternMatch.h"
#include "searchJob.h"

class PM_ImageInfo;

// The workspace of the run; set by PM_LaunchForm, never released.
extern PM_ImageInfo* PMii;

// Out of memory in a command: "<what>: <reason>" on the standard error
// stream and in the window; PM_showNoMemory only in the window, for a
// reason the loader has printed already.
void PM_reportNoMemory(const char* what, const char* reason);
void PM_showNoMemory(const char* what, const char* reason);

// Creates the workspace for the two names (at most PM_NAME_MAX characters
// each), stores it in PMii and runs it; returns after "EXIT".
void PM_LaunchForm(const char* imName1, const char* imName2);

// One image view, the left image (picking) or the right image.
class XFPatForm : public DisplayGLCan {
 public:
  // The view ids, kept as the view's interaction mode: the left view picks,
  // a left drag turns the right view in its plane.
  enum View : unsigned char { leftView = GLF_picking, rightView = GLF_planeTurn };

  // What a left-button drag in the left view is doing to the rectangle.
  enum class Drag : unsigned char {
    Idle = 0,
    TopLeft = 1,  // one corner follows the pointer
    BottomLeft = 2,
    BottomRight = 3,
    TopRight = 4,
    Move = 10  // the whole rectangle follows the pointer
  };

  XFPatForm(PM_ImageInfo* pi, View id);

  // Draws the image and the rectangle (left) or the solutions (right). Every
  // GL state the drawing changes is restored before it returns.
  void displayGLCan() override;

  // A pick at canvas position (px, py), or the release marker
  // (GLF_releaseMarker) that ends a drag and commits the rectangle as the
  // pattern.
  void pick(int px, int py) override;

  PM_ImageInfo* pii;
  Drag state;
  int xprev, yprev;  // pixel at which the current move last took effect
  // The workspace's texture generation last uploaded into this view's
  // context (0: none yet).
  unsigned uploaded;
  // The GL could not make that texture (reported once): the view is empty.
  bool textureFailed;
  // Largest texture side the views ask of the GL, 0 for the GL's own
  // largest; tests lower it to see a texture the GL cannot make.
  static int textureLimit;

 private:
  void pickLeft(int x, int y);
  void dragCorner(int x, int y);
  void dragMove(int x, int y);
  bool grabRectangle(int x, int y);
  void jumpRectangle(int x, int y);
};

typedef XForms<FD_XF_PatternMatching> PM_Frame;

// How the workbench shows each method's results: in the colours of its row
// of kMethods, its outline colour for its solution outlines in the right
// view, its plot colour for its curve on the comparison plot.
//
// The toolkit colour of an RGB colour: the toolkit's built-in colour of
// exactly that RGB when there is one (so it is drawn as the toolkit draws
// that colour everywhere), otherwise `spare`, a free colour mapped to it
// (which needs the display open).
FL_COLOR PM_flColour(const RgbColour& c, FL_COLOR spare);
// Method m's curve colour: its plot colour, with FL_FREE_COL1 + m spare.
// The first method's curve is the plot's own data, drawn in the plot's
// colour together with the axes and text; OpenForm sets that colour.
FL_COLOR PM_plotColour(Method m);
// The GL colour (red, green, blue, alpha) of an RGB colour: the framework's
// own colour (materlight_*) whose components round to exactly those bytes
// when there is one, so that it shows exactly as it always has (under the
// views' lighting orange's green 0.5 shows as 153, 128 / 255 as 154);
// otherwise the bytes over 255, opaque.
std::array<GLfloat, 4> PM_glColour(const RgbColour& c);
// Makes method row k's outline colour the current GL colour.
void PM_glOutlineColour(int k);

class PM_ImageInfo {
 public:
  PM_ImageInfo();

  // Record slots of a method: 0 the start point, 1 to kMaxRecords the
  // comparisons; the records wrap to 1 after the last.
  static constexpr int kRecordSlots = 256;
  static constexpr int kMaxRecords = 254;

  ABFmatch* abf;                      // matcher of the current pair; owned
  char imLeft[PM_NAME_MAX + 1];       // file of the left image (pattern source)
  char imRight[PM_NAME_MAX + 1];      // file of the right (target) image
  unsigned char *texleft, *texright;  // textures; a texture that is its raster owns nothing
  int wleft, hleft, wright, hright;   // texture sides
  Vect2D ra, rb;                      // pattern rectangle, top-left and bottom-right, inclusive
  Method methode;                     // the selected method
  double last_time;                   // ms of the selected method's last search
  // Comparison times in ms, dura[method row][record].
  float dura[kMethodCount][kRecordSlots];
  float absc[kRecordSlots];           // x of record k: k + 1
  int nrec;                           // latest record, 1 to kMaxRecords (0 before the first)
  FD_XF_PatternMatching* Fstruc;      // the main form's objects
  PM_Frame* patform;                  // the frame, for render and posReset
  DisplayGLCan* formGLc[2];           // the views: 0 left, 1 right
  int wimag, himag;                   // left image size
  unsigned char* imag;                // left raster; owned
  int wtar, htar;                     // right image size
  unsigned char* target;              // right raster; owned
  double Lxrat, Lyrat, Rxrat, Ryrat;  // texture s, t at the square's right and bottom edges
  double Lxtex, Lytex, Rxtex, Rytex;  // one image pixel in view units
  unsigned texGeneration;             // changes with every load: textures to upload again
  PM_SearchJob job;                   // the worker of "Start Search" and "Compare Methods"
  PM_Overlay overlay;                 // the outlines the right view draws

  // Copies the names into imLeft and imRight. A name longer than
  // PM_NAME_MAX is refused (reported on the standard error stream) and the
  // previous name of that side stays; returns false then.
  bool setNames(const char* left, const char* right);
  void setXFstruct(FD_XF_PatternMatching* f) { Fstruc = f; }
  void setXFpatForm(PM_Frame* f) { patform = f; }
  void setMethod(Method m) { methode = m; }

  // Sides of the pattern rectangle, in pixels.
  int rectWidth() const { return rb.x() - ra.x() + 1; }
  int rectHeight() const { return rb.y() - ra.y() + 1; }

  // The matcher holds both rasters (false after a failed load).
  bool imagesLoaded() const { return abf && abf->sourceImage() && abf->targetImage(); }

  void clearSol();
  // Blanks the time and count boxes (they belong to results no longer shown).
  void blankResults();
  // Empties the solution lists and blanks the time and count boxes: for a
  // pattern or images other than those searched. The comparison records stay.
  void forgetResults();
  int LenSol() const;
  void InitRec();
  void AddRec(Method m, float t);
  // Draws every method's curve from records 0 to nrec.
  void plotRecords();
  void posReset(int i) { patform->posReset(i); }

  // Pick fractions (0..1 across the view's square, py from the bottom) to an
  // image pixel, truncated toward zero.
  void Lpik2img(float px, float py, int& x, int& y) const {
    x = toPixel(px * Lxrat * wleft);
    y = toPixel((1.0 - py) * Lyrat * hleft);
  }
  void Rpik2img(float px, float py, int& x, int& y) const {
    x = toPixel(px * Rxrat * wright);
    y = toPixel((1.0 - py) * Ryrat * hright);
  }
  // Image pixel position (left edge of column x, top edge of row y) to view
  // coordinates.
  void Limg2tex(int x, int y, float& tx, float& ty) const {
    tx = static_cast<float>(x * Lxtex - 1.0);
    ty = static_cast<float>(1.0 - y * Lytex);
  }
  void Rimg2tex(int x, int y, float& tx, float& ty) const {
    tx = static_cast<float>(x * Rxtex - 1.0);
    ty = static_cast<float>(1.0 - y * Rytex);
  }

  // Start-up and event loop; prints the closing line after "EXIT".
  void LaunchForm();
  // The start-up part of LaunchForm: views, frame, form on screen, images
  // loaded, records and plot ready. Returns the frame (never released).
  PM_Frame* OpenForm();

  // Reads both files again and rebuilds matcher, pattern, textures, ratios
  // and the size and rectangle labels; the results of earlier searches and
  // their time and count are gone. On failure reports "No way to load the
  // images !" with each failed file and its reason (standard error stream
  // and an alert), leaves a matcher without images, and a side whose file
  // failed shows nothing and a blank size. Out of memory for a raster, the
  // matcher or its HSV copies is such a failure, reported as "not enough
  // memory for ..."; what the load took is released. Waits for the reading:
  // start-up and tests; the load buttons read on the worker (LoadImg).
  void load_the_images();
  // Hands the rectangle to the matcher as its pattern. Out of memory for
  // the witness table: reported, the matcher keeps its previous pattern and
  // the rectangle returns to it; false.
  bool setPattern();
  // File selector for the left (i == 0) or right image, then a reload of
  // both files on the worker thread, shown as a run ("running...",
  // "Cancel" with Escape, the busy cursor); when it ends (searchEnded) the
  // pictures are shown as by load_the_images and both canvases are reset.
  // Cancel in the selector or a refused name changes nothing; a cancelled
  // load keeps the pictures, names and results on show ("cancelled").
  void LoadImg(int i);
  // A load started by LoadImg is running or waits to be shown.
  bool loading() const { return load_ != nullptr; }

  // The commands behind "Start Search" and "Compare Methods". They start
  // the worker and return; the result is shown by searchEnded(). While a
  // run is on, "Start Search" (relabelled "Cancel") cancels it and "Compare
  // Methods" is refused.
  void StartSearch();
  void PMcompare();

  // A search, a comparison or a load is running (started and not yet
  // shown).
  bool searching() const { return job.busy(); }
  // Asks the running search to stop (Escape, "Cancel"); its result is
  // dropped when it ends.
  void cancelSearch();
  // The worker has ended (its pipe is readable): joins it and shows the
  // result, or "cancelled", or its error, restoring the previous result;
  // for a load, the pictures read (or keeps the previous ones, cancelled).
  void searchEnded();
  // Waits for the running search, if any, and shows how it ended.
  void finishSearch() { searchEnded(); }

  void displaySol();

  // Shows the rectangle "(x, y)   w: W  h: H" in XF_posit[0].
  void showRect();
  // Formats a label of a value box into an 80-character buffer and hands it
  // to the toolkit, one size smaller when it does not fit the box.
  void setLabel(FL_OBJECT* obj, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

 private:
  // Truncation toward zero. A position that is not a number (a degenerate
  // view) or lies beyond the int range is far outside every image: it maps
  // to -1, INT_MIN or INT_MAX, which the views ignore.
  static int toPixel(double v) {
    if (std::isnan(v)) return -1;
    if (v <= -2147483649.0) return INT_MIN;
    if (v >= 2147483648.0) return INT_MAX;
    return static_cast<int>(v);
  }
  // What a load reads and makes, away from the loop: the two rasters, the
  // matcher with the rectangle (kept inside the left picture) as its
  // pattern, and the reasons of what failed. Owns what was not taken.
  struct Loaded {
    std::string left, right;  // the files
    unsigned char *imag = nullptr, *target = nullptr;
    int wimag = 0, himag = 0, wtar = 0, htar = 0;
    ZO_LoadResult leftStatus, rightStatus;
    ABFmatch* abf = nullptr;
    Vect2D ra, rb;
    std::string failWhat, failReason;  // the matcher could not be made
    bool cancelled = false;
    ~Loaded();
    // Reads both files and makes the matcher; cancel (may be null) stops it.
    void read(const std::atomic<bool>* cancel);
  };
  std::unique_ptr<Loaded> load_;  // the load on the worker, until shown
  void showLoaded(Loaded& l);
  void loadEnded();
  static void keepRectInside(Vect2D& ra, Vect2D& rb, int wimag, int himag);
  void runSearches(const Method* methods, int n, bool compare);
  void showRunning(bool on);
  PM_OverlaySpec overlaySpec() const;
  void refreshOverlay();

  // The run in progress: what it searches and what it found. Written by
  // the worker, read by the loop only after the worker has been joined.
  struct Run {
    bool compare = false;
    int n = 0;
    Method methods[kMethodCount] = {};
    long micros[kMethodCount] = {};
    bool cancelled = false;
    std::unique_ptr<PM_OverlayGeometry> geometry;
  };
  Run run_;
  // The lists on show while a run refills the matcher's; they come back
  // when the run is cancelled or fails.
  ZO_Dlist<Vect2D> setAside_[kMethodCount];
  void computeRatios(int wtex, int htex, int wim, int him, double& xrat, double& yrat) const;
  void showSide(unsigned char* raster, int wim, int him, unsigned char*& tex, int& wtex, int& htex,
                double& xrat, double& yrat, double& xpix, double& ypix, FL_OBJECT* sizeBox);
};

#endif

// patternMatch.h - the matching engine: exact 2-D colour pattern matching.
//
// Rasters are 3 bytes per pixel (R, G, B), interleaved, rows without
// padding, row 0 at the top: pixel (x, y) of an image w pixels wide starts
// at byte (y * w + x) * 3. Two pixels are equal when all three bytes are.
//
// ABFmatch finds every position of the target at which each pixel of the
// pattern equals the target pixel under it, by one of three methods:
//   NaiveSearch()  position by position            -> sol_naiv
//   ABFsearch()    witness duels + verification    -> sol_abf
//   KODsearch()    histogram-pruned quartering     -> sol_kod
// A position is the target pixel under the pattern's top-left pixel.
// Each search adds its positions to its own list (the caller empties the
// lists beforehand) and returns the CPU time of the calling thread
// spent in its timed section, in microseconds. A search on a matcher that is
// not ready() returns 0 and finds nothing; a pattern wider or taller than
// the target has no position.
//
// Usage: ABFmatch m(imag, wimag, himag, target, wtar, htar);
//        m.SetNewPattern(w, h, imag + (x + y * wimag) * 3);
//        long us = m.search(Method::ABF);  // positions in m.solutions(Method::ABF)
// KODsearch makes the HSV copies (RGB2HSV) itself when it first needs them.
// The matcher reads the two rasters and never frees them; they must outlive
// it. The engine uses the C++ standard library, POSIX memory calls (mmap,
// madvise: common/ZO_hugePages.h) and x86 SIMD kernels chosen at start.
#ifndef PM_PATTERNMATCH_H
#define PM_PATTERNMATCH_H

#include "ZO_largeBuffer.h"
#include "doubleLists.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>

// Integer point or displacement: x is the column, y the row.
class Vect2D {
 public:
  Vect2D() {}  // coordinates left unset
  Vect2D(int x, int y) {
    p[0] = x;
    p[1] = y;
  }

  bool operator==(const Vect2D& v) const { return p[0] == v.p[0] && p[1] == v.p[1]; }
  bool operator!=(const Vect2D& v) const { return !(*this == v); }

  void set(int x, int y) {
    p[0] = x;
    p[1] = y;
  }
  void set(const int* xy) {
    p[0] = xy[0];
    p[1] = xy[1];
  }
  void set(const Vect2D& v) { *this = v; }
  void setX(int x) { p[0] = x; }
  void setY(int y) { p[1] = y; }

  const int* get() const { return p; }
  int x() const { return p[0]; }
  int y() const { return p[1]; }

 private:
  int p[2];
};

// The largest int in both coordinates: "no witness" in the witness table.
const Vect2D kNoVect(INT_MAX, INT_MAX);

// A set of candidate positions of the target, one bit a position, kept by
// lines: with Kind::Columns line c holds the rows of column c's candidates,
// with Kind::Rows line y the columns of row y's. The storage is made once,
// for the whole target, so that a search allocates nothing for its
// candidates; a line is read in ascending order along it.
class ABFlines {
 public:
  enum class Kind { Columns, Rows };
  typedef unsigned long long Word;  // 64 positions

  ABFlines() {}
  ~ABFlines() { release(); }
  ABFlines(const ABFlines&) = delete;
  ABFlines& operator=(const ABFlines&) = delete;

  // Storage for `lines` lines of `length` positions, all empty (unless
  // `empty` is false: then as they were, for a caller that empties them
  // before it reads them); the storage it holds is reused when large
  // enough. Out of memory: throws std::bad_alloc and holds nothing.
  void make(Kind k, int lines, int length, bool empty = true);
  // The same in storage of `capacity` words that the caller owns and keeps
  // for as long as these lines use it (release() forgets it); own storage
  // is made as by make() when it is too small.
  void makeIn(Kind k, int lines, int length, Word* storage, size_t capacity, bool empty = true);
  void release();

  // One line, read-only.
  class Line {
   public:
    Line(const Word* w, int nWords, int index, Kind k)
        : bits(w), words(nWords), at(index), kind(k) {}
    bool empty() const {
      for (int i = 0; i < words; ++i)
        if (bits[i]) return false;
      return true;
    }
    int length() const {
      int n = 0;
      for (int i = 0; i < words; ++i) n += __builtin_popcountll(bits[i]);
      return n;
    }
    // Calls f(position) for each position of the line, in ascending order.
    template <class F>
    void forEach(F f) const {
      for (int i = 0; i < words; ++i)
        for (Word b = bits[i]; b; b &= b - 1) {
          const int k = i * 64 + __builtin_ctzll(b);
          f(kind == Kind::Columns ? Vect2D(at, k) : Vect2D(k, at));
        }
    }

   private:
    const Word* bits;
    int words;
    int at;
    Kind kind;
  };

  Line operator[](int i) const { return Line(line(i), words, i, kind); }
  int lineCount() const { return nLines; }
  int lineLength() const { return length; }
  int wordsPerLine() const { return words; }
  Word* line(int i) { return bits + size_t(i) * size_t(words); }
  const Word* line(int i) const { return bits + size_t(i) * size_t(words); }
  void set(int i, int k) { line(i)[k >> 6] |= Word(1) << (k & 63); }
  void reset(int i, int k) { line(i)[k >> 6] &= ~(Word(1) << (k & 63)); }
  bool has(int i, int k) const { return (line(i)[k >> 6] >> (k & 63)) & 1; }
  // Empties lines first to last.
  void clear(int first, int last);

 private:
  Word* bits = nullptr;
  size_t capacity = 0;  // words held by bits
  ZO_LargeBuffer own;   // bits when made here (else the caller's storage)
  int nLines = 0, length = 0, words = 0;
  Kind kind = Kind::Columns;
};

// Colour histogram of HSV pixels: 8 bins of 32 values per channel; bins 0-7
// count channel 0, 8-15 channel 1, 16-23 channel 2.
class Histogram {
 public:
  Histogram() {}  // bins left unset; clrHist() clears them
  void clrHist() {
    for (int i = 0; i < 24; ++i) histo[i] = 0;
  }
  void addPixel(const unsigned char* pix) {
    ++histo[pix[0] >> 5];
    ++histo[8 + (pix[1] >> 5)];
    ++histo[16 + (pix[2] >> 5)];
  }
  // 1 when every bin of this histogram is <= the same bin of htg, else 0.
  unsigned char lessthan(const Histogram& htg) const {
    for (int i = 0; i < 24; ++i)
      if (htg.histo[i] < histo[i]) return 0;
    return 1;
  }

  int histo[24];
};

class ABFmatch;
struct ABFscratch;  // the ABF search's work space (abfScratch.h)

// The fast paths of the ABF search, each on by default. With one off, the
// search takes the general path there and returns exactly the same; they
// are switches for the tests and the benchmark (docs/ABF.md numbers them).
struct ABFfastPaths {
  bool columnGroup = true;  // column duels: 64 columns meeting the same events at once
  bool alongRows = true;    // duels across columns: rows a pattern's height apart, along the row
  bool oneRow = true;       // patterns one row high: the duels across columns row by row
  bool wordRuns = true;     // duels with the right neighbour, 64 at a time, runs at once
  bool nearTable = true;    // the duels of small patterns from a table
  bool wholeWords = true;   // verification: 64 covered columns compared at once
  bool probe = true;        // sparse candidates: the rarest pixels found, verified in place
  bool rareByte = true;     // and rows skipped to the rarest of their bytes (memchr)
};

// The three search methods, numbered as the workbench's method buttons.
enum class Method : int { ABF = 0, KOD = 1, Naive = 2 };
constexpr int kMethodCount = 3;

// A colour as three bytes, 0-255 each.
struct RgbColour {
  unsigned char r, g, b;
};

// One row per method: its names, the colours it is shown in, its search and
// its solution list. Every caller that goes through the methods (the
// workbench, the finder and its outputs, the tests, the benchmark) reads
// this table, so a method is added here once.
struct MethodInfo {
  Method id;
  const char* name;                       // "Amir-Benson-Farach", ...: what the user reads
  const char* shortName;                  // "abf", ...: the finder's --method value, the
                                          // method in CSV and JSON; lower case, unique
  RgbColour outline;                      // its matches' outlines, on screen and in pictures
  RgbColour plot;                         // its curve on the comparison plots
  long (ABFmatch::*run)();                // the search
  ZO_Dlist<Vect2D> ABFmatch::*solutions;  // where it puts its positions
};
// In Method order: kMethods[int(m)].id == m.
extern const MethodInfo kMethods[kMethodCount];
struct ABFmethodTable;  // what kMethods reads of the matcher (patternMatch.cpp)
inline const MethodInfo& methodInfo(Method m) {
  return kMethods[int(m)];
}

class ABFmatch {
 public:
  // imag/target may be null (a matcher without images: never ready()).
  // Out of memory: throws std::bad_alloc, having released what it took.
  ABFmatch(const unsigned char* imag, int wimag, int himag, const unsigned char* target, int wtar,
           int htar);
  ~ABFmatch();
  ABFmatch(const ABFmatch&) = delete;
  ABFmatch& operator=(const ABFmatch&) = delete;

  // Sets the pattern to the w x h rectangle of the source image whose
  // top-left pixel is at address p inside imag. A rectangle that is empty or
  // does not lie inside the source image leaves the matcher without a
  // pattern (not ready()). The witness table's storage is kept while
  // patterns do not grow in area; its entries are kept while the rectangle
  // stays the same (address and size: the rasters do not change during the
  // matcher's life). Out of memory for a new table: throws std::bad_alloc,
  // and the previous pattern stays (its table is made again when needed).
  void SetNewPattern(int w, int h, const unsigned char* p);

  // Makes the wimag x himag raster at imag (read in place, as the first)
  // the source image of the patterns to come. The matcher is left without
  // a pattern (not ready() until SetNewPattern) and its witness table's
  // entries are forgotten; the target and what was prepared from it (its
  // HSV copy, the colour counts, the ABF work space) stay. The new source's
  // HSV copy is made here when the target's copy exists, else with it by
  // the next RGB2HSV (or the KODsearch that needs them). A null imag or an
  // empty size leaves a matcher without a source. Out of memory: throws
  // std::bad_alloc, the new source set without its HSV copy (made again
  // when needed).
  void SetNewSource(const unsigned char* imag, int wimag, int himag);

  // Points the matcher at another target raster of wtar x htar pixels (read
  // in place, as the first). The source, the pattern and its witness table
  // stay; the solution lists are emptied; the storage sized by the target
  // (candidate bitmaps, the ABF work space, the HSV copy, the colour counts)
  // is kept and reused when it is large enough and made anew when the new
  // target is larger, so that a batch searching target after target with
  // one matcher touches no fresh memory once it has met its largest
  // target. The HSV copy and the colour counts are made again for the new
  // target when KODsearch needs them. A null target or an empty size leaves
  // a matcher that is not ready(). Out of memory: throws std::bad_alloc and
  // the matcher has no target (not ready()) until a call that succeeds.
  void SetNewTarget(const unsigned char* target, int wtar, int htar);

  // Makes the HSV copies of both rasters (H, S, V, each 0-255), used by the
  // histograms of KODsearch. Does nothing on a matcher without rasters.
  // Out of memory: throws std::bad_alloc, with no copy or only the first.
  void RGB2HSV();

  // Both rasters present and a pattern set.
  bool ready() const { return imag && target && pattern && wtar > 0 && htar > 0; }

  long NaiveSearch();
  long ABFsearch();
  long KODsearch();

  // The search of method m (see methodInfo), with the same result and time.
  // Clears cancelled() first.
  long search(Method m) {
    wasCancelled = false;
    return (this->*methodInfo(m).run)();
  }

  // Cancelling a search from another thread: the searches read *flag at a
  // coarse grain (a column, a row, a recursion node, never a pixel) and,
  // once it reads true, stop early. The solution list of a cancelled search
  // holds an incomplete result; cancelled() tells so until search() starts
  // the next one. Null (the default) means never cancelled. The flag must
  // outlive the matcher or be reset to null.
  void setCancelFlag(const std::atomic<bool>* flag) { cancelFlag = flag; }
  bool cancelled() const { return wasCancelled; }
  // The solution list of method m.
  ZO_Dlist<Vect2D>& solutions(Method m) { return this->*methodInfo(m).solutions; }
  const ZO_Dlist<Vect2D>& solutions(Method m) const { return this->*methodInfo(m).solutions; }
  // Empties the three solution lists.
  void clearSolutions() {
    for (const MethodInfo& mi : kMethods) (this->*mi.solutions).clear();
  }

  // Fills the witness table for the current pattern. ABFsearch calls it
  // when its duels need the table and it does not hold the current
  // pattern's entries yet, so it is built at most once per pattern.
  void Witness();
  // True while the witness table holds the current pattern's entries.
  bool witnessCurrent() const { return witnessFresh; }

  // Makes kodCounts from the HSV target (called by the first KODsearch,
  // and by the next one after each RGB2HSV). A raised cancel flag, read
  // once per band of 8 rows, leaves them unmade.
  void KODcounts();

  // Pattern and target sizes.
  int wp() const { return wpat; }
  int hp() const { return hpat; }
  int wt() const { return wtar; }
  int ht() const { return htar; }

  // The two rasters the matcher reads (null when it has none) and the
  // source's size.
  const unsigned char* sourceImage() const { return imag; }
  int sourceWidth() const { return wimag; }
  int sourceHeight() const { return himag; }
  const unsigned char* targetImage() const { return target; }

  // The pattern's place in the source image: the column and row of its
  // top-left pixel, its width and height; all 0 when there is no pattern.
  struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& r) const { return x == r.x && y == r.y && w == r.w && h == r.h; }
    bool operator!=(const Rect& r) const { return !(*this == r); }
  };
  bool hasPattern() const { return pattern != nullptr; }
  Rect patternRect() const;
  // The pattern's top-left pixel in the source image (null without one);
  // its rows are sourceWidth() pixels apart.
  const unsigned char* patternImage() const { return pattern; }

  // The HSV copies of the source and the target (see RGB2HSV), null until
  // they are made.
  const unsigned char* hsvSource() const { return HSVimag; }
  const unsigned char* hsvTarget() const { return HSVtarget; }
  // The colour counts of KODsearch (see KODcounts), null until made.
  const unsigned* regionCounts() const { return kodCounts; }

  // Whether the last ABFsearch took the duels (false when it verified the
  // candidates of the pattern's rarest pixels in place, see ABFfastPaths).
  bool lastSearchDueled() const { return dueled; }
  // Whether the last ABFsearch skipped along rows to a rare byte of the
  // rarest probe pixel (ABFfastPaths::rareByte) on some of its rows.
  bool lastSearchSkipped() const { return skipped; }

  // Pixel addressing: a target pixel, and the witness table's entries.
  const unsigned char* tar(int x, int y) const {
    return target + (size_t(y) * size_t(wtar) + size_t(x)) * 3;
  }
  // Witness entry of displacement (dx, dy), 0 <= dx < wpat, |dy| < hpat.
  const Vect2D& wit(int dx, int dy) const { return witness[wTh + dy * wpat + dx]; }
  void Swit(int dx, int dy, const Vect2D& w) { witness[wTh + dy * wpat + dx] = w; }
  void Swit(int dx, int dy, int r, int s) { witness[wTh + dy * wpat + dx].set(r, s); }

  // The ABF search keeps the duels of patterns with at most kNearSteps
  // displacements (wpat * (2 hpat - 1)) in a table, and reads the row heads
  // of patterns at most kFewRows high one by one.
  static constexpr size_t kNearSteps = 4096;
  static constexpr int kFewRows = 8;
  // The column duels work this many columns side by side, this many rows
  // at a time.
  static constexpr int kColumnsAtOnce = 64;
  static constexpr int kRowsAtOnce = 32;

 protected:
  friend struct ABFmethodTable;

  // HSV copies of the two rasters, made and freed by the matcher; the
  // rasters themselves are only read.
  unsigned char* HSVimag;
  unsigned char* HSVtarget;
  int wimag, himag;
  const unsigned char* imag;
  int wtar, htar;
  const unsigned char* target;
  int wpat, hpat;
  const unsigned char* pattern;
  Vect2D* witness;
  // The ABF candidates: col[c] the candidates of column c left by the
  // column duels and then by the duels across columns, when the last
  // search took them (lastSearchDueled()); row[y] the
  // candidates of row y still standing while the columns are worked from
  // right to left (empty between searches).
  ABFlines row;
  ABFlines col;
  Histogram patHist;
  Histogram tarH;
  ZO_Dlist<Vect2D> sol_abf;
  ZO_Dlist<Vect2D> sol_kod;
  ZO_Dlist<Vect2D> sol_naiv;
  int wTh;
  unsigned char part;
  // Colour counts of the HSV target for KODsearch: for the grid points
  // (i * 8, j * 16) (the last ones clipped to the target's right and bottom
  // edges), the 24 bins of the histogram of the pixels above and to the
  // left, (ny + 1) x (nx + 1) x 24 counts for nx x ny cells 8 pixels wide
  // and 16 high.
  unsigned* kodCounts;
  bool kodCountsMade;

 public:
  // The ABF search's fast paths (for tests and benchmarks).
  ABFfastPaths fastPaths;

 protected:
  // The ABF search, phase by phase (docs/ABF.md). Column duels
  // (abfColumns.cpp):
  struct ColumnRun;
  struct ColumnGroup;
  void ABFalgoB(int c0, int count);
  void prepareColumnSteps();
  void groupDuels(int c0, ColumnGroup& g, int low, ColumnRun* runs);
  void sweepColumn(int cc, ColumnRun& run, int low);
  // The grid and the splits (abfGrid.cpp):
  void markGrid();
  int findLastOffGrid(int c) const;
  void columnSplits(int lo, int hi, int* split) const;
  int stretchStart(int lo, int hi, int* split) const;
  // Duels across columns, column by column (abfAcross.cpp):
  bool duelAcrossColumns();
  bool acrossStretch(int lo, int a, int b, const int* split);
  void ABFacross(int cc, int last);
  void dropHeadsOutOfReach(int cc);
  int ABFbottomUp(int* rows, int n, int cc);
  int ABFTopDown(int* rows, int n, int cc);
  void joinRows(int cc, int last);
  void refreshHeads(int cc, int y0, int y1);
  void seedRows();
  // Duels across columns along rows (abfAlongRows.cpp):
  void prepareRowSteps();
  void ABFacrossRows(int lo, int hi, const int* split);
  // Patterns one row high (abfOneRow.cpp):
  bool ABFflatRows();
  void flatRow(int y);
  // Sparse candidates (abfProbe.cpp): Found (the list filled) or Cancelled,
  // or Dense (nothing added): the duels are left to do the search.
  enum class ProbeResult { Found, Dense, Cancelled };
  ProbeResult probeSearch();
  void chooseProbes();
  // A pattern pixel the probes may use: its place, and its colour's index.
  struct ProbeSpot {
    int dx, dy, colour;
  };
  bool rareByteProbes(const ProbeSpot* spots, int nSpots, const unsigned char* const* pixels,
                      int nColours);
  bool probesLookDense() const;
  void listProbed(int first, int last);
  void markRow(int y, int& first, int& last);
  void clearProbedRows(int first, int last);
  ABFlines::Word probeRun(int x0, int y, int n) const;
  long skipRow(int y, int lastCol, bool exact, long& hits, int& first, int& last);
  long probeRow(int y, int lastCol, bool exact, int& first, int& last);
  bool occursAt(int x, int y) const;
  // The search and verification (abfSearch.cpp, abfVerif.cpp):
  bool duelAndVerify();
  bool ABFverif(ZO_Dlist<Vect2D>& res);
  bool compareCovered(int first, int last);
  void compareCoveredRow(int y, int last, const unsigned char* first48);
  ABFlines::Word wholeWordMismatches(const unsigned char* t, int x0, int y) const;
  bool keepUnspoiled(int first, int last);
  // Whether the duels across columns read a table (kNearSteps).
  bool usesNearTable() const {
    return fastPaths.nearTable && size_t(wpat) * size_t(2 * hpat - 1) <= kNearSteps;
  }
  // Debug-build checks of what the phases rely on (abfChecks.cpp); a
  // release build compiles them out.
#ifdef NDEBUG
  void checkColumnStacks(int, int) const {}
  void checkReach(int) const {}
  void checkSurvivorsAgree() const {}
#else
  void checkColumnStacks(int c0, int count) const;
  void checkReach(int cc) const;
  void checkSurvivorsAgree() const;
#endif
  bool gridApart = false;

  // The histogram of a rectangle of the HSV target into tarH. KODsearch
  // now reads the region counts (kodCounts) instead; RegionHist stays part
  // of the matcher, with its tests, as the plain way to the same counts.
  void RegionHist(int x1, int y1, int x2, int y2);
  void KODrecurs(int x1, int y1, int x2, int y2);
  bool KODblockFits(int x1, int y1, int x2, int y2) const;
  void KODleaves(int x1, int y1, int x2, int y2);
  // The pattern's non-empty bins, the fullest first, with their counts.
  int kodBins[24];
  int kodNeed[24];
  int kodBinCount = 0;

  // Work space of the ABF search, made with the matcher and sized by the
  // target (abfScratch.h); null on a matcher without a target.
  std::unique_ptr<ABFscratch> abfWork;

  // True (and cancelled() from then on) once the cancel flag is raised.
  bool stopRequested() {
    if (cancelFlag && cancelFlag->load(std::memory_order_relaxed)) wasCancelled = true;
    return wasCancelled;
  }
  const std::atomic<bool>* cancelFlag = nullptr;
  bool wasCancelled = false;

  bool witnessFresh = false;      // see witnessCurrent()
  ZO_LargeBuffer hsvTargetStore;  // HSVtarget's storage (Mapped)
  bool hsvTargetStale = false;    // HSVtarget holds an earlier target's copy
  ZO_LargeBuffer kodCountsStore;  // kodCounts' storage (Mapped)
  bool dueled = false;            // see lastSearchDueled()
  bool skipped = false;           // see lastSearchSkipped()

  // True when the pattern fits inside the target (there is a position).
  bool fits() const {
    return wpat <= wtar && hpat <= htar;
  }
  // Pixel equality (three bytes).
  static bool same(const unsigned char* a, const unsigned char* b) {
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
  }

 private:
  // Releases every buffer the matcher owns and forgets it.
  void release();
  // Makes `row` and `col` for the target, in the work space's block when
  // there is one.
  void makeLines();
  // Empties what the duels start from empty (see ABFscratch), once for a
  // target.
  void emptyDuelBitmaps();
};

// CPU time of the calling thread, in microseconds. The searches time
// themselves with it: the image and GL libraries run threads of their own,
// whose time is not the search's. The thread's CPU clock is read rather than
// getrusage(): the kernel brings the run time that getrusage() reports up to
// date only at scheduler ticks (4 ms here), so a search shorter than a tick
// often read as 0. A search makes no system calls, so the little system time
// this clock includes is the odd page fault.
long ZO_threadCpuTime();

#endif  // PM_PATTERNMATCH_H

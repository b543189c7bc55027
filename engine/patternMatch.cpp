// patternMatch.cpp - the matcher object: construction, patterns, HSV copies,
// timing.
#include "patternMatch.h"
#include "uchar.h"

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "abfScratch.h"
#include "hsvConvert.h"

// The solution lists, which the matcher keeps to itself, as kMethods
// names them.
struct ABFmethodTable {
  static constexpr ZO_Dlist<Vect2D> ABFmatch::*abf = &ABFmatch::sol_abf;
  static constexpr ZO_Dlist<Vect2D> ABFmatch::*kod = &ABFmatch::sol_kod;
  static constexpr ZO_Dlist<Vect2D> ABFmatch::*naive = &ABFmatch::sol_naiv;
};

const MethodInfo kMethods[kMethodCount] = {
    {Method::ABF,
     "Amir-Benson-Farach",
     "abf",
     {255, 255, 0},  // yellow
     {0, 0, 0},      // black
     &ABFmatch::ABFsearch,
     ABFmethodTable::abf},
    {Method::KOD,
     "Korrin-Obrad-Dasvel",
     "kod",
     {255, 128, 0},  // orange
     {255, 128, 0},  // orange
     &ABFmatch::KODsearch,
     ABFmethodTable::kod},
    {Method::Naive,
     "Naive Method",
     "naive",
     {0, 0, 255},  // blue
     {0, 0, 255},  // blue
     &ABFmatch::NaiveSearch,
     ABFmethodTable::naive},
};

long ZO_threadCpuTime() {
  struct timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return long(ts.tv_sec) * 1000000L + long(ts.tv_nsec / 1000);
}

ABFmatch::ABFmatch(const uchar* imag_, int wimag_, int himag_, const uchar* target_, int wtar_,
                   int htar_)
    : HSVimag(nullptr),
      HSVtarget(nullptr),
      wimag(wimag_),
      himag(himag_),
      imag(imag_),
      wtar(wtar_),
      htar(htar_),
      target(target_),
      wpat(0),
      hpat(0),
      pattern(nullptr),
      witness(nullptr),
      wTh(0),
      part(0),
      kodCounts(nullptr),
      kodCountsMade(false) {
  patHist.clrHist();
  tarH.clrHist();
  // Storage sized by the target is made once here, so that a search
  // allocates nothing but the nodes of its solution list.
  // When memory runs out (std::bad_alloc), what was taken is given back
  // before the exception leaves: no destructor runs for a half-made object.
  if (wtar > 0 && htar > 0) {
    try {
      if (target) abfWork.reset(new ABFscratch(wtar, htar));
      makeLines();
    } catch (...) {
      release();
      throw;
    }
  }
}

ABFmatch::~ABFmatch() {
  release();
}

void ABFmatch::release() {
  abfWork.reset();
  col.release();
  row.release();
  delete[] witness;
  delete[] HSVimag;
  hsvTargetStore.reset();
  kodCountsStore.reset();
  witness = nullptr;
  HSVimag = HSVtarget = nullptr;
  kodCounts = nullptr;
}

ABFscratch::ABFscratch(int w, int h) : width(w), height(h) {
  const size_t rowWords = (size_t(w) + 63) / 64, colWords = (size_t(h) + 63) / 64;
  const size_t bitmap = size_t(h) * rowWords;
  // rowBand, covered, mismatch, the row lines (bitmap words each) and the
  // column lines.
  rowLinesWords = bitmap;
  colLinesWords = size_t(w) * colWords;
  const size_t blockWords = 4 * bitmap + colLinesWords;
  // From an eighth of a huge page on, sized so that malloc, when it maps
  // the block (as in a fresh process), maps whole huge pages; a process
  // that makes matcher after matcher gets it back from malloc. Not made in
  // one call: on huge pages its first touch makes it whole, and memory
  // malloc gives back has its pages already (a Room buffer).
  block = ZO_LargeBuffer::make(ZO_LargeBuffer::Kind::Room, blockWords * sizeof(Word));
  rowLines = block.as<Word>();
  rowBand = rowLines + bitmap;
  covered = rowBand + bitmap;
  mismatch = covered + bitmap;
  colLines = mismatch + bitmap;
  columnSteps.reset(new DuelStep[size_t(h)]);
  groupColours.reset(new uchar[48 * size_t(h)]);
  groupCands.reset(new Word[colWords]());
  grid.reset(new Word[colWords]());
  lastOffGrid.reset(new int[size_t(w)]);
  rowHead.reset(new int[size_t(h)]);
  reachBits.reset(new Word[colWords]());
  probedRows.reset(new Word[colWords]());
  columnCands.reset(new int[size_t(h)]);
  rowSteps.reset(new DuelStep[size_t(w)]);
  nearSteps.reset(new DuelStep[ABFmatch::kNearSteps]);
  rowStack.reset(new int[size_t(w)]);
  rowWork.reset(new Word[rowWords]());
  lastSurvivor.reset(new int[size_t(w)]);
}

void ABFscratch::reuseFor(int w, int h) {
  const size_t rowWords = (size_t(w) + 63) / 64, colWords = (size_t(h) + 63) / 64;
  std::fill_n(groupCands.get(), colWords, Word(0));
  std::fill_n(grid.get(), colWords, Word(0));
  std::fill_n(reachBits.get(), colWords, Word(0));
  std::fill_n(rowWork.get(), rowWords, Word(0));
  duelBitmapsEmpty = false;
}

void ABFlines::make(Kind k, int lines, int len, bool empty) {
  const int w = (len + 63) / 64;
  const size_t need = size_t(lines) * size_t(w);
  if (need > capacity) {
    release();
    // Written whole before it is read: its pages made in one call.
    own = ZO_LargeBuffer::make(ZO_LargeBuffer::Kind::Filled, need * sizeof(Word));
    bits = own.as<Word>();
    capacity = need;
  }
  if (empty) std::fill_n(bits, need, Word(0));
  kind = k;
  nLines = lines;
  length = len;
  words = w;
}

void ABFlines::makeIn(Kind k, int lines, int len, Word* storage, size_t storageWords, bool empty) {
  const size_t need = size_t(lines) * size_t((len + 63) / 64);
  if (storage && need <= storageWords && storage != bits) {
    release();
    bits = storage;
    capacity = storageWords;
  }
  make(k, lines, len, empty);
}

void ABFlines::release() {
  own.reset();
  bits = nullptr;
  capacity = 0;
  nLines = length = words = 0;
}

void ABFlines::clear(int first, int last) {
  if (first > last) return;
  std::memset(line(first), 0, sizeof(Word) * size_t(words) * size_t(last - first + 1));
}

void ABFmatch::SetNewPattern(int w, int h, const uchar* p) {
  // The pattern is read in place inside the source image, so the rectangle
  // must lie inside it: p on a pixel boundary, w columns to the right and h
  // rows down still within the image.
  bool inside = false;
  if (imag && p && w > 0 && h > 0 && wimag > 0 && himag > 0) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(imag);
    const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(p);
    if (b >= a && (b - a) % 3 == 0) {
      const std::uintptr_t px = (b - a) / 3;
      const std::uintptr_t x = px % std::uintptr_t(wimag);
      const std::uintptr_t y = px / std::uintptr_t(wimag);
      inside = x + std::uintptr_t(w) <= std::uintptr_t(wimag) &&
               y + std::uintptr_t(h) <= std::uintptr_t(himag);
    }
  }
  if (!inside) {
    pattern = nullptr;
    wpat = hpat = 0;
    witnessFresh = false;
    return;
  }
  if (p == pattern && w == wpat && h == hpat) return;  // the table still holds

  witnessFresh = false;
  // The witness table is made first: when memory runs out it throws
  // std::bad_alloc and the matcher keeps its previous pattern.
  if (!witness || wTh < w * h) {
    Vect2D* table = new Vect2D[2 * size_t(w) * size_t(h)];
    delete[] witness;
    witness = table;
  }
  wTh = w * h;
  pattern = p;
  wpat = w;
  hpat = h;
}

ABFmatch::Rect ABFmatch::patternRect() const {
  if (!pattern) return Rect{0, 0, 0, 0};
  // SetNewPattern keeps only a pattern inside the source, on a pixel.
  const size_t px = size_t(pattern - imag) / 3;
  return Rect{int(px % size_t(wimag)), int(px / size_t(wimag)), wpat, hpat};
}

void ABFmatch::SetNewSource(const uchar* imag_, int wimag_, int himag_) {
  SetNewPattern(0, 0, nullptr);
  delete[] HSVimag;
  HSVimag = nullptr;
  if (!imag_ || wimag_ <= 0 || himag_ <= 0) {
    imag = nullptr;
    wimag = himag = 0;
    return;
  }
  imag = imag_;
  wimag = wimag_;
  himag = himag_;
  // The source's copy is made beside the target's; without the target's,
  // the next RGB2HSV makes both.
  if (HSVtarget) {
    const size_t pixels = size_t(wimag) * size_t(himag);
    HSVimag = new uchar[pixels * 3];
    ZO_hsvConvert(imag, pixels, HSVimag);
  }
}

void ABFmatch::makeLines() {
  if (abfWork) {
    // The column lines and the duels' bitmaps are emptied by the first
    // search that duels (emptyDuelBitmaps): a search the probes settle
    // never touches them.
    row.makeIn(ABFlines::Kind::Rows, htar, wtar, abfWork->rowLines, abfWork->rowLinesWords);
    col.makeIn(ABFlines::Kind::Columns, wtar, htar, abfWork->colLines, abfWork->colLinesWords,
               false);
    abfWork->duelBitmapsEmpty = false;
  } else {
    row.make(ABFlines::Kind::Rows, htar, wtar);
    col.make(ABFlines::Kind::Columns, wtar, htar);
  }
}

void ABFmatch::emptyDuelBitmaps() {
  if (!abfWork || abfWork->duelBitmapsEmpty) return;
  const size_t bitmap = size_t(htar) * ((size_t(wtar) + 63) / 64);
  std::fill_n(abfWork->rowBand, bitmap, ABFlines::Word(0));
  std::fill_n(abfWork->covered, bitmap, ABFlines::Word(0));
  std::fill_n(abfWork->mismatch, bitmap, ABFlines::Word(0));
  col.clear(0, col.lineCount() - 1);
  abfWork->duelBitmapsEmpty = true;
}

void ABFmatch::SetNewTarget(const uchar* target_, int wtar_, int htar_) {
  clearSolutions();
  kodCountsMade = false;
  hsvTargetStale = HSVtarget != nullptr;
  dueled = false;
  target = target_;
  wtar = wtar_;
  htar = htar_;
  if (!target || wtar <= 0 || htar <= 0) {
    target = nullptr;
    wtar = htar = 0;
    return;
  }
  // What a larger target needs is made before anything else changes; when
  // memory runs out the matcher is left without a target.
  try {
    if (HSVtarget && size_t(wtar) * size_t(htar) * 3 > hsvTargetStore.size()) {
      hsvTargetStore.reset();
      HSVtarget = nullptr;
      hsvTargetStale = false;
    }
    if (abfWork && abfWork->fits(wtar, htar))
      abfWork->reuseFor(wtar, htar);
    else {
      row.release();  // their storage may be the work space's
      col.release();
      abfWork.reset();
      abfWork.reset(new ABFscratch(wtar, htar));
    }
    makeLines();
  } catch (...) {
    target = nullptr;
    wtar = htar = 0;
    throw;
  }
}

namespace {

// A copy's storage, made on the first conversion and kept (SetNewTarget
// lets a target's copy go when a larger target comes).
uchar* hsvStorage(uchar* buf, const uchar* rgb, int w, int h) {
  if (buf || !rgb || w <= 0 || h <= 0) return buf;
  // Freed with delete[] (ABFmatch::release), as the Python module's own.
  return ZO_LargeBuffer::make(ZO_LargeBuffer::Kind::Filled, size_t(w) * size_t(h) * 3).release();
}

}  // namespace

void ABFmatch::RGB2HSV() {
  kodCountsMade = false;
  // When the storage cannot be had (std::bad_alloc) both copies go, so that
  // no half-made pair is read.
  try {
    HSVimag = hsvStorage(HSVimag, imag, wimag, himag);
    if (!HSVtarget && target && wtar > 0 && htar > 0) {
      // The target's copy in a mapping of its own.
      const size_t bytes = size_t(wtar) * size_t(htar) * 3;
      hsvTargetStore = ZO_LargeBuffer::make(ZO_LargeBuffer::Kind::Mapped, bytes);
      HSVtarget = hsvTargetStore.as<uchar>();
    }
  } catch (...) {
    delete[] HSVimag;
    hsvTargetStore.reset();
    HSVimag = HSVtarget = nullptr;
    throw;
  }
  if (HSVimag) ZO_hsvConvert(imag, size_t(wimag) * size_t(himag), HSVimag);
  if (HSVtarget) ZO_hsvConvert(target, size_t(wtar) * size_t(htar), HSVtarget);
  hsvTargetStale = false;
}

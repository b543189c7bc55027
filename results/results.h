// results.h - what a search found, written out: plain lines, CSV, JSON, and
// the target as a PNG picture with every match outlined in its method's
// colour. Plain C++ and libpng: the headless finder and the workbench's save
// command share it.
//
// Positions are the target pixel under the pattern's top-left pixel, in the
// order of the runs' lists; every number is written as an exact integer.
#ifndef PM_RESULTS_H
#define PM_RESULTS_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "patternMatch.h"
#include "safeWrite.h"

namespace pmres {

// Short key of a method as the finder's options and outputs spell it: its
// short name in kMethods ("abf", "kod", "naive").
const char* methodKey(Method m);
// The method whose short name is key; false when none is.
bool methodFromKey(const std::string& key, Method& m);

// Outline colour of a method, as the workbench draws it: its outline colour
// in kMethods (yellow Amir-Benson-Farach, orange Korrin-Obrad-Dasvel, blue
// naive).
using Rgb = RgbColour;
Rgb methodColour(Method m);

// One method's search of one target.
struct MethodRun {
  Method method = Method::ABF;
  long micros = 0;  // the method's reported CPU time
  std::vector<Vect2D> matches;
};

// The solution list of method m, copied in its order.
std::vector<Vect2D> copyMatches(const ABFmatch& m, Method method);

// The first `limit` positions of v as (x, y) pairs in one flat array: the
// Python module's (N, 2) arrays.
std::vector<std::int64_t> positionPairs(const std::vector<Vect2D>& v, std::size_t limit);

// Sorts positions of a picture `height` rows high by row, then column. The
// methods' own orders (already sorted, or each row left to right with the
// rows last first or in another order) cost one or two passes, not a sort.
void sortByPosition(std::vector<Vect2D>& v, int height);

// One target: its size and the runs of the chosen methods, or the reason it
// could not be searched.
struct TargetResult {
  std::string name;
  std::string error;       // empty when searched
  std::string annotation;  // the outlined picture written for it, if any
  int width = 0, height = 0;
  std::vector<MethodRun> runs;
  bool ok() const { return error.empty(); }
  bool found() const;  // any run has a match
};

// How a run's lines are labelled.
struct Layout {
  bool withName = false;    // several targets: the name first, then nameEnd
  bool withMethod = false;  // several methods: the method key next
  char nameEnd = ':';       // '\0' makes any name unambiguous
};

// "x y" per match, or one count per run (countOnly); prefixed by the name
// and nameEnd and by the method key and ' ' as the layout says. Names are
// written as their bytes.
void writePlain(std::ostream& out, const TargetResult& t, const Layout& l, bool countOnly);

// CSV (RFC 4180 quoting, names as their bytes):
// "target,method,x,y,width,height,error" rows, or "target,method,count,error"
// rows when countOnly; withAnnotation adds an "annotation" column before
// "error": the outlined picture written for the target. A target that
// failed is one row with its name and its reason in the last column, the
// others empty.
void writeCsvHeader(std::ostream& out, bool countOnly, bool withAnnotation = false);
void writeCsvRows(std::ostream& out, const TargetResult& t, int patW, int patH, bool countOnly,
                  bool withAnnotation = false);
std::string csvField(const std::string& s);

// JSON: a string literal with every character that needs it escaped
// (quotes, backslash, control characters); bytes that are not valid UTF-8
// become U+FFFD so the document stays valid.
std::string jsonString(const std::string& s);
// A file name: its string when it is valid UTF-8, otherwise {"bytes":
// BASE64} of its bytes, so that every name can be read back exactly.
std::string jsonName(const std::string& s);
// One target's object (the file by jsonName): {"file": ..., "width": .., "height": .., "methods":
// [{"method": "abf", "name": .., "time_us": .., "count": .., "matches":
// [[x, y], ...]}]}, without "matches" when countOnly; {"file": .., "error":
// ..} for a target that failed; "annotation": .. after "file" when an
// outlined picture was written for it.
void writeJsonTarget(std::ostream& out, const TargetResult& t, bool countOnly);

// The JSON document of a run: writeJsonOpen with the pattern (its file by
// jsonName and its rectangle there), writeJsonNext for each target in
// order (first: the first one), then writeJsonClose:
//   {"pattern": {"file": .., "x": .., "y": .., "width": .., "height": ..},
//    "targets": [
//     {one target, as writeJsonTarget},
//     ...
//    ]}
void writeJsonOpen(std::ostream& out, const std::string& patternFile, int x, int y, int w, int h);
void writeJsonNext(std::ostream& out, const TargetResult& t, bool first, bool countOnly);
void writeJsonClose(std::ostream& out);

// The matches of the given runs as CSV "method,x,y,width,height" (the
// workbench's save): header line first.
void writeMatchesCsv(std::ostream& out, const std::vector<MethodRun>& runs, int patW, int patH);

// Draws a one-pixel outline of every match of every run onto the RGB raster
// (w x h, 3 bytes a pixel): the rectangle's border pixels, nested one pixel
// inwards per method when several runs are drawn (first run outermost), in
// the method's colour. Parts outside the raster are clipped.
void outlineMatches(unsigned char* rgb, int w, int h, const std::vector<MethodRun>& runs, int patW,
                    int patH);

// Writes an RGB raster as an 8-bit PNG file, as safeWrite.h says: a
// regular file is written beside its name and renamed into place, so a
// failed write leaves no file and an earlier file of that name as it was;
// a device, FIFO or descriptor name is written in place. Returns false with
// the reason in why.
bool writePngFile(const std::string& path, const unsigned char* rgb, int w, int h,
                  std::string& why);

// Writes text to a file the same way.
bool writeTextFile(const std::string& path, const std::string& text, std::string& why);

// Files that belong together (see PendingFile in safeWrite.h): each is
// written beside its name (its part) first, and commitFiles puts them all in
// place once all are written. A failed write* leaves no part behind.
bool writePngPart(const std::string& path, const unsigned char* rgb, int w, int h, PendingFile& f,
                  std::string& why);
bool writeTextPart(const std::string& path, const std::string& text, PendingFile& f,
                   std::string& why);

}  // namespace pmres

#endif

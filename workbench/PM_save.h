// PM_save.h - saving the workspace's results (Ctrl+S).
#ifndef PM_SAVE_H
#define PM_SAVE_H

#include <string>

class PM_ImageInfo;

// Writes, under the base name `base`:
//   base-matches.csv      "method,x,y,width,height": the matches of the last
//                         search or comparison, each method's in its order;
//   base-outlines.png     the target with those matches outlined in the
//                         methods' colours;
//   base-comparisons.csv  "comparison,abf_ms,kod_ms,naive_ms" (a column
//                         per method, by its short name): the records
//                         behind the plot, 1 to the latest.
// All or nothing: the three are written beside their names first and put
// in place only once all are written (a device or FIFO at a name is
// written in place, at once; a link is followed and left a link). Returns false with "<file>:
// <reason>" (or "no images") in why; the workspace is only read.
bool PM_SaveResults(const PM_ImageInfo& ws, const std::string& base, std::string& why);

#endif

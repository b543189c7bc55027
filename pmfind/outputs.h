// outputs.h - the files a run writes, checked against its inputs and each
// other before anything is searched.
#ifndef PMFIND_OUTPUTS_H
#define PMFIND_OUTPUTS_H

#include <string>
#include <vector>

namespace pmfind {

// One output of a run: the name given, and whether "-" stands for the
// standard output there.
struct OutputName {
  std::string name;
  bool dashIsStdout = false;
};

// Checks every output of a run before it starts: an output that is one of
// the inputs (the same file by device and inode, whatever names or links
// lead to it), two outputs that are the same file or name, and an output
// that cannot be written (a folder, a read-only file) are errors. Returns
// the first error line (without the "pmfind: " prefix), or "" when all
// outputs may be written:
//   "OUT: would overwrite the input IN"
//   "OUT: would overwrite the output OTHER"
//   "OUT: REASON"
std::string checkOutputs(const std::vector<std::string>& inputs,
                         const std::vector<OutputName>& outputs);

}  // namespace pmfind

#endif

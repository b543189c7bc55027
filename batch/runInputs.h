// runInputs.h - the files a run reads: the source and the targets its
// arguments name, the standard input copied once, the folders walked, and
// the names of the outlined pictures written for them.
#ifndef PMBATCH_RUNINPUTS_H
#define PMBATCH_RUNINPUTS_H

#include <string>
#include <vector>

namespace pmbatch {

// A target of the run: the file to read, the name to show, or the reason it
// cannot be searched (found while listing a folder).
struct Target {
  std::string path, name, error;
};

// The name "-" is shown as.
extern const char* const kStdinName;

// The targets the arguments name: "-" is stdinPath shown as "(standard
// input)"; with recursive a folder stands for its image files (by their
// first bytes) and those of its folders, names sorted, symbolic links
// inside and other files skipped. Anything else is taken as it is (the
// loader says why a folder or a device cannot be read).
std::vector<Target> expandTargets(const std::vector<std::string>& args, bool recursive,
                                  const std::string& stdinPath);

// The standard input copied into an unnamed temporary file, read by the
// loader through path (/proc/self/fd/N) until this is destroyed.
class StdinCopy {
 public:
  StdinCopy() = default;
  StdinCopy(const StdinCopy&) = delete;
  StdinCopy& operator=(const StdinCopy&) = delete;
  ~StdinCopy();
  // False with the reason in why.
  bool read(int fromFd, std::string& why);
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// What a run reads: the source (the pattern, or the image its rectangles
// are cut from) and the targets, "-" in either place the standard input,
// copied once whichever names it.
class RunInputs {
 public:
  // Copies the standard input (fd 0) when "-" is named; false with the
  // message to print ("(standard input): <why>") otherwise.
  bool open(const std::string& source, const std::vector<std::string>& targets, bool recursive,
            std::string& error);
  const std::string& sourcePath() const { return sourcePath_; }  // the file to read
  const std::string& sourceName() const { return sourceName_; }  // the name to show
  const std::vector<Target>& targets() const { return targets_; }

 private:
  StdinCopy in_;
  std::string sourcePath_, sourceName_;
  std::vector<Target> targets_;
};

// The names --annotate writes: DIR/PATH.png for each target, PATH the
// target's path as given (so "sub/a.jpg" gives DIR/sub/a.jpg.png), with
// "." and empty parts dropped, '%' written "%25", ".." written "%2E%2E" and
// the root of an absolute path a first part "%2F": two different paths
// never get the same name, and none leaves DIR.
std::vector<std::string> annotateNames(const std::string& dir,
                                       const std::vector<std::string>& targets);

// Creates dir (one level) when missing; false with the reason when it
// cannot be made or is not a folder.
bool ensureDir(const std::string& dir, std::string& why);

}  // namespace pmbatch

#endif

// workspace.h - loading a file into a raster, and what one thread of a
// batch keeps from file to file.
#ifndef PMBATCH_WORKSPACE_H
#define PMBATCH_WORKSPACE_H

#include <atomic>
#include <memory>
#include <string>

#include "batchImage.h"
#include "patternMatch.h"

namespace pmbatch {

// Reads an image file; on failure returns false with the loader's reason in
// why (out of memory: "not enough memory for ..."). Prints nothing; safe on
// several threads at once. A raised cancel flag stops the load (a failure).
bool loadImage(const std::string& name, Image& img, std::string& why,
               const std::atomic<bool>* cancel = nullptr);

// What one thread of a run keeps from target to target: the raster each
// target is loaded into (made again only when a larger target comes) and a
// matcher on the run's pattern, moved to each new target
// (ABFmatch::SetNewTarget) with its witness table, work space and solution
// lists kept. After its first target a thread makes no fresh memory for
// targets no larger. Everything is released with the workspace, at the end
// of the run. One thread at a time.
class Workspace {
 public:
  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Reads the file into the kept raster, as loadImage does (on failure the
  // raster is gone: the next load makes one).
  bool load(const std::string& name, std::string& why, const std::atomic<bool>* cancel = nullptr);
  // The last image loaded.
  Image& image() { return img_; }

  // A matcher on the rectangle r of src whose target is `target`: the kept
  // one moved to it, or a new one when there is none or it was made for
  // another source or rectangle. Out of memory: throws std::bad_alloc.
  ABFmatch& matcher(const Image& src, const Rect& r, const Image& target);
  // Lets the matcher go (after running out of memory in it).
  void dropMatcher() { matcher_.reset(); }

 private:
  Image img_;
  int capW_ = 0, capH_ = 0;  // the size the raster was made for
  std::unique_ptr<ABFmatch> matcher_;
  const unsigned char* src_ = nullptr;  // what the matcher was made for
  int srcW_ = 0, srcH_ = 0;
  Rect rect_;
};

}  // namespace pmbatch

#endif

// workspace.cpp - loading into a kept raster, and the kept matcher.
#include "workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "imageLoad.h"

namespace pmbatch {

namespace {

// The reason a load failed, from the loader's status.
std::string loadFailure(const std::string& name, const ZO_LoadStatus& status) {
  std::string why = status.reason;
  if (why.empty() && status.failure == ZO_LoadFailure::Open) {
    // The loader names the kind of a file that is not a regular one; for
    // the rest, the system's reason, or the signature it did not find.
    struct stat st;
    why = ::stat(name.c_str(), &st) != 0 ? std::strerror(errno) : "not a PNG or JPEG file";
    if (why == "not a PNG or JPEG file" && ::access(name.c_str(), R_OK) != 0)
      why = std::strerror(errno);
  }
  if (why.empty()) why = "cannot read the file";
  return why;
}

}  // namespace

bool loadImage(const std::string& name, Image& img, std::string& why,
               const std::atomic<bool>* cancel) {
  ZO_LoadStatus status;
  status.quiet = true;
  int w = 0, h = 0;
  unsigned char* p = ZO_loadImages(name.c_str(), w, h, nullptr, &status, cancel);
  if (p) {
    img.rgb.reset(p);
    img.w = w;
    img.h = h;
    return true;
  }
  why = loadFailure(name, status);
  return false;
}

bool Workspace::load(const std::string& name, std::string& why, const std::atomic<bool>* cancel) {
  ZO_LoadStatus status;
  status.quiet = true;
  int w = img_.rgb ? capW_ : 0, h = img_.rgb ? capH_ : 0;
  unsigned char* held = img_.rgb.release();
  unsigned char* p = ZO_loadImages(name.c_str(), w, h, held, &status, cancel);
  img_.rgb.reset(p);
  if (!p) {  // the loader released the raster
    img_.w = img_.h = capW_ = capH_ = 0;
    why = loadFailure(name, status);
    return false;
  }
  if (p != held) {  // made anew: its size is this picture's
    capW_ = w;
    capH_ = h;
  }
  img_.w = w;
  img_.h = h;
  return true;
}

ABFmatch& Workspace::matcher(const Image& src, const Rect& r, const Image& target) {
  const bool same =
      matcher_ && src_ == src.rgb.get() && srcW_ == src.w && srcH_ == src.h && rect_ == r;
  if (same) {
    matcher_->SetNewTarget(target.rgb.get(), target.w, target.h);
    return *matcher_;
  }
  matcher_.reset();
  matcher_.reset(new ABFmatch(src.rgb.get(), src.w, src.h, target.rgb.get(), target.w, target.h));
  matcher_->SetNewPattern(r.w, r.h,
                          src.rgb.get() + (size_t(r.y) * size_t(src.w) + size_t(r.x)) * 3);
  for (const MethodInfo& mi : kMethods) matcher_->solutions(mi.id).keepNodes(true);
  src_ = src.rgb.get();
  srcW_ = src.w;
  srcH_ = src.h;
  rect_ = r;
  return *matcher_;
}

}  // namespace pmbatch

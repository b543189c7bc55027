// workspace.cpp - loading into a kept raster, and the kept matcher.
#include "workspace.h"

#include "imageLoad.h"

namespace pmbatch {

namespace {

// The reason a load failed, from the loader's result.
std::string loadFailure(const ZO_LoadResult& result) {
  return result.message.empty() ? "cannot read the file" : result.message;
}

}  // namespace

bool loadImage(const std::string& name, Image& img, std::string& why,
               const std::atomic<bool>* cancel) {
  ZO_Raster raster;
  const ZO_LoadResult result = ZO_loadImage(name.c_str(), raster, cancel);
  if (!result.loaded()) {
    why = loadFailure(result);
    return false;
  }
  img.w = raster.width();
  img.h = raster.height();
  img.rgb.reset(raster.release());
  return true;
}

bool Workspace::load(const std::string& name, std::string& why, const std::atomic<bool>* cancel) {
  // The held raster, made for capW_ x capH_ pixels: reused while the
  // pictures fit in it.
  unsigned char* held = img_.rgb.release();
  ZO_Raster raster = ZO_Raster::adopt(held, held ? static_cast<long long>(capW_) * capH_ : 0);
  const ZO_LoadResult result = ZO_loadImage(name.c_str(), raster, cancel);
  if (!result.loaded()) {  // the raster goes with what it held
    img_.w = img_.h = capW_ = capH_ = 0;
    why = loadFailure(result);
    return false;
  }
  if (!held || result.grown) {  // made anew: its size is this picture's
    capW_ = raster.width();
    capH_ = raster.height();
  }
  img_.w = raster.width();
  img_.h = raster.height();
  img_.rgb.reset(raster.release());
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

// testBench.cpp - see testBench.h.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testBench.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "pngio.h"

namespace TestBench {

namespace {

// A picture whose every pixel differs from its neighbours, so that every
// block of it occurs once.
void writeImage(const std::string& path, int w, int h) {
  // Each channel mixes x and y and wraps through the cast; channel 0 steps by 7 along a row and by
  // 3 down a column, so (1, 0) gets 7 and (0, 1) gets 3.
  pmtest::Raster im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = im.at(x, y);
      p[0] = static_cast<unsigned char>(x * 7 + y * 3);
      p[1] = static_cast<unsigned char>(y * 5 + x / 3);
      p[2] = static_cast<unsigned char>((x * y) ^ (x + 2 * y));
    }
  // ASSERT_TRUE only returns from this function, so tempDir goes on writing the other files after
  // a failed write.
  ASSERT_TRUE(pmtest::writePng(path, im));
}

// Kept apart from tempDir so removeImages can clear the name without making a directory; empty
// means none made yet.
std::string& tempDirName() {
  static std::string dir;
  return dir;
}

const std::string& tempDir() {
  std::string& dir = tempDirName();
  if (dir.empty()) {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/pmapp-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    dir = made;
    // Each pair becomes a file named "<w>x<h>.png", e.g. {30, 20} gives "30x20.png".
    const int sizes[][2] = {{300, 200}, {256, 256}, {100, 300}, {100, 60},
                            {30, 20},   {260, 170}, {64, 64}};
    for (const auto& s : sizes)
      writeImage(dir + "/" + std::to_string(s[0]) + "x" + std::to_string(s[1]) + ".png", s[0],
                 s[1]);
    if (!pmtest::writePng(dir + "/flat.png", pmtest::Raster(800, 600, pmtest::Rgb{90, 90, 90})))
      std::abort();
    // Plain text, so the loader fails to decode it.
    FILE* f = std::fopen((dir + "/broken.png").c_str(), "w");
    std::fputs("this is not a picture\n", f);
    std::fclose(f);
  }
  return dir;
}

}  // namespace

std::string image(const std::string& name) {
  // Only these three names come from the committed samples; any other name is looked up in the
  // temporary directory, which the call creates on first use.
  if (name == "left.png" || name == "target.png" || name == "periodic.png")
    return std::string(PM_SAMPLES_DIR) + "/" + name;
  return tempDir() + "/" + name;
}

PM_ImageInfo& ws() {
  static PM_ImageInfo* bench = nullptr;
  // Made on the first call only and set as PMii, so every test shares one workspace.
  if (!bench) {
    bench = new PM_ImageInfo();
    PMii = bench;
    bench->setNames(image("left.png").c_str(), image("target.png").c_str());
    ::testing::internal::CaptureStderr();
    bench->OpenForm();
    ::testing::internal::GetCapturedStderr();
    // Handles pending toolkit events so the form is up before any test uses it.
    fl_check_forms();
  }
  return *bench;
}

void load(const std::string& left, const std::string& right) {
  PM_ImageInfo& w = ws();
  ASSERT_TRUE(w.setNames(left.c_str(), right.c_str()));
  w.load_the_images();
}

void reset() {
  PM_ImageInfo& w = ws();
  w.finishSearch();  // a search a failed test left running
  w.ra.set(10, 10);
  w.rb.set(49, 49);
  w.methode = Method::ABF;
  leftView().state = XFPatForm::Drag::Idle;
  ::testing::internal::CaptureStderr();
  load(image("left.png"), image("target.png"));
  ::testing::internal::GetCapturedStderr();
}

XFPatForm& leftView() {
  return *static_cast<XFPatForm*>(ws().formGLc[0]);
}
XFPatForm& rightView() {
  return *static_cast<XFPatForm*>(ws().formGLc[1]);
}

std::vector<std::string>& alerts() {
  static std::vector<std::string> shown;
  return shown;
}

void clearAlerts() {
  alerts().clear();
}

void recordAlert(const char* what, const char* reason) {
  alerts().push_back(std::string(what ? what : "") + "|" + (reason ? reason : ""));
}

void removeImages() {
  // Clearing the name lets a later tempDir call create and fill a new directory.
  if (!tempDirName().empty()) std::filesystem::remove_all(tempDirName());
  tempDirName().clear();
}

std::string label(FL_OBJECT* obj) {
  const char* l = fl_get_object_label(obj);
  return l ? l : "";
}

}  // namespace TestBench

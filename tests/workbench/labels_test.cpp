// Every label of the main form on the screen: its pixels, found as what
// changes when the label is taken away, lie inside its own object and in no
// other object, and span the whole text (nothing clipped). Value boxes are
// checked with the longest texts they show.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <vector>

#include "testBench.h"

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned long> px;
  unsigned long at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// The form's window as it is on the screen now.
Image capture(FL_FORM* form) {
  fl_redraw_form(form);
  XSync(fl_get_display(), False);
  Image im;
  XImage* x = XGetImage(fl_get_display(), form->window, 0, 0, form->w, form->h, AllPlanes, ZPixmap);
  if (!x) return im;
  im.w = form->w;
  im.h = form->h;
  im.px.resize(static_cast<size_t>(im.w) * im.h);
  for (int y = 0; y < im.h; ++y)
    for (int xx = 0; xx < im.w; ++xx)
      im.px[static_cast<size_t>(y) * im.w + xx] = XGetPixel(x, xx, y);
  XDestroyImage(x);
  return im;
}

bool inside(const FL_OBJECT* o, int x, int y) {
  return x >= o->x && x < o->x + o->w && y >= o->y && y < o->y + o->h;
}

bool labelInside(const FL_OBJECT* o) {
  return (o->align & FL_ALIGN_INSIDE) || o->align == FL_ALIGN_CENTER;
}

// The objects a label must keep out of: every object of the form but the
// backdrop, the group markers and the label's own.
std::vector<FL_OBJECT*> others(FL_FORM* form, const FL_OBJECT* own) {
  std::vector<FL_OBJECT*> v;
  for (FL_OBJECT* o = form->first; o; o = o->next) {
    if (o == own || o->objclass == FL_BEGIN_GROUP || o->objclass == FL_END_GROUP) continue;
    if (o->x == 0 && o->y == 0 && o->w == form->w && o->h == form->h) continue;  // backdrop
    v.push_back(o);
  }
  return v;
}

// What is wrong with the label of o as drawn now ("" when nothing is).
std::string checkLabel(FL_FORM* form, FL_OBJECT* o) {
  const std::string text = fl_get_object_label(o);
  const Image with = capture(form);
  fl_set_object_label(o, "");
  const Image without = capture(form);
  fl_set_object_label(o, text.c_str());
  capture(form);
  if (with.px.empty() || with.px.size() != without.px.size()) return "no screenshot";

  const std::vector<FL_OBJECT*> rest = others(form, o);
  int x0 = with.w, x1 = -1, outsideOwn = 0, inOthers = 0, changed = 0;
  for (int y = 0; y < with.h; ++y)
    for (int x = 0; x < with.w; ++x) {
      if (with.at(x, y) == without.at(x, y)) continue;
      ++changed;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (labelInside(o) && !inside(o, x, y)) ++outsideOwn;
      for (const FL_OBJECT* r : rest)
        if (inside(r, x, y)) {
          ++inOthers;
          break;
        }
    }
  const int textWidth =
      fl_get_string_width(o->lstyle, o->lsize, text.c_str(), static_cast<int>(text.size()));
  std::string problems;
  if (changed == 0) problems += " not drawn;";
  if (outsideOwn) problems += " " + std::to_string(outsideOwn) + " pixels outside its object;";
  if (inOthers) problems += " " + std::to_string(inOthers) + " pixels in other objects;";
  if (changed && x1 - x0 + 1 < textWidth - 2)
    problems += " drawn " + std::to_string(x1 - x0 + 1) + " of " + std::to_string(textWidth) +
                " pixels wide (clipped);";
  return problems;
}

class Labels : public ::testing::Test {
 protected:
  void SetUp() override { TestBench::reset(); }
  PM_ImageInfo& ws = TestBench::ws();
  FL_FORM* form() { return ws.Fstruc->XF_PatternMatching; }
};

TEST_F(Labels, EveryFixedLabelLiesWhollyInsideItsObjectOrInTheFreeSpaceAboveIt) {
  // Given the form as started, with the fonts of the display
  int checked = 0;
  for (FL_OBJECT* o = form()->first; o; o = o->next) {
    const char* l = fl_get_object_label(o);
    if (!l || !*l || o->objclass == FL_BEGIN_GROUP || o->objclass == FL_END_GROUP) continue;
    // When the label is taken away, then what changes is the whole label
    // and lies only where it may
    SCOPED_TRACE(l);
    EXPECT_EQ(checkLabel(form(), o), "") << "size " << o->lsize;
    ++checked;
  }
  EXPECT_GE(checked, 15);  // the labels the form shows after a load
}

struct ValueCase {
  const char* what;
  int box;  // -1: the time box, else XF_posit[box]
  const char* text;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.text;
}

class ValueLabels : public Labels, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueLabels, LongestTextsFitTheirBoxes) {
  // Given a value box showing one of the longest texts it can show
  const ValueCase& c = GetParam();
  FL_OBJECT* o = c.box < 0 ? ws.Fstruc->XF_processtime : ws.Fstruc->XF_posit[c.box];
  XF_setValueLabel(o, c.text);
  // Then its label is drawn whole inside the box, in the default size when
  // it fits there, else one size smaller
  EXPECT_EQ(checkLabel(form(), o), "") << "size " << o->lsize;
  EXPECT_EQ(o->lsize, XF_labelFits(o, c.text, FL_DEFAULT_SIZE) ? FL_DEFAULT_SIZE : FL_TINY_SIZE);
  XF_setValueLabel(o, "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ValueLabels,
    ::testing::Values(ValueCase{"time", -1, "99999.99 ms"}, ValueCase{"running", -1, "running..."},
                      ValueCase{"cancelled", -1, "cancelled"},
                      ValueCase{"no_images", -1, "no images"},
                      ValueCase{"count", 2, "99999999 sol"}, ValueCase{"small_count", 2, "4 sol"},
                      ValueCase{"left_size", 3, "16384 x 16384"},
                      ValueCase{"right_size", 4, "16384 x 16384"},
                      ValueCase{"rectangle", 0, "(16383, 16383)   w: 16384  h: 16384"},
                      ValueCase{"small_rectangle", 0, "(10, 10)   w: 40  h: 40"},
                      ValueCase{"pick_left", 1, "Pick in L (16383, 16383)"},
                      ValueCase{"pick_right", 1, "Pick in R (16383, 16383)"},
                      ValueCase{"small_pick", 1, "Pick in R (359, 269)"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.what); });

}  // namespace

// The main form as built: every object at its place with its type, label,
// colours and callback, in creation order; the record's handles; the
// behaviour the toolkit gives the form through these attributes.
#include <gtest/gtest.h>

#include <forms.h>
#include <glcanvas.h>

#include <string>
#include <vector>

#include "XF_PatternMatching.h"

namespace {

const int kDefault = -1;  // the toolkit's default is kept

typedef FL_OBJECT* (*Member)(FD_XF_PatternMatching*);

struct ObjectRow {
  int row;  // number in the layout table
  int objclass, type, x, y, w, h;
  const char* label;
  int col1, col2, lcol, lsize, align, boxtype;
  FL_CALLBACKPTR callback;
  long argument;
  Member member;  // null: not kept in the record
};

void PrintTo(const ObjectRow& r, std::ostream* os) {
  *os << "row " << r.row << " \"" << r.label << "\"";
}

#define MEMBER(expr) [](FD_XF_PatternMatching* f) -> FL_OBJECT* { return f->expr; }
const int D = kDefault;

// A centred label is inside its object whether FL_ALIGN_INSIDE is set or
// not; the toolkit keeps the short form.
int normalAlign(int a) {
  return a == (FL_ALIGN_CENTER | FL_ALIGN_INSIDE) ? FL_ALIGN_CENTER : a;
}

// Departures from the first layout, so that every label fits its object
// with the usual X fonts: label sizes one step smaller where a label did
// not fit ("Start Search", the two long method names, the two captions),
// two steps for the load buttons and "Compare Methods" (set flush right
// above its button); the plot named by its title instead of a label; the
// count box 7 pixels wider, taken from the pick box.
const std::vector<ObjectRow> kLayout = {
    {1, FL_BOX, 1, 0, 0, 1140, 710, "", D, D, D, D, D, D, nullptr, 0, nullptr},
    {2, FL_GLCANVAS, 0, 20, 20, 540, 540, "", D, D, D, D, D, D, nullptr, 0, MEMBER(GLCanvas[0])},
    {3, FL_GLCANVAS, 0, 580, 20, 540, 540, "", D, D, D, D, D, D, nullptr, 0, MEMBER(GLCanvas[1])},
    {4, FL_LIGHTBUTTON, 0, 210, 650, 130, 40, "Start Search", 11, 2, 8, 12, D, D, PM_StartSearch, 0,
     MEMBER(XF_search)},
    {5, FL_XYPLOT, 2, 470, 564, 389, 140, "", D, D, 3, D, 8193, D, nullptr, 0, MEMBER(XF_plot)},
    {7, FL_CHECKBUTTON, 2, 20, 570, 180, 50, "Amir-Benson-Farach", D, D, D, 10, D, D, PM_Method, 0,
     MEMBER(XF_ABF)},
    {8, FL_ROUND3DBUTTON, 2, 20, 610, 180, 50, "Korrin-Obrad-Dasvel", 11, 8, D, 10, D, D, PM_Method,
     1, MEMBER(XF_KOD)},
    {9, FL_ROUNDBUTTON, 2, 20, 650, 180, 50, "Naive Method", 16, 21, D, 12, D, D, PM_Method, 2,
     MEMBER(XF_naive)},
    {11, FL_BOX, 7, 210, 600, 130, 40, "", D, D, D, D, D, D, nullptr, 0, MEMBER(XF_processtime)},
    {12, FL_BUTTON, 0, 932, 664, 90, 40, "Load image L", D, D, 4, 8, D, 12, PM_LoadImg, 0,
     MEMBER(XF_load[0])},
    {13, FL_BUTTON, 0, 1032, 664, 90, 40, "Load image R", D, D, 4, 8, D, 12, PM_LoadImg, 1,
     MEMBER(XF_load[1])},
    {14, FL_BOX, 2, 930, 565, 190, 30, "", D, D, D, D, 8196, D, nullptr, 0, MEMBER(XF_posit[0])},
    {15, FL_BOX, 2, 930, 630, 90, 30, "Solutions", D, D, D, D, D, D, nullptr, 0,
     MEMBER(XF_posit[3])},
    {16, FL_LIGHTBUTTON, 6, 380, 610, 80, 80, "Compare Methods", 21, 6, 35, 10, 9, D, PM_Compare, 0,
     MEMBER(XF_compare)},
    {17, FL_BUTTON, 0, 870, 630, 50, 70, "EXIT", 9, 11, D, D, D, D, nullptr, 0, nullptr},
    {18, FL_BOX, 2, 930, 595, 123, 30, "", D, D, D, D, 8196, D, nullptr, 0, MEMBER(XF_posit[1])},
    {19, FL_BOX, 2, 1030, 630, 90, 30, "Solutions", D, D, D, D, D, D, nullptr, 0,
     MEMBER(XF_posit[4])},
    {20, FL_BOX, 2, 1053, 595, 67, 30, "", D, D, D, D, D, D, nullptr, 0, MEMBER(XF_posit[2])},
    {21, FL_TEXT, 0, 855, 565, 75, 30, "Rect. coord.", D, D, D, 8, 8196, D, nullptr, 0, nullptr},
    {22, FL_TEXT, 0, 855, 595, 75, 30, "Match /total", D, D, D, 8, 8196, D, nullptr, 0, nullptr},
    {23, FL_BUTTON, 0, 545, 2, 45, 15, "Reset", 23, 11, 1, 8, D, 4, PM_ResetPos, 0,
     MEMBER(PM_resetpos)},
    {24, FL_TEXT, 0, 210, 570, 130, 30, "Processing Time", D, D, D, D, 8192, D, nullptr, 0,
     nullptr},
    {25, FL_BUTTON, FL_HIDDEN_BUTTON, 0, 0, 0, 0, "", D, D, D, D, D, D, PM_Save, 0, nullptr},
};

// The form is built once; building shows nothing.
class MainForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fd = create_form_XF_PatternMatching(); }
  // The form's objects in creation order, without the form's own backdrop
  // (the first object, made by fl_bgn_form) and the group markers.
  static std::vector<FL_OBJECT*> objects() {
    std::vector<FL_OBJECT*> v;
    for (FL_OBJECT* o = fd->XF_PatternMatching->first->next; o; o = o->next)
      if (o->objclass != FL_BEGIN_GROUP && o->objclass != FL_END_GROUP) v.push_back(o);
    return v;
  }
  static FD_XF_PatternMatching* fd;
};
FD_XF_PatternMatching* MainForm::fd = nullptr;

TEST_F(MainForm, RecordLeadsBackFromTheForm) {
  EXPECT_EQ(fd->XF_PatternMatching->fdui, fd);
  EXPECT_EQ(fd->XF_PatternMatching->w, 1140);
  EXPECT_EQ(fd->XF_PatternMatching->h, 710);
  EXPECT_FALSE(fd->XF_PatternMatching->visible);
  EXPECT_EQ(fd->vdata, nullptr);
  EXPECT_EQ(fd->ldata, 0);
  const std::vector<FL_OBJECT*> objs = objects();
  ASSERT_EQ(objs.size(), kLayout.size());
}

class MainFormObject : public MainForm, public ::testing::WithParamInterface<ObjectRow> {};

TEST_P(MainFormObject, HasItsPlaceLabelTypeColoursAndCallback) {
  // Given the object at this row's place in creation order
  const ObjectRow& r = GetParam();
  const std::vector<FL_OBJECT*> objs = objects();
  size_t index = 0;
  while (index < kLayout.size() && kLayout[index].row != r.row) ++index;
  ASSERT_LT(index, objs.size());
  FL_OBJECT* o = objs[index];

  // Then every listed attribute is as laid out
  EXPECT_EQ(o->objclass, r.objclass);
  EXPECT_EQ(o->type, r.type);
  FL_Coord x, y, w, h;
  fl_get_object_geometry(o, &x, &y, &w, &h);
  EXPECT_EQ(x, r.x);
  EXPECT_EQ(y, r.y);
  EXPECT_EQ(w, r.w);
  EXPECT_EQ(h, r.h);
  EXPECT_STREQ(fl_get_object_label(o), r.label);
  if (r.col1 != kDefault) {
    EXPECT_EQ(o->col1, static_cast<FL_COLOR>(r.col1));
  }
  if (r.col2 != kDefault) {
    EXPECT_EQ(o->col2, static_cast<FL_COLOR>(r.col2));
  }
  if (r.lcol != kDefault) {
    EXPECT_EQ(o->lcol, static_cast<FL_COLOR>(r.lcol));
  }
  if (r.lsize != kDefault) {
    EXPECT_EQ(o->lsize, r.lsize);
  }
  if (r.align != kDefault) {
    EXPECT_EQ(normalAlign(o->align), normalAlign(r.align));
  }
  if (r.boxtype != kDefault) {
    EXPECT_EQ(o->boxtype, r.boxtype);
  }
  EXPECT_EQ(o->object_callback, r.callback);
  if (r.callback) {
    EXPECT_EQ(o->argument, r.argument);
  }
  if (r.member) {
    EXPECT_EQ(r.member(fd), o);
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, MainFormObject, ::testing::ValuesIn(kLayout),
                         [](const ::testing::TestParamInfo<ObjectRow>& info) {
                           return "row" + std::to_string(info.param.row);
                         });

TEST_F(MainForm, MethodGroupHoldsTheThreeButtonsWithTheFirstPressed) {
  EXPECT_EQ(fd->methods->objclass, FL_BEGIN_GROUP);
  EXPECT_EQ(fd->XF_ABF->group_id, fd->methods->group_id);
  EXPECT_EQ(fd->XF_KOD->group_id, fd->methods->group_id);
  EXPECT_EQ(fd->XF_naive->group_id, fd->methods->group_id);
  EXPECT_EQ(fl_get_button(fd->XF_ABF), 1);
  EXPECT_EQ(fl_get_button(fd->XF_KOD), 0);
  EXPECT_EQ(fl_get_button(fd->XF_naive), 0);
}

TEST_F(MainForm, CommandButtonsAnswerTheLeftMouseButtonOnly) {
  FL_OBJECT* exitButton = objects()[14];
  ASSERT_STREQ(fl_get_object_label(exitButton), "EXIT");
  for (FL_OBJECT* o : {fd->XF_search, fd->XF_compare, fd->XF_load[0], fd->XF_load[1],
                       fd->PM_resetpos, exitButton}) {
    unsigned int buttons = 0;
    fl_get_button_mouse_buttons(o, &buttons);
    EXPECT_EQ(buttons, 1u) << fl_get_object_label(o);
  }
}

TEST_F(MainForm, ReturnKeyIsTheShortcutOfCompareMethods) {
  ASSERT_NE(fd->XF_compare->shortcut, nullptr);
  EXPECT_EQ(fd->XF_compare->shortcut[0], '\r');
}

}  // namespace

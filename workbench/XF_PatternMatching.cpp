// XF_PatternMatching.cpp - builds the main form: geometry, labels, types,
// colours and callbacks of every object.
#include "XF_PatternMatching.h"

#include <glcanvas.h>

#include <cstdlib>
#include <cstring>

namespace {

// Command buttons answer the left mouse button only, so that a wheel turn or
// a right click does not start a long search or a load.
void leftButtonOnly(FL_OBJECT* obj) {
  fl_set_button_mouse_buttons(obj, 1);
}

// Label sizes of the labels that do not fit their objects at their first
// sizes with the usual X fonts installed: one size smaller, from 14, 12 and
// the default 10. "Compare Methods" fits the gap above its button, between
// the time column and the plot, only one size smaller again, set flush
// right with the button.
const int kSearchLabelSize = FL_NORMAL_SIZE;     // 12
const int kLongMethodLabelSize = FL_SMALL_SIZE;  // 10
const int kCompareLabelSize = FL_SMALL_SIZE;     // 10
const int kLoadLabelSize = FL_TINY_SIZE;         // 8
const int kCaptionSize = FL_TINY_SIZE;           // 8

// Space a label inside a box keeps from each side of it: the box's border
// and the toolkit's margin.
const int kLabelMargin = 3;

// Colour index 35 of the toolkit's colour table.
const FL_COLOR kCompareLabelColour = static_cast<FL_COLOR>(35);

}  // namespace

FD_XF_PatternMatching* create_form_XF_PatternMatching() {
  FL_OBJECT* obj;
  FD_XF_PatternMatching* fdui = new FD_XF_PatternMatching();  // zero-filled

  fdui->XF_PatternMatching = fl_bgn_form(FL_NO_BOX, 1140, 710);

  fl_add_box(FL_UP_BOX, 0, 0, 1140, 710, "");

  fdui->GLCanvas[0] = fl_add_glcanvas(FL_NORMAL_CANVAS, 20, 20, 540, 540, "");
  fdui->GLCanvas[1] = fl_add_glcanvas(FL_NORMAL_CANVAS, 580, 20, 540, 540, "");

  fdui->XF_search = obj = fl_add_lightbutton(FL_NORMAL_BUTTON, 210, 650, 130, 40, "Start Search");
  fl_set_object_color(obj, FL_COL1, FL_GREEN);
  fl_set_object_lcol(obj, FL_TOMATO);
  fl_set_object_lsize(obj, kSearchLabelSize);
  fl_set_object_callback(obj, PM_StartSearch, 0);
  leftButtonOnly(obj);

  // "Comparison Plot" is the plot's title (set with its data), which the
  // plot lays out above its axes; a label as well would be drawn over it.
  fdui->XF_plot = obj = fl_add_xyplot(FL_CIRCLE_XYPLOT, 470, 564, 389, 140, "");
  fl_set_object_lcol(obj, FL_YELLOW);
  fl_set_object_lalign(obj, FL_ALIGN_TOP | FL_ALIGN_INSIDE);

  fdui->methods = fl_bgn_group();
  fdui->XF_ABF = obj = fl_add_checkbutton(FL_RADIO_BUTTON, 20, 570, 180, 50, "Amir-Benson-Farach");
  fl_set_object_lsize(obj, kLongMethodLabelSize);
  fl_set_object_callback(obj, PM_Method, 0);
  fl_set_button(obj, 1);
  fdui->XF_KOD = obj =
      fl_add_round3dbutton(FL_RADIO_BUTTON, 20, 610, 180, 50, "Korrin-Obrad-Dasvel");
  fl_set_object_color(obj, FL_COL1, FL_TOMATO);
  fl_set_object_lsize(obj, kLongMethodLabelSize);
  fl_set_object_callback(obj, PM_Method, 1);
  fdui->XF_naive = obj = fl_add_roundbutton(FL_RADIO_BUTTON, 20, 650, 180, 50, "Naive Method");
  fl_set_object_color(obj, FL_MCOL, FL_DARKCYAN);
  fl_set_object_lsize(obj, 12);
  fl_set_object_callback(obj, PM_Method, 2);
  fl_end_group();

  fdui->XF_processtime = fl_add_box(FL_EMBOSSED_BOX, 210, 600, 130, 40, "");

  fdui->XF_load[0] = obj = fl_add_button(FL_NORMAL_BUTTON, 932, 664, 90, 40, "Load image L");
  fl_set_object_lcol(obj, FL_BLUE);
  fl_set_object_lsize(obj, kLoadLabelSize);
  fl_set_object_boxtype(obj, FL_ROUNDED3D_UPBOX);
  fl_set_object_callback(obj, PM_LoadImg, 0);
  leftButtonOnly(obj);
  fdui->XF_load[1] = obj = fl_add_button(FL_NORMAL_BUTTON, 1032, 664, 90, 40, "Load image R");
  fl_set_object_lcol(obj, FL_BLUE);
  fl_set_object_lsize(obj, kLoadLabelSize);
  fl_set_object_boxtype(obj, FL_ROUNDED3D_UPBOX);
  fl_set_object_callback(obj, PM_LoadImg, 1);
  leftButtonOnly(obj);

  fdui->XF_posit[0] = obj = fl_add_box(FL_DOWN_BOX, 930, 565, 190, 30, "");
  fl_set_object_lalign(obj, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  fdui->XF_posit[3] = fl_add_box(FL_DOWN_BOX, 930, 630, 90, 30, "Solutions");

  fdui->XF_compare = obj =
      fl_add_lightbutton(FL_RETURN_BUTTON, 380, 610, 80, 80, "Compare Methods");
  fl_set_object_color(obj, FL_DARKCYAN, FL_CYAN);
  fl_set_object_lcol(obj, kCompareLabelColour);
  fl_set_object_lsize(obj, kCompareLabelSize);
  fl_set_object_lalign(obj, FL_ALIGN_TOP | FL_ALIGN_RIGHT);
  fl_set_object_callback(obj, PM_Compare, 0);
  leftButtonOnly(obj);

  obj = fl_add_button(FL_NORMAL_BUTTON, 870, 630, 50, 70, "EXIT");
  fl_set_object_color(obj, FL_INDIANRED, FL_COL1);
  leftButtonOnly(obj);

  // The count box is 10 pixels wider than first laid out, taken from the
  // pick box, so that "99999999 sol" fits it.
  fdui->XF_posit[1] = obj = fl_add_box(FL_DOWN_BOX, 930, 595, 123, 30, "");
  fl_set_object_lalign(obj, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  fdui->XF_posit[4] = fl_add_box(FL_DOWN_BOX, 1030, 630, 90, 30, "Solutions");
  fdui->XF_posit[2] = fl_add_box(FL_DOWN_BOX, 1053, 595, 67, 30, "");

  obj = fl_add_text(FL_NORMAL_TEXT, 855, 565, 75, 30, "Rect. coord.");
  fl_set_object_lsize(obj, kCaptionSize);
  fl_set_object_lalign(obj, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  obj = fl_add_text(FL_NORMAL_TEXT, 855, 595, 75, 30, "Match /total");
  fl_set_object_lsize(obj, kCaptionSize);
  fl_set_object_lalign(obj, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  fdui->PM_resetpos = obj = fl_add_button(FL_NORMAL_BUTTON, 545, 2, 45, 15, "Reset");
  fl_set_object_color(obj, FL_WHEAT, FL_COL1);
  fl_set_object_lcol(obj, FL_RED);
  fl_set_object_lsize(obj, 8);
  fl_set_object_boxtype(obj, FL_SHADOW_BOX);
  fl_set_object_callback(obj, PM_ResetPos, 0);
  leftButtonOnly(obj);

  obj = fl_add_text(FL_NORMAL_TEXT, 210, 570, 130, 30, "Processing Time");
  fl_set_object_lalign(obj, FL_ALIGN_CENTER | FL_ALIGN_INSIDE);

  // Ctrl+S saves the results: a button without size or drawing that only
  // answers its shortcut.
  obj = fl_add_button(FL_HIDDEN_BUTTON, 0, 0, 0, 0, "");
  fl_set_object_shortcut(obj, "^S", 0);
  fl_set_object_callback(obj, PM_Save, 0);

  fl_end_form();

  fdui->XF_PatternMatching->fdui = fdui;
  return fdui;
}

bool XF_labelFits(FL_OBJECT* obj, const char* text, int size) {
  const int room = obj->w - 2 * (std::abs(obj->bw) + kLabelMargin);
  return fl_get_string_width(obj->lstyle, size, text, static_cast<int>(std::strlen(text))) <= room;
}

void XF_setValueLabel(FL_OBJECT* obj, const char* text) {
  const int size = XF_labelFits(obj, text, FL_DEFAULT_SIZE) ? FL_DEFAULT_SIZE : FL_TINY_SIZE;
  if (obj->lsize != size) fl_set_object_lsize(obj, size);
  fl_set_object_label(obj, text);
}

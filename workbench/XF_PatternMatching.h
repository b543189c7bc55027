// XF_PatternMatching.h - the main form of the workbench.
//
// create_form_XF_PatternMatching() builds the form (1140 x 710, not shown)
// and returns a new zero-filled record of its object handles; the form's
// `fdui` points back to the record. The caller keeps the record for the
// whole run. The callbacks named below are installed on the form's objects;
// "EXIT" has none, so it is the object the event loop hands back.
#ifndef FD_XF_PatternMatching_h_
#define FD_XF_PatternMatching_h_

#include <forms.h>

// Callbacks of the form (workspace commands).
void PM_StartSearch(FL_OBJECT*, long);
void PM_Method(FL_OBJECT*, long);
void PM_LoadImg(FL_OBJECT*, long);
void PM_Compare(FL_OBJECT*, long);
void PM_ResetPos(FL_OBJECT*, long);
void PM_Save(FL_OBJECT*, long);  // Ctrl+S (PM_save.cpp)

struct FD_XF_PatternMatching {
  FL_FORM* XF_PatternMatching;
  void* vdata;
  long ldata;
  FL_OBJECT* XF_search;       // "Start Search"
  FL_OBJECT* XF_plot;         // "Comparison Plot"
  FL_OBJECT* methods;         // group of the three method buttons
  FL_OBJECT* XF_ABF;          // "Amir-Benson-Farach"
  FL_OBJECT* XF_KOD;          // "Korrin-Obrad-Dasvel"
  FL_OBJECT* XF_naive;        // "Naive Method"
  FL_OBJECT* XF_processtime;  // "%.2lf ms"
  FL_OBJECT* XF_compare;      // "Compare Methods"
  FL_OBJECT* PM_resetpos;     // "Reset"
  FL_OBJECT* GLCanvas[2];     // 0 left image, 1 right image
  FL_OBJECT* XF_load[2];      // "Load image L", "Load image R"
  FL_OBJECT* XF_posit[5];     // rectangle, pick, solutions, left size, right size
};

FD_XF_PatternMatching* create_form_XF_PatternMatching();

// Sets the label of a value box (its text changes at run time) in the
// toolkit's default size when it fits the box, else one size smaller; a
// text that fits neither is set in the smaller size all the same.
void XF_setValueLabel(FL_OBJECT* obj, const char* text);
// Whether the text fits inside the object's box in that label size.
bool XF_labelFits(FL_OBJECT* obj, const char* text, int size);

#endif

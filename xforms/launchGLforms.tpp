// launchGLforms.tpp: bodies of the XForms<FD> frame template, included at
// the end of launchGLforms.h.
#include <type_traits>

template <class FD>
XForms<FD>::XForms(FD* (*create)(), int n, DisplayGLCan** displays)
    : numGLcan(n),
      GLcan(new GLCan[n]),
      displayClas(displays),
      Xform(nullptr),
      create_form_NAME(create),
      TheForm(nullptr) {}

template <class FD>
void XForms<FD>::initFormsInteraction(const char* title) {
  static_assert(std::is_standard_layout<FD>::value,
                "the form record must start with its FL_FORM pointer");
  Xform = create_form_NAME();
  // The record's first member is the form.
  TheForm = *reinterpret_cast<FL_FORM**>(Xform);
  fl_show_form(TheForm, FL_PLACE_CENTER, FL_FULLBORDER, title);

  // Every canvas gets its GL state before any handler can reach it.
  for (int i = 0; i < numGLcan; ++i)
    GLcan[i].initGL(displayClas[i], numGLcan, i, Xform->GLCanvas[i]);

  for (int i = 0; i < numGLcan; ++i) {
    FL_OBJECT* ob = Xform->GLCanvas[i];
    fl_add_canvas_handler(ob, Expose, TempHandleEvent, &GLcan[i]);
    if (displayClas[i]->interactionMode != GLF_noMouse) {
      fl_add_canvas_handler(ob, ButtonPress, TempHandleEvent, &GLcan[i]);
      fl_add_canvas_handler(ob, ButtonRelease, TempHandleEvent, &GLcan[i]);
      fl_add_canvas_handler(ob, MotionNotify, TempHandleEvent, &GLcan[i]);
      fl_add_canvas_handler(ob, ResizeRequest, TempHandleEvent, &GLcan[i]);
    }
    // Motion only while a button is held, and every motion event.
    fl_remove_selected_xevent(fl_get_canvas_id(ob), PointerMotionMask | PointerMotionHintMask);
  }
}

template <class FD>
void XForms<FD>::mainLoopInteraction() {
  for (;;) {
    FL_OBJECT* obj = fl_do_forms();
    if (!obj) continue;
    fl_hide_form(obj->form);
    if (obj->form == TheForm) break;
  }
  // No spin outlives the loop.
  for (int i = 0; i < numGLcan; ++i)
    if (GLcan[i].animation == GLCan::Animation::Spinning) {
      fl_remove_timeout(GLcan[i].itmo);
      GLcan[i].animation = GLCan::Animation::Idle;
    }
}

template <class FD>
void XForms<FD>::render(int i) {
  GLcan[i].render();
}

template <class FD>
void XForms<FD>::posReset(int i) {
  GLcan[i].posReset();
}

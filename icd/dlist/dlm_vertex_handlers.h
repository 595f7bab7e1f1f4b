// The compile handlers of glBegin, glEnd and the per-vertex calls: they
// build no command of their own but steer the context's compile vertex
// batch. Under GL_COMPILE_AND_EXECUTE each first calls the context's
// immediate entry with the arguments as given. Nothing is checked: a
// recorded glBegin or glEnd reports its errors when the list runs.
//
// glBegin joins a primitive ended by a complete glEnd of the same mode,
// restarts a segment after an ended primitive of the same mode, or starts a
// new primitive. glEnd is deferred (a complete primitive a glBegin may
// join), marked (the piece stays open for a restart segment) or closing.
// A joined primitive whose records change layout before its glEnd becomes a
// restart segment after all, so that no vertex before the join is drawn
// with the later attributes' forms.
//
// An attribute call converts its arguments to floats once, closes a piece
// that has seen its glEnd, writes through its shape's pointer and gives its
// bit; the last call of an attribute before a vertex wins. A vertex call
// does the same, then completes the record.
#pragma once

#include "core/icd_internal.h"
#include "core/ocm_context.h"
#include "core/raster_pixels.h"
#include "gl/gl.h"
#include "pipeline/pcm_immediate.h"

void _qlDlm_compileBegin(GLenum mode);
void _qlDlm_compileEnd();
void _qlDlm_compileEdgeFlag(GLboolean flag);
void _qlDlm_compileEdgeFlagv(const GLboolean* flag);

#define QL_DLM_DECLARE_ATTRIBUTE_HANDLER(GLNAME, PCMNAME, COUNT, SUFFIX, TYPE) \
  void _qlDlm_compile##GLNAME##SUFFIX(QL_PCM_PARAMS_##COUNT(TYPE));          \
  void _qlDlm_compile##GLNAME##SUFFIX##v(const TYPE* v);
QL_PCM_ATTRIBUTE_ENTRIES(QL_DLM_DECLARE_ATTRIBUTE_HANDLER)
#undef QL_DLM_DECLARE_ATTRIBUTE_HANDLER

// Writes the handlers into a compile record (entries 0, 2 to 45, 50 to 116).
constexpr void _qlDlm_setVertexHandlers(OcmProcRecord& record) {
  record.glBegin = _qlDlm_compileBegin;
  record.glEnd = _qlDlm_compileEnd;
  record.glEdgeFlag = _qlDlm_compileEdgeFlag;
  record.glEdgeFlagv = _qlDlm_compileEdgeFlagv;
#define QL_DLM_SET_ATTRIBUTE_HANDLER(GLNAME, PCMNAME, COUNT, SUFFIX, TYPE) \
  record.gl##GLNAME##SUFFIX = _qlDlm_compile##GLNAME##SUFFIX;             \
  record.gl##GLNAME##SUFFIX##v = _qlDlm_compile##GLNAME##SUFFIX##v;
  QL_PCM_ATTRIBUTE_ENTRIES(QL_DLM_SET_ATTRIBUTE_HANDLER)
#undef QL_DLM_SET_ATTRIBUTE_HANDLER
}

// A draw that GL refuses inside a primitive (glRect, glDrawArrays,
// glDrawElements), compiled for as long as the object lives. Inside a
// primitive the list's own calls leave open, the draw is an error that draws
// nothing: only the error is recorded. After the list's glEnd it runs
// outside any primitive: its calls are recorded as any. Before the list's
// first glEnd, or after a call of a list, the list may run inside its
// caller's primitive: the calls become pieces of their own (in a device
// chain of their own) that draw nothing there, the error recorded, and draw
// elsewhere; under GL_COMPILE_AND_EXECUTE one refused now is recorded
// without being made. The calls are made only when `made()` says so.
class DlmRefusableDraw {
 public:
  DlmRefusableDraw();
  ~DlmRefusableDraw();
  DlmRefusableDraw(const DlmRefusableDraw&) = delete;
  DlmRefusableDraw& operator=(const DlmRefusableDraw&) = delete;
  bool made() const { return made_; }

 private:
  IcdContext* context_ = nullptr;
  bool made_ = false;
  bool guarded_ = false;
  bool refusedNow_ = false;
};

#define QL_DLM_DECLARE_RECT_HANDLER(LETTER, TYPE)                       \
  void _qlDlm_compileRect##LETTER(TYPE x1, TYPE y1, TYPE x2, TYPE y2); \
  void _qlDlm_compileRect##LETTER##v(const TYPE* v1, const TYPE* v2);
QL_OGL_RECT_FORMS(QL_DLM_DECLARE_RECT_HANDLER)
#undef QL_DLM_DECLARE_RECT_HANDLER

// Writes the glRect handlers into a compile record.
constexpr void _qlDlm_setRectHandlers(OcmProcRecord& record) {
#define QL_DLM_SET_RECT_HANDLER(LETTER, TYPE)            \
  record.glRect##LETTER = _qlDlm_compileRect##LETTER; \
  record.glRect##LETTER##v = _qlDlm_compileRect##LETTER##v;
  QL_OGL_RECT_FORMS(QL_DLM_SET_RECT_HANDLER)
#undef QL_DLM_SET_RECT_HANDLER
}

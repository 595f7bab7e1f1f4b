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

#include "core/ocm_context.h"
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

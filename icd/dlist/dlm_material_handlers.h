// The compile handlers of glMaterial and of the vertex-array calls. Neither
// builds a command: a material call writes its values into the compile
// vertex batch (they reach the list as material groups of the next record),
// and an array call re-issues, through the exported entry points, the
// glBegin, per-vertex calls and glEnd the arrays stand for, which the
// per-vertex handlers record (and, under GL_COMPILE_AND_EXECUTE, execute).
#pragma once

#include "core/ocm_context.h"
#include "gl/gl.h"

void _qlDlm_compileMaterialf(GLenum face, GLenum pname, GLfloat param);
void _qlDlm_compileMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
void _qlDlm_compileMateriali(GLenum face, GLenum pname, GLint param);
void _qlDlm_compileMaterialiv(GLenum face, GLenum pname, const GLint* params);

void _qlDlm_compileArrayElement(GLint i);
void _qlDlm_compileDrawArrays(GLenum mode, GLint first, GLsizei count);
void _qlDlm_compileDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
void _qlDlm_compileDrawArraySet(GLenum mode, const GLint* starts, GLsizei n);

constexpr void _qlDlm_setMaterialAndArrayHandlers(OcmProcRecord& record) {
  record.glMaterialf = _qlDlm_compileMaterialf;
  record.glMaterialfv = _qlDlm_compileMaterialfv;
  record.glMateriali = _qlDlm_compileMateriali;
  record.glMaterialiv = _qlDlm_compileMaterialiv;
  record.glArrayElement = _qlDlm_compileArrayElement;
  record.glDrawArrays = _qlDlm_compileDrawArrays;
  record.glDrawElements = _qlDlm_compileDrawElements;
  record.DrawArraySetVertices = _qlDlm_compileDrawArraySet;
  record.glDrawArraySetQL = _qlDlm_compileDrawArraySet;
}

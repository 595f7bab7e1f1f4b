// Point, line and polygon rasterization state. Sizes, stipples, polygon
// modes and offsets are rasterized by the device module, which is notified;
// culling and the front-face sense are the vertex pipeline's, which is
// marked; glPolygonMode does both. The entry points check and save what the
// attribute stack owes; the apply functions (also what glPopAttrib restores
// through) take checked values, compare, and store and notify or mark only
// on a change (the polygon stipple always notifies).
#pragma once

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// Their values in a new context: size and width 1, a solid stipple of
// repeat 1, back faces culled, counter-clockwise front faces, both faces
// filled, no offset, a solid polygon stipple.
void _qlOgl_initRasterizationDefaults(OglContext* ogl);

void _qlOgl_pointSize(GLfloat size);
void _qlOgl_lineWidth(GLfloat width);
void _qlOgl_lineStipple(GLint factor, GLushort pattern);
void _qlOgl_cullFace(GLenum mode);
void _qlOgl_frontFace(GLenum mode);
void _qlOgl_polygonMode(GLenum face, GLenum mode);
void _qlOgl_polygonStipple(const GLubyte* mask);
void _qlOgl_polygonOffset(GLfloat factor, GLfloat units);

// The stored pattern packed by the device module into the client's buffer
// under the pack modes; a null pointer is ignored.
void _qlOgl_getPolygonStipple(GLubyte* mask);

void _qlOgl_applyPointSize(IcdContext* context, GLfloat size);
void _qlOgl_applyLineWidth(IcdContext* context, GLfloat width);
// The factor within 1 and 255.
void _qlOgl_applyLineStipple(IcdContext* context, GLint factor, GLushort pattern);
void _qlOgl_applyCullFace(IcdContext* context, GLenum mode);
void _qlOgl_applyFrontFace(IcdContext* context, GLenum mode);
void _qlOgl_applyPolygonMode(IcdContext* context, GLenum face, GLenum mode);
// The 128 bytes as the device module's unpack wrote them.
void _qlOgl_applyPolygonStipple(IcdContext* context, const GLubyte* pattern);
void _qlOgl_applyPolygonOffset(IcdContext* context, GLfloat factor, GLfloat units);

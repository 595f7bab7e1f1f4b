// The commands of GL calls whose arguments have a fixed size, and their
// compile handlers. A class holds the call's arguments as fields (the f, d
// and i forms of one call share the float form's class) and replays the
// exported entry point of its class with them. Every handler follows one
// template: the immediate entry first under GL_COMPILE_AND_EXECUTE, then the
// record, the deferred texture images for the few that settle them, the
// vertex batch, the append. Nothing is checked while compiling: the replay
// reports what the call gets wrong.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/icd_internal.h"
#include "core/ocm_context.h"
#include "core/proc_tables.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_command.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_vertex_batch.h"
#include "icd/gl_exports.h"

// The fields of each class in order: F(type, name, print format). The
// classes of the evaluator coordinates and raster positions come first (they
// never enter the vertex batch), then the classes of the state calls.
// clang-format off
#define QL_DLM_FIELDS_EvalCoord1fCommand(F) F(GLfloat, u, Real)
// The order of the fields is the order of the call's arguments, and the vector forms rely on it
// too: glEvalCoord2dv with {0.25, 0.5} stores element 0 in u and element 1 in v. Swapping two
// fields of the same type would still compile and replay the wrong coordinates.
#define QL_DLM_FIELDS_EvalCoord2fCommand(F) F(GLfloat, u, Real) F(GLfloat, v, Real)
// Eight handlers share these two floats (the d, f, i and s forms, plain and vector). An integer
// beyond 2^24 loses its last digits on the way: 16777217 is stored as 16777216.
#define QL_DLM_FIELDS_RasterPos2fCommand(F) F(GLfloat, x, Real) F(GLfloat, y, Real)
// The number of fields also decides how many elements a vector handler reads, so the 2, 3 and 4
// coordinate forms need classes of their own; each replays the entry of its size, which supplies
// the coordinates not given.
#define QL_DLM_FIELDS_RasterPos3fCommand(F) F(GLfloat, x, Real) F(GLfloat, y, Real) F(GLfloat, z, Real)
#define QL_DLM_FIELDS_RasterPos4fCommand(F) F(GLfloat, x, Real) F(GLfloat, y, Real) F(GLfloat, z, Real) F(GLfloat, w, Real)
#define QL_DLM_FIELDS_AccumCommand(F) F(GLenum, op, Enum) F(GLfloat, value, Real)
#define QL_DLM_FIELDS_AlphaFuncCommand(F) F(GLenum, func, Enum) F(GLclampf, ref, Real)
// The handler settles the queued images first. They belong to the texture bound when they were
// given; recorded after this command, they would load into the newly bound one when the list runs.
#define QL_DLM_FIELDS_BindTextureCommand(F) F(GLenum, target, Enum) F(GLuint, texture, Uint)
#define QL_DLM_FIELDS_BlendFuncCommand(F) F(GLenum, sfactor, Enum) F(GLenum, dfactor, Enum)
// Enum here selects the print format alone; the field keeps the whole bit mask and replays it
// unchanged.
#define QL_DLM_FIELDS_ClearCommand(F) F(GLbitfield, mask, Enum)
#define QL_DLM_FIELDS_ClearAccumCommand(F) F(GLfloat, red, Real) F(GLfloat, green, Real) F(GLfloat, blue, Real) F(GLfloat, alpha, Real)
#define QL_DLM_FIELDS_ClearColorCommand(F) F(GLclampf, red, Real) F(GLclampf, green, Real) F(GLclampf, blue, Real) F(GLclampf, alpha, Real)
// Stays a double, as the call takes it: no float form shares the class, so nothing is rounded
// between recording and replay.
#define QL_DLM_FIELDS_ClearDepthCommand(F) F(GLclampd, depth, Real)
#define QL_DLM_FIELDS_ClearIndexCommand(F) F(GLfloat, c, Real)
#define QL_DLM_FIELDS_ClearStencilCommand(F) F(GLint, s, Int)
#define QL_DLM_FIELDS_ColorMaskCommand(F) F(GLboolean, red, Byte) F(GLboolean, green, Byte) F(GLboolean, blue, Byte) F(GLboolean, alpha, Byte)
#define QL_DLM_FIELDS_ColorMaterialCommand(F) F(GLenum, face, Enum) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_CopyPixelsCommand(F) F(GLint, x, Int) F(GLint, y, Int) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLenum, type, Enum)
// Settles the queue first, since an image queued earlier may be for the same level: placed after
// this command, the older image would overwrite the copied one at replay.
#define QL_DLM_FIELDS_CopyTexImage1DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLenum, internalFormat, Enum) F(GLint, x, Int) F(GLint, y, Int) F(GLsizei, width, Int) F(GLint, border, Int)
#define QL_DLM_FIELDS_CopyTexImage2DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLenum, internalFormat, Enum) F(GLint, x, Int) F(GLint, y, Int) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLint, border, Int)
#define QL_DLM_FIELDS_CopyTexSubImage1DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLint, xoffset, Int) F(GLint, x, Int) F(GLint, y, Int) F(GLsizei, width, Int)
// Writes into a level that must already exist, and a queued image may be what defines it. The
// queue therefore enters the list ahead of this command.
#define QL_DLM_FIELDS_CopyTexSubImage2DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLint, xoffset, Int) F(GLint, yoffset, Int) F(GLint, x, Int) F(GLint, y, Int) F(GLsizei, width, Int) F(GLsizei, height, Int)
#define QL_DLM_FIELDS_CullFaceCommand(F) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_DepthFuncCommand(F) F(GLenum, func, Enum)
#define QL_DLM_FIELDS_DepthMaskCommand(F) F(GLboolean, flag, Byte)
#define QL_DLM_FIELDS_DepthRangeCommand(F) F(GLclampd, near, Real) F(GLclampd, far, Real)
#define QL_DLM_FIELDS_DisableCommand(F) F(GLenum, cap, Enum)
#define QL_DLM_FIELDS_DrawBufferCommand(F) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_EnableCommand(F) F(GLenum, cap, Enum)
// An evaluating class must also be named in kDlmEvaluates; a new one added here alone would have
// its immediate drawing recorded a second time under GL_COMPILE_AND_EXECUTE.
#define QL_DLM_FIELDS_EvalMesh1Command(F) F(GLenum, mode, Enum) F(GLint, i1, Int) F(GLint, i2, Int)
#define QL_DLM_FIELDS_EvalMesh2Command(F) F(GLenum, mode, Enum) F(GLint, i1, Int) F(GLint, i2, Int) F(GLint, j1, Int) F(GLint, j2, Int)
#define QL_DLM_FIELDS_EvalPoint1Command(F) F(GLint, i, Int)
#define QL_DLM_FIELDS_EvalPoint2Command(F) F(GLint, i, Int) F(GLint, j, Int)
// glFogi shares this class, so an enum value may arrive as an integer and be kept as a float.
// GL_LINEAR, 9729, comes through exactly, as does any integer up to 2^24.
#define QL_DLM_FIELDS_FogfCommand(F) F(GLenum, pname, Enum) F(GLfloat, param, Real)
#define QL_DLM_FIELDS_FrontFaceCommand(F) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_FrustumCommand(F) F(GLdouble, left, Real) F(GLdouble, right, Real) F(GLdouble, bottom, Real) F(GLdouble, top, Real) F(GLdouble, near, Real) F(GLdouble, far, Real)
#define QL_DLM_FIELDS_HintCommand(F) F(GLenum, target, Enum) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_IndexMaskCommand(F) F(GLuint, mask, Uint)
// With no fields, the filling step has nothing to assign and its count check compares 0 with 0;
// the class records only that the call was made.
#define QL_DLM_FIELDS_InitNamesCommand(F)
#define QL_DLM_FIELDS_LightfCommand(F) F(GLenum, light, Enum) F(GLenum, pname, Enum) F(GLfloat, param, Real)
#define QL_DLM_FIELDS_LightModelfCommand(F) F(GLenum, pname, Enum) F(GLfloat, param, Real)
#define QL_DLM_FIELDS_LineStippleCommand(F) F(GLint, factor, Int) F(GLushort, pattern, Ushort)
#define QL_DLM_FIELDS_LineWidthCommand(F) F(GLfloat, width, Real)
#define QL_DLM_FIELDS_ListBaseCommand(F) F(GLuint, base, Uint)
#define QL_DLM_FIELDS_LoadIdentityCommand(F)
#define QL_DLM_FIELDS_LoadNameCommand(F) F(GLuint, name, Uint)
#define QL_DLM_FIELDS_LogicOpCommand(F) F(GLenum, opcode, Enum)
#define QL_DLM_FIELDS_MapGrid1fCommand(F) F(GLint, un, Int) F(GLfloat, u1, Real) F(GLfloat, u2, Real)
// Only the four bounds are floats. From glMapGrid2d(10, 0.0, 1.0, 20, 0.0, 1.0) the counts 10 and
// 20 stay integers while the bounds are narrowed from double.
#define QL_DLM_FIELDS_MapGrid2fCommand(F) F(GLint, un, Int) F(GLfloat, u1, Real) F(GLfloat, u2, Real) F(GLint, vn, Int) F(GLfloat, v1, Real) F(GLfloat, v2, Real)
#define QL_DLM_FIELDS_MatrixModeCommand(F) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_OrthoCommand(F) F(GLdouble, left, Real) F(GLdouble, right, Real) F(GLdouble, bottom, Real) F(GLdouble, top, Real) F(GLdouble, near, Real) F(GLdouble, far, Real)
#define QL_DLM_FIELDS_PassThroughCommand(F) F(GLfloat, token, Real)
// Settles the queue first, because a list texture's images are stored under the transfer state in
// force when its bind command runs. With an image followed by a change of GL_RED_SCALE to 2, the
// wrong order would scale the image that came before the change.
#define QL_DLM_FIELDS_PixelTransferfCommand(F) F(GLenum, pname, Enum) F(GLfloat, param, Real)
#define QL_DLM_FIELDS_PixelZoomCommand(F) F(GLfloat, xfactor, Real) F(GLfloat, yfactor, Real)
#define QL_DLM_FIELDS_PointSizeCommand(F) F(GLfloat, size, Real)
#define QL_DLM_FIELDS_PolygonOffsetCommand(F) F(GLfloat, factor, Real) F(GLfloat, units, Real)
#define QL_DLM_FIELDS_PolygonModeCommand(F) F(GLenum, face, Enum) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_PopAttribCommand(F)
#define QL_DLM_FIELDS_PopMatrixCommand(F)
#define QL_DLM_FIELDS_PopNameCommand(F)
#define QL_DLM_FIELDS_PushAttribCommand(F) F(GLbitfield, mask, Enum)
#define QL_DLM_FIELDS_PushMatrixCommand(F)
#define QL_DLM_FIELDS_PushNameCommand(F) F(GLuint, name, Uint)
#define QL_DLM_FIELDS_ReadBufferCommand(F) F(GLenum, mode, Enum)
// glRotated is replayed through the float entry, so the list holds the angle and axis in float
// precision even where the immediate call used the doubles.
#define QL_DLM_FIELDS_RotatefCommand(F) F(GLfloat, angle, Real) F(GLfloat, x, Real) F(GLfloat, y, Real) F(GLfloat, z, Real)
#define QL_DLM_FIELDS_ScalefCommand(F) F(GLfloat, x, Real) F(GLfloat, y, Real) F(GLfloat, z, Real)
#define QL_DLM_FIELDS_ScissorCommand(F) F(GLint, x, Int) F(GLint, y, Int) F(GLsizei, width, Int) F(GLsizei, height, Int)
#define QL_DLM_FIELDS_ShadeModelCommand(F) F(GLenum, mode, Enum)
#define QL_DLM_FIELDS_StencilFuncCommand(F) F(GLenum, func, Enum) F(GLint, ref, Int) F(GLuint, mask, Uint)
#define QL_DLM_FIELDS_StencilMaskCommand(F) F(GLuint, mask, Uint)
#define QL_DLM_FIELDS_StencilOpCommand(F) F(GLenum, fail, Enum) F(GLenum, zfail, Enum) F(GLenum, zpass, Enum)
#define QL_DLM_FIELDS_TexEnvfCommand(F) F(GLenum, target, Enum) F(GLenum, pname, Enum) F(GLfloat, param, Real)
// Three handlers (d, f and i) end in this one class; a mode such as GL_OBJECT_LINEAR, 9217, is
// held in param as 9217.0 and is still exact.
#define QL_DLM_FIELDS_TexGenfCommand(F) F(GLenum, coord, Enum) F(GLenum, pname, Enum) F(GLfloat, param, Real)
// The list-texture bind copies levels and storage words into the bound object but not its
// parameters, so what this command sets at replay stays with the bound object.
#define QL_DLM_FIELDS_TexParameterfCommand(F) F(GLenum, target, Enum) F(GLenum, pname, Enum) F(GLfloat, param, Real)
#define QL_DLM_FIELDS_TranslatefCommand(F) F(GLfloat, x, Real) F(GLfloat, y, Real) F(GLfloat, z, Real)
#define QL_DLM_FIELDS_ViewportCommand(F) F(GLint, x, Int) F(GLint, y, Int) F(GLsizei, width, Int) F(GLsizei, height, Int)

// The classes and the entry point each replays: X(Class, entry point).
#define QL_DLM_FIXED_COMMANDS(X) \
  X(EvalCoord1fCommand, glEvalCoord1f) \
  X(EvalCoord2fCommand, glEvalCoord2f) \
  X(RasterPos2fCommand, glRasterPos2f) \
  X(RasterPos3fCommand, glRasterPos3f) \
  X(RasterPos4fCommand, glRasterPos4f) \
  X(AccumCommand, glAccum) \
  X(AlphaFuncCommand, glAlphaFunc) \
  X(BindTextureCommand, glBindTexture) \
  X(BlendFuncCommand, glBlendFunc) \
  X(ClearCommand, glClear) \
  X(ClearAccumCommand, glClearAccum) \
  X(ClearColorCommand, glClearColor) \
  X(ClearDepthCommand, glClearDepth) \
  X(ClearIndexCommand, glClearIndex) \
  X(ClearStencilCommand, glClearStencil) \
  X(ColorMaskCommand, glColorMask) \
  X(ColorMaterialCommand, glColorMaterial) \
  X(CopyPixelsCommand, glCopyPixels) \
  X(CopyTexImage1DCommand, glCopyTexImage1D) \
  X(CopyTexImage2DCommand, glCopyTexImage2D) \
  X(CopyTexSubImage1DCommand, glCopyTexSubImage1D) \
  X(CopyTexSubImage2DCommand, glCopyTexSubImage2D) \
  X(CullFaceCommand, glCullFace) \
  X(DepthFuncCommand, glDepthFunc) \
  X(DepthMaskCommand, glDepthMask) \
  X(DepthRangeCommand, glDepthRange) \
  X(DisableCommand, glDisable) \
  X(DrawBufferCommand, glDrawBuffer) \
  X(EnableCommand, glEnable) \
  X(EvalMesh1Command, glEvalMesh1) \
  X(EvalMesh2Command, glEvalMesh2) \
  X(EvalPoint1Command, glEvalPoint1) \
  X(EvalPoint2Command, glEvalPoint2) \
  X(FogfCommand, glFogf) \
  X(FrontFaceCommand, glFrontFace) \
  X(FrustumCommand, glFrustum) \
  X(HintCommand, glHint) \
  X(IndexMaskCommand, glIndexMask) \
  X(InitNamesCommand, glInitNames) \
  X(LightfCommand, glLightf) \
  X(LightModelfCommand, glLightModelf) \
  X(LineStippleCommand, glLineStipple) \
  X(LineWidthCommand, glLineWidth) \
  X(ListBaseCommand, glListBase) \
  X(LoadIdentityCommand, glLoadIdentity) \
  X(LoadNameCommand, glLoadName) \
  X(LogicOpCommand, glLogicOp) \
  X(MapGrid1fCommand, glMapGrid1f) \
  X(MapGrid2fCommand, glMapGrid2f) \
  X(MatrixModeCommand, glMatrixMode) \
  X(OrthoCommand, glOrtho) \
  X(PassThroughCommand, glPassThrough) \
  X(PixelTransferfCommand, glPixelTransferf) \
  X(PixelZoomCommand, glPixelZoom) \
  X(PointSizeCommand, glPointSize) \
  X(PolygonOffsetCommand, glPolygonOffset) \
  X(PolygonModeCommand, glPolygonMode) \
  X(PopAttribCommand, glPopAttrib) \
  X(PopMatrixCommand, glPopMatrix) \
  X(PopNameCommand, glPopName) \
  X(PushAttribCommand, glPushAttrib) \
  X(PushMatrixCommand, glPushMatrix) \
  X(PushNameCommand, glPushName) \
  X(ReadBufferCommand, glReadBuffer) \
  X(RotatefCommand, glRotatef) \
  X(ScalefCommand, glScalef) \
  X(ScissorCommand, glScissor) \
  X(ShadeModelCommand, glShadeModel) \
  X(StencilFuncCommand, glStencilFunc) \
  X(StencilMaskCommand, glStencilMask) \
  X(StencilOpCommand, glStencilOp) \
  X(TexEnvfCommand, glTexEnvf) \
  X(TexGenfCommand, glTexGenf) \
  X(TexParameterfCommand, glTexParameterf) \
  X(TranslatefCommand, glTranslatef) \
  X(ViewportCommand, glViewport)
// clang-format on

QL_DLM_FIXED_COMMANDS(QL_DLM_REPLAY_CLASS)

// The handlers: X(record entry, Class, settles the deferred texture images
// first). An entry with one pointer parameter reads the class's fields
// from the caller's array.
// clang-format off
#define QL_DLM_FIXED_HANDLERS(X) \
  X(glAccum, AccumCommand, false) \
  X(glAlphaFunc, AlphaFuncCommand, false) \
  X(glBindTexture, BindTextureCommand, true) \
  X(glBlendFunc, BlendFuncCommand, false) \
  X(glClear, ClearCommand, false) \
  X(glClearAccum, ClearAccumCommand, false) \
  X(glClearColor, ClearColorCommand, false) \
  X(glClearDepth, ClearDepthCommand, false) \
  X(glClearIndex, ClearIndexCommand, false) \
  X(glClearStencil, ClearStencilCommand, false) \
  X(glColorMask, ColorMaskCommand, false) \
  X(glColorMaterial, ColorMaterialCommand, false) \
  X(glCopyPixels, CopyPixelsCommand, false) \
  X(glCopyTexImage1D, CopyTexImage1DCommand, true) \
  X(glCopyTexImage2D, CopyTexImage2DCommand, true) \
  X(glCopyTexSubImage1D, CopyTexSubImage1DCommand, true) \
  X(glCopyTexSubImage2D, CopyTexSubImage2DCommand, true) \
  X(glCullFace, CullFaceCommand, false) \
  X(glDepthFunc, DepthFuncCommand, false) \
  X(glDepthMask, DepthMaskCommand, false) \
  X(glDepthRange, DepthRangeCommand, false) \
  X(glDisable, DisableCommand, false) \
  X(glDrawBuffer, DrawBufferCommand, false) \
  X(glEnable, EnableCommand, false) \
  X(glEvalCoord1d, EvalCoord1fCommand, false) \
  X(glEvalCoord1dv, EvalCoord1fCommand, false) \
  X(glEvalCoord1f, EvalCoord1fCommand, false) \
  X(glEvalCoord1fv, EvalCoord1fCommand, false) \
  X(glEvalCoord2d, EvalCoord2fCommand, false) \
  X(glEvalCoord2dv, EvalCoord2fCommand, false) \
  X(glEvalCoord2f, EvalCoord2fCommand, false) \
  X(glEvalCoord2fv, EvalCoord2fCommand, false) \
  X(glEvalMesh1, EvalMesh1Command, false) \
  X(glEvalMesh2, EvalMesh2Command, false) \
  X(glEvalPoint1, EvalPoint1Command, false) \
  X(glEvalPoint2, EvalPoint2Command, false) \
  X(glFogf, FogfCommand, false) \
  X(glFogi, FogfCommand, false) \
  X(glFrontFace, FrontFaceCommand, false) \
  X(glFrustum, FrustumCommand, false) \
  X(glHint, HintCommand, false) \
  X(glIndexMask, IndexMaskCommand, false) \
  X(glInitNames, InitNamesCommand, false) \
  X(glLightModelf, LightModelfCommand, false) \
  X(glLightModeli, LightModelfCommand, false) \
  X(glLightf, LightfCommand, false) \
  X(glLighti, LightfCommand, false) \
  X(glLineStipple, LineStippleCommand, false) \
  X(glLineWidth, LineWidthCommand, false) \
  X(glListBase, ListBaseCommand, false) \
  X(glLoadIdentity, LoadIdentityCommand, false) \
  X(glLoadName, LoadNameCommand, false) \
  X(glLogicOp, LogicOpCommand, false) \
  X(glMapGrid1d, MapGrid1fCommand, false) \
  X(glMapGrid1f, MapGrid1fCommand, false) \
  X(glMapGrid2d, MapGrid2fCommand, false) \
  X(glMapGrid2f, MapGrid2fCommand, false) \
  X(glMatrixMode, MatrixModeCommand, false) \
  X(glOrtho, OrthoCommand, false) \
  X(glPassThrough, PassThroughCommand, false) \
  X(glPixelTransferf, PixelTransferfCommand, true) \
  X(glPixelTransferi, PixelTransferfCommand, true) \
  X(glPixelZoom, PixelZoomCommand, true) \
  X(glPointSize, PointSizeCommand, false) \
  X(glPolygonMode, PolygonModeCommand, false) \
  X(glPolygonOffset, PolygonOffsetCommand, false) \
  X(glPopAttrib, PopAttribCommand, false) \
  X(glPopMatrix, PopMatrixCommand, false) \
  X(glPopName, PopNameCommand, false) \
  X(glPushAttrib, PushAttribCommand, false) \
  X(glPushMatrix, PushMatrixCommand, false) \
  X(glPushName, PushNameCommand, false) \
  X(glRasterPos2d, RasterPos2fCommand, false) \
  X(glRasterPos2dv, RasterPos2fCommand, false) \
  X(glRasterPos2f, RasterPos2fCommand, false) \
  X(glRasterPos2fv, RasterPos2fCommand, false) \
  X(glRasterPos2i, RasterPos2fCommand, false) \
  X(glRasterPos2iv, RasterPos2fCommand, false) \
  X(glRasterPos2s, RasterPos2fCommand, false) \
  X(glRasterPos2sv, RasterPos2fCommand, false) \
  X(glRasterPos3d, RasterPos3fCommand, false) \
  X(glRasterPos3dv, RasterPos3fCommand, false) \
  X(glRasterPos3f, RasterPos3fCommand, false) \
  X(glRasterPos3fv, RasterPos3fCommand, false) \
  X(glRasterPos3i, RasterPos3fCommand, false) \
  X(glRasterPos3iv, RasterPos3fCommand, false) \
  X(glRasterPos3s, RasterPos3fCommand, false) \
  X(glRasterPos3sv, RasterPos3fCommand, false) \
  X(glRasterPos4d, RasterPos4fCommand, false) \
  X(glRasterPos4dv, RasterPos4fCommand, false) \
  X(glRasterPos4f, RasterPos4fCommand, false) \
  X(glRasterPos4fv, RasterPos4fCommand, false) \
  X(glRasterPos4i, RasterPos4fCommand, false) \
  X(glRasterPos4iv, RasterPos4fCommand, false) \
  X(glRasterPos4s, RasterPos4fCommand, false) \
  X(glRasterPos4sv, RasterPos4fCommand, false) \
  X(glReadBuffer, ReadBufferCommand, false) \
  X(glRotated, RotatefCommand, false) \
  X(glRotatef, RotatefCommand, false) \
  X(glScaled, ScalefCommand, false) \
  X(glScalef, ScalefCommand, false) \
  X(glScissor, ScissorCommand, false) \
  X(glShadeModel, ShadeModelCommand, false) \
  X(glStencilFunc, StencilFuncCommand, false) \
  X(glStencilMask, StencilMaskCommand, false) \
  X(glStencilOp, StencilOpCommand, false) \
  X(glTexEnvf, TexEnvfCommand, false) \
  X(glTexEnvi, TexEnvfCommand, false) \
  X(glTexGend, TexGenfCommand, false) \
  X(glTexGenf, TexGenfCommand, false) \
  X(glTexGeni, TexGenfCommand, false) \
  X(glTexParameterf, TexParameterfCommand, true) \
  X(glTexParameteri, TexParameterfCommand, true) \
  X(glTranslated, TranslatefCommand, false) \
  X(glTranslatef, TranslatefCommand, false) \
  X(glViewport, ViewportCommand, false)
// clang-format on


// Fills the fields in order from the call's arguments, each converted to its
// field's type (doubles rounded to float, integers to float by value).
template <typename Cmd, typename... A>
void _qlDlm_fillFields(Cmd& command, A... args) {
  // Only the type of this tuple matters: each element type carries, as its static member, the
  // pointer to one field. constexpr makes the variable const, which the next line strips from the
  // type.
  constexpr auto fields = Cmd::fields();
  using Fields = std::remove_const_t<decltype(fields)>;
  // A handler row naming the wrong class stops the build here: glRasterPos3f paired with
  // RasterPos2fCommand gives 3 arguments for 2 fields. For the image builders the pixels pointer
  // counts as the last argument.
  static_assert(std::tuple_size_v<Fields> == sizeof...(A), "one argument per field");
  // Holds the arguments in their original types, so that each can be picked by the same index as
  // its field and converted only once, in the assignment.
  const std::tuple<A...> values{args...};
  // The index pack runs from 0 to the last field and the comma fold makes one assignment per
  // index, left to right. The cast's target is read from the field itself: for glTranslated(0.1,
  // 0, 0) the double 0.1 becomes the nearest float in x. An empty pack assigns nothing.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((command.*(std::tuple_element_t<I, Fields>::member) =
          static_cast<std::remove_reference_t<decltype(command.*(std::tuple_element_t<I, Fields>::member))>>(
              std::get<I>(values))),
     ...);
  }(std::index_sequence_for<A...>{});
}

// The template's steps after the immediate call: the command, its fields
// (by `fill`), the deferred texture images for the few that settle them, the
// vertex batch, the append.
template <typename Cmd, bool SettlesImages, typename Fill>
void _qlDlm_recordFixed(DlmContext* dlm, Fill fill) {
  // The record is obtained before anything is settled. Without one the call is left out of the
  // list, while the image queue and the vertex batch stay as they were for the next command; an
  // immediate call has already taken effect by then.
  Cmd* command = _qlDlm_newCommand<Cmd>(dlm);
  if (command == nullptr) return;
  // The last point at which the caller's arguments are read: from here on the command stands on
  // its own, and a vector form's array may change once the handler returns.
  fill(*command);
  // The queue's commands are appended here, ahead of both the batch and this command. An image
  // followed by glBindTexture thus gives the image's command first and the bind second. With false
  // the queue is left alone, and this command can enter the list before images that were given
  // earlier.
  if constexpr (SettlesImages) _qlDlm_flushDeferredTexImages();
  // Vertices gathered so far came before this call, so they must be in the list before it;
  // otherwise a state change would apply to geometry given ahead of it.
  if (_qlDlm_batchPending(dlm->vertexBatch)) _qlDlm_batchFlushAndClose(dlm);
  // Appending comes last because list order is replay order: whatever the two steps above add has
  // to run before this command.
  _qlDlm_appendCommand(dlm, command);
}

// The classes whose immediate call evaluates: it draws through the exported
// entry points, so under GL_COMPILE_AND_EXECUTE it runs with the compile
// record lifted (as a compiled glCallList runs its list), else what it draws
// would join the list beside the command.
template <typename Cmd>
inline constexpr bool kDlmEvaluates =
    std::is_same_v<Cmd, EvalCoord1fCommand> || std::is_same_v<Cmd, EvalCoord2fCommand> ||
    std::is_same_v<Cmd, EvalMesh1Command> || std::is_same_v<Cmd, EvalMesh2Command> ||
    std::is_same_v<Cmd, EvalPoint1Command> || std::is_same_v<Cmd, EvalPoint2Command>;

// Step one of the template: under GL_COMPILE_AND_EXECUTE the immediate entry
// with the caller's arguments unchanged.
template <typename Cmd, auto Entry, typename... A>
void _qlDlm_runImmediate(IcdContext* context, A... args) {
  // Under plain GL_COMPILE the call has no effect now; it is first carried out, and its errors
  // first reported, when the list runs.
  if (context->dlm->listMode != GL_COMPILE_AND_EXECUTE) return;
  // Decided at compile time per class, so the other handlers carry no mode switch at all.
  if constexpr (kDlmEvaluates<Cmd>) _qlGlob_setCompileMode(0);
  (context->ocm->immediateProcs.*Entry)(args...);
  // Compiling resumes before the command is recorded. Left at 0, the application's following calls
  // would be executed and not join the list. Setting 1 outright, with no saved value, relies on
  // this code being reached only while a list is being compiled.
  if constexpr (kDlmEvaluates<Cmd>) _qlGlob_setCompileMode(1);
}

// The compile handler of a fixed-size call: Entry is the call's member of
// the procedure record.
template <typename Cmd, auto Entry, bool SettlesImages, typename = decltype(Entry)>
struct DlmFixedHandler;

// The argument types are deduced from the record member, so each handler gets exactly its entry's
// signature: glTexGend gives GLenum, GLenum, GLdouble. A member with a single pointer to const
// fits this form as well, but the one below is more specialized and is chosen for it.
template <typename Cmd, auto Entry, bool SettlesImages, typename... A>
struct DlmFixedHandler<Cmd, Entry, SettlesImages, void (*OcmProcRecord::*)(A...)> {
  // Static, so that its address is an ordinary function pointer that fits the procedure record.
  static void call(A... args) {
    IcdContext* context = _qlGlob_currentContext();
    // With no current context the call is dropped silently: there is neither a list to record into
    // nor a place to set an error.
    if (context == nullptr) return;
    // Runs ahead of the recording, so a shortage of memory for the command cannot cost the
    // application the immediate effect of its call.
    _qlDlm_runImmediate<Cmd, Entry>(context, args...);
    // Capturing the arguments by reference is sound because the lambda is called inside
    // _qlDlm_recordFixed, before this function returns, and is not kept.
    _qlDlm_recordFixed<Cmd, SettlesImages>(context->dlm, [&](Cmd& command) { _qlDlm_fillFields(command, args...); });
  }
};

// The compile handler of a vector form: the fields are read from the
// caller's array, one element each, after the immediate entry has run.
template <typename Cmd, auto Entry, bool SettlesImages, typename T>
struct DlmFixedHandler<Cmd, Entry, SettlesImages, void (*OcmProcRecord::*)(const T*)> {
  // The caller's array must hold at least as many elements as the class has fields; the length
  // cannot be checked here.
  static void call(const T* values) {
    IcdContext* context = _qlGlob_currentContext();
    if (context == nullptr) return;
    // Hands on the pointer itself, so the immediate entry reads the array in its own element type,
    // without the rounding the recorded fields undergo.
    _qlDlm_runImmediate<Cmd, Entry>(context, values);
    // The count comes from the class and not from the call's name: for glRasterPos3sv,
    // RasterPos3fCommand has 3 fields, so 3 shorts are read.
    constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(Cmd::fields())>>;
    // The array is read only when the lambda runs, which needs a command to fill; if none could be
    // had, no element is touched on the recording side.
    _qlDlm_recordFixed<Cmd, SettlesImages>(context->dlm, [values](Cmd& command) {
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        // For a class of two fields this expands to values[0], values[1], passed by value, and
        // from there the conversion is the same as for the plain forms.
        _qlDlm_fillFields(command, values[I]...);
      }(std::make_index_sequence<count>{});
    });
  }
};

// Writes the fixed-size handlers into a compile record.
constexpr void _qlDlm_setFixedHandlers(OcmProcRecord& record) {
// Turns one table row into one assignment. The entry name serves twice, as the member written and
// as the template argument, so a handler cannot land in another call's slot; a signature that
// matches neither form of DlmFixedHandler fails to compile.
#define QL_DLM_SET_FIXED_HANDLER(entry, Class, settles) \
  record.entry = &DlmFixedHandler<Class, &OcmProcRecord::entry, settles>::call;
  // Only members named in the table are written; the rest of the record keeps what it held, so the
  // setters of other command groups, such as the one for texture images, can fill the same record.
  QL_DLM_FIXED_HANDLERS(QL_DLM_SET_FIXED_HANDLER)
#undef QL_DLM_SET_FIXED_HANDLER
}

// The immediate procedure record: what each command does outside list
// compilation. Every entry is set, each to a procedure of its own (entry 120
// shares entry 1's).
#include "core/ogl_attrib_stack.h"
#include "core/ogl_clear.h"
#include "core/ogl_enable.h"
#include "core/ogl_error.h"
#include "core/ogl_evaluators.h"
#include "core/ogl_fog.h"
#include "core/ogl_lighting.h"
#include "core/ogl_fragment.h"
#include "core/ogl_matrices.h"
#include "core/ogl_nop.h"
#include "core/ogl_pixel.h"
#include "core/ogl_queries.h"
#include "core/ogl_rasterization.h"
#include "core/ogl_tex_image.h"
#include "core/ogl_tex_objects.h"
#include "core/ogl_tex_params.h"
#include "core/ogl_viewport.h"
#include "core/proc_tables.h"
#include "core/raster_pixels.h"
#include "core/render_modes.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_list_entries.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_immediate.h"
#include "pipeline/pcm_vertex_arrays.h"

namespace {

// Builds the record during compilation. It starts value-initialised, so a field added to
// OcmProcRecord stays a null pointer until it gets an assignment here, and nothing in this
// function reports the gap.
constexpr OcmProcRecord immediateRecord() {
  OcmProcRecord record{};
  // The vertex part: glBegin validates first, then installs the Begin of
  // the vertex path; the software path's entries follow.
  record.glBegin = _qlPcm_begin;
  // This assignment has to stay ahead of the copy into ArrayElementSecond at the end of the
  // function, which reads the field back.
  record.glArrayElement = _qlPcm_arrayElement;
// Turns one table row into two assignments, the scalar form and its pointer form. GLNAME Vertex3,
// PCMNAME vertex3 and SUFFIX f would give glVertex3f and glVertex3fv. COUNT and TYPE are not used
// in this expansion.
#define QL_OCM_ATTRIBUTE_ENTRY(GLNAME, PCMNAME, COUNT, SUFFIX, TYPE) \
  record.gl##GLNAME##SUFFIX = _qlPcm_##PCMNAME##SUFFIX;               \
  record.gl##GLNAME##SUFFIX##v = _qlPcm_##PCMNAME##SUFFIX##v;
  // A row that names a field or procedure that does not exist fails to compile, but dropping a row
  // just leaves its two fields null.
  QL_PCM_ATTRIBUTE_ENTRIES(QL_OCM_ATTRIBUTE_ENTRY)
#undef QL_OCM_ATTRIBUTE_ENTRY
  record.glEdgeFlag = _qlPcm_edgeFlag;
  record.glEdgeFlagv = _qlPcm_edgeFlagv;
  // OpenGL allows glMaterial between glBegin and glEnd, which is why it belongs to the vertex part
  // and not to the lighting state further down.
  record.glMaterialf = _qlPcm_materialf;
  record.glMaterialfv = _qlPcm_materialfv;
  record.glMateriali = _qlPcm_materiali;
  record.glMaterialiv = _qlPcm_materialiv;
  record.glEnd = _qlPcm_end;
  // The record holds more than OpenGL commands: these four entries, without the gl prefix, are
  // internal steps reached through the same table.
  record.DrawArraysVertices = _qlPcm_drawArraysVertices;
  record.DrawElementsVertices = _qlPcm_drawElementsVertices;
  record.ExecuteVertexBlock = _qlPcm_executeVertexBlock;
  record.DrawArraySetVertices = _qlPcm_drawArraySetVertices;
  // The client arrays.
  record.glVertexPointer = _qlOgl_vertexPointer;
  // The pointer commands set client state, which OpenGL runs at once and does not compile into
  // display lists.
  record.glNormalPointer = _qlOgl_normalPointer;
  record.glColorPointer = _qlOgl_colorPointer;
  record.glIndexPointer = _qlOgl_indexPointer;
  record.glTexCoordPointer = _qlOgl_texCoordPointer;
  record.glEdgeFlagPointer = _qlOgl_edgeFlagPointer;
  record.glInterleavedArrays = _qlOgl_interleavedArrays;
  // The array pointers are set by _qlOgl_ procedures but drawn from by _qlPcm_ ones, so a change
  // to how array state is kept concerns both.
  record.glDrawArrays = _qlPcm_drawArrays;
  record.glDrawElements = _qlPcm_drawElements;
  record.glDrawArraySetQL = _qlPcm_drawArraySetQL;
  record.BindListTexture = _qlDlm_bindListTexture;
  // State.
  record.glAccum = _qlOgl_accum;
  record.glClear = _qlOgl_clear;
  record.glFinish = _qlOgl_finish;
  record.glFlush = _qlOgl_flush;
  record.glGetError = _qlOgl_getError;
  record.glClipPlane = _qlOgl_clipPlane;
  record.glDepthRange = _qlOgl_depthRange;
  // The compiler checks signatures, not meaning. glFrustum and glOrtho both take six doubles, so
  // swapping their procedures would build without complaint; the same goes for glPushMatrix and
  // glPopMatrix, or glScaled and glTranslated.
  record.glFrustum = _qlOgl_frustum;
  record.glLoadIdentity = _qlOgl_loadIdentity;
  record.glLoadMatrixd = _qlOgl_loadMatrixd;
  record.glLoadMatrixf = _qlOgl_loadMatrixf;
  record.glMatrixMode = _qlOgl_matrixMode;
  record.glMultMatrixd = _qlOgl_multMatrixd;
  record.glMultMatrixf = _qlOgl_multMatrixf;
  record.glOrtho = _qlOgl_ortho;
  record.glPopMatrix = _qlOgl_popMatrix;
  record.glPushMatrix = _qlOgl_pushMatrix;
  record.glRotated = _qlOgl_rotated;
  record.glRotatef = _qlOgl_rotatef;
  record.glScaled = _qlOgl_scaled;
  record.glScalef = _qlOgl_scalef;
  record.glTranslated = _qlOgl_translated;
  record.glTranslatef = _qlOgl_translatef;
  record.glViewport = _qlOgl_viewport;
  record.glColorMaterial = _qlOgl_colorMaterial;
  // The scalar and pointer forms need separate procedures because function pointers of different
  // types do not convert to one another.
  record.glLightf = _qlOgl_lightf;
  record.glLightfv = _qlOgl_lightfv;
  record.glLighti = _qlOgl_lighti;
  record.glLightiv = _qlOgl_lightiv;
  record.glLightModelf = _qlOgl_lightModelf;
  record.glLightModelfv = _qlOgl_lightModelfv;
  record.glLightModeli = _qlOgl_lightModeli;
  record.glLightModeliv = _qlOgl_lightModeliv;
  record.glShadeModel = _qlOgl_shadeModel;
  record.glFogf = _qlOgl_fogf;
  record.glFogfv = _qlOgl_fogfv;
  record.glFogi = _qlOgl_fogi;
  record.glFogiv = _qlOgl_fogiv;
  record.glEnable = _qlOgl_enable;
  record.glDisable = _qlOgl_disable;
  // The client capabilities are a separate set from those of glEnable, yet the signatures match,
  // so a mix-up between the two pairs would compile.
  record.glEnableClientState = _qlOgl_enableClientState;
  record.glDisableClientState = _qlOgl_disableClientState;
  record.glHint = _qlOgl_hint;
  // Per-fragment and buffer state.
  record.glAlphaFunc = _qlOgl_alphaFunc;
  record.glBlendFunc = _qlOgl_blendFunc;
  record.glLogicOp = _qlOgl_logicOp;
  record.glDepthFunc = _qlOgl_depthFunc;
  record.glScissor = _qlOgl_scissor;
  record.glStencilFunc = _qlOgl_stencilFunc;
  record.glStencilOp = _qlOgl_stencilOp;
  record.glDrawBuffer = _qlOgl_drawBuffer;
  // In OpenGL the glClear* values are state that a later glClear uses; setting them changes no
  // pixels.
  record.glClearAccum = _qlOgl_clearAccum;
  record.glClearColor = _qlOgl_clearColor;
  record.glClearDepth = _qlOgl_clearDepth;
  record.glClearIndex = _qlOgl_clearIndex;
  record.glClearStencil = _qlOgl_clearStencil;
  record.glColorMask = _qlOgl_colorMask;
  record.glDepthMask = _qlOgl_depthMask;
  // glIndexMask and glStencilMask share a signature, so nothing but the names keeps these two
  // apart.
  record.glIndexMask = _qlOgl_indexMask;
  record.glStencilMask = _qlOgl_stencilMask;
  // Rasterization state.
  record.glPointSize = _qlOgl_pointSize;
  record.glLineWidth = _qlOgl_lineWidth;
  record.glLineStipple = _qlOgl_lineStipple;
  record.glCullFace = _qlOgl_cullFace;
  record.glFrontFace = _qlOgl_frontFace;
  record.glPolygonMode = _qlOgl_polygonMode;
  record.glPolygonStipple = _qlOgl_polygonStipple;
  record.glPolygonOffset = _qlOgl_polygonOffset;
  // The list base is plain state and goes to a _qlOgl_ procedure, although its consumer is
  // glCallLists, bound to _qlDlm_ below. By OpenGL's rule a base of 100 and a list offset of 3
  // call list 103.
  record.glListBase = _qlOgl_listBase;
  // Texture objects, images, parameters, environment and generation.
  record.glGenTextures = _qlOgl_genTextures;
  record.glBindTexture = _qlOgl_bindTexture;
  record.glDeleteTextures = _qlOgl_deleteTextures;
  record.glPrioritizeTextures = _qlOgl_prioritizeTextures;
  record.glAreTexturesResident = _qlOgl_areTexturesResident;
  record.glTexImage1D = _qlOgl_texImage1D;
  record.glTexImage2D = _qlOgl_texImage2D;
  // Three-dimensional images entered OpenGL as an extension, hence the EXT suffix on the field and
  // procedure names.
  record.glTexImage3DEXT = _qlOgl_texImage3DEXT;
  record.glCopyTexImage1D = _qlOgl_copyTexImage1D;
  record.glCopyTexImage2D = _qlOgl_copyTexImage2D;
  record.glTexSubImage1D = _qlOgl_texSubImage1D;
  record.glTexSubImage2D = _qlOgl_texSubImage2D;
  record.glTexSubImage3DEXT = _qlOgl_texSubImage3DEXT;
  record.glCopyTexSubImage1D = _qlOgl_copyTexSubImage1D;
  record.glCopyTexSubImage2D = _qlOgl_copyTexSubImage2D;
  record.glCopyTexSubImage3DEXT = _qlOgl_copyTexSubImage3DEXT;
  record.glTexParameterf = _qlOgl_texParameterf;
  record.glTexParameterfv = _qlOgl_texParameterfv;
  record.glTexParameteri = _qlOgl_texParameteri;
  record.glTexParameteriv = _qlOgl_texParameteriv;
  record.glTexEnvf = _qlOgl_texEnvf;
  record.glTexEnvfv = _qlOgl_texEnvfv;
  record.glTexEnvi = _qlOgl_texEnvi;
  record.glTexEnviv = _qlOgl_texEnviv;
  // Unlike glTexEnv, glTexGen also has double forms, which makes six entries instead of four.
  record.glTexGend = _qlOgl_texGend;
  record.glTexGendv = _qlOgl_texGendv;
  record.glTexGenf = _qlOgl_texGenf;
  record.glTexGenfv = _qlOgl_texGenfv;
  record.glTexGeni = _qlOgl_texGeni;
  record.glTexGeniv = _qlOgl_texGeniv;
  // The attribute stack.
  record.glPushAttrib = _qlOgl_pushAttrib;
  // Server and client attributes have separate stacks. Both pops take no arguments, so crossing
  // them would compile and unwind the wrong stack.
  record.glPopAttrib = _qlOgl_popAttrib;
  record.glPushClientAttrib = _qlOgl_pushClientAttrib;
  record.glPopClientAttrib = _qlOgl_popClientAttrib;
  // Render modes and the name stack.
  record.glRenderMode = _qlOgl_renderMode;
  // OpenGL wants the feedback or selection buffer named before glRenderMode enters the matching
  // mode, so these entries work as a sequence across calls.
  record.glFeedbackBuffer = _qlOgl_feedbackBuffer;
  record.glPassThrough = _qlOgl_passThrough;
  record.glSelectBuffer = _qlOgl_selectBuffer;
  record.glInitNames = _qlOgl_initNames;
  record.glLoadName = _qlOgl_loadName;
  record.glPushName = _qlOgl_pushName;
  record.glPopName = _qlOgl_popName;
  // Queries.
  record.glGetString = _qlOgl_getString;
  record.glIsEnabled = _qlOgl_isEnabled;
  // The four general queries read the same state and differ in the type they return, so a newly
  // supported value has to be considered for all four.
  record.glGetBooleanv = _qlOgl_getBooleanv;
  record.glGetIntegerv = _qlOgl_getIntegerv;
  record.glGetFloatv = _qlOgl_getFloatv;
  record.glGetDoublev = _qlOgl_getDoublev;
  record.glGetPointerv = _qlOgl_getPointerv;
  record.glGetClipPlane = _qlOgl_getClipPlane;
  record.glGetLightfv = _qlOgl_getLightfv;
  record.glGetLightiv = _qlOgl_getLightiv;
  record.glGetMaterialfv = _qlOgl_getMaterialfv;
  record.glGetMaterialiv = _qlOgl_getMaterialiv;
  record.glGetMapdv = _qlOgl_getMapdv;
  record.glGetMapfv = _qlOgl_getMapfv;
  record.glGetMapiv = _qlOgl_getMapiv;
  record.glGetPixelMapfv = _qlOgl_getPixelMapfv;
  record.glGetPixelMapuiv = _qlOgl_getPixelMapuiv;
  record.glGetPixelMapusv = _qlOgl_getPixelMapusv;
  record.glGetPolygonStipple = _qlOgl_getPolygonStipple;
  record.glIsTexture = _qlOgl_isTexture;
  record.glGetTexEnvfv = _qlOgl_getTexEnvfv;
  record.glGetTexEnviv = _qlOgl_getTexEnviv;
  record.glGetTexGendv = _qlOgl_getTexGendv;
  record.glGetTexGenfv = _qlOgl_getTexGenfv;
  record.glGetTexGeniv = _qlOgl_getTexGeniv;
  record.glGetTexImage = _qlOgl_getTexImage;
  record.glGetTexLevelParameterfv = _qlOgl_getTexLevelParameterfv;
  record.glGetTexLevelParameteriv = _qlOgl_getTexLevelParameteriv;
  record.glGetTexParameterfv = _qlOgl_getTexParameterfv;
  record.glGetTexParameteriv = _qlOgl_getTexParameteriv;
  // The list commands go to _qlDlm_ procedures. glEndList needs an entry here too, because an
  // application may call it with no list open, a case for which OpenGL defines an error.
  record.glNewList = _qlDlm_newList;
  record.glEndList = _qlDlm_endList;
  record.glCallList = _qlDlm_callList;
  record.glCallLists = _qlDlm_callLists;
  record.glGenLists = _qlDlm_genLists;
  record.glDeleteLists = _qlDlm_deleteLists;
  record.glIsList = _qlDlm_isList;
  // Evaluators.
  record.glMap1d = _qlOgl_map1d;
  record.glMap1f = _qlOgl_map1f;
  record.glMap2d = _qlOgl_map2d;
  record.glMap2f = _qlOgl_map2f;
  record.glMapGrid1d = _qlOgl_mapGrid1d;
  record.glMapGrid1f = _qlOgl_mapGrid1f;
  record.glMapGrid2d = _qlOgl_mapGrid2d;
  record.glMapGrid2f = _qlOgl_mapGrid2f;
  record.glEvalCoord1d = _qlOgl_evalCoord1d;
  record.glEvalCoord1dv = _qlOgl_evalCoord1dv;
  record.glEvalCoord1f = _qlOgl_evalCoord1f;
  record.glEvalCoord1fv = _qlOgl_evalCoord1fv;
  record.glEvalCoord2d = _qlOgl_evalCoord2d;
  record.glEvalCoord2dv = _qlOgl_evalCoord2dv;
  record.glEvalCoord2f = _qlOgl_evalCoord2f;
  record.glEvalCoord2fv = _qlOgl_evalCoord2fv;
  // The glEvalPoint forms take grid indices where glEvalCoord takes parameters: on a glMapGrid of
  // 10 steps from 0 to 1, index 3 stands for 0.3.
  record.glEvalPoint1 = _qlOgl_evalPoint1;
  record.glEvalPoint2 = _qlOgl_evalPoint2;
  record.glEvalMesh1 = _qlOgl_evalMesh1;
  record.glEvalMesh2 = _qlOgl_evalMesh2;
  // Pixel state.
  record.glPixelStoref = _qlOgl_pixelStoref;
  // glPixelStore sets client state and is not compiled into display lists, whereas
  // glPixelTransfer, with the same argument types, is compiled.
  record.glPixelStorei = _qlOgl_pixelStorei;
  record.glPixelTransferf = _qlOgl_pixelTransferf;
  record.glPixelTransferi = _qlOgl_pixelTransferi;
  record.glPixelMapfv = _qlOgl_pixelMapfv;
  record.glPixelMapuiv = _qlOgl_pixelMapuiv;
  record.glPixelMapusv = _qlOgl_pixelMapusv;
  record.glPixelZoom = _qlOgl_pixelZoom;
  record.glReadBuffer = _qlOgl_readBuffer;
  // The raster position, rectangles and pixel operations.
#define QL_OCM_RASTER_POS_ENTRY(LETTERS, COUNT, TYPE) \
  record.glRasterPos##LETTERS = _qlOgl_rasterPos##LETTERS; \
  record.glRasterPos##LETTERS##v = _qlOgl_rasterPos##LETTERS##v;
  // LETTERS carries both the component count and the type: 3f sets glRasterPos3f and
  // glRasterPos3fv, so COUNT and TYPE go unused. The glRect table below works the same way with a
  // type letter alone.
  QL_OGL_RASTER_POS_FORMS(QL_OCM_RASTER_POS_ENTRY)
#undef QL_OCM_RASTER_POS_ENTRY
#define QL_OCM_RECT_ENTRY(LETTER, TYPE) \
  record.glRect##LETTER = _qlOgl_rect##LETTER; \
  record.glRect##LETTER##v = _qlOgl_rect##LETTER##v;
  QL_OGL_RECT_FORMS(QL_OCM_RECT_ENTRY)
#undef QL_OCM_RECT_ENTRY
  record.glBitmap = _qlOgl_bitmap;
  record.glDrawPixels = _qlOgl_drawPixels;
  record.glCopyPixels = _qlOgl_copyPixels;
  record.glReadPixels = _qlOgl_readPixels;
  // The colour-table extension has no implementation.
  record.glColorTableEXT = _qlOgl_nop<decltype(record.glColorTableEXT)>;
  // decltype selects the instantiation that matches the field's own signature. The entries are
  // filled, not left null, so that a call through the record still has a procedure to reach.
  record.glColorSubTableEXT = _qlOgl_nop<decltype(record.glColorSubTableEXT)>;
  record.glGetColorTableEXT = _qlOgl_nop<decltype(record.glGetColorTableEXT)>;
  record.glGetColorTableParameterivEXT = _qlOgl_nop<decltype(record.glGetColorTableParameterivEXT)>;
  record.glGetColorTableParameterfvEXT = _qlOgl_nop<decltype(record.glGetColorTableParameterfvEXT)>;
  // Entry 120 always holds what entry 1 holds.
  record.ArrayElementSecond = record.glArrayElement;
  return record;
}

}  // namespace

// constinit makes the build fail if the record stops being a constant expression, so the table is
// complete before any code runs. It is const and shared; changes for one context belong in that
// context's own copy, OcmContext::immediateProcs.
constinit const OcmProcRecord _qlOcm_immediateProcs = immediateRecord();

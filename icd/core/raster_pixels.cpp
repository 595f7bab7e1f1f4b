// glRasterPos, glRect, glBitmap, glDrawPixels, glCopyPixels, glReadPixels
// and the pixel token of feedback mode.
#include "core/raster_pixels.h"

#include <algorithm>
#include <type_traits>

#include "core/ocm_context.h"
#include "core/ogl_command.h"
#include "core/render_modes.h"
#include "core/sum_buffers.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_raster_pos.h"

namespace {

// glRasterPos: z 0 and w 1 where not given, every value as a float.
template <int N, typename T>
void rasterPos(const T* v) {
  if (_qlOgl_commandContext() == nullptr) return;
  if constexpr (N == 4 && std::is_same_v<T, GLfloat>) {
    // The float four-component vector form passes the caller's array.
    _qlPcm_rasterPosition(v);
  } else {
    // The integer form with 3 and 4 gives {3, 4, 0, 1}. The two lines below are compiled only for
    // the larger forms, so that v[2] and v[3] are never read from a caller's shorter array.
    GLfloat position[4] = {static_cast<GLfloat>(v[0]), static_cast<GLfloat>(v[1]), 0.0f, 1.0f};
    if constexpr (N > 2) position[2] = static_cast<GLfloat>(v[2]);
    if constexpr (N > 3) position[3] = static_cast<GLfloat>(v[3]);
    _qlPcm_rasterPosition(position);
  }
}

template <typename T>
void rect(T x1, T y1, T x2, T y2) {
  // A refused call must end here, before the exported glBegin is reached. Corners (1, 2) and (3,
  // 4) go out as (1, 2), (3, 2), (3, 4), (1, 4); swapping just the two x values reverses the
  // winding.
  if (_qlOgl_commandContext() == nullptr) return;
  _qlOgl_rectPolygon(x1, y1, x2, y2);
}

// What an image format is, for the checks.
enum class FormatKind { ColorIndex, StencilIndex, Depth, Components, Unknown };

// Sorts a format for the error checks below. The default case relies on the GL values from GL_RED
// to GL_LUMINANCE_ALPHA being consecutive; the two BGR formats lie outside that range and are
// named one by one.
FormatKind formatKind(GLenum format) {
  switch (format) {
    case GL_COLOR_INDEX: return FormatKind::ColorIndex;
    case GL_STENCIL_INDEX: return FormatKind::StencilIndex;
    case GL_DEPTH_COMPONENT: return FormatKind::Depth;
    case GL_BGR_EXT:
    case GL_BGRA_EXT: return FormatKind::Components;
    default: return format >= GL_RED && format <= GL_LUMINANCE_ALPHA ? FormatKind::Components : FormatKind::Unknown;
  }
}

// The integer types and GL_FLOAT have consecutive values. GL_BITMAP lies outside them, so each
// caller decides on it separately.
bool componentType(GLenum type) { return type >= GL_BYTE && type <= GL_FLOAT; }

// Passing this test does not mean that the memory exists: ancillaryBufferReady sees to that later,
// just before the image is handed on.
bool hasBuffer(const IcdContext* context, DWORD buffer) { return (context->ocm->buffersNeeded & buffer) != 0; }

bool isRgba(const IcdContext* context) { return context->ogl->visual.isRgba != 0; }

// Records the error unless it is GL_NO_ERROR; whether the call goes on.
bool accepted(GLenum error) {
  if (error == GL_NO_ERROR) return true;
  _qlOgl_setError(error);
  return false;
}

// The format is judged before the type, so GL_RGBA on a colour-index context gives
// GL_INVALID_OPERATION even if the type is bad too. Nothing is recorded here; accepted() does that
// with the result.
GLenum drawPixelsError(const IcdContext* context, GLenum format, GLenum type) {
  const FormatKind kind = formatKind(format);
  switch (kind) {
    case FormatKind::StencilIndex:
      if (!hasBuffer(context, DSM_BUFFER_STENCIL)) return GL_INVALID_OPERATION;
      break;
    case FormatKind::Components:
      if (!isRgba(context)) return GL_INVALID_OPERATION;
      break;
    case FormatKind::Unknown: return GL_INVALID_ENUM;
    default: break;
  }
  if (componentType(type)) return GL_NO_ERROR;
  // A bitmap holds one bit per pixel, which can stand for an index but not for a colour component
  // or a depth: GL_BITMAP with GL_RGB is GL_INVALID_ENUM.
  const bool indexes = kind == FormatKind::ColorIndex || kind == FormatKind::StencilIndex;
  return type == GL_BITMAP && indexes ? GL_NO_ERROR : GL_INVALID_ENUM;
}

GLenum readPixelsError(const IcdContext* context, GLenum format, GLenum type) {
  const FormatKind kind = formatKind(format);
  switch (kind) {
    case FormatKind::ColorIndex:
      // The reverse of drawing: colour indexes can be drawn on an RGBA context but not read from
      // one, while components can be read on either kind.
      if (isRgba(context)) return GL_INVALID_OPERATION;
      break;
    case FormatKind::StencilIndex:
      if (!hasBuffer(context, DSM_BUFFER_STENCIL)) return GL_INVALID_OPERATION;
      break;
    case FormatKind::Depth:
      if (!hasBuffer(context, DSM_BUFFER_DEPTH)) return GL_INVALID_OPERATION;
      break;
    case FormatKind::Unknown: return GL_INVALID_ENUM;
    default: break;
  }
  if (componentType(type)) return GL_NO_ERROR;
  if (type != GL_BITMAP) return GL_INVALID_ENUM;
  if (isRgba(context)) return GL_INVALID_OPERATION;
  return kind == FormatKind::ColorIndex || kind == FormatKind::StencilIndex ? GL_NO_ERROR : GL_INVALID_ENUM;
}

// Here the type names a buffer, not a data layout, so it is checked against the buffers of the
// context alone.
GLenum copyPixelsError(const IcdContext* context, GLenum type) {
  switch (type) {
    case GL_COLOR: return GL_NO_ERROR;
    case GL_DEPTH: return hasBuffer(context, DSM_BUFFER_DEPTH) ? GL_NO_ERROR : GL_INVALID_OPERATION;
    case GL_STENCIL: return hasBuffer(context, DSM_BUFFER_STENCIL) ? GL_NO_ERROR : GL_INVALID_OPERATION;
    default: return GL_INVALID_ENUM;
  }
}

// The software buffer an image of the format or copy type works on,
// allocated on its first use; false after GL_OUT_OF_MEMORY.
bool ancillaryBufferReady(IcdContext* context, DWORD buffer) {
  // Zero stands for an image without an ancillary buffer, such as a colour image; it passes
  // without an allocation.
  return buffer == 0 || _qlSum_allocOnDemand(context, buffer) == 0;
}
DWORD bufferOfFormat(GLenum format) {
  if (format == GL_DEPTH_COMPONENT) return DSM_BUFFER_DEPTH;
  return format == GL_STENCIL_INDEX ? DSM_BUFFER_STENCIL : 0;
}
DWORD bufferOfCopy(GLenum type) {
  if (type == GL_DEPTH) return DSM_BUFFER_DEPTH;
  return type == GL_STENCIL ? DSM_BUFFER_STENCIL : 0;
}

// A negative size is refused; a zero one is nothing to do. Whether the call
// goes on.
bool sizeAccepted(GLsizei width, GLsizei height) {
  // False has two meanings for the callers, which return on both: a negative size has recorded an
  // error, a zero size has not.
  if (width < 0 || height < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  return width != 0 && height != 0;
}

// The render modes of a pixel operation that draws at the raster position:
// whether it goes on to draw (GL_RENDER with a valid raster position). In
// GL_FEEDBACK the token is written; GL_SELECT draws nothing.
bool drawsAtRasterPos(const IcdContext* context, GLenum token) {
  const OglContext* ogl = context->ogl;
  // With an invalid raster position the operation leaves no trace, not even a feedback token.
  // Callers therefore validate their arguments first, so that errors are still reported.
  if (ogl->current.rasterPosValid == 0) return false;
  if (ogl->renderMode == GL_FEEDBACK) _qlOgl_feedbackPixelToken(token);
  return ogl->renderMode == GL_RENDER;
}

}  // namespace

#define QL_OGL_RASTER_POS_ARGS_2 x, y
#define QL_OGL_RASTER_POS_ARGS_3 x, y, z
#define QL_OGL_RASTER_POS_ARGS_4 x, y, z, w
// Makes two functions for each form: X(3f, 3, GLfloat) gives _qlOgl_rasterPos3f, which gathers its
// arguments into a local array, and _qlOgl_rasterPos3fv, which passes the caller's pointer. The
// count is given explicitly because a pointer does not carry it.
#define QL_OGL_DEFINE_RASTER_POS(LETTERS, COUNT, TYPE)                     \
  void _qlOgl_rasterPos##LETTERS(QL_OGL_RASTER_POS_PARAMS_##COUNT(TYPE)) { \
    const TYPE v[COUNT] = {QL_OGL_RASTER_POS_ARGS_##COUNT};                \
    rasterPos<COUNT>(v);                                                   \
  }                                                                        \
  void _qlOgl_rasterPos##LETTERS##v(const TYPE* v) { rasterPos<COUNT>(v); }
QL_OGL_RASTER_POS_FORMS(QL_OGL_DEFINE_RASTER_POS)
#undef QL_OGL_DEFINE_RASTER_POS

#define QL_OGL_DEFINE_RECT(LETTER, TYPE)                                                    \
  void _qlOgl_rect##LETTER(TYPE x1, TYPE y1, TYPE x2, TYPE y2) { rect(x1, y1, x2, y2); } \
  void _qlOgl_rect##LETTER##v(const TYPE* v1, const TYPE* v2) { rect(v1[0], v1[1], v2[0], v2[1]); }
QL_OGL_RECT_FORMS(QL_OGL_DEFINE_RECT)
#undef QL_OGL_DEFINE_RECT

void _qlOgl_bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                   const GLubyte* bitmap) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // sizeAccepted is not used here: it would stop at a zero size, and an empty bitmap must still
  // move the raster position.
  if (width < 0 || height < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  OglCurrentState& current = context->ogl->current;
  // drawsAtRasterPos has to stay first in the condition. It writes the feedback token, which an
  // empty bitmap gets as well; with the size tests in front, the token would be skipped.
  if (drawsAtRasterPos(context, GL_BITMAP_TOKEN) && width != 0 && height != 0) {
    _qlPcm_renderBitmap(width, height, xorig, yorig, xmove, ymove, bitmap);
  }
  // The client driver moves the raster position in every mode; the device
  // module never does.
  if (current.rasterPosValid == 0) return;
  // Moved after the drawing, so the bitmap itself lands at the old position. From (10, 20) a move
  // of (8, 0) leads to (18, 20), where the next bitmap starts; z and w stay as they are.
  current.rasterPos[0] += xmove;
  current.rasterPos[1] += ymove;
}

void _qlOgl_drawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || !sizeAccepted(width, height)) return;
  if (!accepted(drawPixelsError(context, format, type))) return;
  if (!drawsAtRasterPos(context, GL_DRAW_PIXEL_TOKEN)) return;
  // Reached only in GL_RENDER with a valid position, so feedback and selection never cause an
  // allocation.
  if (!ancillaryBufferReady(context, bufferOfFormat(format))) return;
  _qlPcm_renderDrawPixels(width, height, format, type, pixels);
}

void _qlOgl_copyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || !sizeAccepted(width, height)) return;
  if (!accepted(copyPixelsError(context, type))) return;
  if (!drawsAtRasterPos(context, GL_COPY_PIXEL_TOKEN)) return;
  if (!ancillaryBufferReady(context, bufferOfCopy(type))) return;
  _qlPcm_renderCopyPixels(x, y, width, height, type);
}

void _qlOgl_readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       GLvoid* pixels) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || !sizeAccepted(width, height)) return;
  if (!accepted(readPixelsError(context, format, type))) return;
  // In every render mode, wherever the raster position is.
  if (!ancillaryBufferReady(context, bufferOfFormat(format))) return;
  _qlPcm_renderReadPixels(x, y, width, height, format, type, pixels);
}

void _qlOgl_feedbackPixelToken(GLenum token) {
  // Validity of the raster position is not tested here; drawsAtRasterPos has done so before it
  // calls.
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  const OglContext* ogl = context->ogl;
  const OglCurrentState& current = ogl->current;
  const GLenum type = ogl->feedbackType;
  // The longest record takes 12 values: four each for position, colour and texture coordinates.
  GLfloat values[13];
  GLint count = 0;
  auto put = [&](const GLfloat* from, int n) {
    std::copy(from, from + n, values + count);
    count += n;
  };
  put(current.rasterPos, 2);
  if (type != GL_2D) put(current.rasterPos + 2, 1);
  if (type == GL_4D_COLOR_TEXTURE) put(current.rasterPos + 3, 1);
  // On an RGBA context GL_3D_COLOR gives 3 + 4 = 7 values, on a colour-index one 3 + 1 = 4. The
  // texture types add four more below.
  if (type == GL_3D_COLOR || type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE) {
    if (ogl->visual.isRgba != 0) {
      put(current.rasterColor, 4);
    } else {
      const auto index = static_cast<GLfloat>(current.rasterIndex);
      put(&index, 1);
    }
  }
  if (type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE) put(current.rasterTexCoord, 4);
  // The vertex count 0 is not written: the writer puts one out for GL_POLYGON_TOKEN only.
  _qlOgl_feedbackWrite(token, 0, count, values);
}

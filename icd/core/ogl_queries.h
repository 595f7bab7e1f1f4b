// The state queries: glGetString, glIsEnabled, glGetBooleanv, glGetIntegerv,
// glGetFloatv, glGetDoublev and glGetPointerv, with the answer table and the
// value converter they share. The queries of one state area (lights,
// materials, clip planes, stipple, maps, pixel maps, textures) live beside
// that state and convert through the same converter.
#pragma once

#include <span>
#include <type_traits>

#include "gl/gl.h"
#include "icd/icd_context.h"
#include "saturating_int.h"
#include "win32/types.h"

// What a stored value is (the source of a conversion).
enum class OglValueKind : BYTE {
  Boolean,     // bytes
  Integer,     // 32-bit
  Float,       // single precision
  Normalized,  // single precision in [-1, 1] read as integers by GL's linear map (colours, normals, depths)
};
// What the caller asked for (the destination of a conversion).
enum class OglResultKind : BYTE { Boolean, Integer, Float, Double };

// Converts count values of one kind into the caller's type: to a boolean, 1
// unless 0 (a float -0 is 0, a NaN is not); an integer from a float by +0.5
// then floor (GL's nearest), from a normalised value by floor(v x (2^32 - 1)
// / 2), saturated at the 32-bit range, NaN giving 0; to a float or a double
// the value itself.
void _qlOgl_convertValues(OglValueKind sourceKind, const void* source, OglResultKind kind, void* destination,
                          int count);

// The kind of a caller's result type.
template <typename T>
constexpr OglResultKind _qlOgl_resultKind() {
  if constexpr (std::is_same_v<T, GLboolean>) {
    return OglResultKind::Boolean;
  } else if constexpr (std::is_same_v<T, GLint>) {
    return OglResultKind::Integer;
  } else if constexpr (std::is_same_v<T, GLfloat>) {
    return OglResultKind::Float;
  } else {
    static_assert(std::is_same_v<T, GLdouble>);
    return OglResultKind::Double;
  }
}

// Float state as the light, material, map, coordinate-generation and
// texture-parameter queries give it: every value as itself, an integer
// through the converter (colours, normalised, by the linear map; every other
// value rounded to the nearest).
template <typename T>
void _qlOgl_putFloats(const GLfloat* values, int count, bool normalized, T* out) {
  if constexpr (std::is_same_v<T, GLint>) {
    const OglValueKind source = normalized ? OglValueKind::Normalized : OglValueKind::Float;
    _qlOgl_convertValues(source, values, OglResultKind::Integer, out, count);
  } else {
    for (int i = 0; i < count; ++i) out[i] = static_cast<T>(values[i]);
  }
}

// The most values one name answers (a matrix).
inline constexpr int OGL_MAX_ANSWER_VALUES = 16;

// The typed buffer an answer fills: the array of its kind.
struct OglAnswerValues {
  GLboolean booleans[OGL_MAX_ANSWER_VALUES];
  GLint integers[OGL_MAX_ANSWER_VALUES];
  GLfloat floats[OGL_MAX_ANSWER_VALUES];  // floats and normalised values
};

// One name of glGet*v: its kind, its count, whether the vertex path must
// deliver its last values first, and where the values come from.
struct OglAnswer {
  GLenum pname;
  OglValueKind kind;
  BYTE count;
  bool flushFirst;
  void (*source)(IcdContext* context, OglAnswerValues& values);
};
// The answer table, sorted by name. The capabilities of glEnable are
// answered through glIsEnabled and are not in it (but for the visibility
// test, which answers two values).
std::span<const OglAnswer> _qlOgl_answers();

const GLubyte* _qlOgl_getString(GLenum name);
GLboolean _qlOgl_isEnabled(GLenum cap);
void _qlOgl_getValues(GLenum pname, void* data, OglResultKind kind);
void _qlOgl_getBooleanv(GLenum pname, GLboolean* params);
void _qlOgl_getIntegerv(GLenum pname, GLint* params);
void _qlOgl_getFloatv(GLenum pname, GLfloat* params);
void _qlOgl_getDoublev(GLenum pname, GLdouble* params);
void _qlOgl_getPointerv(GLenum pname, GLvoid** params);

// The context for a query with a result pointer: null without a context,
// between glBegin and glEnd (GL_INVALID_OPERATION recorded) and for a null
// pointer (nothing recorded).
IcdContext* _qlOgl_queryContext(const void* result);

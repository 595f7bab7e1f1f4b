// Materials and vertex arrays while a list is compiled.
#include "dlist/dlm_material_handlers.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dlist/dlm_compile_steps.h"
#include "dlist/dlm_vertex_handlers.h"
#include "icd/gl_exports.h"

namespace {

// The material parameters: the values each takes, and the attribute shapes
// (front, back; their order in QL_DLM_ATTRIBUTE_SHAPES) and bits it sets.
struct MaterialParameter {
  GLenum pname;
  int count;
  bool color;
  int frontShape;
  DWORD frontBits;
  int backShape;
  DWORD backBits;
};

// clang-format off
constexpr MaterialParameter kMaterialParameters[] = {
    {GL_AMBIENT, 4, true, 5, DLMF_FRONT_AMBIENT, 11, DLMF_BACK_AMBIENT},
    {GL_DIFFUSE, 4, true, 4, DLMF_FRONT_DIFFUSE, 10, DLMF_BACK_DIFFUSE},
    {GL_SPECULAR, 4, true, 3, DLMF_FRONT_SPECULAR, 9, DLMF_BACK_SPECULAR},
    {GL_EMISSION, 4, true, 2, DLMF_FRONT_EMISSION, 8, DLMF_BACK_EMISSION},
    {GL_SHININESS, 1, false, 1, DLMF_FRONT_SHININESS, 7, DLMF_BACK_SHININESS},
    {GL_COLOR_INDEXES, 3, false, 0, DLMF_FRONT_COLOR_INDEXES, 6, DLMF_BACK_COLOR_INDEXES},
};
// clang-format on

// GL_AMBIENT_AND_DIFFUSE writes the same values through both shapes.
constexpr int kAmbient = 0;
constexpr int kDiffuse = 1;

const MaterialParameter* parameterOf(GLenum pname) {
  for (const MaterialParameter& p : kMaterialParameters) {
    if (p.pname == pname) return &p;
  }
  return nullptr;
}

// Shininess outside [0, 128]: on the float's bit pattern, so that a NaN and
// every negative number but -0 are refused.
bool badShininess(GLfloat value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  return bits > 0x80000000u || (bits < 0x80000000u && bits > std::bit_cast<std::uint32_t>(128.0f));
}
bool badShininess(GLint value) { return value < 0 || value > 128; }

// An integer colour component: (2c + 1) x 2^-32.
GLfloat materialValue(GLint value, bool color) {
  if (color) return static_cast<GLfloat>(2 * static_cast<std::int64_t>(value) + 1) * 0x1p-32f;
  return static_cast<GLfloat>(value);
}
GLfloat materialValue(GLfloat value, bool) { return value; }

void give(DlmVertexBatch* batch, int shape, DWORD bit, const DWORD* words, int count) {
  DWORD* place = batch->attributePointers[shape];
  for (int i = 0; i < count; ++i) place[i] = words[i];
  batch->givenFlags |= bit;
}

// The steps after the immediate call: the checks (face, parameter, and for
// the one-value forms GL_SHININESS only; shininess in range), a piece that
// saw its glEnd closed, then the values through the front and back shapes.
template <typename T>
void material(GLenum face, GLenum pname, const T* params, bool single) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  const bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
  const bool back = face == GL_BACK || face == GL_FRONT_AND_BACK;
  const bool both = pname == GL_AMBIENT_AND_DIFFUSE;
  const MaterialParameter* parameter = both ? &kMaterialParameters[kAmbient] : parameterOf(pname);
  if ((!front && !back) || parameter == nullptr || (single && pname != GL_SHININESS)) {
    _qlDlm_buildSetError(GL_INVALID_ENUM);
    return;
  }
  if (pname == GL_SHININESS && badShininess(params[0])) {
    _qlDlm_buildSetError(GL_INVALID_VALUE);
    return;
  }
  DWORD words[4];
  for (int i = 0; i < parameter->count; ++i) words[i] = std::bit_cast<DWORD>(materialValue(params[i], parameter->color));
  DlmVertexBatch* batch = dlm->vertexBatch;
  if ((batch->primitiveFlags & DLMF_END_AFTER) != 0) _qlDlm_batchFlushAndClose(dlm);
  const MaterialParameter* written[2] = {parameter, both ? &kMaterialParameters[kDiffuse] : nullptr};
  for (const MaterialParameter* p : written) {
    if (p == nullptr) continue;
    if (front) give(batch, p->frontShape, p->frontBits, words, p->count);
    if (back) give(batch, p->backShape, p->backBits, words, p->count);
  }
}

// ---------------------------------------------------------------------------
// Vertex arrays.

// An element's first n values (at most 4), copied out of the array: a
// stride need not keep an array's elements aligned for their type, and the
// vector entries read their values as that type. The copy lives until the
// end of the call that is given `values`.
template <typename T>
struct Element {
  Element(const OglClientArray& array, GLint i, int n) {
    const auto at = reinterpret_cast<std::uintptr_t>(array.pointer) +
                    static_cast<std::uintptr_t>(static_cast<std::ptrdiff_t>(i) * array.stride);
    std::memcpy(values, reinterpret_cast<const void*>(at), static_cast<std::size_t>(std::clamp(n, 1, 4)) * sizeof(T));
  }
  T values[4] = {};
};

// A colour element through the entry of its size.
template <typename T>
void issueColorOf(const OglClientArray& a, GLint i, void (*three)(const T*), void (*four)(const T*)) {
  const Element<T> copied(a, i, a.size);
  (a.size == 4 ? four : three)(copied.values);
}

// Each array's element goes through the vector entry of its size and type;
// a size or type without one contributes nothing.
void issueNormal(const OglClientArray& a, GLint i) {
  switch (a.type) {
    case GL_BYTE: return glNormal3bv(Element<GLbyte>(a, i, 3).values);
    case GL_SHORT: return glNormal3sv(Element<GLshort>(a, i, 3).values);
    case GL_INT: return glNormal3iv(Element<GLint>(a, i, 3).values);
    case GL_FLOAT: return glNormal3fv(Element<GLfloat>(a, i, 3).values);
    case GL_DOUBLE: return glNormal3dv(Element<GLdouble>(a, i, 3).values);
    default: return;
  }
}

void issueColor(const OglClientArray& a, GLint i) {
  if (a.size != 3 && a.size != 4) return;
  switch (a.type) {
    case GL_BYTE: return issueColorOf<GLbyte>(a, i, glColor3bv, glColor4bv);
    case GL_UNSIGNED_BYTE: return issueColorOf<GLubyte>(a, i, glColor3ubv, glColor4ubv);
    case GL_SHORT: return issueColorOf<GLshort>(a, i, glColor3sv, glColor4sv);
    case GL_UNSIGNED_SHORT: return issueColorOf<GLushort>(a, i, glColor3usv, glColor4usv);
    case GL_INT: return issueColorOf<GLint>(a, i, glColor3iv, glColor4iv);
    case GL_UNSIGNED_INT: return issueColorOf<GLuint>(a, i, glColor3uiv, glColor4uiv);
    case GL_FLOAT: return issueColorOf<GLfloat>(a, i, glColor3fv, glColor4fv);
    case GL_DOUBLE: return issueColorOf<GLdouble>(a, i, glColor3dv, glColor4dv);
    default: return;
  }
}

void issueIndex(const OglClientArray& a, GLint i) {
  switch (a.type) {
    case GL_UNSIGNED_BYTE: return glIndexubv(Element<GLubyte>(a, i, 1).values);
    case GL_SHORT: return glIndexsv(Element<GLshort>(a, i, 1).values);
    case GL_INT: return glIndexiv(Element<GLint>(a, i, 1).values);
    case GL_FLOAT: return glIndexfv(Element<GLfloat>(a, i, 1).values);
    case GL_DOUBLE: return glIndexdv(Element<GLdouble>(a, i, 1).values);
    default: return;
  }
}

// The short, int, float and double forms of sizes From to 4 of a call.
template <typename S, typename I, typename F, typename D>
void issueSized(const OglClientArray& a, GLint i, int from, const S (&s)[4], const I (&n)[4], const F (&f)[4],
                const D (&d)[4]) {
  if (a.size < from || a.size > 4) return;
  const auto k = static_cast<std::size_t>(a.size - 1);
  switch (a.type) {
    case GL_SHORT: return s[k](Element<GLshort>(a, i, a.size).values);
    case GL_INT: return n[k](Element<GLint>(a, i, a.size).values);
    case GL_FLOAT: return f[k](Element<GLfloat>(a, i, a.size).values);
    case GL_DOUBLE: return d[k](Element<GLdouble>(a, i, a.size).values);
    default: return;
  }
}

using ShortForm = void (*)(const GLshort*);
using IntForm = void (*)(const GLint*);
using FloatForm = void (*)(const GLfloat*);
using DoubleForm = void (*)(const GLdouble*);

void issueTexCoord(const OglClientArray& a, GLint i) {
  static constexpr ShortForm s[4] = {glTexCoord1sv, glTexCoord2sv, glTexCoord3sv, glTexCoord4sv};
  static constexpr IntForm n[4] = {glTexCoord1iv, glTexCoord2iv, glTexCoord3iv, glTexCoord4iv};
  static constexpr FloatForm f[4] = {glTexCoord1fv, glTexCoord2fv, glTexCoord3fv, glTexCoord4fv};
  static constexpr DoubleForm d[4] = {glTexCoord1dv, glTexCoord2dv, glTexCoord3dv, glTexCoord4dv};
  issueSized(a, i, 1, s, n, f, d);
}

void issueVertex(const OglClientArray& a, GLint i) {
  static constexpr ShortForm s[4] = {nullptr, glVertex2sv, glVertex3sv, glVertex4sv};
  static constexpr IntForm n[4] = {nullptr, glVertex2iv, glVertex3iv, glVertex4iv};
  static constexpr FloatForm f[4] = {nullptr, glVertex2fv, glVertex3fv, glVertex4fv};
  static constexpr DoubleForm d[4] = {nullptr, glVertex2dv, glVertex3dv, glVertex4dv};
  issueSized(a, i, 2, s, n, f, d);
}

void issueEdgeFlag(const OglClientArray& a, GLint i) { glEdgeFlagv(Element<GLboolean>(a, i, 1).values); }

// The arrays in the order their calls are made (the vertex last, so that it
// completes the record): their index in the context's arrays, and the call.
struct ArrayIssue {
  int array;
  void (*issue)(const OglClientArray&, GLint);
};
constexpr ArrayIssue kArrayOrder[] = {
    {1, issueNormal}, {2, issueColor}, {3, issueIndex}, {4, issueTexCoord}, {5, issueEdgeFlag}, {0, issueVertex},
};

constexpr GLenum kModeLimit = 10;  // modes are 0 (GL_POINTS) to 9 (GL_POLYGON)

// The checks of the draws; a refusal is an error command.
bool drawChecks(GLenum mode, GLsizei count) {
  if (mode >= kModeLimit) {
    _qlDlm_buildSetError(GL_INVALID_ENUM);
    return false;
  }
  if (count < 0) {
    _qlDlm_buildSetError(GL_INVALID_VALUE);
    return false;
  }
  return true;
}

}  // namespace

void _qlDlm_compileMaterialf(GLenum face, GLenum pname, GLfloat param) {
  if (IcdContext* context = _qlGlob_currentContext()) {
    _qlDlm_immediate<&OcmProcRecord::glMaterialf>(context, face, pname, param);
    material(face, pname, &param, true);
  }
}
void _qlDlm_compileMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  if (IcdContext* context = _qlGlob_currentContext()) {
    _qlDlm_immediate<&OcmProcRecord::glMaterialfv>(context, face, pname, params);
    material(face, pname, params, false);
  }
}
void _qlDlm_compileMateriali(GLenum face, GLenum pname, GLint param) {
  if (IcdContext* context = _qlGlob_currentContext()) {
    _qlDlm_immediate<&OcmProcRecord::glMateriali>(context, face, pname, param);
    material(face, pname, &param, true);
  }
}
void _qlDlm_compileMaterialiv(GLenum face, GLenum pname, const GLint* params) {
  if (IcdContext* context = _qlGlob_currentContext()) {
    _qlDlm_immediate<&OcmProcRecord::glMaterialiv>(context, face, pname, params);
    material(face, pname, params, false);
  }
}

void _qlDlm_compileArrayElement(GLint i) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  const OglContext* ogl = context->ogl;
  const DWORD enables = ogl->enable.clientArrayEnables;
  for (const ArrayIssue& issue : kArrayOrder) {
    if ((enables & (DWORD{1} << issue.array)) != 0) issue.issue(ogl->vertexArrays.arrays[issue.array], i);
  }
}

void _qlDlm_compileDrawArrays(GLenum mode, GLint first, GLsizei count) {
  const DlmRefusableDraw draw;
  if (!draw.made() || !drawChecks(mode, count)) return;
  glBegin(mode);
  for (GLsizei i = 0; i < count; ++i) glArrayElement(first + i);
  glEnd();
}

void _qlDlm_compileDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
  // In the order the call made at once checks: the count, the type, then
  // the mode (its glBegin's).
  if (count < 0) {
    _qlDlm_buildSetError(GL_INVALID_VALUE);
    return;
  }
  if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT) {
    _qlDlm_buildSetError(GL_INVALID_ENUM);
    return;
  }
  const DlmRefusableDraw draw;
  if (!draw.made() || !drawChecks(mode, count)) return;
  glBegin(mode);
  for (GLsizei i = 0; i < count; ++i) {
    switch (type) {
      case GL_UNSIGNED_BYTE:
        glArrayElement(static_cast<const GLubyte*>(indices)[i]);
        break;
      case GL_UNSIGNED_SHORT:
        glArrayElement(static_cast<const GLushort*>(indices)[i]);
        break;
      default:
        glArrayElement(static_cast<GLint>(static_cast<const GLuint*>(indices)[i]));
        break;
    }
  }
  glEnd();
}

// The ranges of glDrawArraySetQL inside the glBegin and glEnd its caller
// gives: range r runs from starts[r] to starts[r + 1] - 1.
void _qlDlm_compileDrawArraySet(GLenum mode, const GLint* starts, GLsizei n) {
  for (GLsizei r = 0; r < n; ++r) {
    if (r > 0) {
      glEnd();
      glBegin(mode);
    }
    for (GLint i = starts[r]; i < starts[r + 1]; ++i) glArrayElement(i);
  }
}

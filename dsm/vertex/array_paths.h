// The routines that draw client arrays, as the four live array entries hold
// them: glArrayElement (slot 306), DrawElementsVertices (337),
// DrawArraysVertices (336) and DrawArraySetVertices (338).
//
// The fast routines, one per fixed layout and operation, write the layout's
// packets straight from the arrays; the generic routines, one per number of
// enabled arrays and operation, hand every element to the context's own
// immediate entry for its array's type and size.
#pragma once

#include <cstddef>

#include "dsm/dsm_private_context.h"
#include "icd/dsm_interface.h"
#include "icd/icd_context.h"
#include "vertex/array_layouts.h"

using DsmArrayElementProc = decltype(DsmImmediateTable::glArrayElement);
using DsmDrawArraysProc = decltype(DsmImmediateTable::DrawArraysVertices);
using DsmDrawElementsProc = decltype(DsmImmediateTable::DrawElementsVertices);
using DsmDrawArraySetProc = decltype(DsmImmediateTable::DrawArraySetVertices);

// One row of routines, in the order glArrayElement, DrawElementsVertices,
// DrawArraysVertices, DrawArraySetVertices.
struct DsmArrayRoutines {
  DsmArrayElementProc arrayElement;
  DsmDrawElementsProc drawElements;
  DsmDrawArraysProc drawArrays;
  DsmDrawArraySetProc drawArraySet;
};

// The four fast routines of fixed layout L (array_fast_paths.cpp).
template <int L>
struct DsmFastPath {
  static void arrayElement(GLint i);
  // The packets of element i, with no test of glBegin.
  static void writeElement(DsmPrivateContext* record, GLint i);
  static void drawElements(GLsizei count, GLenum type, const GLvoid* indices);
  static void drawArrays(GLint first, GLsizei count);
  static void drawArraySet(GLenum mode, const GLint* starts, GLsizei ranges);
};

// The four generic routines for N enabled arrays (array_generic_path.cpp).
template <int N>
struct DsmGenericPath {
  static void arrayElement(GLint i);
  static void drawElements(GLsizei count, GLenum type, const GLvoid* indices);
  static void drawArrays(GLint first, GLsizei count);
  static void drawArraySet(GLenum mode, const GLint* starts, GLsizei ranges);
};

// The fast routines of each layout (arrayFastPathTable).
extern const DsmArrayRoutines arrayFastPathTable[QL_ARRAY_LAYOUTS];
// DsmFastPath<L>::writeElement by layout.
extern void (*const arrayFastElementWriters[QL_ARRAY_LAYOUTS])(DsmPrivateContext* record, GLint i);
// The generic routines by number of enabled arrays, 0 to 6, one row each
// (arrayGenericPathTables read across the four operations). With no array
// DrawArraySetVertices is the empty DrawElementsVertices routine.
inline constexpr int QL_GENERIC_ROUTINES = QL_ARRAY_COUNT + 1;
extern const DsmArrayRoutines arrayGenericPathTables[QL_GENERIC_ROUTINES];

// The routines by name: _qlTalvorDSM_<operation>_<layout tag>.
#define QL_DSM_FAST_NAMES(number, tag, tex, color, normal, vertex)                                \
  inline constexpr auto _qlTalvorDSM_arrayElement_##tag = &DsmFastPath<number>::arrayElement; \
  inline constexpr auto _qlTalvorDSM_drawElements_##tag = &DsmFastPath<number>::drawElements; \
  inline constexpr auto _qlTalvorDSM_drawArrays_##tag = &DsmFastPath<number>::drawArrays;     \
  inline constexpr auto _qlTalvorDSM_drawArraySet_##tag = &DsmFastPath<number>::drawArraySet;
QL_DSM_ARRAY_LAYOUTS(QL_DSM_FAST_NAMES)
#undef QL_DSM_FAST_NAMES

// The bytes of one vertex of a layout.
constexpr std::size_t dsmLayoutBytes(int layout) {
  return static_cast<std::size_t>(dsmLayoutWords(kArrayLayouts[layout])) * 4;
}

// Whether the context draws every quad of GL_QUADS as a fan of its own
// (quads as triangle strips): the begin pair of GL_QUADS carries the fan's
// primitive code.
bool dsmQuadsAsFans(const DsmPrivateContext* record);

// The lazy stubs: each selects the routines for the current arrays,
// installs them and forwards its call to the routine chosen.
void _qlTalvorDSM_lazyArrayElement(GLint i);
void _qlTalvorDSM_lazyDrawArraysVertices(GLint first, GLsizei count);
void _qlTalvorDSM_lazyDrawElementsVertices(GLsizei count, GLenum type, const GLvoid* indices);
void _qlTalvorDSM_lazyDrawArraySetVertices(GLenum mode, const GLint* starts, GLsizei n);
inline constexpr DsmArrayRoutines arrayLazyStubs = {_qlTalvorDSM_lazyArrayElement,
                                                    _qlTalvorDSM_lazyDrawElementsVertices,
                                                    _qlTalvorDSM_lazyDrawArraysVertices,
                                                    _qlTalvorDSM_lazyDrawArraySetVertices};

// The vertex-array state of the first make-current: the lazy stubs are in
// the table, shadowing as the context's settings say, no array enabled.
void _qlTalvorDSM_buildArrayTables(DsmPrivateContext* record);
// The array-state notices (the arrayStateChanged and arrayPointerChanged
// slots).
void _qlTalvorDSM_arrayStateChanged(DWORD mask);
void _qlTalvorDSM_arrayPointerChanged(DWORD arrayBit);
// Puts the lazy stubs into the live array entries unless they are there.
void _qlTalvorDSM_installArrayStubs(IcdContext* context, DsmPrivateContext* record);
// Chooses the routines for the current arrays, installs them and answers
// them.
DsmArrayRoutines _qlTalvorDSM_selectArrayPath(IcdContext* context, DsmPrivateContext* record);
// glArrayElement outside glBegin/glEnd, where no validation has told the
// module of the array changes since the last one: the module's copy is read
// again from the GL state and the element goes through the routine chosen
// for those arrays, so that it sets the current values they give. Answers
// false, doing nothing, inside glBegin/glEnd.
bool dsmArrayElementOutsideBegin(DsmPrivateContext* record, GLint i);
// Element i through the generic list as it stands, with no test.
void dsmGenericArrayElement(const DsmPrivateContext* record, GLint i);
// glQLKTXVertexArray (the ktxVertexArray slot).
void _qlTalvorDSM_ktxVertexArray(const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords,
                                 const GLuint* vertexIndices, const GLuint* normalIndices,
                                 const GLuint* texCoordIndices, GLint count, GLint withTexCoords);

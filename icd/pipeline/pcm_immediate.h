// The software vertex path's immediate entries and the primitive cache they
// fill: glBegin and glEnd, the attribute and vertex calls, glMaterial, the
// replay of a display-list vertex block, and the flushes that turn the cache
// into batches and the GL current values.
//
// Every attribute call converts its arguments to floats and writes them into
// the cache entry the next vertex will use (entry `count`), marking its given
// word; a vertex call completes that entry and moves on. The cache is handed
// to the pipeline at glEnd and whenever it is full; then the entries that
// lack an attribute others gave are filled in, the GL current values are
// taken from the last entry, and a full cache keeps what the primitive needs
// to go on. Attribute calls outside glBegin/glEnd take the same road and
// reach the current values at the next flush.
#pragma once

#include "gl/gl.h"
#include "icd/icd_context.h"
#include "pipeline/pcm_context.h"

// The software glBegin (installed behind the validating Begin).
void _qlPcm_softwareBegin(GLenum mode);
// The software glEnd.
void _qlPcm_end();

// Processes or drops what the cache holds and resets it; inside an open
// primitive that has not ended, only the current values are brought up to
// date.
void _qlPcm_flushCache(IcdContext* context);
// The cache is full (256 entries): hands the open primitive over and keeps
// the entries it needs to go on. Without an open primitive the stray
// vertices are dropped as a flush drops them.
void _qlPcm_flushPrimitive(IcdContext* context);
// Fills, in every entry up to the last that holds anything, the attributes
// that some entries gave and this one did not: entry 0 from the current
// values, every later one from the entry before it.
void _qlPcm_completeVertices(IcdContext* context);
// Takes the GL current values from the last entry, for what the batch gave.
void _qlPcm_updateCurrentValues(IcdContext* context);
// Copies one entry, every attribute and its given word.
void _qlPcm_copyCacheEntry(PcmVertexCache& cache, DWORD from, DWORD to);
// With the open primitive a triangle fan: entry 0 (its centre) into entry
// `to`; otherwise nothing.
void _qlPcm_copyFanCentre(IcdContext* context, DWORD to);
// After colour material was switched on or changed: the cache is flushed
// and the current colour goes into the tracked material components.
void _qlPcm_applyColorMaterial(IcdContext* context, DWORD features, DWORD primitiveState);

// The attribute entries. The argument types of each family, by the letters
// that end their names: X(GL family, entry family, components, letters,
// type).
// clang-format off
#define QL_PCM_COLOR_TYPES(X, GLNAME, PCMNAME, COUNT) \
  X(GLNAME, PCMNAME, COUNT, b, GLbyte) X(GLNAME, PCMNAME, COUNT, d, GLdouble) X(GLNAME, PCMNAME, COUNT, f, GLfloat) \
  X(GLNAME, PCMNAME, COUNT, i, GLint) X(GLNAME, PCMNAME, COUNT, s, GLshort) X(GLNAME, PCMNAME, COUNT, ub, GLubyte) \
  X(GLNAME, PCMNAME, COUNT, ui, GLuint) X(GLNAME, PCMNAME, COUNT, us, GLushort)
#define QL_PCM_INDEX_TYPES(X, GLNAME, PCMNAME, COUNT) \
  X(GLNAME, PCMNAME, COUNT, d, GLdouble) X(GLNAME, PCMNAME, COUNT, f, GLfloat) X(GLNAME, PCMNAME, COUNT, i, GLint) \
  X(GLNAME, PCMNAME, COUNT, s, GLshort) X(GLNAME, PCMNAME, COUNT, ub, GLubyte)
#define QL_PCM_NORMAL_TYPES(X, GLNAME, PCMNAME, COUNT) \
  X(GLNAME, PCMNAME, COUNT, b, GLbyte) X(GLNAME, PCMNAME, COUNT, d, GLdouble) X(GLNAME, PCMNAME, COUNT, f, GLfloat) \
  X(GLNAME, PCMNAME, COUNT, i, GLint) X(GLNAME, PCMNAME, COUNT, s, GLshort)
#define QL_PCM_COORD_TYPES(X, GLNAME, PCMNAME, COUNT) \
  X(GLNAME, PCMNAME, COUNT, d, GLdouble) X(GLNAME, PCMNAME, COUNT, f, GLfloat) X(GLNAME, PCMNAME, COUNT, i, GLint) \
  X(GLNAME, PCMNAME, COUNT, s, GLshort)

// Every family but the edge flag and glMaterial, each entry with its vector
// form (name + v): 110 entries.
#define QL_PCM_ATTRIBUTE_ENTRIES(X) \
  QL_PCM_COLOR_TYPES(X, Color3, color3, 3) \
  QL_PCM_COLOR_TYPES(X, Color4, color4, 4) \
  QL_PCM_INDEX_TYPES(X, Index, index, 1) \
  QL_PCM_NORMAL_TYPES(X, Normal3, normal3, 3) \
  QL_PCM_COORD_TYPES(X, TexCoord1, texCoord1, 1) \
  QL_PCM_COORD_TYPES(X, TexCoord2, texCoord2, 2) \
  QL_PCM_COORD_TYPES(X, TexCoord3, texCoord3, 3) \
  QL_PCM_COORD_TYPES(X, TexCoord4, texCoord4, 4) \
  QL_PCM_COORD_TYPES(X, Vertex2, vertex2, 2) \
  QL_PCM_COORD_TYPES(X, Vertex3, vertex3, 3) \
  QL_PCM_COORD_TYPES(X, Vertex4, vertex4, 4)

// The parameters of a scalar form with n components, its arguments, and the
// same read from a vector v.
#define QL_PCM_PARAMS_1(T) T c0
#define QL_PCM_PARAMS_2(T) T c0, T c1
#define QL_PCM_PARAMS_3(T) T c0, T c1, T c2
#define QL_PCM_PARAMS_4(T) T c0, T c1, T c2, T c3
#define QL_PCM_ARGS_1 c0
#define QL_PCM_ARGS_2 c0, c1
#define QL_PCM_ARGS_3 c0, c1, c2
#define QL_PCM_ARGS_4 c0, c1, c2, c3
#define QL_PCM_ELEMENTS_1 v[0]
#define QL_PCM_ELEMENTS_2 v[0], v[1]
#define QL_PCM_ELEMENTS_3 v[0], v[1], v[2]
#define QL_PCM_ELEMENTS_4 v[0], v[1], v[2], v[3]
// clang-format on

#define QL_PCM_DECLARE_ATTRIBUTE_ENTRY(GLNAME, PCMNAME, COUNT, SUFFIX, TYPE) \
  void _qlPcm_##PCMNAME##SUFFIX(QL_PCM_PARAMS_##COUNT(TYPE));               \
  void _qlPcm_##PCMNAME##SUFFIX##v(const TYPE* v);
QL_PCM_ATTRIBUTE_ENTRIES(QL_PCM_DECLARE_ATTRIBUTE_ENTRY)
#undef QL_PCM_DECLARE_ATTRIBUTE_ENTRY

// The edge flag: the byte, widened without sign.
void _qlPcm_edgeFlag(GLboolean flag);
void _qlPcm_edgeFlagv(const GLboolean* flag);

// glMaterial: face, then name, then value are checked; the values go to the
// materials of the entry being filled.
void _qlPcm_materialf(GLenum face, GLenum pname, GLfloat param);
void _qlPcm_materialfv(GLenum face, GLenum pname, const GLfloat* params);
void _qlPcm_materiali(GLenum face, GLenum pname, GLint param);
void _qlPcm_materialiv(GLenum face, GLenum pname, const GLint* params);

// Dispatch slot 339 on the software path: replays a packed display-list
// vertex block (flags: the layout bits; numWords: the block's length in
// words, segment headers included) through the float entries. The record
// size follows from the flags; the list argument is not used.
void _qlPcm_executeVertexBlock(GLuint flags, GLuint numWords, GLuint vertexSize, const GLvoid* data, GLvoid* list);

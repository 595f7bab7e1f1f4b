// The client vertex arrays: pointer entries, glInterleavedArrays, the draws
// and their software fills, glArrayElement.
#include "pipeline/pcm_vertex_arrays.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "core/proc_tables.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_cache_write.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_convert.h"

namespace {

// The arrays in the order of the records.
enum PcmArray : int { kVertex, kNormal, kColor, kIndex, kTexCoord, kEdgeFlag };

// Type-index bits of the component types an array takes (GL_BYTE bit 0 to
// GL_DOUBLE bit 7).
constexpr DWORD typeBits(std::initializer_list<GLenum> types) {
  DWORD bits = 0;
  for (GLenum type : types) bits |= DWORD{1} << _qlPcm_arrayTypeIndex(type);
  return bits;
}

// The pointer entries: the sizes and types each takes, its state-change
// code and the bit it has in the device module's pointer notice.
struct ArrayKind {
  GLint minSize;
  GLint maxSize;
  DWORD types;  // 0: bytes of no GL type (the edge flags)
  DWORD code;
  DWORD deviceBit;
};
constexpr ArrayKind kArrayKinds[OGL_CLIENT_ARRAYS] = {
    {2, 4, typeBits({GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}), PCM_CHANGE_VERTEX_POINTER, DSM_ARRAY_POINTER_VERTEX},
    {3, 3, typeBits({GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}), PCM_CHANGE_VERTEX_POINTER + 1,
     DSM_ARRAY_POINTER_NORMAL},
    {3, 4,
     typeBits({GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE}),
     PCM_CHANGE_VERTEX_POINTER + 2, DSM_ARRAY_POINTER_COLOR},
    {1, 1, typeBits({GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}), PCM_CHANGE_VERTEX_POINTER + 3,
     DSM_ARRAY_POINTER_INDEX},
    {1, 4, typeBits({GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}), PCM_CHANGE_VERTEX_POINTER + 4,
     DSM_ARRAY_POINTER_TEX_COORD},
    {1, 1, 0, PCM_CHANGE_EDGEFLAG_POINTER, DSM_ARRAY_POINTER_EDGE_FLAG},
};

// The defaults of a new context: vertex, normal, colour, index, texture
// coordinate, edge flag.
constexpr OglClientArray kArrayDefaults[OGL_CLIENT_ARRAYS] = {
    {nullptr, 4, GL_FLOAT, 0, 0, 0}, {nullptr, 3, GL_FLOAT, 0, 0, 0}, {nullptr, 4, GL_FLOAT, 0, 0, 0},
    {nullptr, 1, GL_FLOAT, 0, 0, 0}, {nullptr, 4, GL_FLOAT, 0, 0, 0}, {nullptr, 1, 0, 0, 0, 0},
};

constexpr GLint kTypeSizes[PCM_ARRAY_TYPES] = {1, 1, 2, 2, 4, 4, 4, 8};

// Whether an array takes a size and type (an edge flag takes its bytes).
constexpr bool takes(int array, GLint size, int typeIndex) {
  const ArrayKind& kind = kArrayKinds[array];
  if (size < kind.minSize || size > kind.maxSize) return false;
  if (kind.types == 0) return true;
  return typeIndex >= 0 && (kind.types & (DWORD{1} << typeIndex)) != 0;
}

// One pointer entry, after the glBegin/glEnd test: size and stride, then
// type; the record changes as the format or the pointer does.
void setPointer(IcdContext* context, int array, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  const ArrayKind& kind = kArrayKinds[array];
  if (size < kind.minSize || size > kind.maxSize || stride < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  const int typeIndex = _qlPcm_arrayTypeIndex(type);
  if (!takes(array, size, typeIndex)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  OglContext* ogl = context->ogl;
  ogl->vertexArrays.arrayFlag = 0;
  OglClientArray& record = ogl->vertexArrays.arrays[array];
  record.userStride = stride;
  const GLint elementBytes = size * (kind.types == 0 ? 1 : kTypeSizes[typeIndex]);
  const GLint effective = stride != 0 ? stride : elementBytes;
  if (record.size != size || record.type != type || record.stride != effective) {
    record.pointer = pointer;
    record.size = size;
    record.type = type;
    record.stride = effective;
    _qlPcm_markDirty(context, kind.code);
  } else if (record.pointer != pointer) {
    // Streaming geometry: the module learns the new pointer without a
    // validation.
    record.pointer = pointer;
    context->dsmPublic->arrayPointerChanged(kind.deviceBit);
  }
}

void pointerEntry(int array, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  IcdContext* context = _qlOgl_commandContext();
  if (context != nullptr) setPointer(context, array, size, type, stride, pointer);
}

// The interleaved formats GL_V2F to GL_T4F_C4F_N3F_V4F: sizes (0 for an
// array the format lacks) and byte offsets of texture coordinates, colour,
// normal and vertex, the element size and the arrays enabled.
struct InterleavedFormat {
  GLint texSize, texOffset;
  GLint colorSize;
  GLenum colorType;
  GLint colorOffset;
  GLint normalSize, normalOffset;
  GLint vertexSize, vertexOffset;
  GLsizei elementBytes;
  DWORD enables;
};
constexpr InterleavedFormat kInterleaved[] = {
    {0, 0, 0, 0, 0, 0, 0, 2, 0, 8, 0x1},                                // GL_V2F
    {0, 0, 0, 0, 0, 0, 0, 3, 0, 12, 0x1},                               // GL_V3F
    {0, 0, 4, GL_UNSIGNED_BYTE, 0, 0, 0, 2, 4, 12, 0x5},                // GL_C4UB_V2F
    {0, 0, 4, GL_UNSIGNED_BYTE, 0, 0, 0, 3, 4, 16, 0x5},                // GL_C4UB_V3F
    {0, 0, 3, GL_FLOAT, 0, 0, 0, 3, 12, 24, 0x5},                       // GL_C3F_V3F
    {0, 0, 0, 0, 0, 3, 0, 3, 12, 24, 0x3},                              // GL_N3F_V3F
    {0, 0, 4, GL_FLOAT, 0, 3, 16, 3, 28, 40, 0x7},                      // GL_C4F_N3F_V3F
    {2, 0, 0, 0, 0, 0, 0, 3, 8, 20, 0x11},                              // GL_T2F_V3F
    {4, 0, 0, 0, 0, 0, 0, 4, 16, 32, 0x11},                             // GL_T4F_V4F
    {2, 0, 4, GL_UNSIGNED_BYTE, 8, 0, 0, 3, 12, 24, 0x15},              // GL_T2F_C4UB_V3F
    {2, 0, 3, GL_FLOAT, 8, 0, 0, 3, 20, 32, 0x15},                      // GL_T2F_C3F_V3F
    {2, 0, 0, 0, 0, 3, 8, 3, 20, 32, 0x13},                             // GL_T2F_N3F_V3F
    {2, 0, 4, GL_FLOAT, 8, 3, 24, 3, 36, 48, 0x17},                     // GL_T2F_C4F_N3F_V3F
    {4, 0, 4, GL_FLOAT, 16, 3, 32, 4, 44, 60, 0x17},                    // GL_T4F_C4F_N3F_V4F
};
static_assert(std::size(kInterleaved) == GL_T4F_C4F_N3F_V4F - GL_V2F + 1);

// An address past a pointer, without pointer arithmetic on what may be
// null (an application may pass offsets alone).
const GLvoid* offsetBy(const GLvoid* pointer, GLint offset) {
  return reinterpret_cast<const GLvoid*>(reinterpret_cast<std::uintptr_t>(pointer) + static_cast<std::uintptr_t>(offset));
}

// The fills: n elements of one array, converted into the cache entries from
// `entry` on; element j lies at base + elements[j] * stride.
using ArrayFill = void (*)(PcmVertexCache& cache, DWORD entry, const BYTE* base, std::ptrdiff_t stride,
                           const std::ptrdiff_t* elements, DWORD n);

template <int Array, int Size, int TypeIndex>
void fillArray(PcmVertexCache& cache, DWORD entry, const BYTE* base, std::ptrdiff_t stride,
               const std::ptrdiff_t* elements, DWORD n) {
  using T = typename PcmArrayType<TypeIndex>::type;
  using C = PcmConvert<T>;
  for (DWORD j = 0; j < n; ++j) {
    const BYTE* element = base + elements[j] * stride;
    T c[4] = {};
    for (int i = 0; i < Size; ++i) c[i] = _qlPcm_load<T>(element + i * sizeof(T));
    const DWORD e = entry + j;
    if constexpr (Array == kVertex) {
      GLfloat* out = cache.positions[e];
      out[0] = C::value(c[0]);
      out[1] = C::value(c[1]);
      out[2] = Size > 2 ? C::value(c[2]) : 0.0f;
      out[3] = Size > 3 ? C::value(c[3]) : 1.0f;
    } else if constexpr (Array == kNormal) {
      GLfloat* out = cache.normals[e];
      for (int i = 0; i < 3; ++i) out[i] = C::normal(c[i]);
    } else if constexpr (Array == kColor) {
      GLfloat* out = cache.colors[e];
      for (int i = 0; i < 3; ++i) out[i] = C::color(c[i]);
      out[3] = Size > 3 ? C::color(c[3]) : 1.0f;
    } else if constexpr (Array == kIndex) {
      cache.indexes[e] = C::value(c[0]);
    } else {
      GLfloat* out = cache.texCoords[e];
      out[0] = C::value(c[0]);
      out[1] = Size > 1 ? C::value(c[1]) : 0.0f;
      out[2] = Size > 2 ? C::value(c[2]) : 0.0f;
      out[3] = Size > 3 ? C::value(c[3]) : 1.0f;
    }
  }
}

void fillEdgeFlags(PcmVertexCache& cache, DWORD entry, const BYTE* base, std::ptrdiff_t stride,
                   const std::ptrdiff_t* elements, DWORD n) {
  for (DWORD j = 0; j < n; ++j) cache.edgeFlags[entry + j] = base[elements[j] * stride];
}

// The fill of each array, size and type it takes: [array][size - 1][type].
template <int Array, int Size, int TypeIndex>
constexpr ArrayFill fillFor() {
  if constexpr (Array == kEdgeFlag) {
    return &fillEdgeFlags;
  } else if constexpr (takes(Array, Size, TypeIndex)) {
    return &fillArray<Array, Size, TypeIndex>;
  } else {
    return nullptr;
  }
}
using FillRow = std::array<ArrayFill, 4 * PCM_ARRAY_TYPES>;
template <int Array, std::size_t... I>
constexpr FillRow fillsOf(std::index_sequence<I...>) {
  return {fillFor<Array, static_cast<int>(I / PCM_ARRAY_TYPES) + 1, static_cast<int>(I % PCM_ARRAY_TYPES)>()...};
}
template <std::size_t... A>
constexpr std::array<FillRow, OGL_CLIENT_ARRAYS> allFills(std::index_sequence<A...>) {
  return {fillsOf<static_cast<int>(A)>(std::make_index_sequence<4 * PCM_ARRAY_TYPES>())...};
}
constexpr std::array<FillRow, OGL_CLIENT_ARRAYS> kFills = allFills(std::make_index_sequence<OGL_CLIENT_ARRAYS>());

// The given bits an array gives for its size.
DWORD givenBits(int array, GLint size) {
  switch (array) {
    case kVertex:
      return PCM_GIVEN_POSITION_OF[size];
    case kNormal:
      return PCM_GIVEN_NORMAL;
    case kColor:
      return size == 4 ? PCM_GIVEN_RGB | PCM_GIVEN_ALPHA : PCM_GIVEN_RGB;
    case kIndex:
      return PCM_GIVEN_INDEX;
    case kTexCoord:
      return PCM_GIVEN_TEXCOORDS_OF[size];
    default:
      return PCM_GIVEN_EDGE_FLAG;
  }
}

// What a draw reads: the enabled arrays but the vertex one in the order
// normal, colour, index, texture coordinate, edge flag, then the vertex
// array; and the given word of an element.
struct Source {
  const BYTE* base;
  std::ptrdiff_t stride;
  ArrayFill fill;
};
struct DrawSources {
  Source attributes[OGL_CLIENT_ARRAYS - 1];
  int attributeCount = 0;
  DWORD attributeBits = 0;
  Source vertex{};
  bool hasVertex = false;
  DWORD vertexBits = 0;

  explicit DrawSources(const OglContext* ogl) {
    const DWORD enables = ogl->enable.clientArrayEnables;
    constexpr int kOrder[] = {kNormal, kColor, kIndex, kTexCoord, kEdgeFlag, kVertex};
    for (int array : kOrder) {
      if ((enables & (DWORD{1} << array)) == 0) continue;
      const OglClientArray& record = ogl->vertexArrays.arrays[array];
      const int typeIndex = array == kEdgeFlag ? 0 : _qlPcm_arrayTypeIndex(record.type);
      if (!takes(array, record.size, typeIndex)) continue;
      const Source source{static_cast<const BYTE*>(record.pointer), record.stride,
                          kFills[array][(record.size - 1) * PCM_ARRAY_TYPES + typeIndex]};
      if (array == kVertex) {
        vertex = source;
        hasVertex = true;
        vertexBits = givenBits(array, record.size);
      } else {
        attributes[attributeCount++] = source;
        attributeBits |= givenBits(array, record.size);
      }
    }
  }
  DWORD given() const { return attributeBits | vertexBits; }
};

// The fill of a draw: `count` elements, element j being element(j).
// Whole chunks go into the cache with one mask update each; a full cache is
// flushed between chunks. Without the vertex array, the last element's
// attributes go into entry 0 alone, as the current values to be.
template <typename Element>
void fillDraw(IcdContext* context, std::int64_t count, Element element) {
  // Nothing is read for an empty draw (not even the element before the
  // first, as the last element of nothing).
  if (count <= 0) return;
  PcmVertexCache& cache = *context->pcm->cache;
  const DrawSources draw(context->ogl);
  const DWORD given = draw.given();
  if (!draw.hasVertex) {
    const std::ptrdiff_t last = element(count - 1);
    for (int a = 0; a < draw.attributeCount; ++a) {
      const Source& s = draw.attributes[a];
      s.fill(cache, 0, s.base, s.stride, &last, 1);
    }
    cache.given[0] = given;
    cache.given[1] = 0;
    cache.allGiven = given;
    cache.anyGiven = given;
    cache.count = 1;
    return;
  }
  std::ptrdiff_t elements[PCM_CACHE_ENTRIES];
  std::int64_t done = 0;
  while (done < count) {
    const DWORD entry = cache.count;
    const auto n = static_cast<DWORD>(std::min<std::int64_t>(PCM_CACHE_ENTRIES - entry, count - done));
    for (DWORD j = 0; j < n; ++j) elements[j] = element(done + j);
    for (int a = 0; a < draw.attributeCount; ++a) {
      const Source& s = draw.attributes[a];
      s.fill(cache, entry, s.base, s.stride, elements, n);
    }
    draw.vertex.fill(cache, entry, draw.vertex.base, draw.vertex.stride, elements, n);
    std::fill(cache.given + entry, cache.given + entry + n, given);
    cache.given[entry + n] = 0;
    cache.allGiven = given;
    cache.anyGiven = given;
    cache.count = entry + n;
    done += n;
    if (cache.count == PCM_CACHE_ENTRIES) _qlPcm_flushPrimitive(context);
  }
}

constexpr int kDrawArraysEntry = 117;
constexpr int kDrawElementsEntry = 118;
constexpr int kDrawArraySetEntry = 121;

// A draw's bracket that is safe whatever glBegin makes of the call: the
// pending error is set aside, glBegin runs, the fill and glEnd run only
// when glBegin recorded no error, and the error set aside is put back (the
// first error stays the one recorded). listNesting is raised meanwhile.
template <typename Fill>
void guardedDraw(IcdContext* context, GLenum mode, Fill fill) {
  OglContext* ogl = context->ogl;
  const GLenum aside = ogl->pendingError;
  ogl->pendingError = GL_NO_ERROR;
  ++ogl->listNesting;
  glBegin(mode);
  if (ogl->pendingError == GL_NO_ERROR) {
    fill();
    glEnd();
  }
  if (aside != GL_NO_ERROR) ogl->pendingError = aside;
  --ogl->listNesting;
}

}  // namespace

void _qlPcm_initVertexArrays(OglContext* ogl) {
  ogl->vertexArrays.arrayFlag = 0;
  for (int index = 0; index < OGL_CLIENT_ARRAYS; ++index) ogl->vertexArrays.arrays[index] = kArrayDefaults[index];
  ogl->enable.clientArrayEnables = 0;
}

void _qlOgl_vertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  pointerEntry(kVertex, size, type, stride, pointer);
}
void _qlOgl_normalPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
  pointerEntry(kNormal, 3, type, stride, pointer);
}
void _qlOgl_colorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  pointerEntry(kColor, size, type, stride, pointer);
}
void _qlOgl_indexPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
  pointerEntry(kIndex, 1, type, stride, pointer);
}
void _qlOgl_texCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  pointerEntry(kTexCoord, size, type, stride, pointer);
}
void _qlOgl_edgeFlagPointer(GLsizei stride, const GLvoid* pointer) { pointerEntry(kEdgeFlag, 1, 0, stride, pointer); }

void _qlOgl_interleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (stride < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (format < GL_V2F || format > GL_T4F_C4F_N3F_V4F) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const InterleavedFormat& f = kInterleaved[format - GL_V2F];
  const GLsizei s = stride != 0 ? stride : f.elementBytes;
  if (f.texSize != 0) setPointer(context, kTexCoord, f.texSize, GL_FLOAT, s, offsetBy(pointer, f.texOffset));
  if (f.colorSize != 0) setPointer(context, kColor, f.colorSize, f.colorType, s, offsetBy(pointer, f.colorOffset));
  if (f.normalSize != 0) setPointer(context, kNormal, 3, GL_FLOAT, s, offsetBy(pointer, f.normalOffset));
  setPointer(context, kVertex, f.vertexSize, GL_FLOAT, s, offsetBy(pointer, f.vertexOffset));
  context->ogl->enable.clientArrayEnables = f.enables;
  _qlPcm_markDirty(context, PCM_CHANGE_CLIENT_STATE);
}

void _qlPcm_drawArrays(GLenum mode, GLint first, GLsizei count) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (mode > GL_POLYGON) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (count < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  OglContext* ogl = context->ogl;
  ++ogl->listNesting;
  // Through the exported entries, so that the Begin in force runs
  // (validation included) and the fill of the path it chose.
  glBegin(mode);
  _qlGlob_slotProc<decltype(OcmProcRecord::DrawArraysVertices)>(context->glob, kDrawArraysEntry)(first, count);
  glEnd();
  --ogl->listNesting;
}

void _qlPcm_drawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if (count < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // The mode and the glBegin/glEnd nesting are glBegin's to judge.
  guardedDraw(context, mode, [context, count, type, indices] {
    _qlGlob_slotProc<decltype(OcmProcRecord::DrawElementsVertices)>(context->glob, kDrawElementsEntry)(count, type, indices);
  });
}

void _qlPcm_drawArraySetQL(GLenum mode, const GLint* starts, GLsizei n) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if (n < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  guardedDraw(context, mode, [context, mode, starts, n] {
    _qlGlob_slotProc<decltype(OcmProcRecord::DrawArraySetVertices)>(context->glob, kDrawArraySetEntry)(mode, starts, n);
  });
}

void _qlPcm_arrayElement(GLint i) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  PcmVertexCache& cache = *context->pcm->cache;
  const DrawSources draw(context->ogl);
  const std::ptrdiff_t element = i;
  for (int a = 0; a < draw.attributeCount; ++a) {
    const Source& s = draw.attributes[a];
    s.fill(cache, cache.count, s.base, s.stride, &element, 1);
  }
  cache.given[cache.count] |= draw.attributeBits;
  if (draw.hasVertex) {
    draw.vertex.fill(cache, cache.count, draw.vertex.base, draw.vertex.stride, &element, 1);
    _qlPcm_appendVertex(context, cache, draw.vertexBits);
  }
}

void _qlPcm_drawArraysVertices(GLint first, GLsizei count) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  fillDraw(context, count, [first](std::int64_t j) { return static_cast<std::ptrdiff_t>(first + j); });
}

void _qlPcm_drawElementsVertices(GLsizei count, GLenum type, const GLvoid* indices) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  auto byIndex = [&](auto* list) {
    fillDraw(context, count, [list](std::int64_t j) { return static_cast<std::ptrdiff_t>(list[j]); });
  };
  if (type == GL_UNSIGNED_INT) {
    byIndex(static_cast<const GLuint*>(indices));
  } else if (type == GL_UNSIGNED_SHORT) {
    byIndex(static_cast<const GLushort*>(indices));
  } else {
    byIndex(static_cast<const GLubyte*>(indices));
  }
}

void _qlPcm_drawArraySetVertices(GLenum mode, const GLint* starts, GLsizei n) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || n <= 0) return;
  for (GLsizei k = 0; k < n; ++k) {
    if (k > 0) {
      glEnd();
      glBegin(mode);
    }
    // In 64 bits: a range that does not end above its start draws nothing.
    const std::int64_t first = starts[k];
    const std::int64_t length = std::int64_t{starts[k + 1]} - first;
    fillDraw(context, length, [first](std::int64_t j) { return static_cast<std::ptrdiff_t>(first + j); });
  }
}

// The fast array routines: for each fixed layout, the packets of one vertex
// are a fixed sequence of word copies (texture coordinate, colour, normal,
// vertex), and the four operations differ only in the elements they walk.
// A run of known length is tested once (dsmStartRun) and written across
// pages, or, when it would reach the buffer's last 128 bytes, vertex by
// vertex with the page test before each.
#include <cstring>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/packet_templates.h"
#include "core/primitive_flush.h"
#include "vertex/array_elements.h"
#include "vertex/array_paths.h"
#include "vertex/attribute_rules.h"

namespace {

// The two data words of the vertex-mode write between ranges.
constexpr DWORD kTwoDataWords = 0x10000000;

template <int L>
struct Fast {
  static constexpr DsmArrayLayout kLayout = kArrayLayouts[L];
  static constexpr std::size_t kBytes = dsmLayoutBytes(L);

  // Where each array of the layout is read. Float arrays are walked in
  // whole words (the selection sends any other stride to the generic path);
  // a UB colour array by its stride as it is.
  struct Sources {
    DsmElementSource tex, color, normal, vertex;
  };
  static Sources sourcesOf(const DsmPrivateContext* record) {
    auto floats = [record](int array) {
      const DsmClientArray& a = record->clientArrays[array];
      return DsmElementSource{a.base, static_cast<std::ptrdiff_t>(a.stride & ~DWORD{3})};
    };
    Sources s{};
    if constexpr (kLayout.texSize != 0) s.tex = floats(QL_ARRAY_TEX_COORD);
    if constexpr (dsmLayoutUbColor(kLayout)) {
      const DsmClientArray& a = record->clientArrays[QL_ARRAY_COLOR];
      s.color = DsmElementSource{a.base, static_cast<std::ptrdiff_t>(a.stride)};
    } else if constexpr (dsmLayoutHasColor(kLayout)) {
      s.color = floats(QL_ARRAY_COLOR);
    }
    if constexpr (kLayout.normal) s.normal = floats(QL_ARRAY_NORMAL);
    s.vertex = floats(QL_ARRAY_VERTEX);
    return s;
  }

  // The packets of element i; answers the position after them.
  static DWORD* write(DWORD* at, const Sources& s, std::ptrdiff_t i) {
    if constexpr (kLayout.texSize == 4) {
      at[0] = QL_DSM_TEXCOORD4_HEADER;
      std::memcpy(at + 1, s.tex.element(i), 16);
      at += 5;
    } else if constexpr (kLayout.texSize != 0) {
      at[0] = QL_DSM_TEXCOORD2_HEADER;
      std::memcpy(at + 1, s.tex.element(i), 4 * kLayout.texSize);
      if constexpr (kLayout.texSize == 1) at[2] = 0;
      at += 3;
    }
    if constexpr (dsmLayoutUbColor(kLayout)) {
      const auto* c = static_cast<const BYTE*>(s.color.element(i));
      if constexpr (kLayout.color == DsmLayoutColor::UB4) {
        at[0] = QL_DSM_PACKED_RGBA_HEADER;
        at[1] = _qlTalvorDSM_packColor(c[0], c[1], c[2], c[3]);
      } else {
        at[0] = QL_DSM_PACKED_RGB_HEADER;
        at[1] = _qlTalvorDSM_packColor(c[0], c[1], c[2]);
      }
      at += 2;
    } else if constexpr (kLayout.color == DsmLayoutColor::F4) {
      at[0] = QL_DSM_COLOR4_HEADER;
      std::memcpy(at + 1, s.color.element(i), 16);
      at += 5;
    } else if constexpr (kLayout.color == DsmLayoutColor::F3) {
      at[0] = QL_DSM_COLOR3_HEADER;
      std::memcpy(at + 1, s.color.element(i), 12);
      at += 4;
    }
    if constexpr (kLayout.normal) {
      at[0] = QL_DSM_NORMAL_HEADER;
      std::memcpy(at + 1, s.normal.element(i), 12);
      at += 4;
    }
    if constexpr (kLayout.vertexSize == 4) {
      at[0] = QL_DSM_VERTEX4_HEADER;
      std::memcpy(at + 1, s.vertex.element(i), 16);
      at += 5;
    } else {
      at[0] = QL_DSM_VERTEX3_HEADER;
      std::memcpy(at + 1, s.vertex.element(i), 4 * kLayout.vertexSize);
      if constexpr (kLayout.vertexSize == 2) at[3] = 0;
      at += 4;
    }
    return at;
  }

  // n vertices, vertex j being element(j).
  template <typename Element>
  static void run(DsmPrivateContext* record, std::int64_t n, Element element) {
    if (n <= 0) return;
    const Sources s = sourcesOf(record);
    DWORD* at = record->cmdPtr;
    if (dsmStartRun(record, at, static_cast<std::size_t>(n) * kBytes) == DsmRunPath::Whole) {
      for (std::int64_t j = 0; j < n; ++j) at = write(at, s, element(j));
    } else {
      for (std::int64_t j = 0; j < n; ++j) {
        if (dsmInPageTail(at)) at = dsmAdvance(record, at, false);
        at = write(at, s, element(j));
      }
    }
    record->cmdPtr = at;
  }
};

// Between two ranges of one draw: the end word, the vertex unit's mode,
// the pending per-primitive groups and the begin pair of the mode.
void betweenRanges(DsmPrivateContext* record, DiPublicContext* di, GLenum mode) {
  DWORD* at = dsmCallStart(record);
  at[0] = QL_END_HEADER;
  at[1] = 0;
  at[2] = record->vertexModeRegister | kTwoDataWords;
  at[3] = record->vertexModeValue;
  at[4] = 0;
  at += 5;
  if ((di->stateFlags & QL_STATE_PRIMITIVE_GROUPS) != 0) {
    record->cmdPtr = at;
    dsmFlushPrimitiveState(record, di, QL_STATE_PRIMITIVE_GROUPS, mode);
    at = dsmCallStart(record);
  }
  const DWORD* pair = &record->packetTemplates[qlTemplateBeginPair(mode)];
  at[0] = pair[0];
  at[1] = pair[1];
  record->cmdPtr = at + 2;
}

// GL_QUADS drawn as fans restart a fan after every fourth vertex, as the
// immediate vertex entries do: such draws go through the generic path.
bool quadFans(const DsmPrivateContext* record, GLenum mode) {
  return mode == GL_QUADS && dsmQuadsAsFans(record);
}
const DsmArrayRoutines& genericFor(const DsmPrivateContext* record) {
  return arrayGenericPathTables[record->genericArrayCount];
}

}  // namespace

template <int L>
void DsmFastPath<L>::arrayElement(GLint i) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) [[unlikely]]
    return;
  if (dsmArrayElementOutsideBegin(record, i)) [[unlikely]]
    return;
  writeElement(record, i);
}

template <int L>
void DsmFastPath<L>::writeElement(DsmPrivateContext* record, GLint i) {
  if (quadFans(record, record->currentPrimitive)) [[unlikely]] {
    dsmGenericArrayElement(record, i);
    return;
  }
  DWORD* at = dsmCallStart(record);
  record->cmdPtr = Fast<L>::write(at, Fast<L>::sourcesOf(record), i);
}

template <int L>
void DsmFastPath<L>::drawArrays(GLint first, GLsizei count) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) [[unlikely]]
    return;
  if (quadFans(record, record->currentPrimitive)) [[unlikely]] {
    genericFor(record).drawArrays(first, count);
    return;
  }
  Fast<L>::run(record, count, [first](std::int64_t j) { return static_cast<std::ptrdiff_t>(first + j); });
}

template <int L>
void DsmFastPath<L>::drawElements(GLsizei count, GLenum type, const GLvoid* indices) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) [[unlikely]]
    return;
  if (quadFans(record, record->currentPrimitive)) [[unlikely]] {
    genericFor(record).drawElements(count, type, indices);
    return;
  }
  dsmWithIndices(type, indices, [record, count](auto list) { Fast<L>::run(record, count, list); });
}

template <int L>
void DsmFastPath<L>::drawArraySet(GLenum mode, const GLint* starts, GLsizei ranges) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || record == nullptr || ranges <= 0) return;
  if (quadFans(record, mode)) {
    genericFor(record).drawArraySet(mode, starts, ranges);
    return;
  }
  for (GLsizei k = 0; k < ranges; ++k) {
    const std::int64_t first = starts[k];
    Fast<L>::run(record, std::int64_t{starts[k + 1]} - first,
                 [first](std::int64_t j) { return static_cast<std::ptrdiff_t>(first + j); });
    if (k + 1 < ranges) betweenRanges(record, context->diPublic, mode);
  }
}

#define QL_DSM_FAST_ROW(number, tag, tex, color, normal, vertex) template struct DsmFastPath<number>;
QL_DSM_ARRAY_LAYOUTS(QL_DSM_FAST_ROW)
#undef QL_DSM_FAST_ROW

const DsmArrayRoutines arrayFastPathTable[QL_ARRAY_LAYOUTS] = {
#define QL_DSM_FAST_ENTRY(number, tag, tex, color, normal, vertex)                                         \
  {_qlTalvorDSM_arrayElement_##tag, _qlTalvorDSM_drawElements_##tag, _qlTalvorDSM_drawArrays_##tag, \
   _qlTalvorDSM_drawArraySet_##tag},
    QL_DSM_ARRAY_LAYOUTS(QL_DSM_FAST_ENTRY)
#undef QL_DSM_FAST_ENTRY
};

void (*const arrayFastElementWriters[QL_ARRAY_LAYOUTS])(DsmPrivateContext* record, GLint i) = {
#define QL_DSM_FAST_WRITER(number, tag, tex, color, normal, vertex) &DsmFastPath<number>::writeElement,
    QL_DSM_ARRAY_LAYOUTS(QL_DSM_FAST_WRITER)
#undef QL_DSM_FAST_WRITER
};

bool dsmQuadsAsFans(const DsmPrivateContext* record) { return qlQuadsAsFans(record->packetTemplates); }

// The attribute entries of the immediate table (glColor, glEdgeFlag,
// glIndex, glNormal, glTexCoord, glVertex): one template per call, from
// which every type and size is generated, in each of the forms a context's
// table may hold:
//
//   Plain        converts and writes one command group;
//   Shadowing    writes the same group, then keeps the value in
//                attributeShadow;
//   IndexVisual  (colour calls) only records the colour in
//                currentColorShadow;
//   RgbaVisual   (index calls) only records the index in currentIndexShadow;
//   QuadStrip    (vertex calls) writes the vertex, and in GL_QUADS drawn as
//                fans starts a new fan after every fourth vertex.
//
// What a call is (group, number of components, scalar or vector form) is
// read from its name in the procedure-record list; the component type from
// its signature.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/packet_templates.h"
#include "vertex/attribute_rules.h"
#include "vertex/other_color_mode.h"

enum class DsmAttributeGroup { None, Color, EdgeFlag, Index, Normal, TexCoord, Vertex };

// One attribute call: glColor4ubv is {Color, 4, true}.
struct DsmAttributeCall {
  DsmAttributeGroup group = DsmAttributeGroup::None;
  int count = 0;
  bool vector = false;
};

// The call of a record entry's name; group None for the other entries.
constexpr DsmAttributeCall dsmAttributeCallOf(std::string_view name) {
  struct Prefix {
    std::string_view text;
    DsmAttributeGroup group;
  };
  constexpr Prefix kPrefixes[] = {
      {"glColor", DsmAttributeGroup::Color},       {"glEdgeFlag", DsmAttributeGroup::EdgeFlag},
      {"glIndex", DsmAttributeGroup::Index},       {"glNormal", DsmAttributeGroup::Normal},
      {"glTexCoord", DsmAttributeGroup::TexCoord}, {"glVertex", DsmAttributeGroup::Vertex},
  };
  for (const Prefix& prefix : kPrefixes) {
    if (!name.starts_with(prefix.text)) continue;
    std::string_view rest = name.substr(prefix.text.size());
    DsmAttributeCall call{prefix.group, 1, rest.ends_with('v')};
    if (!rest.empty() && rest.front() >= '1' && rest.front() <= '4') call.count = rest.front() - '0';
    return call;
  }
  return {};
}

static_assert(dsmAttributeCallOf("glColor4ubv").group == DsmAttributeGroup::Color);
static_assert(dsmAttributeCallOf("glColor4ubv").count == 4 && dsmAttributeCallOf("glColor4ubv").vector);
static_assert(dsmAttributeCallOf("glTexCoord1d").count == 1 && !dsmAttributeCallOf("glTexCoord1d").vector);
static_assert(dsmAttributeCallOf("glEdgeFlagv").vector && dsmAttributeCallOf("glIndexub").count == 1);
static_assert(dsmAttributeCallOf("glMaterialfv").group == DsmAttributeGroup::None);

enum class DsmEntryForm { Plain, Shadowing, IndexVisual, RgbaVisual, QuadStrip };

namespace dsm_detail {

// A component as a unit-range float: signed and unsigned integers
// normalised, doubles rounded, floats as they are.
template <typename T>
inline float unitValue(T value) {
  if constexpr (std::is_same_v<T, GLbyte>) return _qlTalvorDSM_unitFromByte(value);
  if constexpr (std::is_same_v<T, GLubyte>) return _qlTalvorDSM_unitFromUByte(value);
  if constexpr (std::is_same_v<T, GLshort>) return _qlTalvorDSM_unitFromShort(value);
  if constexpr (std::is_same_v<T, GLushort>) return _qlTalvorDSM_unitFromUShort(value);
  if constexpr (std::is_same_v<T, GLint>) return _qlTalvorDSM_unitFromInt(value);
  if constexpr (std::is_same_v<T, GLuint>) return _qlTalvorDSM_unitFromUInt(value);
  if constexpr (std::is_floating_point_v<T>) return static_cast<float>(value);
}

// A component as the float of the same value (doubles rounded).
template <typename T>
inline float plainValue(T value) {
  return static_cast<float>(value);
}

inline DWORD word(float value) { return std::bit_cast<DWORD>(value); }

// Component I of a call of Count components as a float, or `missing`.
template <int Count, int I, typename T>
inline float component(const T* v, float missing) {
  if constexpr (I < Count) {
    return plainValue(v[I]);
  } else {
    return missing;
  }
}

inline constexpr float kZero = 0.0f;
inline constexpr float kOne = 1.0f;

template <std::size_t N>
[[gnu::always_inline]] inline void storeGroup(DsmPrivateContext* record, DWORD* at, DWORD header, const DWORD* data) {
  at[0] = header;
  for (std::size_t i = 0; i < N; ++i) at[1 + i] = data[i];
  record->cmdPtr = at + 1 + N;
}

// A group that starts in a page tail: the page is finished first. Out of
// line, with the words in registers, so that the entries' usual path needs
// no stack frame.
template <std::size_t N>
[[gnu::noinline]] void writeGroupAfterTail(DsmPrivateContext* record, DWORD* at, DWORD header,
                                           std::array<DWORD, N> data) {
  storeGroup<N>(record, dsmAdvance(record, at, false), header, data.data());
}

// Writes one group of N data words with the page test.
template <std::size_t N>
[[gnu::always_inline]] inline void writeGroup(DsmPrivateContext* record, DWORD header, const DWORD (&data)[N]) {
  DWORD* at = record->cmdPtr;
  if (dsmInPageTail(at)) [[unlikely]] {
    writeGroupAfterTail<N>(record, at, header, std::to_array(data));
    return;
  }
  storeGroup<N>(record, at, header, data);
}

// Whether a call in a form writes command words (and so needs the private
// record); the other forms only keep a value.
template <DsmAttributeCall Call, DsmEntryForm Form>
inline constexpr bool kWrites = !(Form == DsmEntryForm::IndexVisual && Call.group == DsmAttributeGroup::Color) &&
                                !(Form == DsmEntryForm::RgbaVisual && Call.group == DsmAttributeGroup::Index);

template <int Count, typename T>
inline void keepIndexVisualColor(const T* v) {
  if constexpr (Count == 3) {
    _qlTalvorDSM_storeCurrentColor3(unitValue(v[0]), unitValue(v[1]), unitValue(v[2]));
  } else {
    _qlTalvorDSM_storeCurrentColor4(unitValue(v[0]), unitValue(v[1]), unitValue(v[2]), unitValue(v[3]));
  }
}

// Each form's words are written last, so that in the usual case (no page
// tail) an entry ends in plain stores and the page-tail path is a jump.
// Unsigned bytes go as one packed word; every other type as the floats of
// its components, kept as given (a signed byte's -128 is -1), which the
// shadow holds too.
template <int Count, typename T, DsmEntryForm Form>
inline void color(DsmPrivateContext* record, const T* v) {
  if constexpr (Form == DsmEntryForm::Shadowing) {
    float* color = record->attributeShadow.color;
    color[0] = unitValue(v[0]);
    color[1] = unitValue(v[1]);
    color[2] = unitValue(v[2]);
    color[3] = Count == 4 ? unitValue(v[Count - 1]) : kOne;
  }
  if constexpr (std::is_same_v<T, GLubyte>) {
    if constexpr (Count == 3) {
      writeGroup(record, QL_DSM_PACKED_RGB_HEADER, {_qlTalvorDSM_packColor(v[0], v[1], v[2])});
    } else {
      writeGroup(record, QL_DSM_PACKED_RGBA_HEADER, {_qlTalvorDSM_packColor(v[0], v[1], v[2], v[Count - 1])});
    }
  } else if constexpr (Count == 3) {
    writeGroup(record, QL_DSM_COLOR3_HEADER, {word(unitValue(v[0])), word(unitValue(v[1])), word(unitValue(v[2]))});
  } else {
    writeGroup(record, QL_DSM_COLOR4_HEADER,
               {word(unitValue(v[0])), word(unitValue(v[1])), word(unitValue(v[2])), word(unitValue(v[Count - 1]))});
  }
}

// The index routines read one component: scalar forms their argument,
// vector forms their first element. The index goes to the board as the
// value given, in blue (red and green 0, as a list's vertex blocks send it):
// the board interpolates it and keeps the bits its buffer holds only as it
// writes a fragment. The soft-image overlay takes the mapped byte.
template <typename T, DsmEntryForm Form>
inline void index(DsmPrivateContext* record, T value) {
  const float sent = (record->featureFlags & QL_DSM_FEATURE_SOFT_IMAGE_OVERLAY) != 0
                         ? static_cast<float>(_qlTalvorDSM_indexColorByte(value, record->featureFlags))
                         : plainValue(value);
  if constexpr (Form == DsmEntryForm::Shadowing) record->attributeShadow.index = sent;
  writeGroup(record, QL_DSM_COLOR3_HEADER, {0, 0, word(sent)});
}

template <DsmEntryForm Form>
inline void edgeFlag(DsmPrivateContext* record, GLboolean flag) {
  if constexpr (Form == DsmEntryForm::Shadowing) record->attributeShadow.edgeFlag = flag;
  writeGroup(record, QL_DSM_EDGE_FLAG_HEADER, {DWORD{flag}});
}

template <typename T, DsmEntryForm Form>
inline void normal(DsmPrivateContext* record, const T* v) {
  const float n[3] = {unitValue(v[0]), unitValue(v[1]), unitValue(v[2])};
  if constexpr (Form == DsmEntryForm::Shadowing) {
    for (int i = 0; i < 3; ++i) record->attributeShadow.normal[i] = n[i];
  }
  writeGroup(record, QL_DSM_NORMAL_HEADER, {word(n[0]), word(n[1]), word(n[2])});
}

template <int Count, typename T, DsmEntryForm Form>
inline void texCoord(DsmPrivateContext* record, const T* v) {
  // Missing coordinates complete to (s, 0, 0, 1).
  const float c[4] = {component<Count, 0>(v, kZero), component<Count, 1>(v, kZero), component<Count, 2>(v, kZero),
                      component<Count, 3>(v, kOne)};
  if constexpr (Form == DsmEntryForm::Shadowing) {
    for (int i = 0; i < 4; ++i) record->attributeShadow.texCoord[i] = c[i];
  }
  if constexpr (Count <= 2) {
    writeGroup(record, QL_DSM_TEXCOORD2_HEADER, {word(c[0]), word(c[1])});
  } else {
    writeGroup(record, QL_DSM_TEXCOORD4_HEADER, {word(c[0]), word(c[1]), word(c[2]), word(c[3])});
  }
}

template <int Count>
[[gnu::always_inline]] inline void writeVertex(DsmPrivateContext* record, const float (&c)[4]) {
  if constexpr (Count == 4) {
    writeGroup(record, QL_DSM_VERTEX4_HEADER, {word(c[0]), word(c[1]), word(c[2]), word(c[3])});
  } else {
    writeGroup(record, QL_DSM_VERTEX3_HEADER, {word(c[0]), word(c[1]), word(c[2])});
  }
}

// A fourth vertex of GL_QUADS: the vertex, then a new fan.
template <int Count>
[[gnu::noinline]] void writeVertexEndingQuad(DsmPrivateContext* record, float x, float y, float z, float w) {
  writeVertex<Count>(record, {x, y, z, w});
  writeGroup(record, QL_BEGIN_HEADER, {QL_FAN_CODE});
}

template <int Count, typename T, DsmEntryForm Form>
inline void vertex(DsmPrivateContext* record, const T* v) {
  const float c[4] = {component<Count, 0>(v, kZero), component<Count, 1>(v, kZero), component<Count, 2>(v, kZero),
                      component<Count, 3>(v, kOne)};
  if constexpr (Form == DsmEntryForm::QuadStrip) {
    // (Quads flat-shaded, outlined or as points go out whole.)
    if (record->currentPrimitive == GL_QUADS && qlQuadsAsFans(record->packetTemplates)) {
      DWORD count = static_cast<DWORD>(record->quadVertexCount) + 1;
      record->quadVertexCount = static_cast<INT>(count);
      if ((count & 3) == 0) {
        writeVertexEndingQuad<Count>(record, c[0], c[1], c[2], c[3]);
        return;
      }
    }
  }
  writeVertex<Count>(record, c);
}

// The pointer forms copy the components out first: an element of a client
// array (the generic array path hands its address over) need not be
// aligned for its type.
template <DsmAttributeCall Call, DsmEntryForm Form, typename T>
inline void attribute(DsmPrivateContext* record, const T* from) {
  T v[Call.count];
  std::memcpy(v, from, sizeof v);
  if constexpr (Call.group == DsmAttributeGroup::Color) color<Call.count, T, Form>(record, v);
  if constexpr (Call.group == DsmAttributeGroup::EdgeFlag) edgeFlag<Form>(record, v[0]);
  if constexpr (Call.group == DsmAttributeGroup::Index) index<T, Form>(record, v[0]);
  if constexpr (Call.group == DsmAttributeGroup::Normal) normal<T, Form>(record, v);
  if constexpr (Call.group == DsmAttributeGroup::TexCoord) texCoord<Call.count, T, Form>(record, v);
  if constexpr (Call.group == DsmAttributeGroup::Vertex) vertex<Call.count, T, Form>(record, v);
}

// The forms that only keep a value.
template <DsmAttributeCall Call, DsmEntryForm Form, typename T>
inline void keep(const T* from) {
  T v[Call.count];
  std::memcpy(v, from, sizeof v);
  if constexpr (Call.group == DsmAttributeGroup::Color) keepIndexVisualColor<Call.count>(v);
  if constexpr (Call.group == DsmAttributeGroup::Index) _qlTalvorDSM_storeCurrentIndex(plainValue(v[0]));
}

}  // namespace dsm_detail

// The entry of a call in a form, with the call's exact signature. While the
// driver runs single-threaded the record comes from its mirror inline; the
// lookup through the current context is out of line, so that the usual
// path keeps its arguments in registers and needs no stack frame.
template <DsmAttributeCall Call, DsmEntryForm Form, typename Proc>
struct DsmAttributeEntry;

template <DsmAttributeCall Call, DsmEntryForm Form, typename First, typename... Rest>
struct DsmAttributeEntry<Call, Form, void (*)(First, Rest...)> {
  static void call(First first, Rest... rest) {
    if constexpr (!dsm_detail::kWrites<Call, Form>) {
      run(nullptr, first, rest...);
    } else {
      if (_qlOgl_singleThreaded.load(std::memory_order_acquire) == 0) [[unlikely]] {
        callOnThread(first, rest...);
        return;
      }
      DsmPrivateContext* record = _qlDsm_privateContext.load(std::memory_order_acquire);
      if (record == nullptr) [[unlikely]]
        return;
      run(record, first, rest...);
    }
  }

 private:
  [[gnu::noinline]] static void callOnThread(First first, Rest... rest) {
    IcdContext* context = _qlTalvorDSM_currentContext();
    if (context == nullptr || context->dsmPrivate == nullptr) return;
    run(context->dsmPrivate, first, rest...);
  }

  static void run(DsmPrivateContext* record, First first, Rest... rest) {
    if constexpr (Call.vector) {
      go(record, first);
    } else {
      const First v[] = {first, rest...};
      go(record, v);
    }
  }

  template <typename T>
  static void go(DsmPrivateContext* record, const T* from) {
    if constexpr (dsm_detail::kWrites<Call, Form>) {
      dsm_detail::attribute<Call, Form>(record, from);
    } else {
      dsm_detail::keep<Call, Form>(from);
    }
  }
};

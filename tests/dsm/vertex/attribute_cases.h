// One case for each of the 106 attribute entries of the immediate table
// (glColor, glEdgeFlag, glIndex, glNormal, glTexCoord, glVertex: every type,
// size and form), generated from the procedure-record list: the call with
// sample arguments of its type, the register writes it must give and the
// values the state-shadowing form keeps. The expectations follow the
// documented table of headers and conversions by group and type; the
// conversion rules themselves are tested on their own.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsm/dsm_private_context.h"
#include "gl/procs.h"
#include "icd/dsm_interface.h"
#include "qlp/board/stream.h"
#include "vertex/attribute_rules.h"

namespace vertextest {

using qlp::board::RegWrite;

inline DWORD bits(float value) { return std::bit_cast<DWORD>(value); }

// Four sample components per type, chosen at the conversions' edges. The
// index calls use the first one (300, 0x1234 and -1.5 go as they are), the
// edge flag the first byte.
template <typename T>
struct Samples;
template <>
struct Samples<GLbyte> {
  static constexpr GLbyte values[4] = {-1, 0, 127, -128};
};
template <>
struct Samples<GLubyte> {
  static constexpr GLubyte values[4] = {200, 0, 128, 255};
};
template <>
struct Samples<GLshort> {
  static constexpr GLshort values[4] = {0x1234, 32767, -32768, 0};
};
template <>
struct Samples<GLushort> {
  static constexpr GLushort values[4] = {0, 65535, 1, 32768};
};
template <>
struct Samples<GLint> {
  static constexpr GLint values[4] = {300, INT_MIN, 0, INT_MAX};
};
template <>
struct Samples<GLuint> {
  static constexpr GLuint values[4] = {0xFFFFFFFFu, 0, 1, 7};
};
template <>
struct Samples<GLfloat> {
  // A signalling NaN with a payload travels bit for bit.
  static constexpr GLfloat values[4] = {300.0f, std::bit_cast<float>(0x7FA00001u), -2.25f, 0.5f};
};
template <>
struct Samples<GLdouble> {
  // 0.1 and 1e30 round.
  static constexpr GLdouble values[4] = {-1.5, 0.1, 1e30, 2.75};
};

// Floats as their bits.
inline std::vector<DWORD> floatWords(const float* values, std::size_t count) {
  std::vector<DWORD> result(count);
  std::memcpy(result.data(), values, count * sizeof(float));
  return result;
}

// What the state-shadowing form keeps (attributeShadow).
struct ShadowValues {
  enum Field { None, Color, Index, Normal, TexCoord, EdgeFlag } field = None;
  std::vector<DWORD> words;  // the field's words (floats as bits)
};

// The words of one field of the shadow; none for None.
inline std::vector<DWORD> shadowWords(const DsmAttributeShadow& s, ShadowValues::Field field) {
  switch (field) {
    case ShadowValues::Color:
      return floatWords(s.color, 4);
    case ShadowValues::Index:
      return floatWords(&s.index, 1);
    case ShadowValues::Normal:
      return floatWords(s.normal, 3);
    case ShadowValues::TexCoord:
      return floatWords(s.texCoord, 4);
    case ShadowValues::EdgeFlag:
      return {s.edgeFlag};
    case ShadowValues::None:
      break;
  }
  return {};
}

struct AttributeCase {
  int entry;
  std::string name;
  std::string group;  // "glColor", "glIndex", ...
  std::function<void(const DsmImmediateTable&)> call;
  std::vector<RegWrite> writes;  // word indexes 0
  ShadowValues shadow;
  // What the routine of the other colour mode records instead: the colour
  // (currentColorShadow) in a colour-index visual, the index
  // (currentIndexShadow) in an RGBA visual.
  std::vector<DWORD> otherVisual;
};

namespace detail {

template <typename T>
float unit(T v) {
  if constexpr (std::is_same_v<T, GLbyte>) return _qlTalvorDSM_unitFromByte(v);
  if constexpr (std::is_same_v<T, GLubyte>) return _qlTalvorDSM_unitFromUByte(v);
  if constexpr (std::is_same_v<T, GLshort>) return _qlTalvorDSM_unitFromShort(v);
  if constexpr (std::is_same_v<T, GLushort>) return _qlTalvorDSM_unitFromUShort(v);
  if constexpr (std::is_same_v<T, GLint>) return _qlTalvorDSM_unitFromInt(v);
  if constexpr (std::is_same_v<T, GLuint>) return _qlTalvorDSM_unitFromUInt(v);
  if constexpr (std::is_floating_point_v<T>) return static_cast<float>(v);
}

inline std::vector<RegWrite> group(DWORD header, const std::vector<DWORD>& data) {
  std::vector<RegWrite> writes;
  for (std::size_t i = 0; i < data.size(); ++i) writes.push_back({(header & 0xFFFFFF) + 4 * DWORD(i), data[i], 0});
  return writes;
}

// The expectations of one call: group (its name up to the size), size,
// component type.
template <typename T>
void expect(AttributeCase& c, std::string_view group, int count) {
  const T* v = Samples<T>::values;
  auto f = [&](int i) { return bits(static_cast<float>(v[i])); };
  auto u = [&](int i) { return bits(unit(v[i])); };
  if (group == "glColor") {
    std::vector<DWORD> shadow;
    if constexpr (std::is_same_v<T, GLubyte>) {
      DWORD c8[4] = {};
      for (int i = 0; i < count; ++i) {
        c8[i] = v[i];
        shadow.push_back(bits(_qlTalvorDSM_unitFromUByte(v[i])));
      }
      c.writes =
          detail::group(count == 3 ? 0x08EE235C : 0x08EE2360, {_qlTalvorDSM_packColor(c8[0], c8[1], c8[2], c8[3])});
    } else {
      std::vector<DWORD> data;
      for (int i = 0; i < count; ++i) data.push_back(u(i));
      c.writes = detail::group(count == 3 ? 0x18CA2100 : 0x20CA3100, data);
      shadow = data;
    }
    if (count == 3) shadow.push_back(bits(1.0f));
    c.shadow = {ShadowValues::Color, shadow};
    for (int i = 0; i < count; ++i) c.otherVisual.push_back(u(i));
    if (count == 3) c.otherVisual.push_back(bits(1.0f));
  } else if (group == "glIndex") {
    // The index as given, in blue: no whole number, no low byte.
    c.writes = detail::group(0x18CA2100, {0, 0, f(0)});
    c.shadow = {ShadowValues::Index, {f(0)}};
    c.otherVisual = {f(0)};
  } else if (group == "glNormal") {
    c.writes = detail::group(0x18CA2080, {u(0), u(1), u(2)});
    c.shadow = {ShadowValues::Normal, {u(0), u(1), u(2)}};
  } else if (group == "glTexCoord") {
    DWORD s[4] = {f(0), count >= 2 ? f(1) : bits(0.0f), count >= 3 ? f(2) : bits(0.0f), count == 4 ? f(3) : bits(1.0f)};
    c.writes =
        count <= 2 ? detail::group(0x10DC21C0, {s[0], s[1]}) : detail::group(0x20CA3040, {s[0], s[1], s[2], s[3]});
    c.shadow = {ShadowValues::TexCoord, {s[0], s[1], s[2], s[3]}};
  } else if (group == "glVertex") {
    c.writes = count == 4 ? detail::group(0x20CA3200, {f(0), f(1), f(2), f(3)})
                          : detail::group(0x18CA2200, {f(0), f(1), count == 3 ? f(2) : bits(0.0f)});
  } else if (group == "glEdgeFlag") {
    c.writes = detail::group(0x08CA0400, {static_cast<DWORD>(v[0])});
    c.shadow = {ShadowValues::EdgeFlag, {static_cast<DWORD>(v[0])}};
  }
}

template <typename T>
struct Component {
  using type = T;
};
template <typename T>
struct Component<const T*> {
  using type = T;
};

// Calls member `Member` of a table with the samples of its type; only the
// shapes of the attribute calls (one to four components of one type, or one
// pointer) make cases.
template <auto Member, typename Proc>
struct Caller {
  static void add(std::vector<AttributeCase>&, int, std::string_view) {}
};
template <auto Member, typename First, typename... Rest>
struct Caller<Member, void (*)(First, Rest...)> {
  static constexpr bool kVector = std::is_pointer_v<First> && sizeof...(Rest) == 0;
  static constexpr bool kScalar = !std::is_pointer_v<First> && (std::is_same_v<First, Rest> && ...);

  static void call(const DsmImmediateTable& table) {
    if constexpr (kVector) {
      (table.*Member)(Samples<typename Component<First>::type>::values);
    } else if constexpr (kScalar) {
      callScalar(table, std::make_index_sequence<1 + sizeof...(Rest)>());
    }
  }
  template <std::size_t... I>
  static void callScalar(const DsmImmediateTable& table, std::index_sequence<I...>) {
    (table.*Member)(Samples<First>::values[I]...);
  }

  static void add(std::vector<AttributeCase>& cases, int entry, std::string_view name) {
    if constexpr (kVector || kScalar) {
      constexpr std::string_view kGroups[] = {"glColor", "glEdgeFlag", "glIndex", "glNormal", "glTexCoord", "glVertex"};
      for (std::string_view group : kGroups) {
        if (!name.starts_with(group)) continue;
        AttributeCase c{entry, std::string(name), std::string(group), &call, {}, {}, {}};
        std::string_view rest = name.substr(group.size());
        int count = !rest.empty() && rest[0] >= '1' && rest[0] <= '4' ? rest[0] - '0' : 1;
        expect<typename Component<First>::type>(c, group, count);
        cases.push_back(std::move(c));
      }
    }
  }
};

}  // namespace detail

// The 106 cases in entry order.
inline const std::vector<AttributeCase>& attributeCases() {
  static const std::vector<AttributeCase>& cases = *new std::vector<AttributeCase>([] {
    std::vector<AttributeCase> all;
#define QL_VERTEXTEST_CASE(index, slot, kind, returnType, name, params, args) \
  detail::Caller<&DsmImmediateTable::name, decltype(DsmImmediateTable::name)>::add(all, index, #name);
    QL_OCM_VERTEX_RECORD(QL_VERTEXTEST_CASE)
#undef QL_VERTEXTEST_CASE
    return all;
  }());
  return cases;
}

}  // namespace vertextest

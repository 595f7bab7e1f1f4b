// The commands of calls that pass a short array of values: clip planes,
// fog, the light model, lights, matrices and the texture environment,
// coordinate generation and parameters. The record holds the values (room
// for 4, or 16 for a matrix); a handler reads exactly as many as the
// parameter takes, converting the integer and double forms to float as the
// table below says, and the command replays the float vector form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/ocm_context.h"
#include "core/ogl_value_rules.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_command.h"
#include "dlist/dlm_fixed_commands.h"
#include "icd/gl_exports.h"

using DlmFloat4 = GLfloat[4];
using DlmDouble4 = GLdouble[4];
using DlmMatrix = GLfloat[16];

// clang-format off
#define QL_DLM_FIELDS_ClipPlaneCommand(F) F(GLenum, plane, Enum) F(DlmDouble4, equation, Data)
#define QL_DLM_FIELDS_FogfvCommand(F) F(GLenum, pname, Enum) F(DlmFloat4, params, Data)
#define QL_DLM_FIELDS_LightModelfvCommand(F) F(GLenum, pname, Enum) F(DlmFloat4, params, Data)
#define QL_DLM_FIELDS_LightfvCommand(F) F(GLenum, light, Enum) F(GLenum, pname, Enum) F(DlmFloat4, params, Data)
#define QL_DLM_FIELDS_LoadMatrixfCommand(F) F(DlmMatrix, m, Data)
#define QL_DLM_FIELDS_MultMatrixfCommand(F) F(DlmMatrix, m, Data)
#define QL_DLM_FIELDS_TexEnvfvCommand(F) F(GLenum, target, Enum) F(GLenum, pname, Enum) F(DlmFloat4, params, Data)
#define QL_DLM_FIELDS_TexGenfvCommand(F) F(GLenum, coord, Enum) F(GLenum, pname, Enum) F(DlmFloat4, params, Data)
#define QL_DLM_FIELDS_TexParameterfvCommand(F) F(GLenum, target, Enum) F(GLenum, pname, Enum) F(DlmFloat4, params, Data)

#define QL_DLM_VECTOR_COMMANDS(X) \
  X(ClipPlaneCommand, glClipPlane) \
  X(FogfvCommand, glFogfv) \
  X(LightModelfvCommand, glLightModelfv) \
  X(LightfvCommand, glLightfv) \
  X(LoadMatrixfCommand, glLoadMatrixf) \
  X(MultMatrixfCommand, glMultMatrixf) \
  X(TexEnvfvCommand, glTexEnvfv) \
  X(TexGenfvCommand, glTexGenfv) \
  X(TexParameterfvCommand, glTexParameterfv)
// clang-format on

QL_DLM_VECTOR_COMMANDS(QL_DLM_REPLAY_CLASS)

// How an integer form's value becomes a float: by value, or as a colour
// component ((2c + 1) / (2^32 - 1)).
enum class DlmValueRule : std::uint8_t { Plain, Color };

// The calls whose value count depends on the parameter.
// None: a call of a fixed count.
enum class DlmVectorCall : std::uint8_t { None, Fog, LightModel, Light, TexEnv, TexGen, TexParameter };

struct DlmParameterCount {
  DlmVectorCall call;
  GLenum pname;
  int count;
  DlmValueRule rule;
};

// The values each parameter takes; a parameter not listed takes none (the
// replay reports it).
// clang-format off
inline constexpr DlmParameterCount kDlmParameterCounts[] = {
    {DlmVectorCall::Fog, GL_FOG_COLOR, 4, DlmValueRule::Color},
    {DlmVectorCall::Fog, GL_FOG_INDEX, 1, DlmValueRule::Plain},
    {DlmVectorCall::Fog, GL_FOG_DENSITY, 1, DlmValueRule::Plain},
    {DlmVectorCall::Fog, GL_FOG_START, 1, DlmValueRule::Plain},
    {DlmVectorCall::Fog, GL_FOG_END, 1, DlmValueRule::Plain},
    {DlmVectorCall::Fog, GL_FOG_MODE, 1, DlmValueRule::Plain},
    {DlmVectorCall::LightModel, GL_LIGHT_MODEL_AMBIENT, 4, DlmValueRule::Color},
    {DlmVectorCall::LightModel, GL_LIGHT_MODEL_LOCAL_VIEWER, 1, DlmValueRule::Plain},
    {DlmVectorCall::LightModel, GL_LIGHT_MODEL_TWO_SIDE, 1, DlmValueRule::Plain},
    {DlmVectorCall::Light, GL_AMBIENT, 4, DlmValueRule::Color},
    {DlmVectorCall::Light, GL_DIFFUSE, 4, DlmValueRule::Color},
    {DlmVectorCall::Light, GL_SPECULAR, 4, DlmValueRule::Color},
    {DlmVectorCall::Light, GL_POSITION, 4, DlmValueRule::Plain},
    {DlmVectorCall::Light, GL_SPOT_DIRECTION, 3, DlmValueRule::Plain},
    {DlmVectorCall::Light, GL_SPOT_EXPONENT, 1, DlmValueRule::Plain},
    {DlmVectorCall::Light, GL_SPOT_CUTOFF, 1, DlmValueRule::Plain},
    {DlmVectorCall::Light, GL_CONSTANT_ATTENUATION, 1, DlmValueRule::Plain},
    {DlmVectorCall::Light, GL_LINEAR_ATTENUATION, 1, DlmValueRule::Plain},
    {DlmVectorCall::Light, GL_QUADRATIC_ATTENUATION, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexEnv, GL_TEXTURE_ENV_MODE, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexEnv, 0x8167, 1, DlmValueRule::Plain},  // the texture-lighting parameter
    {DlmVectorCall::TexEnv, GL_TEXTURE_ENV_COLOR, 4, DlmValueRule::Color},
    {DlmVectorCall::TexGen, GL_TEXTURE_GEN_MODE, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexGen, GL_OBJECT_PLANE, 4, DlmValueRule::Plain},
    {DlmVectorCall::TexGen, GL_EYE_PLANE, 4, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_MAG_FILTER, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_MIN_FILTER, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_WRAP_S, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_WRAP_T, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_PRIORITY, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_BORDER_COLOR, 4, DlmValueRule::Color},
    {DlmVectorCall::TexParameter, GL_TEXTURE_WRAP_R_EXT, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_GENERATE_MIPMAP, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_COMPARE_SGIX, 1, DlmValueRule::Plain},
    {DlmVectorCall::TexParameter, GL_TEXTURE_COMPARE_OPERATOR_SGIX, 1, DlmValueRule::Plain},
};
// clang-format on

// The parameter's row, or null.
constexpr const DlmParameterCount* _qlDlm_parameterCount(DlmVectorCall call, GLenum pname) {
  for (const DlmParameterCount& row : kDlmParameterCounts) {
    if (row.call == call && row.pname == pname) return &row;
  }
  return nullptr;
}

// One value of the caller's array as the record stores it.
template <typename Out, typename T>
Out _qlDlm_vectorValue(T value, DlmValueRule rule) {
  if constexpr (std::is_integral_v<T>) {
    if (rule == DlmValueRule::Color) return _qlOgl_colorFromInt(value);
  }
  return static_cast<Out>(value);
}

// The template's steps for a vector call: the immediate entry first, then
// the record with its keys (the arguments before the array) and exactly
// `count` values read, the deferred images for the texture parameters, the
// vertex batch, the append. Keys fill the class's first fields; the values
// its last.
template <typename Cmd, bool SettlesImages, typename T, typename... K>
void _qlDlm_recordVector(IcdContext* context, int count, DlmValueRule rule, const T* values, K... keys) {
  constexpr auto fields = Cmd::fields();
  using Fields = std::remove_const_t<decltype(fields)>;
  constexpr std::size_t last = std::tuple_size_v<Fields> - 1;
  _qlDlm_recordFixed<Cmd, SettlesImages>(context->dlm, [&](Cmd& command) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((command.*(std::tuple_element_t<I, Fields>::member) = keys), ...);
    }(std::index_sequence_for<K...>{});
    auto& stored = command.*(std::tuple_element_t<last, Fields>::member);
    using Out = std::remove_reference_t<decltype(stored[0])>;
    // A refused parameter replays values of its own, never a block's leftovers.
    std::fill(std::begin(stored), std::end(stored), Out{});
    for (int i = 0; i < count; ++i) stored[i] = _qlDlm_vectorValue<Out>(values[i], rule);
  });
}

// The integer and double forms whose entries test the parameter name before
// anything else, glBegin too: a name they do not take is refused with
// GL_INVALID_ENUM wherever the list runs, so the list records that refusal.
template <auto Entry>
inline constexpr bool kDlmTestsNameFirst = false;
template <>
inline constexpr bool kDlmTestsNameFirst<&OcmProcRecord::glFogiv> = true;
template <>
inline constexpr bool kDlmTestsNameFirst<&OcmProcRecord::glLightModeliv> = true;
template <>
inline constexpr bool kDlmTestsNameFirst<&OcmProcRecord::glLightiv> = true;
template <>
inline constexpr bool kDlmTestsNameFirst<&OcmProcRecord::glTexGendv> = true;
template <>
inline constexpr bool kDlmTestsNameFirst<&OcmProcRecord::glTexGeniv> = true;
template <>
inline constexpr bool kDlmTestsNameFirst<&OcmProcRecord::glTexParameteriv> = true;

// The compile handler of a vector call: Entry is its member of the procedure
// record; Fixed is its value count when no parameter decides it.
template <typename Cmd, auto Entry, DlmVectorCall Call, int Fixed, bool SettlesImages, typename = decltype(Entry)>
struct DlmVectorHandler;

// glLoadMatrix, glMultMatrix.
template <typename Cmd, auto Entry, DlmVectorCall Call, int Fixed, bool SettlesImages, typename T>
struct DlmVectorHandler<Cmd, Entry, Call, Fixed, SettlesImages, void (*OcmProcRecord::*)(const T*)> {
  static void call(const T* values) {
    IcdContext* context = _qlGlob_currentContext();
    if (context == nullptr) return;
    _qlDlm_runImmediate<Cmd, Entry>(context, values);
    _qlDlm_recordVector<Cmd, SettlesImages>(context, Fixed, DlmValueRule::Plain, values);
  }
};

// glClipPlane, glFog, glLightModel.
template <typename Cmd, auto Entry, DlmVectorCall Call, int Fixed, bool SettlesImages, typename T>
struct DlmVectorHandler<Cmd, Entry, Call, Fixed, SettlesImages, void (*OcmProcRecord::*)(GLenum, const T*)> {
  static void call(GLenum key, const T* values) {
    IcdContext* context = _qlGlob_currentContext();
    if (context == nullptr) return;
    _qlDlm_runImmediate<Cmd, Entry>(context, key, values);
    const DlmParameterCount* row = Fixed > 0 ? nullptr : _qlDlm_parameterCount(Call, key);
    if (kDlmTestsNameFirst<Entry> && row == nullptr) {
      _qlDlm_buildSetError(GL_INVALID_ENUM);
      return;
    }
    const int count = Fixed > 0 ? Fixed : row != nullptr ? row->count : 0;
    _qlDlm_recordVector<Cmd, SettlesImages>(context, count, row != nullptr ? row->rule : DlmValueRule::Plain, values,
                                            key);
  }
};

// glLight, glTexEnv, glTexGen, glTexParameter: the parameter is the second
// key.
template <typename Cmd, auto Entry, DlmVectorCall Call, int Fixed, bool SettlesImages, typename T>
struct DlmVectorHandler<Cmd, Entry, Call, Fixed, SettlesImages, void (*OcmProcRecord::*)(GLenum, GLenum, const T*)> {
  static void call(GLenum first, GLenum pname, const T* values) {
    IcdContext* context = _qlGlob_currentContext();
    if (context == nullptr) return;
    _qlDlm_runImmediate<Cmd, Entry>(context, first, pname, values);
    const DlmParameterCount* row = _qlDlm_parameterCount(Call, pname);
    if (kDlmTestsNameFirst<Entry> && row == nullptr) {
      _qlDlm_buildSetError(GL_INVALID_ENUM);
      return;
    }
    _qlDlm_recordVector<Cmd, SettlesImages>(context, row != nullptr ? row->count : 0,
                                            row != nullptr ? row->rule : DlmValueRule::Plain, values, first, pname);
  }
};

// The handlers: X(record entry, Class, call, fixed count, settles the
// deferred texture images first).
// clang-format off
#define QL_DLM_VECTOR_HANDLERS(X) \
  X(glClipPlane, ClipPlaneCommand, None, 4, false) \
  X(glFogfv, FogfvCommand, Fog, 0, false) \
  X(glFogiv, FogfvCommand, Fog, 0, false) \
  X(glLightModelfv, LightModelfvCommand, LightModel, 0, false) \
  X(glLightModeliv, LightModelfvCommand, LightModel, 0, false) \
  X(glLightfv, LightfvCommand, Light, 0, false) \
  X(glLightiv, LightfvCommand, Light, 0, false) \
  X(glLoadMatrixd, LoadMatrixfCommand, None, 16, false) \
  X(glLoadMatrixf, LoadMatrixfCommand, None, 16, false) \
  X(glMultMatrixd, MultMatrixfCommand, None, 16, false) \
  X(glMultMatrixf, MultMatrixfCommand, None, 16, false) \
  X(glTexEnvfv, TexEnvfvCommand, TexEnv, 0, false) \
  X(glTexEnviv, TexEnvfvCommand, TexEnv, 0, false) \
  X(glTexGendv, TexGenfvCommand, TexGen, 0, false) \
  X(glTexGenfv, TexGenfvCommand, TexGen, 0, false) \
  X(glTexGeniv, TexGenfvCommand, TexGen, 0, false) \
  X(glTexParameterfv, TexParameterfvCommand, TexParameter, 0, true) \
  X(glTexParameteriv, TexParameterfvCommand, TexParameter, 0, true)
// clang-format on

// Writes the vector handlers into a compile record.
constexpr void _qlDlm_setVectorHandlers(OcmProcRecord& record) {
#define QL_DLM_SET_VECTOR_HANDLER(entry, Class, kind, fixed, settles) \
  record.entry = &DlmVectorHandler<Class, &OcmProcRecord::entry, DlmVectorCall::kind, fixed, settles>::call;
  QL_DLM_VECTOR_HANDLERS(QL_DLM_SET_VECTOR_HANDLER)
#undef QL_DLM_SET_VECTOR_HANDLER
}

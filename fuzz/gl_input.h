// The input format of the GL-call fuzz program (gl_fuzz), read by the
// program and written by its seed writer.
//
//   u8  set-up: bits 0-1 the pixel format of the input's first window
//       (GlFormat); bit 2 (kSetupListsMerge) the input's lists are
//       compiled to merge (the client driver's QLOGL_OPTIMIZE_DL_EXECUTION
//       "TRUE" while the input runs); bits 3-7 unused
//   u16 data bytes n, then n bytes: the client data the pointer arguments
//       read (repeated as far as a call needs; none: a built-in pattern)
//   then up to kMaxGlCalls calls, each
//     u16 the call: an OpenGL 1.1 command in the record order of the entry
//         list (ql/gl_entries.h), or past them one of the window-system
//         calls (WglOp); modulo their count
//     its arguments, in order, each read by its kind:
//       enumerant   u16 v: below 0x8000 one of the parameter's own
//                   enumerants (v modulo their count; a parameter without
//                   a list of its own takes the common list), 0x8000 to
//                   0xFFFE the common list of every enumerant of the GL
//                   header, 0xFFFF then a u32: that value
//       integer     u8 s: below 0xC0 the value s - 0x20; 0xC0 to 0xDF the
//                   edge value kIntEdges[s - 0xC0]; 0xE0 on, then an i32
//       real        u8 s: below 0xC0 the value (s - 0x40) / 32; 0xC0 to
//                   0xDF kRealEdges[s - 0xC0]; 0xE0 to 0xEF the enumerant
//                   kValueEnums[s - 0xE0]; 0xF0 to 0xF7 then a float; 0xF8
//                   on, then a double
//       pointer     u8 p: 0 a null pointer, else data ending where the
//                   client's memory ends (a guard page follows), as many
//                   bytes as the call reads, taken from the data from byte
//                   4 * (p - 1) on
//       output      no bytes: room ending at a guard page, as many bytes
//                   as the call writes
//   A window-system call's arguments are u8 each (WglOp).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "gl/gl.h"
#include "ql/gl_entries.h"

namespace qlfuzz::gl {

inline constexpr std::size_t kMaxGlCalls = 64;

// The pixel format of the input's first window.
enum class GlFormat : std::uint8_t { DoubleRgba, SingleRgba, ColourIndex, Any };
inline constexpr std::uint8_t kSetupFormat = 3;
// The input's lists merge their primitives into device chunk chains.
inline constexpr std::uint8_t kSetupListsMerge = 1u << 2;

// The window-system calls, after the GL commands. Arguments (u8 each):
//   NewContext    window           a context of that window (at most kMostContexts)
//   MakeCurrent   window, context  (context past the list: none current)
//   DeleteContext context
//   ShareLists    source, target
//   CopyContext   source, target, mask byte (times 0x010101: every group)
//   NewWindow     pixel format     (at most kMostWindows)
//   DestroyWindow window
//   SwapBuffers   window
enum class WglOp : std::uint8_t {
  NewContext,
  MakeCurrent,
  DeleteContext,
  ShareLists,
  CopyContext,
  NewWindow,
  DestroyWindow,
  SwapBuffers,
};
inline constexpr unsigned kWglOps = 8;
inline constexpr unsigned wglArguments(WglOp op) {
  switch (op) {
    case WglOp::MakeCurrent:
    case WglOp::ShareLists:
      return 2;
    case WglOp::CopyContext:
      return 3;
    default:
      return 1;
  }
}
inline constexpr unsigned kMostContexts = 4;
inline constexpr unsigned kMostWindows = 3;

// The OpenGL 1.1 commands, in record order.
struct GlEntry {
  std::string_view name;
  std::string_view params;  // "(GLenum mode, const GLint* v)"
};

#define QL_FUZZ_GL_ENTRY_GL(name, params) GlEntry{#name, #params},
#define QL_FUZZ_GL_ENTRY_EXT(name, params)
#define QL_FUZZ_GL_ENTRY_PRIV(name, params)
#define QL_FUZZ_GL_ENTRY(index, slot, kind, returnType, name, params, args) QL_FUZZ_GL_ENTRY_##kind(name, params)
inline constexpr GlEntry kGlEntries[] = {QL_OCM_RECORD(QL_FUZZ_GL_ENTRY)};
#undef QL_FUZZ_GL_ENTRY
#undef QL_FUZZ_GL_ENTRY_PRIV
#undef QL_FUZZ_GL_ENTRY_EXT
#undef QL_FUZZ_GL_ENTRY_GL
inline constexpr std::size_t kGlCommands = std::size(kGlEntries);
inline constexpr std::size_t kCalls = kGlCommands + kWglOps;

// The command of that name, or kCalls.
constexpr std::size_t commandIndex(std::string_view name) {
  for (std::size_t i = 0; i < kGlCommands; ++i) {
    if (kGlEntries[i].name == name) return i;
  }
  return kCalls;
}

// What an argument is, by its declared type.
enum class ArgKind : std::uint8_t { Enum, Integer, Real, Pointer, Output };

struct Param {
  std::string_view type;  // "GLenum", "const GLint*"
  std::string_view name;
  ArgKind kind;
};

constexpr ArgKind kindOf(std::string_view type) {
  if (type.ends_with('*')) return type.starts_with("const ") ? ArgKind::Pointer : ArgKind::Output;
  if (type == "GLenum") return ArgKind::Enum;
  if (type == "GLfloat" || type == "GLdouble" || type == "GLclampf" || type == "GLclampd") return ArgKind::Real;
  return ArgKind::Integer;
}

// The parameters of a command: at most kMostParams.
inline constexpr std::size_t kMostParams = 11;
struct Params {
  std::array<Param, kMostParams> at{};
  std::size_t count = 0;
};

constexpr std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

constexpr Params paramsOf(const GlEntry& entry) {
  Params out;
  std::string_view rest = entry.params.substr(1, entry.params.size() - 2);
  while (!rest.empty() && out.count < kMostParams) {
    const std::size_t comma = rest.find(',');
    const std::string_view one = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (one == "void" || one.empty()) continue;
    // The name follows the last space or '*'.
    const std::size_t split = one.find_last_of(" *");
    const std::string_view type = trimmed(one.substr(0, split + 1));
    out.at[out.count++] = Param{type, one.substr(split + 1), kindOf(type)};
  }
  return out;
}

// Edge values of the integer arguments.
inline constexpr std::int32_t kIntEdges[32] = {
    0,          -1,          1,       2,          -2,          0x7FFFFFFF, -0x7FFFFFFF - 1, 0x7FFF,
    -0x8000,    0xFFFF,      0x10000, 0x100,      0xFF,        0x80,       -0x80,           1 << 30,
    4096,       2048,        2049,    1024,       1025,        513,        64,              65,
    1 << 24,    -(1 << 24),  33,      0x7FFFFFF0, -0x7FFFFFF0, 0x40000001, 3,               31,
};

// Edge values of the real arguments.
inline constexpr double kRealEdges[32] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    static_cast<double>(std::numeric_limits<float>::denorm_min()),
    static_cast<double>(std::numeric_limits<float>::min()),
    static_cast<double>(std::numeric_limits<float>::max()),
    -static_cast<double>(std::numeric_limits<float>::max()),
    2147483648.0,
    -2147483648.0,
    2147483520.0,
    4294967296.0,
    1e-30,
    1e30,
    0.5,
    16777217.0,
    -16777217.0,
    1e300,
    -1e300,
    std::numeric_limits<double>::denorm_min(),
    1e-7,
    65535.0,
    65536.0,
    0.999999,
    1.000001,
    2048.5,
    -0.5,
    1e9,
    -1e9,
};

// Enumerants that are values of integer and real arguments (modes of fog,
// texture environments, generation and filters, wraps, booleans).
inline constexpr GLenum kValueEnums[16] = {
    GL_LINEAR, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR, GL_CLAMP, GL_REPEAT, GL_EXP, GL_EXP2,
    GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_SPHERE_MAP, GL_LINEAR_MIPMAP_NEAREST,
};

// The enumerants of one parameter.
namespace lists {
inline constexpr GLenum kPrimitives[] = {GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES,
                                         GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON};
inline constexpr GLenum kCaps[] = {
    GL_ALPHA_TEST,      GL_AUTO_NORMAL,      GL_BLEND,          GL_CLIP_PLANE0,     GL_CLIP_PLANE5,
    GL_COLOR_MATERIAL,  GL_CULL_FACE,        GL_DEPTH_TEST,     GL_DITHER,          GL_FOG,
    GL_LIGHT0,          GL_LIGHT7,           GL_LIGHTING,       GL_LINE_SMOOTH,     GL_LINE_STIPPLE,
    GL_LOGIC_OP,        GL_MAP1_COLOR_4,     GL_MAP1_VERTEX_3,  GL_MAP1_VERTEX_4,   GL_MAP1_NORMAL,
    GL_MAP1_TEXTURE_COORD_2, GL_MAP1_INDEX,  GL_MAP2_COLOR_4,   GL_MAP2_VERTEX_3,   GL_MAP2_VERTEX_4,
    GL_MAP2_NORMAL,     GL_MAP2_TEXTURE_COORD_2, GL_NORMALIZE,  GL_POINT_SMOOTH,    GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT, GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE, GL_SCISSOR_TEST,
    GL_STENCIL_TEST,    GL_TEXTURE_1D,       GL_TEXTURE_2D,     GL_TEXTURE_GEN_S,   GL_TEXTURE_GEN_T,
    GL_TEXTURE_GEN_R,   GL_TEXTURE_GEN_Q,    GL_INDEX_LOGIC_OP, GL_COLOR_LOGIC_OP,  GL_RESCALE_NORMAL,
    GL_TEXTURE_3D_EXT,
};
inline constexpr GLenum kClientArrays[] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY,
                                           GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY};
inline constexpr GLenum kGetNames[] = {
    GL_CURRENT_COLOR,  GL_CURRENT_INDEX, GL_CURRENT_NORMAL, GL_CURRENT_TEXTURE_COORDS, GL_CURRENT_RASTER_POSITION,
    GL_CURRENT_RASTER_POSITION_VALID, GL_CURRENT_RASTER_COLOR, GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX,
    GL_TEXTURE_MATRIX, GL_VIEWPORT, GL_DEPTH_RANGE, GL_MAX_TEXTURE_SIZE, GL_MAX_LIST_NESTING, GL_MAX_EVAL_ORDER,
    GL_MAX_PIXEL_MAP_TABLE, GL_MAX_ATTRIB_STACK_DEPTH, GL_MAX_VIEWPORT_DIMS, GL_LIST_INDEX, GL_LIST_MODE,
    GL_RENDER_MODE, GL_FEEDBACK_BUFFER_SIZE, GL_SELECTION_BUFFER_SIZE, GL_NAME_STACK_DEPTH, GL_UNPACK_ALIGNMENT,
    GL_PACK_ROW_LENGTH, GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_STRIDE, GL_COLOR_CLEAR_VALUE, GL_POLYGON_MODE,
    GL_LINE_WIDTH_RANGE, GL_POINT_SIZE_RANGE, GL_MAP1_GRID_DOMAIN, GL_MAP2_GRID_DOMAIN, GL_MAP2_GRID_SEGMENTS,
    GL_TEXTURE_BINDING_2D, GL_PIXEL_MAP_I_TO_R_SIZE, GL_LIGHT_MODEL_AMBIENT, GL_FOG_COLOR, GL_SCISSOR_BOX,
    GL_COLOR_WRITEMASK, GL_ACCUM_CLEAR_VALUE, GL_STENCIL_BITS, GL_DEPTH_BITS, GL_AUX_BUFFERS,
    GL_MAX_CLIP_PLANES, GL_MAX_LIGHTS, GL_LINE_STIPPLE_PATTERN, GL_EDGE_FLAG, GL_CLIENT_ATTRIB_STACK_DEPTH,
};
inline constexpr GLenum kMatrixModes[] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
inline constexpr GLenum kFaces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
inline constexpr GLenum kPolygonModes[] = {GL_POINT, GL_LINE, GL_FILL};
inline constexpr GLenum kShadeModels[] = {GL_FLAT, GL_SMOOTH};
inline constexpr GLenum kRenderModes[] = {GL_RENDER, GL_SELECT, GL_FEEDBACK};
inline constexpr GLenum kFrontFaces[] = {GL_CW, GL_CCW};
inline constexpr GLenum kBuffers[] = {GL_NONE,  GL_FRONT_LEFT, GL_FRONT_RIGHT, GL_BACK_LEFT, GL_BACK_RIGHT,
                                      GL_FRONT, GL_BACK,       GL_LEFT,        GL_RIGHT,     GL_FRONT_AND_BACK,
                                      GL_AUX0,  GL_AUX3};
inline constexpr GLenum kTextureTargets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_PROXY_TEXTURE_1D, GL_PROXY_TEXTURE_2D,
                                             GL_TEXTURE_3D_EXT};
inline constexpr GLenum kFormats[] = {GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_RED,
                                      GL_GREEN,       GL_BLUE,          GL_ALPHA,           GL_RGB,
                                      GL_RGBA,        GL_LUMINANCE,     GL_LUMINANCE_ALPHA, GL_BGR_EXT,
                                      GL_BGRA_EXT};
inline constexpr GLenum kInternalFormats[] = {
    GL_ALPHA,      GL_ALPHA4,     GL_ALPHA8,   GL_ALPHA12,  GL_ALPHA16,    GL_LUMINANCE,          GL_LUMINANCE4,
    GL_LUMINANCE8, GL_LUMINANCE16, GL_LUMINANCE_ALPHA, GL_LUMINANCE4_ALPHA4, GL_LUMINANCE6_ALPHA2, GL_LUMINANCE8_ALPHA8,
    GL_LUMINANCE12_ALPHA12, GL_INTENSITY, GL_INTENSITY4, GL_INTENSITY8, GL_INTENSITY16, GL_R3_G3_B2, GL_RGB,
    GL_RGB4, GL_RGB5, GL_RGB8, GL_RGB10, GL_RGB12, GL_RGB16, GL_RGBA, GL_RGBA2, GL_RGBA4, GL_RGB5_A1, GL_RGBA8,
    GL_RGB10_A2, GL_RGBA12, GL_RGBA16, 1, 2, 3, 4,
};
inline constexpr GLenum kPixelTypes[] = {GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT, GL_SHORT,
                                         GL_UNSIGNED_INT,  GL_INT,  GL_FLOAT,          GL_BITMAP};
inline constexpr GLenum kLights[] = {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT7, GL_LIGHT0 + 8};
inline constexpr GLenum kLightParams[] = {GL_AMBIENT,        GL_DIFFUSE,        GL_SPECULAR,
                                          GL_POSITION,       GL_SPOT_DIRECTION, GL_SPOT_EXPONENT,
                                          GL_SPOT_CUTOFF,    GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION,
                                          GL_QUADRATIC_ATTENUATION};
inline constexpr GLenum kMaterialParams[] = {GL_AMBIENT,   GL_DIFFUSE,   GL_SPECULAR,           GL_EMISSION,
                                             GL_SHININESS, GL_COLOR_INDEXES, GL_AMBIENT_AND_DIFFUSE};
inline constexpr GLenum kFogParams[] = {GL_FOG_MODE, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_INDEX,
                                        GL_FOG_COLOR};
inline constexpr GLenum kLightModelParams[] = {GL_LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_LOCAL_VIEWER,
                                               GL_LIGHT_MODEL_TWO_SIDE};
inline constexpr GLenum kTexEnvTargets[] = {GL_TEXTURE_ENV};
inline constexpr GLenum kTexEnvParams[] = {GL_TEXTURE_ENV_MODE, GL_TEXTURE_ENV_COLOR};
inline constexpr GLenum kTexGenCoords[] = {GL_S, GL_T, GL_R, GL_Q};
inline constexpr GLenum kTexGenParams[] = {GL_TEXTURE_GEN_MODE, GL_OBJECT_PLANE, GL_EYE_PLANE};
inline constexpr GLenum kTexParams[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                        GL_TEXTURE_WRAP_T,     GL_TEXTURE_BORDER_COLOR, GL_TEXTURE_PRIORITY,
                                        GL_TEXTURE_RESIDENT,   GL_TEXTURE_WRAP_R_EXT,   GL_GENERATE_MIPMAP};
inline constexpr GLenum kTexLevelParams[] = {GL_TEXTURE_WIDTH,  GL_TEXTURE_HEIGHT,     GL_TEXTURE_COMPONENTS,
                                             GL_TEXTURE_BORDER, GL_TEXTURE_RED_SIZE,   GL_TEXTURE_ALPHA_SIZE,
                                             GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE,
                                             GL_TEXTURE_DEPTH_EXT};
inline constexpr GLenum kPixelStore[] = {
    GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
    GL_UNPACK_ALIGNMENT,  GL_PACK_SWAP_BYTES,  GL_PACK_LSB_FIRST,    GL_PACK_ROW_LENGTH,  GL_PACK_SKIP_ROWS,
    GL_PACK_SKIP_PIXELS,  GL_PACK_ALIGNMENT,   GL_UNPACK_SKIP_IMAGES_EXT, GL_UNPACK_IMAGE_HEIGHT_EXT,
    GL_PACK_SKIP_IMAGES_EXT, GL_PACK_IMAGE_HEIGHT_EXT,
};
inline constexpr GLenum kPixelTransfer[] = {GL_MAP_COLOR,   GL_MAP_STENCIL, GL_INDEX_SHIFT, GL_INDEX_OFFSET,
                                            GL_RED_SCALE,   GL_RED_BIAS,    GL_GREEN_SCALE, GL_BLUE_BIAS,
                                            GL_ALPHA_SCALE, GL_ALPHA_BIAS,  GL_DEPTH_SCALE, GL_DEPTH_BIAS};
inline constexpr GLenum kPixelMaps[] = {GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_S_TO_S, GL_PIXEL_MAP_I_TO_R,
                                        GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B, GL_PIXEL_MAP_I_TO_A,
                                        GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G, GL_PIXEL_MAP_B_TO_B,
                                        GL_PIXEL_MAP_A_TO_A};
inline constexpr GLenum kMap1Targets[] = {GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_4, GL_MAP1_INDEX, GL_MAP1_COLOR_4,
                                          GL_MAP1_NORMAL, GL_MAP1_TEXTURE_COORD_1, GL_MAP1_TEXTURE_COORD_2,
                                          GL_MAP1_TEXTURE_COORD_3, GL_MAP1_TEXTURE_COORD_4};
inline constexpr GLenum kMap2Targets[] = {GL_MAP2_VERTEX_3, GL_MAP2_VERTEX_4, GL_MAP2_INDEX, GL_MAP2_COLOR_4,
                                          GL_MAP2_NORMAL, GL_MAP2_TEXTURE_COORD_1, GL_MAP2_TEXTURE_COORD_2,
                                          GL_MAP2_TEXTURE_COORD_3, GL_MAP2_TEXTURE_COORD_4};
inline constexpr GLenum kMapTargets[] = {GL_MAP1_VERTEX_3, GL_MAP1_COLOR_4, GL_MAP1_INDEX, GL_MAP2_VERTEX_4,
                                         GL_MAP2_NORMAL, GL_MAP2_TEXTURE_COORD_2};
inline constexpr GLenum kMapQueries[] = {GL_COEFF, GL_ORDER, GL_DOMAIN};
inline constexpr GLenum kFuncs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                    GL_ALWAYS};
inline constexpr GLenum kBlendFactors[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
                                           GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                           GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
inline constexpr GLenum kLogicOps[] = {GL_CLEAR, GL_AND, GL_COPY, GL_XOR, GL_INVERT, GL_SET, GL_NOR, GL_NAND};
inline constexpr GLenum kStencilOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
inline constexpr GLenum kAccumOps[] = {GL_ACCUM, GL_LOAD, GL_RETURN, GL_MULT, GL_ADD};
inline constexpr GLenum kHintTargets[] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                                          GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT};
inline constexpr GLenum kHintModes[] = {GL_FASTEST, GL_NICEST, GL_DONT_CARE};
inline constexpr GLenum kIndexTypes[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};
inline constexpr GLenum kListTypes[] = {GL_BYTE,  GL_UNSIGNED_BYTE, GL_SHORT,   GL_UNSIGNED_SHORT, GL_INT,
                                        GL_UNSIGNED_INT, GL_FLOAT,   GL_2_BYTES, GL_3_BYTES,        GL_4_BYTES};
inline constexpr GLenum kArrayTypes[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT,  GL_UNSIGNED_SHORT,
                                         GL_INT,  GL_UNSIGNED_INT,  GL_FLOAT,  GL_DOUBLE};
inline constexpr GLenum kInterleaved[] = {GL_V2F,         GL_V3F,           GL_C4UB_V2F,        GL_C4UB_V3F,
                                          GL_C3F_V3F,     GL_N3F_V3F,       GL_C4F_N3F_V3F,     GL_T2F_V3F,
                                          GL_T4F_V4F,     GL_T2F_C4UB_V3F,  GL_T2F_C3F_V3F,     GL_T2F_N3F_V3F,
                                          GL_T2F_C4F_N3F_V3F, GL_T4F_C4F_N3F_V4F};
inline constexpr GLenum kCopyTypes[] = {GL_COLOR, GL_DEPTH, GL_STENCIL};
inline constexpr GLenum kFeedbackTypes[] = {GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE};
inline constexpr GLenum kClipPlanes[] = {GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE5, GL_CLIP_PLANE0 + 6};
inline constexpr GLenum kStrings[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS};
inline constexpr GLenum kListModes[] = {GL_COMPILE, GL_COMPILE_AND_EXECUTE};
inline constexpr GLenum kPointerNames[] = {GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER,
                                           GL_COLOR_ARRAY_POINTER,  GL_INDEX_ARRAY_POINTER,
                                           GL_TEXTURE_COORD_ARRAY_POINTER, GL_EDGE_FLAG_ARRAY_POINTER,
                                           GL_FEEDBACK_BUFFER_POINTER, GL_SELECTION_BUFFER_POINTER};
inline constexpr GLenum kMeshModes[] = {GL_POINT, GL_LINE, GL_FILL};
inline constexpr GLenum kColorMaterialModes[] = {GL_EMISSION, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR,
                                                 GL_AMBIENT_AND_DIFFUSE};
}  // namespace lists

// A parameter's own enumerants: by the command (its name up to the type
// suffix) and the parameter's name. Empty: the common list.
struct OwnEnums {
  std::string_view command;  // a prefix of the command's name
  std::string_view param;
  std::span<const GLenum> values;
};
inline constexpr OwnEnums kOwnEnums[] = {
    {"glBegin", "mode", lists::kPrimitives},
    {"glDrawArrays", "mode", lists::kPrimitives},
    {"glDrawElements", "mode", lists::kPrimitives},
    {"glDrawElements", "type", lists::kIndexTypes},
    {"glEnableClientState", "array", lists::kClientArrays},
    {"glDisableClientState", "array", lists::kClientArrays},
    {"glEnable", "cap", lists::kCaps},
    {"glDisable", "cap", lists::kCaps},
    {"glIsEnabled", "cap", lists::kCaps},
    {"glGetPointerv", "pname", lists::kPointerNames},
    {"glGetBooleanv", "pname", lists::kGetNames},
    {"glGetDoublev", "pname", lists::kGetNames},
    {"glGetFloatv", "pname", lists::kGetNames},
    {"glGetIntegerv", "pname", lists::kGetNames},
    {"glGetString", "name", lists::kStrings},
    {"glMatrixMode", "mode", lists::kMatrixModes},
    {"glPolygonMode", "face", lists::kFaces},
    {"glPolygonMode", "mode", lists::kPolygonModes},
    {"glCullFace", "mode", lists::kFaces},
    {"glColorMaterial", "face", lists::kFaces},
    {"glColorMaterial", "mode", lists::kColorMaterialModes},
    {"glMaterial", "face", lists::kFaces},
    {"glMaterial", "pname", lists::kMaterialParams},
    {"glGetMaterial", "face", lists::kFaces},
    {"glGetMaterial", "pname", lists::kMaterialParams},
    {"glShadeModel", "mode", lists::kShadeModels},
    {"glRenderMode", "mode", lists::kRenderModes},
    {"glFrontFace", "mode", lists::kFrontFaces},
    {"glDrawBuffer", "mode", lists::kBuffers},
    {"glReadBuffer", "mode", lists::kBuffers},
    {"glTexImage", "target", lists::kTextureTargets},
    {"glTexImage", "format", lists::kFormats},
    {"glTexImage", "type", lists::kPixelTypes},
    {"glTexImage", "internalformat", lists::kInternalFormats},
    {"glTexSubImage", "target", lists::kTextureTargets},
    {"glTexSubImage", "format", lists::kFormats},
    {"glTexSubImage", "type", lists::kPixelTypes},
    {"glCopyTex", "target", lists::kTextureTargets},
    {"glCopyTex", "internalformat", lists::kInternalFormats},
    {"glGetTexImage", "target", lists::kTextureTargets},
    {"glGetTexImage", "format", lists::kFormats},
    {"glGetTexImage", "type", lists::kPixelTypes},
    {"glGetTexLevelParameter", "target", lists::kTextureTargets},
    {"glGetTexLevelParameter", "pname", lists::kTexLevelParams},
    {"glTexParameter", "target", lists::kTextureTargets},
    {"glTexParameter", "pname", lists::kTexParams},
    {"glGetTexParameter", "target", lists::kTextureTargets},
    {"glGetTexParameter", "pname", lists::kTexParams},
    {"glBindTexture", "target", lists::kTextureTargets},
    {"glDrawPixels", "format", lists::kFormats},
    {"glDrawPixels", "type", lists::kPixelTypes},
    {"glReadPixels", "format", lists::kFormats},
    {"glReadPixels", "type", lists::kPixelTypes},
    {"glCopyPixels", "type", lists::kCopyTypes},
    {"glLightModel", "pname", lists::kLightModelParams},
    {"glLight", "light", lists::kLights},
    {"glLight", "pname", lists::kLightParams},
    {"glGetLight", "light", lists::kLights},
    {"glGetLight", "pname", lists::kLightParams},
    {"glFog", "pname", lists::kFogParams},
    {"glTexEnv", "target", lists::kTexEnvTargets},
    {"glTexEnv", "pname", lists::kTexEnvParams},
    {"glGetTexEnv", "target", lists::kTexEnvTargets},
    {"glGetTexEnv", "pname", lists::kTexEnvParams},
    {"glTexGen", "coord", lists::kTexGenCoords},
    {"glTexGen", "pname", lists::kTexGenParams},
    {"glGetTexGen", "coord", lists::kTexGenCoords},
    {"glGetTexGen", "pname", lists::kTexGenParams},
    {"glPixelStore", "pname", lists::kPixelStore},
    {"glPixelTransfer", "pname", lists::kPixelTransfer},
    {"glPixelMap", "map", lists::kPixelMaps},
    {"glGetPixelMap", "map", lists::kPixelMaps},
    {"glMap1", "target", lists::kMap1Targets},
    {"glMap2", "target", lists::kMap2Targets},
    {"glGetMap", "target", lists::kMapTargets},
    {"glGetMap", "query", lists::kMapQueries},
    {"glEvalMesh", "mode", lists::kMeshModes},
    {"glAlphaFunc", "func", lists::kFuncs},
    {"glDepthFunc", "func", lists::kFuncs},
    {"glStencilFunc", "func", lists::kFuncs},
    {"glBlendFunc", "sfactor", lists::kBlendFactors},
    {"glBlendFunc", "dfactor", lists::kBlendFactors},
    {"glLogicOp", "opcode", lists::kLogicOps},
    {"glStencilOp", "fail", lists::kStencilOps},
    {"glStencilOp", "zfail", lists::kStencilOps},
    {"glStencilOp", "zpass", lists::kStencilOps},
    {"glAccum", "op", lists::kAccumOps},
    {"glHint", "target", lists::kHintTargets},
    {"glHint", "mode", lists::kHintModes},
    {"glCallLists", "type", lists::kListTypes},
    {"glColorPointer", "type", lists::kArrayTypes},
    {"glIndexPointer", "type", lists::kArrayTypes},
    {"glNormalPointer", "type", lists::kArrayTypes},
    {"glTexCoordPointer", "type", lists::kArrayTypes},
    {"glVertexPointer", "type", lists::kArrayTypes},
    {"glInterleavedArrays", "format", lists::kInterleaved},
    {"glFeedbackBuffer", "type", lists::kFeedbackTypes},
    {"glClipPlane", "plane", lists::kClipPlanes},
    {"glGetClipPlane", "plane", lists::kClipPlanes},
    {"glNewList", "mode", lists::kListModes},
};

constexpr std::span<const GLenum> ownEnums(std::string_view command, std::string_view param) {
  for (const OwnEnums& own : kOwnEnums) {
    if (command.starts_with(own.command) && param == own.param) return own.values;
  }
  return {};
}

// The argument codes of the seed writer.
inline constexpr std::uint16_t kEnumCommon = 0x8000;
inline constexpr std::uint16_t kEnumRaw = 0xFFFF;
inline constexpr std::uint8_t kIntegerSmallBias = 0x20;
inline constexpr std::uint8_t kIntegerEdge = 0xC0;
inline constexpr std::uint8_t kIntegerRaw = 0xE0;
inline constexpr std::uint8_t kRealSmallBias = 0x40;
inline constexpr double kRealSmallStep = 32.0;
inline constexpr std::uint8_t kRealEdge = 0xC0;
inline constexpr std::uint8_t kRealEnum = 0xE0;
inline constexpr std::uint8_t kRealFloat = 0xF0;
inline constexpr std::uint8_t kRealDouble = 0xF8;

// What lists can hold: the commands a display list compiles. Client state
// (arrays, pixel storage) applies at once; queries, list and texture-object
// management, render modes and their buffers, finishing and reading pixels
// never go into a list.
enum class CallClass : std::uint8_t { Listed, ClientState, Immediate };

constexpr CallClass classOf(std::string_view name) {
  constexpr std::string_view kClientState[] = {
      "glColorPointer",     "glEdgeFlagPointer", "glIndexPointer",   "glNormalPointer",  "glTexCoordPointer",
      "glVertexPointer",    "glInterleavedArrays", "glEnableClientState", "glDisableClientState", "glPixelStoref",
      "glPixelStorei",      "glPushClientAttrib", "glPopClientAttrib",
  };
  constexpr std::string_view kImmediate[] = {
      "glDeleteLists", "glFeedbackBuffer", "glFinish",    "glFlush",       "glGenLists",  "glIsList",
      "glRenderMode",  "glSelectBuffer",   "glReadPixels", "glGenTextures", "glDeleteTextures", "glIsTexture",
      "glAreTexturesResident", "glIsEnabled", "glNewList", "glEndList",
  };
  for (std::string_view one : kClientState) {
    if (one == name) return CallClass::ClientState;
  }
  for (std::string_view one : kImmediate) {
    if (one == name) return CallClass::Immediate;
  }
  if (name.starts_with("glGet")) return CallClass::Immediate;
  return CallClass::Listed;
}

}  // namespace qlfuzz::gl

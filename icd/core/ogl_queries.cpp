// The state queries.
#include "core/ogl_queries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "core/glob_pools.h"
#include "core/ocm_context.h"
#include "core/ogl_command.h"
#include "core/ogl_enable.h"
#include "core/ogl_evaluators.h"
#include "core/ogl_pixel.h"
#include "core/ogl_viewport.h"
#include "dlist/dlm_module.h"
#include "icd/ogl_context.h"
#include "pipeline/pcm_context.h"
#include "saturating_int.h"

namespace {

// ---------------------------------------------------------------------------
// Strings.

constexpr char kVendor[] = "Quorlane Company";
// GL has the version string start with the major and minor number, ended by a blank, and leaves
// the rest to the vendor. Programs parse that leading number, so it has to stay in front.
constexpr char kVersion[] = "1.1 QL-NT 1.2";
// The extensions of the client driver itself; the answer begins with it.
constexpr char kOwnExtensions[] =
    " GL_EXT_bgr GL_EXT_bgra GL_EXT_generate_mipmap GL_EXT_rescale_normal GL_KTX_buffer_region GL_QL_draw_array_set"
    " GL_WIN_swap_hint GL_EXT_polygon_offset GL_Autodesk_valid_back_buffer_hint";

// GLubyte is an unsigned char, so the text may be read through the cast pointer. Nothing is
// copied, and the answer lives exactly as long as the text behind it.
const GLubyte* asAnswer(const char* text) { return reinterpret_cast<const GLubyte*>(text); }

// The answer of GL_EXTENSIONS: the driver's own list, then every name of
// the module's list that does not occur in it (a name that is part of one of
// the driver's, as GL_EXT_bgr of GL_EXT_bgra, is dropped), each after a
// blank. Written into `out` when given; the length either way.
std::size_t joinExtensions(const char* moduleList, char* out) {
  // std::size of the array counts the terminating zero, which must not end up in the middle of the
  // joined text.
  const std::size_t ownLength = std::size(kOwnExtensions) - 1;
  if (out != nullptr) std::memcpy(out, kOwnExtensions, ownLength);
  std::size_t length = ownLength;
  const std::string_view own(kOwnExtensions, ownLength);
  // A string_view must not be built from a null pointer, so a missing module list becomes an empty
  // one. The loop then does not run and the answer is the driver's own list alone.
  const std::string_view list = moduleList != nullptr ? std::string_view(moduleList) : std::string_view();
  std::size_t at = 0;
  // Each pass takes the name up to the next blank or the end of the list. For "GL_A GL_B" the
  // first pass has at 0 and end 4, the second at 5 and end 9; at then becomes 10, past the size of
  // 9, and the loop stops.
  while (at < list.size()) {
    std::size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view name = list.substr(at, end - at);
    at = end + 1;
    // Two blanks in a row, or one at either end of the list, give an empty name, which is skipped.
    // Names are compared with the driver's own list only, not with those already appended.
    if (name.empty() || own.find(name) != std::string_view::npos) continue;
    if (out != nullptr) {
      out[length] = ' ';
      std::memcpy(out + length + 1, name.data(), name.size());
    }
    // The length grows in the same way with and without a buffer. The measuring pass and the
    // writing pass must agree, because the first one decides how much memory the second one may
    // fill.
    length += 1 + name.size();
  }
  // The terminator is written but not counted, so the buffer needs one byte more than the returned
  // length.
  if (out != nullptr) out[length] = '\0';
  return length;
}

// Built once per context, so that the answer never changes under a reader.
const GLubyte* extensionsOf(IcdContext* context) {
  OcmContext* ocm = context->ocm;
  // The module's list is read only while no string is stored. Every later query returns the same
  // pointer, so text already handed to the program stays valid and unchanged.
  if (ocm->extensionString == nullptr) {
    const char* moduleList = context->dsmPublic->extensionString;
    // Two passes over the same list: with a null buffer joinExtensions only measures, then the
    // second call fills the block. The extra byte is for the terminator.
    auto* text = static_cast<char*>(_qlGlob_poolMalloc(joinExtensions(moduleList, nullptr) + 1, 0));
    // On failure the stored pointer stays null, so the next query of the extensions tries the
    // allocation again.
    if (text == nullptr) {
      _qlOgl_setError(GL_OUT_OF_MEMORY);
      return nullptr;
    }
    // The text is completed before its pointer is stored, so the context does not refer to a
    // half-written string.
    joinExtensions(moduleList, text);
    ocm->extensionString = text;
  }
  return asAnswer(ocm->extensionString);
}

// The module's renderer name, read within its 128 bytes.
const GLubyte* rendererOf(IcdContext* context) {
  // The answer is a copy held in the context, written afresh by each query at the same address.
  // The pointer given to the program therefore does not change between calls.
  char* name = context->ocm->rendererName;
  const char* given = context->dsmPublic->rendererName;
  // The module may fill its array without a terminator, so the search stops one byte before the
  // end. With 128 bytes at most 127 characters are copied, and the zero lands at index 127 at the
  // latest, which is the room the destination must have.
  const std::size_t length = strnlen(given, sizeof context->dsmPublic->rendererName - 1);
  std::memcpy(name, given, length);
  name[length] = '\0';
  return asAnswer(name);
}

// ---------------------------------------------------------------------------
// The answer table.

// Appends values (scalars or arrays of them) to an answer buffer.
template <typename T>
struct Appender {
  // The next free element; put moves it on by one for each scalar. It is not checked against the
  // end of the buffer, so a row must not list more scalars than the array holds.
  T* at;
  template <typename V>
  void put(const V& value) {
    // An array is unrolled element by element, and nested arrays by recursion, so a row can name a
    // whole colour or matrix and still yield a flat sequence in storage order.
    if constexpr (std::is_array_v<V>) {
      for (const auto& element : value) put(element);
    } else {
      *at++ = static_cast<T>(value);
    }
  }
};
// The values come in by reference so that arrays keep their type; passed by value they would decay
// to pointers and the array branch of put would not see them. The comma fold runs from left to
// right, so the order in the row is the order of the answer: the viewport row gives x, y, width,
// height at indices 0 to 3.
template <typename T, std::size_t N, typename... V>
void fill(T (&out)[N], const V&... values) {
  Appender<T> appender{out};
  (appender.put(values), ...);
}

// Float and Normalized rows share the float array; the two kinds differ only in how asInteger
// turns them into integers. valuesOfKind makes the same choice at run time and has to stay in step
// with this one.
template <OglValueKind Kind>
auto& valuesOf(OglAnswerValues& values) {
  if constexpr (Kind == OglValueKind::Boolean) {
    return values.booleans;
  } else if constexpr (Kind == OglValueKind::Integer) {
    return values.integers;
  } else {
    return values.floats;
  }
}

using enum OglValueKind;

// One row: `s` is the GL state, `d` the device description.
#define QL_ANSWER_ROW(pname, kind, count, flush, ...)                                   \
  OglAnswer {                                                                            \
    pname, kind, count, flush, [](IcdContext* context, OglAnswerValues& values) {        \
      [[maybe_unused]] const OglContext& s = *context->ogl;                              \
      [[maybe_unused]] const DsmPublicContext& d = *context->dsmPublic;                  \
      fill(valuesOf<kind>(values), __VA_ARGS__);                                         \
    }                                                                                    \
  }
// The name, kind and count are constants, while the listed expressions run on every query, against
// the state of the context passed in. The count must equal the number of scalars the expressions
// yield, since it is the number of values the converter reads from an otherwise unset buffer.
#define QL_ANSWER(pname, kind, count, ...) QL_ANSWER_ROW(pname, kind, count, false, __VA_ARGS__)
// What the vertex path may still hold: its last values are delivered first.
#define QL_DELIVERED(pname, kind, count, ...) QL_ANSWER_ROW(pname, kind, count, true, __VA_ARGS__)

// Any result other than 0 from the list module answers 0, which is also what GL reports while no
// list is being compiled.
GLenum listMode() {
  GLuint name = 0;
  GLenum mode = 0;
  return _qlDlm_getCompileState(&name, &mode) == 0 ? mode : 0;
}
// Goes by the same rule as listMode but keeps the name. Both values come from one call, so each
// helper discards the half it does not need.
GLuint listIndex() {
  GLuint name = 0;
  GLenum mode = 0;
  return _qlDlm_getCompileState(&name, &mode) == 0 ? name : 0;
}
// The device is asked at the time of the query, not when state changes. Both occlusion result
// names in the table come here, and a row's source runs once per query, so each query makes one
// device call.
GLboolean occlusionResult(const DsmPublicContext& device) {
  GLubyte result = 0;
  device.getOcclusionResult(&result);
  return result;
}
// The maps are indexed in the order of their GL names: 0 is I_TO_I, 1 is S_TO_S, 2 to 5 are I_TO_R
// to I_TO_A, and 6 to 9 are R_TO_R to A_TO_A.
GLint pixelMapSize(const OglContext& s, int map) { return s.pixel.maps.maps[map].size; }
const OglClientArray& array(const OglContext& s, int index) { return s.vertexArrays.arrays[index]; }
// Scales and biases share one array, so the index must be one of the QL_ scale or bias constants.
GLfloat scaleBias(const OglContext& s, int index) { return s.pixel.transfer.transferScaleBias[index]; }

// These six indices follow the order of the GL array pointer names from GL_VERTEX_ARRAY_POINTER to
// GL_EDGE_FLAG_ARRAY_POINTER. _qlOgl_getPointerv reaches the same array by subtraction, so neither
// order can change alone.
constexpr int kVertexArray = 0;
constexpr int kNormalArray = 1;
constexpr int kColorArray = 2;
constexpr int kIndexArray = 3;
constexpr int kTexCoordArray = 4;
constexpr int kEdgeFlagArray = 5;

// Fixed limits of the implementation.
constexpr GLint kMaxListNesting = 64;
// Taken from the evaluator constant, so that the reported limit moves with it.
constexpr GLint kMaxEvalOrder = OGL_MAX_EVAL_ORDER;
// The same constant that bounds the pixel maps, 65536 entries, so the answer cannot drift from the
// documented limit.
constexpr GLint kMaxPixelMapTable = OGL_MAX_PIXEL_MAP_TABLE;
// Four bits stand for steps of 1/16 of a pixel.
constexpr GLint kSubpixelBits = 4;
// A constant, unlike GL_MAX_TEXTURE_SIZE, which is answered from the device description.
constexpr GLint kMax3dTextureSize = 32768;

// Rows are grouped by subject and may stand in any order, because kAnswers sorts them. The kind
// sets both the storage and the integer form: colours, normals and depths are Normalized, so that
// glGetIntegerv spreads them over the whole integer range, while sizes and distances are Float and
// get rounded. Unsigned state in an Integer row keeps its bits as a GLint, so a mask with all 32
// bits set is answered as -1, also in the float form.
constexpr OglAnswer kUnsortedAnswers[] = {
    // The current values and raster position.
    QL_DELIVERED(GL_CURRENT_COLOR, Normalized, 4, s.current.currentColor),
    QL_DELIVERED(GL_CURRENT_INDEX, Integer, 1, s.current.currentIndex),
    QL_DELIVERED(GL_CURRENT_NORMAL, Normalized, 3, s.current.currentNormal),
    QL_DELIVERED(GL_CURRENT_TEXTURE_COORDS, Float, 4, s.current.currentTexCoord),
    QL_DELIVERED(GL_EDGE_FLAG, Boolean, 1, s.current.currentEdgeFlag),
    QL_ANSWER(GL_CURRENT_RASTER_COLOR, Normalized, 4, s.current.rasterColor),
    QL_ANSWER(GL_CURRENT_RASTER_INDEX, Integer, 1, s.current.rasterIndex),
    QL_ANSWER(GL_CURRENT_RASTER_TEXTURE_COORDS, Float, 4, s.current.rasterTexCoord),
    QL_ANSWER(GL_CURRENT_RASTER_POSITION, Float, 4, s.current.rasterPos),
    QL_ANSWER(GL_CURRENT_RASTER_POSITION_VALID, Boolean, 1, s.current.rasterPosValid),
    QL_ANSWER(GL_CURRENT_RASTER_DISTANCE, Float, 1, s.current.rasterDistance),
    // Points, lines, polygons.
    QL_ANSWER(GL_POINT_SIZE, Float, 1, s.point.pointSize),
    QL_ANSWER(GL_POINT_SIZE_RANGE, Float, 2, 1.0f, d.maxPointSize),
    QL_ANSWER(GL_POINT_SIZE_GRANULARITY, Float, 1, d.pointSizeGranularity),
    QL_ANSWER(GL_LINE_WIDTH, Float, 1, s.line.lineWidth),
    QL_ANSWER(GL_LINE_WIDTH_RANGE, Float, 2, 1.0f, d.maxLineWidth),
    QL_ANSWER(GL_LINE_WIDTH_GRANULARITY, Float, 1, d.lineWidthGranularity),
    QL_ANSWER(GL_LINE_STIPPLE_PATTERN, Integer, 1, s.line.lineStipple.pattern),
    QL_ANSWER(GL_LINE_STIPPLE_REPEAT, Integer, 1, s.line.lineStipple.repeat),
    QL_ANSWER(GL_POLYGON_MODE, Integer, 2, s.polygon.polygonMode),
    QL_ANSWER(GL_CULL_FACE_MODE, Integer, 1, s.polygon.cullFaceMode),
    QL_ANSWER(GL_FRONT_FACE, Integer, 1, s.polygon.frontFace),
    QL_ANSWER(GL_POLYGON_OFFSET_FACTOR, Float, 1, s.polygon.polygonOffset[0]),
    QL_ANSWER(GL_POLYGON_OFFSET_UNITS, Float, 1, s.polygon.polygonOffset[1]),
    // Display lists.
    QL_ANSWER(GL_LIST_MODE, Integer, 1, listMode()),
    QL_ANSWER(GL_LIST_BASE, Integer, 1, s.list.listBase),
    QL_ANSWER(GL_LIST_INDEX, Integer, 1, listIndex()),
    // Lighting and fog.
    QL_ANSWER(GL_SHADE_MODEL, Integer, 1, s.lighting.model.shadeModel),
    QL_ANSWER(GL_LIGHT_MODEL_LOCAL_VIEWER, Boolean, 1, s.lighting.model.lightModelLocalViewer),
    QL_ANSWER(GL_LIGHT_MODEL_TWO_SIDE, Boolean, 1, s.lighting.model.lightModelTwoSide),
    QL_ANSWER(GL_LIGHT_MODEL_AMBIENT, Normalized, 4, s.lighting.model.lightModelAmbient),
    QL_ANSWER(GL_COLOR_MATERIAL_FACE, Integer, 1, s.lighting.base.colorMaterialFace),
    QL_ANSWER(GL_COLOR_MATERIAL_PARAMETER, Integer, 1, s.lighting.base.colorMaterialParam),
    QL_ANSWER(GL_FOG_INDEX, Float, 1, s.fog.fogIndex),
    QL_ANSWER(GL_FOG_DENSITY, Float, 1, s.fog.fogDensity),
    QL_ANSWER(GL_FOG_START, Float, 1, s.fog.fogStart),
    QL_ANSWER(GL_FOG_END, Float, 1, s.fog.fogEnd),
    QL_ANSWER(GL_FOG_MODE, Integer, 1, s.fog.fogMode),
    QL_ANSWER(GL_FOG_COLOR, Normalized, 4, s.fog.fogColor),
    // Depth, stencil, viewport, matrices.
    QL_ANSWER(GL_DEPTH_RANGE, Normalized, 2, s.viewport.depthRange),
    QL_ANSWER(GL_DEPTH_WRITEMASK, Boolean, 1, s.depth.depthWriteMask),
    QL_ANSWER(GL_DEPTH_CLEAR_VALUE, Normalized, 1, s.depth.clearDepth),
    QL_ANSWER(GL_DEPTH_FUNC, Integer, 1, s.depth.depthFunc),
    QL_ANSWER(GL_ACCUM_CLEAR_VALUE, Normalized, 4, s.accum.clearAccum),
    QL_ANSWER(GL_STENCIL_CLEAR_VALUE, Integer, 1, s.stencil.clearStencil),
    QL_ANSWER(GL_STENCIL_FUNC, Integer, 1, s.stencil.stencilFunc),
    QL_ANSWER(GL_STENCIL_VALUE_MASK, Integer, 1, s.stencil.stencilValueMask),
    QL_ANSWER(GL_STENCIL_FAIL, Integer, 1, s.stencil.stencilOps[0]),
    QL_ANSWER(GL_STENCIL_PASS_DEPTH_FAIL, Integer, 1, s.stencil.stencilOps[1]),
    QL_ANSWER(GL_STENCIL_PASS_DEPTH_PASS, Integer, 1, s.stencil.stencilOps[2]),
    QL_ANSWER(GL_STENCIL_REF, Integer, 1, s.stencil.stencilRef),
    QL_ANSWER(GL_STENCIL_WRITEMASK, Integer, 1, s.stencil.stencilWriteMask),
    QL_ANSWER(GL_MATRIX_MODE, Integer, 1, s.transform.matrixMode),
    QL_ANSWER(GL_VIEWPORT, Integer, 4, s.viewport.x, s.viewport.y, s.viewport.width, s.viewport.height),
    QL_ANSWER(GL_MODELVIEW_STACK_DEPTH, Integer, 1, s.modelviewDepth),
    QL_ANSWER(GL_PROJECTION_STACK_DEPTH, Integer, 1, s.projectionDepth),
    QL_ANSWER(GL_TEXTURE_STACK_DEPTH, Integer, 1, s.textureDepth),
    QL_ANSWER(GL_MODELVIEW_MATRIX, Float, 16, s.modelviewTop->matrix.m),
    QL_ANSWER(GL_PROJECTION_MATRIX, Float, 16, s.projectionTop->m),
    QL_ANSWER(GL_TEXTURE_MATRIX, Float, 16, s.textureTop->m),
    QL_ANSWER(GL_ATTRIB_STACK_DEPTH, Integer, 1, s.attribDepth),
    QL_ANSWER(GL_CLIENT_ATTRIB_STACK_DEPTH, Integer, 1, s.clientAttribDepth),
    // Colour buffer.
    QL_ANSWER(GL_ALPHA_TEST_FUNC, Integer, 1, s.colorBuffer.alphaFunc),
    // A colour value: its integer form maps linearly, as the colours do.
    QL_ANSWER(GL_ALPHA_TEST_REF, Normalized, 1, s.colorBuffer.alphaRef),
    QL_ANSWER(GL_BLEND_DST, Integer, 1, s.colorBuffer.blendDst),
    QL_ANSWER(GL_BLEND_SRC, Integer, 1, s.colorBuffer.blendSrc),
    QL_ANSWER(GL_LOGIC_OP_MODE, Integer, 1, s.colorBuffer.logicOp),
    QL_ANSWER(GL_DRAW_BUFFER, Integer, 1, s.colorBuffer.drawBufferArg),
    QL_ANSWER(GL_INDEX_WRITEMASK, Integer, 1, s.colorBuffer.indexMask),
    // Stored red, blue, green, alpha; answered red, green, blue, alpha.
    QL_ANSWER(GL_COLOR_WRITEMASK, Boolean, 4, s.colorBuffer.colorMask[0], s.colorBuffer.colorMask[2],
              s.colorBuffer.colorMask[1], s.colorBuffer.colorMask[3]),
    QL_ANSWER(GL_INDEX_CLEAR_VALUE, Float, 1, s.colorBuffer.clearIndex),
    QL_ANSWER(GL_COLOR_CLEAR_VALUE, Normalized, 4, s.colorBuffer.clearColor),
    QL_ANSWER(GL_SCISSOR_BOX, Integer, 4, s.scissor.scissorBox),
    // The pixel format.
    QL_ANSWER(GL_AUX_BUFFERS, Integer, 1, s.visual.auxBuffers),
    QL_ANSWER(GL_INDEX_MODE, Boolean, 1, s.visual.isRgba == 0),
    QL_ANSWER(GL_RGBA_MODE, Boolean, 1, s.visual.isRgba),
    QL_ANSWER(GL_DOUBLEBUFFER, Boolean, 1, s.visual.doubleBuffer),
    QL_ANSWER(GL_STEREO, Boolean, 1, s.visual.stereo),
    QL_ANSWER(GL_INDEX_BITS, Integer, 1, s.visual.colorBits),
    QL_ANSWER(GL_RED_BITS, Integer, 1, s.visual.redBits),
    QL_ANSWER(GL_GREEN_BITS, Integer, 1, s.visual.greenBits),
    QL_ANSWER(GL_BLUE_BITS, Integer, 1, s.visual.blueBits),
    QL_ANSWER(GL_ALPHA_BITS, Integer, 1, s.visual.alphaBits),
    QL_ANSWER(GL_DEPTH_BITS, Integer, 1, s.visual.depthBits),
    QL_ANSWER(GL_STENCIL_BITS, Integer, 1, s.visual.stencilBits),
    QL_ANSWER(GL_ACCUM_RED_BITS, Integer, 1, s.visual.accumRedBits),
    QL_ANSWER(GL_ACCUM_GREEN_BITS, Integer, 1, s.visual.accumGreenBits),
    QL_ANSWER(GL_ACCUM_BLUE_BITS, Integer, 1, s.visual.accumBlueBits),
    QL_ANSWER(GL_ACCUM_ALPHA_BITS, Integer, 1, s.visual.accumAlphaBits),
    // Hints.
    QL_ANSWER(GL_PERSPECTIVE_CORRECTION_HINT, Integer, 1, s.hint.hints[0]),
    QL_ANSWER(GL_POINT_SMOOTH_HINT, Integer, 1, s.hint.hints[1]),
    QL_ANSWER(GL_LINE_SMOOTH_HINT, Integer, 1, s.hint.hints[2]),
    QL_ANSWER(GL_POLYGON_SMOOTH_HINT, Integer, 1, s.hint.hints[3]),
    QL_ANSWER(GL_FOG_HINT, Integer, 1, s.hint.hints[4]),
    QL_ANSWER(GL_GENERATE_MIPMAP_HINT, Integer, 1, s.hint.hints[5]),
    // Pixel store, transfer, zoom and maps.
    QL_ANSWER(GL_UNPACK_SWAP_BYTES, Boolean, 1, s.pixel.store.unpack.swapBytes),
    QL_ANSWER(GL_UNPACK_LSB_FIRST, Boolean, 1, s.pixel.store.unpack.lsbFirst),
    QL_ANSWER(GL_UNPACK_ROW_LENGTH, Integer, 1, s.pixel.store.unpack.rowLength),
    QL_ANSWER(GL_UNPACK_SKIP_ROWS, Integer, 1, s.pixel.store.unpack.skipRows),
    QL_ANSWER(GL_UNPACK_SKIP_PIXELS, Integer, 1, s.pixel.store.unpack.skipPixels),
    QL_ANSWER(GL_UNPACK_ALIGNMENT, Integer, 1, s.pixel.store.unpack.alignment),
    QL_ANSWER(GL_UNPACK_SKIP_IMAGES_EXT, Integer, 1, s.pixel.store.unpack.skipImages),
    QL_ANSWER(GL_UNPACK_IMAGE_HEIGHT_EXT, Integer, 1, s.pixel.store.unpack.imageHeight),
    QL_ANSWER(GL_PACK_SWAP_BYTES, Boolean, 1, s.pixel.store.pack.swapBytes),
    QL_ANSWER(GL_PACK_LSB_FIRST, Boolean, 1, s.pixel.store.pack.lsbFirst),
    QL_ANSWER(GL_PACK_ROW_LENGTH, Integer, 1, s.pixel.store.pack.rowLength),
    QL_ANSWER(GL_PACK_SKIP_ROWS, Integer, 1, s.pixel.store.pack.skipRows),
    QL_ANSWER(GL_PACK_SKIP_PIXELS, Integer, 1, s.pixel.store.pack.skipPixels),
    QL_ANSWER(GL_PACK_ALIGNMENT, Integer, 1, s.pixel.store.pack.alignment),
    QL_ANSWER(GL_PACK_SKIP_IMAGES_EXT, Integer, 1, s.pixel.store.pack.skipImages),
    QL_ANSWER(GL_PACK_IMAGE_HEIGHT_EXT, Integer, 1, s.pixel.store.pack.imageHeight),
    QL_ANSWER(GL_MAP_COLOR, Boolean, 1, s.pixel.transfer.mapColor),
    QL_ANSWER(GL_MAP_STENCIL, Boolean, 1, s.pixel.transfer.mapStencil),
    QL_ANSWER(GL_INDEX_SHIFT, Integer, 1, s.pixel.transfer.indexShift),
    QL_ANSWER(GL_INDEX_OFFSET, Integer, 1, s.pixel.transfer.indexOffset),
    QL_ANSWER(GL_RED_SCALE, Float, 1, scaleBias(s, QL_RED_SCALE)),
    QL_ANSWER(GL_RED_BIAS, Float, 1, scaleBias(s, QL_RED_BIAS)),
    QL_ANSWER(GL_GREEN_SCALE, Float, 1, scaleBias(s, QL_GREEN_SCALE)),
    QL_ANSWER(GL_GREEN_BIAS, Float, 1, scaleBias(s, QL_GREEN_BIAS)),
    QL_ANSWER(GL_BLUE_SCALE, Float, 1, scaleBias(s, QL_BLUE_SCALE)),
    QL_ANSWER(GL_BLUE_BIAS, Float, 1, scaleBias(s, QL_BLUE_BIAS)),
    QL_ANSWER(GL_ALPHA_SCALE, Float, 1, scaleBias(s, QL_ALPHA_SCALE)),
    QL_ANSWER(GL_ALPHA_BIAS, Float, 1, scaleBias(s, QL_ALPHA_BIAS)),
    QL_ANSWER(GL_DEPTH_SCALE, Float, 1, scaleBias(s, QL_DEPTH_SCALE)),
    QL_ANSWER(GL_DEPTH_BIAS, Float, 1, scaleBias(s, QL_DEPTH_BIAS)),
    QL_ANSWER(GL_ZOOM_X, Float, 1, s.pixel.transfer.zoom[0]),
    QL_ANSWER(GL_ZOOM_Y, Float, 1, s.pixel.transfer.zoom[1]),
    QL_ANSWER(GL_READ_BUFFER, Integer, 1, s.pixel.transfer.readBufferRequested),
    QL_ANSWER(GL_PIXEL_MAP_I_TO_I_SIZE, Integer, 1, pixelMapSize(s, 0)),
    QL_ANSWER(GL_PIXEL_MAP_S_TO_S_SIZE, Integer, 1, pixelMapSize(s, 1)),
    QL_ANSWER(GL_PIXEL_MAP_I_TO_R_SIZE, Integer, 1, pixelMapSize(s, 2)),
    QL_ANSWER(GL_PIXEL_MAP_I_TO_G_SIZE, Integer, 1, pixelMapSize(s, 3)),
    QL_ANSWER(GL_PIXEL_MAP_I_TO_B_SIZE, Integer, 1, pixelMapSize(s, 4)),
    QL_ANSWER(GL_PIXEL_MAP_I_TO_A_SIZE, Integer, 1, pixelMapSize(s, 5)),
    QL_ANSWER(GL_PIXEL_MAP_R_TO_R_SIZE, Integer, 1, pixelMapSize(s, 6)),
    QL_ANSWER(GL_PIXEL_MAP_G_TO_G_SIZE, Integer, 1, pixelMapSize(s, 7)),
    QL_ANSWER(GL_PIXEL_MAP_B_TO_B_SIZE, Integer, 1, pixelMapSize(s, 8)),
    QL_ANSWER(GL_PIXEL_MAP_A_TO_A_SIZE, Integer, 1, pixelMapSize(s, 9)),
    // Evaluator grids.
    QL_ANSWER(GL_MAP1_GRID_DOMAIN, Float, 2, s.eval.mapGrid1.u1, s.eval.mapGrid1.u2),
    QL_ANSWER(GL_MAP1_GRID_SEGMENTS, Integer, 1, s.eval.mapGrid1.n),
    QL_ANSWER(GL_MAP2_GRID_DOMAIN, Float, 4, s.eval.mapGrid2.u1, s.eval.mapGrid2.u2, s.eval.mapGrid2.v1,
              s.eval.mapGrid2.v2),
    QL_ANSWER(GL_MAP2_GRID_SEGMENTS, Integer, 2, s.eval.mapGrid2.un, s.eval.mapGrid2.vn),
    // Render modes, selection, feedback, the occlusion and visibility tests.
    QL_ANSWER(GL_RENDER_MODE, Integer, 1, s.renderMode),
    QL_ANSWER(GL_NAME_STACK_DEPTH, Integer, 1, s.nameDepth),
    QL_ANSWER(GL_FEEDBACK_BUFFER_SIZE, Integer, 1, s.feedbackSize),
    QL_ANSWER(GL_FEEDBACK_BUFFER_TYPE, Integer, 1, s.feedbackType),
    QL_ANSWER(GL_SELECTION_BUFFER_SIZE, Integer, 1, s.selectSize),
    QL_ANSWER(GL_OCCLUSION_TEST_RESULT_HP, Boolean, 1, occlusionResult(d)),
    QL_ANSWER(GL_OCCLUSION_TEST_RESULT_QL, Boolean, 1, occlusionResult(d)),
    QL_ANSWER(GL_VISIBILITY_TEST_QL, Boolean, 2, (s.enable.enableWord2 & OGL_ENABLE2_VISIBILITY_TEST) != 0,
              s.visibilityFlag),
    // Texture bindings.
    QL_ANSWER(GL_TEXTURE_BINDING_1D, Integer, 1, s.texture.textureParams[0].name),
    QL_ANSWER(GL_TEXTURE_BINDING_2D, Integer, 1, s.texture.textureParams[1].name),
    QL_ANSWER(GL_TEXTURE_BINDING_3D_EXT, Integer, 1, s.texture.textureParams[2].name),
    // Client arrays: the stride as given.
    QL_ANSWER(GL_VERTEX_ARRAY_SIZE, Integer, 1, array(s, kVertexArray).size),
    QL_ANSWER(GL_VERTEX_ARRAY_TYPE, Integer, 1, array(s, kVertexArray).type),
    QL_ANSWER(GL_VERTEX_ARRAY_STRIDE, Integer, 1, array(s, kVertexArray).userStride),
    QL_ANSWER(GL_VERTEX_ARRAY_COUNT_EXT, Integer, 1, array(s, kVertexArray).count),
    QL_ANSWER(GL_NORMAL_ARRAY_TYPE, Integer, 1, array(s, kNormalArray).type),
    QL_ANSWER(GL_NORMAL_ARRAY_STRIDE, Integer, 1, array(s, kNormalArray).userStride),
    QL_ANSWER(GL_NORMAL_ARRAY_COUNT_EXT, Integer, 1, array(s, kNormalArray).count),
    QL_ANSWER(GL_COLOR_ARRAY_SIZE, Integer, 1, array(s, kColorArray).size),
    QL_ANSWER(GL_COLOR_ARRAY_TYPE, Integer, 1, array(s, kColorArray).type),
    QL_ANSWER(GL_COLOR_ARRAY_STRIDE, Integer, 1, array(s, kColorArray).userStride),
    QL_ANSWER(GL_COLOR_ARRAY_COUNT_EXT, Integer, 1, array(s, kColorArray).count),
    QL_ANSWER(GL_INDEX_ARRAY_TYPE, Integer, 1, array(s, kIndexArray).type),
    QL_ANSWER(GL_INDEX_ARRAY_STRIDE, Integer, 1, array(s, kIndexArray).userStride),
    QL_ANSWER(GL_INDEX_ARRAY_COUNT_EXT, Integer, 1, array(s, kIndexArray).count),
    QL_ANSWER(GL_TEXTURE_COORD_ARRAY_SIZE, Integer, 1, array(s, kTexCoordArray).size),
    QL_ANSWER(GL_TEXTURE_COORD_ARRAY_TYPE, Integer, 1, array(s, kTexCoordArray).type),
    QL_ANSWER(GL_TEXTURE_COORD_ARRAY_STRIDE, Integer, 1, array(s, kTexCoordArray).userStride),
    QL_ANSWER(GL_TEXTURE_COORD_ARRAY_COUNT_EXT, Integer, 1, array(s, kTexCoordArray).count),
    QL_ANSWER(GL_EDGE_FLAG_ARRAY_STRIDE, Integer, 1, array(s, kEdgeFlagArray).userStride),
    QL_ANSWER(GL_EDGE_FLAG_ARRAY_COUNT_EXT, Integer, 1, array(s, kEdgeFlagArray).count),
    // Limits.
    QL_ANSWER(GL_MAX_LIST_NESTING, Integer, 1, kMaxListNesting),
    QL_ANSWER(GL_MAX_EVAL_ORDER, Integer, 1, kMaxEvalOrder),
    QL_ANSWER(GL_MAX_LIGHTS, Integer, 1, OGL_MAX_LIGHTS),
    QL_ANSWER(GL_MAX_CLIP_PLANES, Integer, 1, OGL_MAX_CLIP_PLANES),
    QL_ANSWER(GL_MAX_TEXTURE_SIZE, Integer, 1, d.maxTextureSize),
    QL_ANSWER(GL_MAX_PIXEL_MAP_TABLE, Integer, 1, kMaxPixelMapTable),
    QL_ANSWER(GL_MAX_ATTRIB_STACK_DEPTH, Integer, 1, OGL_ATTRIB_DEPTH),
    QL_ANSWER(GL_MAX_MODELVIEW_STACK_DEPTH, Integer, 1, OGL_MODELVIEW_DEPTH),
    QL_ANSWER(GL_MAX_NAME_STACK_DEPTH, Integer, 1, OGL_NAME_STACK_DEPTH),
    QL_ANSWER(GL_MAX_PROJECTION_STACK_DEPTH, Integer, 1, OGL_PROJECTION_DEPTH),
    QL_ANSWER(GL_MAX_TEXTURE_STACK_DEPTH, Integer, 1, OGL_TEXTURE_MATRIX_DEPTH),
    QL_ANSWER(GL_MAX_VIEWPORT_DIMS, Integer, 2, QL_MAX_VIEWPORT, QL_MAX_VIEWPORT),
    QL_ANSWER(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, Integer, 1, OGL_CLIENT_ATTRIB_DEPTH),
    QL_ANSWER(GL_SUBPIXEL_BITS, Integer, 1, kSubpixelBits),
    QL_ANSWER(GL_MAX_3D_TEXTURE_SIZE_EXT, Integer, 1, kMax3dTextureSize),
};
#undef QL_DELIVERED
#undef QL_ANSWER
#undef QL_ANSWER_ROW

// The binary search in findAnswer needs the rows in ascending order of pname. The sort runs on a
// copy during compilation, since the source table is constant, and costs nothing at run time.
constexpr auto kAnswers = [] {
  std::array<OglAnswer, std::size(kUnsortedAnswers)> rows{};
  std::copy(std::begin(kUnsortedAnswers), std::end(kUnsortedAnswers), rows.begin());
  std::sort(rows.begin(), rows.end(), [](const OglAnswer& a, const OglAnswer& b) { return a.pname < b.pname; });
  return rows;
}();
// After the sort equal names are neighbours, so comparing adjacent rows is enough to find a
// duplicate. One stops the build; otherwise the search would settle on one of the two rows with no
// sign of the other.
static_assert(std::adjacent_find(kAnswers.begin(), kAnswers.end(), [](const OglAnswer& a, const OglAnswer& b) {
                return a.pname == b.pname;
              }) == kAnswers.end());
// A row without values or with more than the scratch limit stops the build. This looks at the
// declared count only, not at how many scalars the row's expressions yield.
static_assert(std::all_of(kAnswers.begin(), kAnswers.end(), [](const OglAnswer& row) {
  return row.count >= 1 && row.count <= OGL_MAX_ANSWER_VALUES;
}));

const OglAnswer* findAnswer(GLenum pname) {
  // lower_bound gives the first row whose pname is not below the one sought, which may be a
  // different name or the end. The end is tested first, because that position must not be read.
  const auto* row = std::lower_bound(kAnswers.begin(), kAnswers.end(), pname,
                                     [](const OglAnswer& r, GLenum p) { return r.pname < p; });
  return row != kAnswers.end() && row->pname == pname ? row : nullptr;
}

// Must pick the array that valuesOf filled for the same kind, since the others are left unset.
// Normalized has no case of its own and takes the floats through the default.
const void* valuesOfKind(const OglAnswerValues& values, OglValueKind kind) {
  switch (kind) {
    case OglValueKind::Boolean:
      return values.booleans;
    case OglValueKind::Integer:
      return values.integers;
    default:
      return values.floats;
  }
}

// ---------------------------------------------------------------------------
// The converter.

// One stored value, read as a double (exact for every kind).
double storedValue(OglValueKind kind, const void* source, int index) {
  switch (kind) {
    case OglValueKind::Boolean:
      // Any non-zero byte counts as true, so a flag stored as 2 is still answered as 1 in the
      // numeric forms.
      return static_cast<const GLboolean*>(source)[index] != 0 ? 1.0 : 0.0;
    case OglValueKind::Integer:
      return static_cast<const GLint*>(source)[index];
    default:
      return static_cast<const GLfloat*>(source)[index];
  }
}

GLint asInteger(OglValueKind kind, double value) {
  switch (kind) {
    case OglValueKind::Float:
      // Casting a double outside the range of int is undefined, so the result goes through the
      // saturating helper rather than a plain cast.
      return qlSaturatingInt32(std::floor(value + 0.5));
    case OglValueKind::Normalized:
      // The factor is half of 2^32 - 1, so 0.5 becomes 1073741823.75 and is floored to 1073741823.
      // State beyond 1.0 leaves the integer range, which is why this branch needs the saturation
      // too.
      return qlSaturatingInt32(std::floor(value * 4294967295.0 * 0.5));
    default:
      // Boolean and Integer values started as 0, 1 or a GLint, so the cast back from double loses
      // nothing.
      return static_cast<GLint>(value);
  }
}

}  // namespace

// Source and destination must each hold count elements of the type their kind names, as nothing
// can be checked through the void pointers. Every value passes through a double, so one loop
// serves all pairs of kinds.
void _qlOgl_convertValues(OglValueKind sourceKind, const void* source, OglResultKind kind, void* destination,
                          int count) {
  for (int i = 0; i < count; ++i) {
    const double value = storedValue(sourceKind, source, i);
    switch (kind) {
      case OglResultKind::Boolean:
        // The test is made on the stored value before any rounding: a Float value of 0.25 is
        // GL_TRUE here, although its integer form is 0.
        static_cast<GLboolean*>(destination)[i] = value != 0.0 ? GL_TRUE : GL_FALSE;
        break;
      case OglResultKind::Integer:
        // The source kind has to go along, because the number alone does not settle the result:
        // 0.5 gives 1 from a Float row but 1073741823 from a Normalized one.
        static_cast<GLint*>(destination)[i] = asInteger(sourceKind, value);
        break;
      case OglResultKind::Float:
        // A float has 24 significant bits, so a large integer may be rounded here: 16777217 is
        // answered as 16777216. The double form keeps it exact.
        static_cast<GLfloat*>(destination)[i] = static_cast<GLfloat>(value);
        break;
      case OglResultKind::Double:
        static_cast<GLdouble*>(destination)[i] = value;
        break;
    }
  }
}

// The span refers to the constant table, so it stays valid for the whole run, and its rows are in
// ascending order of pname.
std::span<const OglAnswer> _qlOgl_answers() { return kAnswers; }

// The command context is fetched before the pointer is looked at, so whatever that call checks or
// records also happens for a null result. A null pointer then ends the query without an error from
// here, and callers treat both cases alike.
IcdContext* _qlOgl_queryContext(const void* result) {
  IcdContext* context = _qlOgl_commandContext();
  return result != nullptr ? context : nullptr;
}

// The vendor and version strings are constants of the driver, while the renderer and extension
// strings sit in storage tied to the context. A null answer means no command context, an unknown
// name or no memory for the extensions.
const GLubyte* _qlOgl_getString(GLenum name) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return nullptr;
  switch (name) {
    case GL_VENDOR:
      return asAnswer(kVendor);
    case GL_RENDERER:
      return rendererOf(context);
    case GL_VERSION:
      return asAnswer(kVersion);
    case GL_EXTENSIONS:
      return extensionsOf(context);
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      return nullptr;
  }
}

// GL_FALSE also comes back without a context and for an unknown name, so only the recorded error
// tells a refused name from a disabled capability.
GLboolean _qlOgl_isEnabled(GLenum cap) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return GL_FALSE;
  const OglCapability* row = _qlOgl_findCapability(cap);
  if (row == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return GL_FALSE;
  }
  return _qlOgl_capabilityEnabled(context->ogl, *row) ? GL_TRUE : GL_FALSE;
}

// The answer table is searched first and the capabilities second, so a name present in both would
// be answered from the table. The caller's buffer must have room for all values of the name, 16
// for a matrix, and stays untouched when the name is refused.
void _qlOgl_getValues(GLenum pname, void* data, OglResultKind kind) {
  IcdContext* context = _qlOgl_queryContext(data);
  if (context == nullptr) return;
  if (const OglAnswer* row = findAnswer(pname); row != nullptr) {
    // This has to come before the row's source runs, since the source reads the state directly.
    // Otherwise GL_CURRENT_COLOR could miss a colour still waiting in the vertex path.
    if (row->flushFirst) _qlPcm_flushVertices(context);
    // Left unset on purpose: the source fills only the array of its own kind, and the conversion
    // reads only the row's count of elements from that same array.
    OglAnswerValues values;
    row->source(context, values);
    _qlOgl_convertValues(row->kind, valuesOfKind(values, row->kind), kind, data, row->count);
    return;
  }
  // Names accepted by glIsEnabled work in every glGet form through this lookup, so they need no
  // rows in the answer table.
  if (const OglCapability* row = _qlOgl_findCapability(pname); row != nullptr) {
    // Stored in a GLboolean so that the common converter can be used: an enabled capability reads
    // as GL_TRUE, 1 or 1.0 depending on the form asked for.
    const GLboolean enabled = _qlOgl_capabilityEnabled(context->ogl, *row) ? GL_TRUE : GL_FALSE;
    _qlOgl_convertValues(OglValueKind::Boolean, &enabled, kind, data, 1);
    return;
  }
  _qlOgl_setError(GL_INVALID_ENUM);
}

// The result kind must match the element type of params, because _qlOgl_getValues sees only a void
// pointer and writes elements of the size the kind implies.
void _qlOgl_getBooleanv(GLenum pname, GLboolean* params) { _qlOgl_getValues(pname, params, OglResultKind::Boolean); }
void _qlOgl_getIntegerv(GLenum pname, GLint* params) { _qlOgl_getValues(pname, params, OglResultKind::Integer); }
void _qlOgl_getFloatv(GLenum pname, GLfloat* params) { _qlOgl_getValues(pname, params, OglResultKind::Float); }
void _qlOgl_getDoublev(GLenum pname, GLdouble* params) { _qlOgl_getValues(pname, params, OglResultKind::Double); }

void _qlOgl_getPointerv(GLenum pname, GLvoid** params) {
  IcdContext* context = _qlOgl_queryContext(params);
  if (context == nullptr) return;
  const OglContext* ogl = context->ogl;
  // The six array pointer names are consecutive in GL, so the difference is the array index:
  // GL_COLOR_ARRAY_POINTER gives 2, the same as kColorArray. The range test keeps the index within
  // 0 to 5. The cast drops const because glGetPointerv hands out plain pointers.
  if (pname >= GL_VERTEX_ARRAY_POINTER && pname <= GL_EDGE_FLAG_ARRAY_POINTER) {
    *params = const_cast<GLvoid*>(ogl->vertexArrays.arrays[pname - GL_VERTEX_ARRAY_POINTER].pointer);
    return;
  }
  switch (pname) {
    case GL_FEEDBACK_BUFFER_POINTER:
      *params = ogl->feedbackBuffer;
      break;
    case GL_SELECTION_BUFFER_POINTER:
      *params = ogl->selectBuffer;
      break;
    // An unknown name records the error and leaves the caller's pointer as it was.
    default:
      _qlOgl_setError(GL_INVALID_ENUM);
      break;
  }
}

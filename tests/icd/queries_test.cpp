// glGetString, glIsEnabled and glGet*v through the exported entry points:
// the converter's 4 x 4 kinds; every name of the answer table with its
// count, its four forms agreeing and its value after the setters; the
// answers OpenGL 1.1 decides; the errors of every query; the extension list.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "core/ogl_enable.h"
#include "core/ogl_queries.h"
#include "icd/gl_exports.h"
#include "state_fixture.h"

namespace {

using icdtest::values;
using icdtest::Values;

// No value compares equal to a NaN, not even itself, so the rows that use this one can only be
// checked through sameValue.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------------------
// The converter.

struct ConvertRow {
  // Shown through SCOPED_TRACE when a row fails, since the rows have no other identity in the
  // output.
  const char* what;
  OglValueKind kind;
  // A double holds both a full 32-bit integer and a float without loss, so one column serves the
  // three storage types. The test narrows it to the type the kind calls for before handing it to
  // the converter.
  double stored;  // as the kind stores it
  GLboolean asBoolean;
  GLint asInteger;
  // Written as a double but compared after narrowing to GLfloat. For the Boolean and Integer kinds
  // it is also the expected double answer; for the other kinds the double is expected to be the
  // stored float widened.
  double asFloat;  // float and double alike; NaN stands for a NaN
};
// The integer column rounds floats with floor(x + 0.5), so 2.5 gives 3 and -2.5 gives -2. For
// 0.49999997 the answer must be 0: the same sum done in single precision would round up to 1.0 and
// give 1. Normalised values are scaled by 2147483647.5 and floored, so 0.5 gives 1073741823.75 and
// then 1073741823. Values outside the integer range are expected at INT_MAX or INT_MIN, and a NaN
// at 0.
const ConvertRow kConvertRows[] = {
    {"boolean true", OglValueKind::Boolean, 1, GL_TRUE, 1, 1.0},
    {"boolean false", OglValueKind::Boolean, 0, GL_FALSE, 0, 0.0},
    {"integer", OglValueKind::Integer, -5, GL_TRUE, -5, -5.0},
    {"integer zero", OglValueKind::Integer, 0, GL_FALSE, 0, 0.0},
    {"smallest integer", OglValueKind::Integer, INT_MIN, GL_TRUE, INT_MIN, -2147483648.0},
    {"float 2.5 rounds up", OglValueKind::Float, 2.5, GL_TRUE, 3, 2.5},
    {"float -2.5 rounds up", OglValueKind::Float, -2.5, GL_TRUE, -2, -2.5},
    {"float -1 stays -1", OglValueKind::Float, -1.0, GL_TRUE, -1, -1.0},
    {"float -2.7 to the nearest", OglValueKind::Float, -2.7, GL_TRUE, -3, -2.7f},
    {"float 0.49999997", OglValueKind::Float, 0.49999997, GL_TRUE, 0, 0.49999997f},
    {"float -0", OglValueKind::Float, -0.0, GL_FALSE, 0, -0.0},
    {"float NaN", OglValueKind::Float, kNaN, GL_TRUE, 0, kNaN},
    {"float beyond the integers", OglValueKind::Float, 1e10, GL_TRUE, INT_MAX, 1e10f},
    {"float below the integers", OglValueKind::Float, -1e10, GL_TRUE, INT_MIN, -1e10f},
    {"normalised 1", OglValueKind::Normalized, 1.0, GL_TRUE, INT_MAX, 1.0},
    {"normalised -1", OglValueKind::Normalized, -1.0, GL_TRUE, INT_MIN, -1.0},
    {"normalised 0.5", OglValueKind::Normalized, 0.5, GL_TRUE, 1073741823, 0.5},
    {"normalised 0", OglValueKind::Normalized, 0.0, GL_FALSE, 0, 0.0},
    {"normalised -0", OglValueKind::Normalized, -0.0, GL_FALSE, 0, -0.0},
    {"normalised 2, saturated", OglValueKind::Normalized, 2.0, GL_TRUE, INT_MAX, 2.0},
    {"normalised -2, saturated", OglValueKind::Normalized, -2.0, GL_TRUE, INT_MIN, -2.0},
    {"normalised NaN", OglValueKind::Normalized, kNaN, GL_TRUE, 0, kNaN},
};

// Equality for the float and double forms. A NaN matches a NaN whatever its payload; anything else
// must match bit for bit.
bool sameValue(double actual, double expected) {
  if (std::isnan(expected)) return std::isnan(actual);
  // The == operator would take -0.0 and 0.0 for the same value. Comparing the bits keeps the "-0"
  // rows honest: the sign of zero has to survive the conversion.
  return std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected);
}

// Feeds one stored value to the converter four times, once for each result form, so that a row
// states the whole behaviour of its kind for that value.
TEST(Convert, EachKindIntoEachForm) {
  for (const ConvertRow& row : kConvertRows) {
    SCOPED_TRACE(row.what);
    const GLboolean b = row.stored != 0.0 ? GL_TRUE : GL_FALSE;
    // Converted only for the Integer kind. Other rows hold values such as 1e10 or a NaN, and
    // casting those to GLint is undefined behaviour in C++.
    const GLint i = row.kind == OglValueKind::Integer ? static_cast<GLint>(row.stored) : 0;
    // The float the converter really sees. For -2.7 this is the nearest float, not the double in
    // the row, which is why the expected double below is taken from f.
    const GLfloat f = static_cast<GLfloat>(row.stored);
    // The converter gets an untyped pointer and learns the storage type from the kind alone, so
    // the pointer has to lead to an object of exactly that type. Normalized shares the float with
    // Float.
    const void* source = row.kind == OglValueKind::Boolean ? static_cast<const void*>(&b)
                         : row.kind == OglValueKind::Integer ? static_cast<const void*>(&i)
                                                               : static_cast<const void*>(&f);
    // 0x55 is neither GL_TRUE nor GL_FALSE, and no row expects it as an integer, so a form that is
    // left unwritten shows up.
    GLboolean asBoolean = 0x55;
    GLint asInteger = 0x55;
    GLfloat asFloat = 0;
    GLdouble asDouble = 0;
    _qlOgl_convertValues(row.kind, source, OglResultKind::Boolean, &asBoolean, 1);
    _qlOgl_convertValues(row.kind, source, OglResultKind::Integer, &asInteger, 1);
    _qlOgl_convertValues(row.kind, source, OglResultKind::Float, &asFloat, 1);
    _qlOgl_convertValues(row.kind, source, OglResultKind::Double, &asDouble, 1);
    EXPECT_EQ(asBoolean, row.asBoolean);
    EXPECT_EQ(asInteger, row.asInteger);
    EXPECT_TRUE(sameValue(asFloat, static_cast<GLfloat>(row.asFloat))) << asFloat;
    // Integers and booleans reach the double form exactly, so the row's own number is expected. A
    // float can only be widened: the -2.7 row expects the double value of -2.7f, which differs
    // from -2.7 after the seventh digit or so.
    EXPECT_TRUE(sameValue(asDouble, row.kind == OglValueKind::Integer || row.kind == OglValueKind::Boolean
                                        ? row.asFloat
                                        : static_cast<double>(f)))
        << asDouble;
  }
}

// ---------------------------------------------------------------------------
// The names of OpenGL 1.1's glGet with their counts.

struct NameCount {
  GLenum pname;
  // How many values glGet writes for the name, for instance 16 for a matrix and 2 for a range. A
  // caller sizes its array by this number, so a larger count in the driver would overrun it.
  int count;
};
// This list is kept apart from the driver's answer table on purpose of comparison: it is the
// expectation, so a row changed in the table does not change it. It also contains names that are
// capabilities, such as GL_LIGHT0 or GL_FOG, which count as one value each.
const NameCount kGl11Names[] = {
    // Current values.
    {GL_CURRENT_COLOR, 4}, {GL_CURRENT_INDEX, 1}, {GL_CURRENT_TEXTURE_COORDS, 4}, {GL_CURRENT_NORMAL, 3},
    {GL_CURRENT_RASTER_POSITION, 4}, {GL_CURRENT_RASTER_DISTANCE, 1}, {GL_CURRENT_RASTER_COLOR, 4},
    {GL_CURRENT_RASTER_INDEX, 1}, {GL_CURRENT_RASTER_TEXTURE_COORDS, 4}, {GL_CURRENT_RASTER_POSITION_VALID, 1},
    {GL_EDGE_FLAG, 1},
    // Vertex arrays.
    {GL_VERTEX_ARRAY, 1}, {GL_VERTEX_ARRAY_SIZE, 1}, {GL_VERTEX_ARRAY_TYPE, 1}, {GL_VERTEX_ARRAY_STRIDE, 1},
    {GL_NORMAL_ARRAY, 1}, {GL_NORMAL_ARRAY_TYPE, 1}, {GL_NORMAL_ARRAY_STRIDE, 1}, {GL_COLOR_ARRAY, 1},
    {GL_COLOR_ARRAY_SIZE, 1}, {GL_COLOR_ARRAY_TYPE, 1}, {GL_COLOR_ARRAY_STRIDE, 1}, {GL_INDEX_ARRAY, 1},
    {GL_INDEX_ARRAY_TYPE, 1}, {GL_INDEX_ARRAY_STRIDE, 1}, {GL_TEXTURE_COORD_ARRAY, 1},
    {GL_TEXTURE_COORD_ARRAY_SIZE, 1}, {GL_TEXTURE_COORD_ARRAY_TYPE, 1}, {GL_TEXTURE_COORD_ARRAY_STRIDE, 1},
    {GL_EDGE_FLAG_ARRAY, 1}, {GL_EDGE_FLAG_ARRAY_STRIDE, 1},
    // Transformation.
    {GL_MODELVIEW_MATRIX, 16}, {GL_PROJECTION_MATRIX, 16}, {GL_TEXTURE_MATRIX, 16}, {GL_VIEWPORT, 4},
    {GL_DEPTH_RANGE, 2}, {GL_MODELVIEW_STACK_DEPTH, 1}, {GL_PROJECTION_STACK_DEPTH, 1}, {GL_TEXTURE_STACK_DEPTH, 1},
    {GL_MATRIX_MODE, 1}, {GL_NORMALIZE, 1}, {GL_CLIP_PLANE0, 1}, {GL_CLIP_PLANE1, 1}, {GL_CLIP_PLANE2, 1},
    {GL_CLIP_PLANE3, 1}, {GL_CLIP_PLANE4, 1}, {GL_CLIP_PLANE5, 1},
    // Colouring and lighting.
    {GL_FOG_COLOR, 4}, {GL_FOG_INDEX, 1}, {GL_FOG_DENSITY, 1}, {GL_FOG_START, 1}, {GL_FOG_END, 1}, {GL_FOG_MODE, 1},
    {GL_FOG, 1}, {GL_SHADE_MODEL, 1}, {GL_LIGHTING, 1}, {GL_COLOR_MATERIAL, 1}, {GL_COLOR_MATERIAL_PARAMETER, 1},
    {GL_COLOR_MATERIAL_FACE, 1}, {GL_LIGHT_MODEL_AMBIENT, 4}, {GL_LIGHT_MODEL_LOCAL_VIEWER, 1},
    {GL_LIGHT_MODEL_TWO_SIDE, 1}, {GL_LIGHT0, 1}, {GL_LIGHT1, 1}, {GL_LIGHT2, 1}, {GL_LIGHT3, 1}, {GL_LIGHT4, 1},
    {GL_LIGHT5, 1}, {GL_LIGHT6, 1}, {GL_LIGHT7, 1},
    // Rasterization.
    {GL_POINT_SIZE, 1}, {GL_POINT_SMOOTH, 1}, {GL_LINE_WIDTH, 1}, {GL_LINE_SMOOTH, 1}, {GL_LINE_STIPPLE_PATTERN, 1},
    {GL_LINE_STIPPLE_REPEAT, 1}, {GL_LINE_STIPPLE, 1}, {GL_CULL_FACE, 1}, {GL_CULL_FACE_MODE, 1},
    {GL_FRONT_FACE, 1}, {GL_POLYGON_SMOOTH, 1}, {GL_POLYGON_MODE, 2}, {GL_POLYGON_OFFSET_FACTOR, 1},
    {GL_POLYGON_OFFSET_UNITS, 1}, {GL_POLYGON_OFFSET_POINT, 1}, {GL_POLYGON_OFFSET_LINE, 1},
    {GL_POLYGON_OFFSET_FILL, 1}, {GL_POLYGON_STIPPLE, 1},
    // Texturing.
    {GL_TEXTURE_1D, 1}, {GL_TEXTURE_2D, 1}, {GL_TEXTURE_BINDING_1D, 1}, {GL_TEXTURE_BINDING_2D, 1},
    {GL_TEXTURE_GEN_S, 1}, {GL_TEXTURE_GEN_T, 1}, {GL_TEXTURE_GEN_R, 1}, {GL_TEXTURE_GEN_Q, 1},
    // Pixel operations.
    {GL_SCISSOR_TEST, 1}, {GL_SCISSOR_BOX, 4}, {GL_ALPHA_TEST, 1}, {GL_ALPHA_TEST_FUNC, 1}, {GL_ALPHA_TEST_REF, 1},
    {GL_STENCIL_TEST, 1}, {GL_STENCIL_FUNC, 1}, {GL_STENCIL_VALUE_MASK, 1}, {GL_STENCIL_REF, 1},
    {GL_STENCIL_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_PASS, 1}, {GL_DEPTH_TEST, 1},
    {GL_DEPTH_FUNC, 1}, {GL_BLEND, 1}, {GL_BLEND_SRC, 1}, {GL_BLEND_DST, 1}, {GL_DITHER, 1}, {GL_INDEX_LOGIC_OP, 1},
    {GL_COLOR_LOGIC_OP, 1}, {GL_LOGIC_OP_MODE, 1},
    // Frame-buffer control.
    {GL_DRAW_BUFFER, 1}, {GL_INDEX_WRITEMASK, 1}, {GL_COLOR_WRITEMASK, 4}, {GL_DEPTH_WRITEMASK, 1},
    {GL_STENCIL_WRITEMASK, 1}, {GL_COLOR_CLEAR_VALUE, 4}, {GL_INDEX_CLEAR_VALUE, 1}, {GL_DEPTH_CLEAR_VALUE, 1},
    {GL_STENCIL_CLEAR_VALUE, 1}, {GL_ACCUM_CLEAR_VALUE, 4},
    // Pixels.
    {GL_UNPACK_SWAP_BYTES, 1}, {GL_UNPACK_LSB_FIRST, 1}, {GL_UNPACK_ROW_LENGTH, 1}, {GL_UNPACK_SKIP_ROWS, 1},
    {GL_UNPACK_SKIP_PIXELS, 1}, {GL_UNPACK_ALIGNMENT, 1}, {GL_PACK_SWAP_BYTES, 1}, {GL_PACK_LSB_FIRST, 1},
    {GL_PACK_ROW_LENGTH, 1}, {GL_PACK_SKIP_ROWS, 1}, {GL_PACK_SKIP_PIXELS, 1}, {GL_PACK_ALIGNMENT, 1},
    {GL_MAP_COLOR, 1}, {GL_MAP_STENCIL, 1}, {GL_INDEX_SHIFT, 1}, {GL_INDEX_OFFSET, 1}, {GL_RED_SCALE, 1},
    {GL_GREEN_SCALE, 1}, {GL_BLUE_SCALE, 1}, {GL_ALPHA_SCALE, 1}, {GL_DEPTH_SCALE, 1}, {GL_RED_BIAS, 1},
    {GL_GREEN_BIAS, 1}, {GL_BLUE_BIAS, 1}, {GL_ALPHA_BIAS, 1}, {GL_DEPTH_BIAS, 1}, {GL_ZOOM_X, 1}, {GL_ZOOM_Y, 1},
    {GL_PIXEL_MAP_I_TO_I_SIZE, 1}, {GL_PIXEL_MAP_S_TO_S_SIZE, 1}, {GL_PIXEL_MAP_I_TO_R_SIZE, 1},
    {GL_PIXEL_MAP_I_TO_G_SIZE, 1}, {GL_PIXEL_MAP_I_TO_B_SIZE, 1}, {GL_PIXEL_MAP_I_TO_A_SIZE, 1},
    {GL_PIXEL_MAP_R_TO_R_SIZE, 1}, {GL_PIXEL_MAP_G_TO_G_SIZE, 1}, {GL_PIXEL_MAP_B_TO_B_SIZE, 1},
    {GL_PIXEL_MAP_A_TO_A_SIZE, 1}, {GL_READ_BUFFER, 1},
    // Evaluators.
    {GL_MAP1_COLOR_4, 1}, {GL_MAP1_INDEX, 1}, {GL_MAP1_NORMAL, 1}, {GL_MAP1_TEXTURE_COORD_1, 1},
    {GL_MAP1_TEXTURE_COORD_2, 1}, {GL_MAP1_TEXTURE_COORD_3, 1}, {GL_MAP1_TEXTURE_COORD_4, 1}, {GL_MAP1_VERTEX_3, 1},
    {GL_MAP1_VERTEX_4, 1}, {GL_MAP2_COLOR_4, 1}, {GL_MAP2_INDEX, 1}, {GL_MAP2_NORMAL, 1},
    {GL_MAP2_TEXTURE_COORD_1, 1}, {GL_MAP2_TEXTURE_COORD_2, 1}, {GL_MAP2_TEXTURE_COORD_3, 1},
    {GL_MAP2_TEXTURE_COORD_4, 1}, {GL_MAP2_VERTEX_3, 1}, {GL_MAP2_VERTEX_4, 1}, {GL_MAP1_GRID_DOMAIN, 2},
    {GL_MAP2_GRID_DOMAIN, 4}, {GL_MAP1_GRID_SEGMENTS, 1}, {GL_MAP2_GRID_SEGMENTS, 2}, {GL_AUTO_NORMAL, 1},
    // Hints.
    {GL_PERSPECTIVE_CORRECTION_HINT, 1}, {GL_POINT_SMOOTH_HINT, 1}, {GL_LINE_SMOOTH_HINT, 1},
    {GL_POLYGON_SMOOTH_HINT, 1}, {GL_FOG_HINT, 1},
    // Implementation values.
    {GL_MAX_LIGHTS, 1}, {GL_MAX_CLIP_PLANES, 1}, {GL_MAX_MODELVIEW_STACK_DEPTH, 1},
    {GL_MAX_PROJECTION_STACK_DEPTH, 1}, {GL_MAX_TEXTURE_STACK_DEPTH, 1}, {GL_SUBPIXEL_BITS, 1},
    {GL_MAX_TEXTURE_SIZE, 1}, {GL_MAX_PIXEL_MAP_TABLE, 1}, {GL_MAX_NAME_STACK_DEPTH, 1}, {GL_MAX_LIST_NESTING, 1},
    {GL_MAX_EVAL_ORDER, 1}, {GL_MAX_VIEWPORT_DIMS, 2}, {GL_MAX_ATTRIB_STACK_DEPTH, 1},
    {GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, 1}, {GL_AUX_BUFFERS, 1}, {GL_RGBA_MODE, 1}, {GL_INDEX_MODE, 1},
    {GL_DOUBLEBUFFER, 1}, {GL_STEREO, 1}, {GL_POINT_SIZE_RANGE, 2}, {GL_POINT_SIZE_GRANULARITY, 1},
    {GL_LINE_WIDTH_RANGE, 2}, {GL_LINE_WIDTH_GRANULARITY, 1}, {GL_RED_BITS, 1}, {GL_GREEN_BITS, 1},
    {GL_BLUE_BITS, 1}, {GL_ALPHA_BITS, 1}, {GL_INDEX_BITS, 1}, {GL_DEPTH_BITS, 1}, {GL_STENCIL_BITS, 1},
    {GL_ACCUM_RED_BITS, 1}, {GL_ACCUM_GREEN_BITS, 1}, {GL_ACCUM_BLUE_BITS, 1}, {GL_ACCUM_ALPHA_BITS, 1},
    // Miscellaneous.
    {GL_LIST_BASE, 1}, {GL_LIST_INDEX, 1}, {GL_LIST_MODE, 1}, {GL_ATTRIB_STACK_DEPTH, 1},
    {GL_CLIENT_ATTRIB_STACK_DEPTH, 1}, {GL_NAME_STACK_DEPTH, 1}, {GL_RENDER_MODE, 1},
    {GL_SELECTION_BUFFER_SIZE, 1}, {GL_FEEDBACK_BUFFER_SIZE, 1}, {GL_FEEDBACK_BUFFER_TYPE, 1},
};

// Linear search of the answer table for the row with this name. A null result is an ordinary
// outcome: it means the name has to be looked for among the capabilities.
const OglAnswer* answerOf(GLenum pname) {
  for (const OglAnswer& row : _qlOgl_answers()) {
    if (row.pname == pname) return &row;
  }
  return nullptr;
}

// Goes both ways. First each listed name must be found in the table or among the capabilities,
// then each capability is checked to be missing from the table, apart from one exception.
TEST(AnswerTable, EveryOpenGl11NameIsAnsweredWithItsCount) {
  for (const NameCount& name : kGl11Names) {
    SCOPED_TRACE("pname 0x" + std::to_string(name.pname));
    // The table is asked first, and the count is compared only where it has a row. A name without
    // one has to be a capability.
    if (const OglAnswer* row = answerOf(name.pname)) {
      EXPECT_EQ(row->count, name.count);
    } else {
      EXPECT_NE(_qlOgl_findCapability(name.pname), nullptr) << "answered neither by the table nor as a capability";
      // A capability is a single bit, so a listed name answered that way can have only one value.
      EXPECT_EQ(name.count, 1);
    }
  }
  // The capabilities are glIsEnabled's; the table answers only the
  // visibility test among them, with its two values.
  for (const OglCapability& cap : _qlOgl_capabilities()) {
    const OglAnswer* row = answerOf(cap.cap);
    // Written as an equality of two conditions, so it fails both when an ordinary capability gets
    // a table row and when the visibility test loses its own. That name needs a row because it
    // answers two values, the enable bit and the buffer's flag, where a capability answers one.
    EXPECT_EQ(row != nullptr, cap.cap == GL_VISIBILITY_TEST_QL) << "capability 0x" << std::hex << cap.cap;
  }
}

// ---------------------------------------------------------------------------
// Every name after the setters (the record itself where a setter's issue has
// not landed yet).

class Queries : public icdtest::StateTest {
 protected:
  // The base fixture is set up first; the rest of this class works on the context and ogl members
  // that it inherits.
  void SetUp() override {
    icdtest::StateTest::SetUp();
    visibility.fill(0);
  }

  // A distinct value in every part of the state the table answers.
  void setEveryState() {
    // The size limits are read from the module's public record, so they are planted there. They
    // come back in the range and limit rows: a maximum point size of 8 is answered as the range
    // {1, 8}, a maximum texture size of 2048 as GL_MAX_TEXTURE_SIZE.
    DsmPublicContext* d = context->dsmPublic;
    d->maxPointSize = 8;
    d->pointSizeGranularity = 2;
    d->maxLineWidth = 16;
    d->lineWidthGranularity = 3;
    d->maxTextureSize = 2048;
    // Has to be set before glIndexMask is called further down. The mask 0x103 is then expected as
    // 0x3, which is 0x103 & 0xFF.
    context->ocm->indexBits = 0xFF;  // an 8-bit colour-index format's
    // Plays the module's part in the occlusion query by writing 1 through the first argument. Both
    // occlusion result names expect that 1.
    module().onCall("getOcclusionResult",
                    [](const qltest::DsmCall& call) { *qltest::argumentPointer<GLubyte>(call.args[0]) = 1; });

    // Filled in one positional aggregate, so the order of the numbers follows the declaration of
    // OglCurrentState. In the terms of the expected rows it runs: normal, colour, index, texture
    // coordinates, then the raster position's valid flag, position, distance, colour, index and
    // texture coordinates, and last the edge flag. A member inserted in that structure would shift
    // the values after it.
    OglCurrentState& cur = ogl->current;
    cur = OglCurrentState{{0.0f, -1.0f, 0.5f}, {1.0f, 0.0f, 0.5f, -1.0f}, 7, {1, 2, 3, 4}, 1, {5, 6, 7, 8},
                          9.0f, {0.25f, 0.5f, 0.75f, 1.0f}, 11, {12, 13, 14, 15}, 0};
    glPointSize(2.5f);
    glLineWidth(2.5f);
    glLineStipple(3, 0xF0F0);
    // Only the front face is changed, so the two values of GL_POLYGON_MODE differ, {GL_LINE,
    // GL_FILL}, and an answer with the faces swapped is caught.
    glPolygonMode(GL_FRONT, GL_LINE);
    glCullFace(GL_FRONT);
    glFrontFace(GL_CW);
    // The factor -2.5 and the units -1 are reused by the rounding test: half-way values go up to
    // -2, and a whole negative number must stay as it is.
    glPolygonOffset(-2.5f, -1.0f);
    glListBase(7);
    glShadeModel(GL_FLAT);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    const GLfloat ambient[4] = {0.125f, 0.25f, 0.375f, 0.5f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glColorMaterial(GL_BACK, GL_SPECULAR);
    glFogf(GL_FOG_INDEX, 5.0f);
    glFogf(GL_FOG_DENSITY, 0.5f);
    glFogf(GL_FOG_START, -1.0f);
    glFogf(GL_FOG_END, 10.0f);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    const GLfloat fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog);
    // Two fractions that are exact in binary, so the double form can be compared without a
    // tolerance. The rounding test also uses them for the integer mapping.
    glDepthRange(0.25, 0.75);
    glDepthMask(GL_FALSE);
    glClearDepth(0.5);
    glDepthFunc(GL_GEQUAL);
    glClearAccum(-0.5f, 0.5f, 0.0f, 1.0f);
    glClearStencil(3);
    // The reference 2 lies inside the mask 0x0F, and function, reference and mask all differ, so
    // the three rows cannot be mistaken for one another.
    glStencilFunc(GL_NOTEQUAL, 2, 0x0F);
    glStencilOp(GL_ZERO, GL_INCR, GL_INVERT);
    glStencilMask(0x7);
    glViewport(-10, 5, 300, 200);
    // Still on the modelview stack, which becomes 2 deep. The translation made after the push
    // changes the top matrix, and that is the one answered: the offsets 1, 2, 3 are its elements
    // 12 to 14, as OpenGL stores matrices by columns.
    glPushMatrix();
    glTranslatef(1.0f, 2.0f, 3.0f);
    // The projection stack is scaled but not pushed, so its depth stays 1 beside the 2 of the
    // other two stacks.
    glMatrixMode(GL_PROJECTION);
    glScalef(2.0f, 2.0f, 2.0f);
    // Texture is the last mode selected and stays selected, which is what the GL_MATRIX_MODE row
    // expects.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glScalef(0.5f, 0.5f, 0.5f);
    // Written into the record directly; no client attributes are pushed for it.
    ogl->clientAttribDepth = 2;
    glAlphaFunc(GL_LESS, 0.25f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glLogicOp(GL_XOR);
    glDrawBuffer(GL_FRONT);
    glIndexMask(0x103);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glClearIndex(4.0f);
    glClearColor(0.0f, 0.25f, 0.5f, 0.75f);
    glScissor(1, 2, 3, 4);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_FOG_HINT, GL_NICEST);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_FASTEST);
    PixelStorePair& store = ogl->pixel.store;
    // Unpack and pack get different numbers in every field that is not a flag, and opposite flags,
    // so an answer read from the wrong block is seen. The values run in declaration order: swap
    // bytes, LSB first, two filler entries, row length, skipped rows, skipped pixels, alignment,
    // skipped images, image height.
    store.unpack = PixelStoreBlock{1, 0, {0, 0}, 21, 22, 23, 2, 24, 25};
    store.pack = PixelStoreBlock{0, 1, {0, 0}, 31, 32, 33, 8, 34, 35};
    PixelTransferBlock& transfer = ogl->pixel.transfer;
    // The buffer as asked for and the buffer it stands for are kept in two fields. The query must
    // answer the first, GL_FRONT, so the second is given another value.
    transfer.readBufferRequested = GL_FRONT;
    transfer.readBuffer = GL_FRONT_LEFT;
    transfer.mapColor = 1;
    transfer.indexShift = -3;
    transfer.indexOffset = 9;
    // Entry i becomes i / 2, and the expected rows show the layout: scale and bias alternate
    // through red, green, blue, alpha and depth. Red scale is entry 0 with 0, red bias entry 1
    // with 0.5, depth bias entry 9 with 4.5.
    for (int i = 0; i < QL_SCALE_BIAS_COUNT; ++i) transfer.transferScaleBias[i] = 0.5f * static_cast<float>(i);
    transfer.zoom[0] = 1.0f;
    transfer.zoom[1] = -1.0f;
    for (int map = 0; map < QL_PIXEL_MAPS; ++map) {
      // The true size is kept before it is overwritten, and unsetState puts it back. Until then
      // the size does not describe the table behind it, so nothing that walks the pixel maps may
      // run in between.
      savedMapSizes[map] = ogl->pixel.maps.maps[map].size;
      // A different power of two for each map makes the ten sizes distinct: map 0 answers 1, map 2
      // answers 4 and map 9 answers 512.
      ogl->pixel.maps.maps[map].size = 1 << map;  // only the sizes are read here
    }
    // The one-dimensional grid holds its two ends and then its segments. The two-dimensional one
    // holds this triple for u and then for v, so GL_MAP2_GRID_DOMAIN has to gather {0, 0.5, 0.25,
    // 0.75} from both sides of the 6, and GL_MAP2_GRID_SEGMENTS picks out {6, 7}.
    ogl->eval = OglEvalState{{-1.0f, 2.0f, 5}, {0.0f, 0.5f, 6, 0.25f, 0.75f, 7}};
    // The mode and the select and feedback sizes are planted as plain numbers. No such buffers are
    // attached, and glRenderMode is not called.
    ogl->renderMode = GL_SELECT;
    ogl->nameDepth = 3;
    ogl->feedbackSize = 40;
    ogl->feedbackType = GL_3D_COLOR;
    ogl->selectSize = 50;
    // The buffer is the fixture's own array. unsetState takes the pointer out of the record again,
    // since the array lives no longer than the fixture.
    ogl->visibilityBuffer = visibility.data();
    // Together with the glEnable that follows, this gives GL_VISIBILITY_TEST_QL its two different
    // values, {1, 0}: enabled, and the flag still clear.
    ogl->visibilityFlag = 0;
    glEnable(GL_VISIBILITY_TEST_QL);
    // Gives the targets the names 60, 61 and 62, to be read back as the 1D, 2D and 3D bindings.
    // They are numbers in the record only; no texture objects are made for them, so unsetState
    // sets the names back to 0.
    for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) ogl->texture.textureParams[target].name = 60 + target;
    // One row for each client array, in the order vertex, normal, colour, index, texture
    // coordinate, edge flag; the columns are size, type, stride as given by the user, and count. A
    // 0 in the size column of the normal, index and edge flag rows, and in the edge flag's type,
    // marks a value that no name in the table asks for.
    const GLint arrays[OGL_CLIENT_ARRAYS][4] = {
        {3, GL_SHORT, 0, 10}, {0, GL_BYTE, 12, 11}, {4, GL_UNSIGNED_BYTE, 16, 12},
        {0, GL_INT, 4, 13},   {2, GL_DOUBLE, 0, 14}, {0, 0, 1, 15}};
    for (int i = 0; i < OGL_CLIENT_ARRAYS; ++i) {
      OglClientArray& a = ogl->vertexArrays.arrays[i];
      a.size = arrays[i][0];
      a.type = static_cast<GLenum>(arrays[i][1]);
      a.userStride = arrays[i][2];
      a.stride = 99;  // the effective stride is not what is answered
      a.count = arrays[i][3];
    }
    // A mask of 0 selects no group of state to save but still takes a level of the stack, which is
    // what makes GL_ATTRIB_STACK_DEPTH answer 1.
    glPushAttrib(0);
    // Confirms that none of the setters above was refused; a refused one would leave an old value
    // and fail later in a less obvious place. A failing ASSERT in a helper returns from the helper
    // only, so the calling test would go on.
    ASSERT_EQ(error(), GLenum{GL_NO_ERROR});
  }
  // What the record must not keep beyond the test.
  void unsetState() {
    // The counterpart of the saving loop in setEveryState. It must run after that function and not
    // alone, because savedMapSizes holds zeros until then.
    for (int map = 0; map < QL_PIXEL_MAPS; ++map) ogl->pixel.maps.maps[map].size = savedMapSizes[map];
    for (OglTextureParams& params : ogl->texture.textureParams) params.name = 0;
    // The visibility test is switched off while its buffer is still attached, and only then is the
    // pointer dropped.
    glDisable(GL_VISIBILITY_TEST_QL);
    ogl->visibilityBuffer = nullptr;
  }

  std::array<GLubyte, 8> visibility{};
  INT savedMapSizes[QL_PIXEL_MAPS] = {};
};

struct ValueRow {
  GLenum pname;
  // Holding doubles lets one type carry enumerants, integers, flags and floats; 32-bit integers
  // and floats both fit exactly, so the comparison is exact. The length matters too, because the
  // vector is compared as a whole with the number of values the table announces.
  Values expected;  // as glGetDoublev answers
};
// What setEveryState must lead to, name by name, next to fixed limits that the setters do not
// touch. The rows are looked up by name, so their order is free. A name added to the answer table
// needs a row here, or the test that walks the table stops at it.
const ValueRow kValueRows[] = {
    {GL_CURRENT_COLOR, {1, 0, 0.5, -1}},
    {GL_CURRENT_INDEX, {7}},
    {GL_CURRENT_NORMAL, {0, -1, 0.5}},
    {GL_CURRENT_TEXTURE_COORDS, {1, 2, 3, 4}},
    {GL_EDGE_FLAG, {0}},
    {GL_CURRENT_RASTER_COLOR, {0.25, 0.5, 0.75, 1}},
    {GL_CURRENT_RASTER_INDEX, {11}},
    {GL_CURRENT_RASTER_TEXTURE_COORDS, {12, 13, 14, 15}},
    {GL_CURRENT_RASTER_POSITION, {5, 6, 7, 8}},
    {GL_CURRENT_RASTER_POSITION_VALID, {1}},
    {GL_CURRENT_RASTER_DISTANCE, {9}},
    {GL_POINT_SIZE, {2.5}},
    {GL_POINT_SIZE_RANGE, {1, 8}},
    {GL_POINT_SIZE_GRANULARITY, {2}},
    {GL_LINE_WIDTH, {2.5}},
    {GL_LINE_WIDTH_RANGE, {1, 16}},
    {GL_LINE_WIDTH_GRANULARITY, {3}},
    {GL_LINE_STIPPLE_PATTERN, {0xF0F0}},
    {GL_LINE_STIPPLE_REPEAT, {3}},
    {GL_POLYGON_MODE, {GL_LINE, GL_FILL}},
    {GL_CULL_FACE_MODE, {GL_FRONT}},
    {GL_FRONT_FACE, {GL_CW}},
    {GL_POLYGON_OFFSET_FACTOR, {-2.5}},
    {GL_POLYGON_OFFSET_UNITS, {-1}},
    {GL_LIST_MODE, {0}},
    {GL_LIST_BASE, {7}},
    {GL_LIST_INDEX, {0}},
    {GL_SHADE_MODEL, {GL_FLAT}},
    {GL_LIGHT_MODEL_LOCAL_VIEWER, {1}},
    {GL_LIGHT_MODEL_TWO_SIDE, {1}},
    {GL_LIGHT_MODEL_AMBIENT, {0.125, 0.25, 0.375, 0.5}},
    {GL_COLOR_MATERIAL_FACE, {GL_BACK}},
    {GL_COLOR_MATERIAL_PARAMETER, {GL_SPECULAR}},
    {GL_FOG_INDEX, {5}},
    {GL_FOG_DENSITY, {0.5}},
    {GL_FOG_START, {-1}},
    {GL_FOG_END, {10}},
    {GL_FOG_MODE, {GL_LINEAR}},
    {GL_FOG_COLOR, {0.25, 0.5, 0.75, 1}},
    {GL_DEPTH_RANGE, {0.25, 0.75}},
    {GL_DEPTH_WRITEMASK, {0}},
    {GL_DEPTH_CLEAR_VALUE, {0.5}},
    {GL_DEPTH_FUNC, {GL_GEQUAL}},
    {GL_ACCUM_CLEAR_VALUE, {-0.5, 0.5, 0, 1}},
    {GL_STENCIL_CLEAR_VALUE, {3}},
    {GL_STENCIL_FUNC, {GL_NOTEQUAL}},
    {GL_STENCIL_VALUE_MASK, {0x0F}},
    {GL_STENCIL_FAIL, {GL_ZERO}},
    {GL_STENCIL_PASS_DEPTH_FAIL, {GL_INCR}},
    {GL_STENCIL_PASS_DEPTH_PASS, {GL_INVERT}},
    {GL_STENCIL_REF, {2}},
    {GL_STENCIL_WRITEMASK, {0x7}},
    {GL_MATRIX_MODE, {GL_TEXTURE}},
    {GL_VIEWPORT, {-10, 5, 300, 200}},
    {GL_MODELVIEW_STACK_DEPTH, {2}},
    {GL_PROJECTION_STACK_DEPTH, {1}},
    {GL_TEXTURE_STACK_DEPTH, {2}},
    {GL_MODELVIEW_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
    {GL_PROJECTION_MATRIX, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
    {GL_TEXTURE_MATRIX, {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1}},
    {GL_ATTRIB_STACK_DEPTH, {1}},
    {GL_CLIENT_ATTRIB_STACK_DEPTH, {2}},
    {GL_ALPHA_TEST_FUNC, {GL_LESS}},
    {GL_ALPHA_TEST_REF, {0.25}},
    {GL_BLEND_DST, {GL_ONE}},
    {GL_BLEND_SRC, {GL_SRC_ALPHA}},
    {GL_LOGIC_OP_MODE, {GL_XOR}},
    {GL_DRAW_BUFFER, {GL_FRONT}},
    {GL_INDEX_WRITEMASK, {0x3}},
    {GL_COLOR_WRITEMASK, {1, 0, 1, 0}},
    {GL_INDEX_CLEAR_VALUE, {4}},
    {GL_COLOR_CLEAR_VALUE, {0, 0.25, 0.5, 0.75}},
    {GL_SCISSOR_BOX, {1, 2, 3, 4}},
    {GL_AUX_BUFFERS, {0}},
    {GL_INDEX_MODE, {0}},
    {GL_RGBA_MODE, {1}},
    {GL_DOUBLEBUFFER, {1}},
    {GL_STEREO, {0}},
    {GL_INDEX_BITS, {32}},
    {GL_RED_BITS, {8}},
    {GL_GREEN_BITS, {8}},
    {GL_BLUE_BITS, {8}},
    {GL_ALPHA_BITS, {8}},
    {GL_DEPTH_BITS, {24}},
    {GL_STENCIL_BITS, {8}},
    {GL_ACCUM_RED_BITS, {16}},
    {GL_ACCUM_GREEN_BITS, {16}},
    {GL_ACCUM_BLUE_BITS, {16}},
    {GL_ACCUM_ALPHA_BITS, {16}},
    {GL_PERSPECTIVE_CORRECTION_HINT, {GL_NICEST}},
    {GL_POINT_SMOOTH_HINT, {GL_FASTEST}},
    {GL_LINE_SMOOTH_HINT, {GL_NICEST}},
    {GL_POLYGON_SMOOTH_HINT, {GL_FASTEST}},
    {GL_FOG_HINT, {GL_NICEST}},
    {GL_GENERATE_MIPMAP_HINT, {GL_FASTEST}},
    {GL_UNPACK_SWAP_BYTES, {1}},
    {GL_UNPACK_LSB_FIRST, {0}},
    {GL_UNPACK_ROW_LENGTH, {21}},
    {GL_UNPACK_SKIP_ROWS, {22}},
    {GL_UNPACK_SKIP_PIXELS, {23}},
    {GL_UNPACK_ALIGNMENT, {2}},
    {GL_UNPACK_SKIP_IMAGES_EXT, {24}},
    {GL_UNPACK_IMAGE_HEIGHT_EXT, {25}},
    {GL_PACK_SWAP_BYTES, {0}},
    {GL_PACK_LSB_FIRST, {1}},
    {GL_PACK_ROW_LENGTH, {31}},
    {GL_PACK_SKIP_ROWS, {32}},
    {GL_PACK_SKIP_PIXELS, {33}},
    {GL_PACK_ALIGNMENT, {8}},
    {GL_PACK_SKIP_IMAGES_EXT, {34}},
    {GL_PACK_IMAGE_HEIGHT_EXT, {35}},
    {GL_MAP_COLOR, {1}},
    {GL_MAP_STENCIL, {0}},
    {GL_INDEX_SHIFT, {-3}},
    {GL_INDEX_OFFSET, {9}},
    {GL_RED_SCALE, {0}},
    {GL_RED_BIAS, {0.5}},
    {GL_GREEN_SCALE, {1}},
    {GL_GREEN_BIAS, {1.5}},
    {GL_BLUE_SCALE, {2}},
    {GL_BLUE_BIAS, {2.5}},
    {GL_ALPHA_SCALE, {3}},
    {GL_ALPHA_BIAS, {3.5}},
    {GL_DEPTH_SCALE, {4}},
    {GL_DEPTH_BIAS, {4.5}},
    {GL_ZOOM_X, {1}},
    {GL_ZOOM_Y, {-1}},
    {GL_READ_BUFFER, {GL_FRONT}},
    {GL_PIXEL_MAP_I_TO_I_SIZE, {1}},
    {GL_PIXEL_MAP_S_TO_S_SIZE, {2}},
    {GL_PIXEL_MAP_I_TO_R_SIZE, {4}},
    {GL_PIXEL_MAP_I_TO_G_SIZE, {8}},
    {GL_PIXEL_MAP_I_TO_B_SIZE, {16}},
    {GL_PIXEL_MAP_I_TO_A_SIZE, {32}},
    {GL_PIXEL_MAP_R_TO_R_SIZE, {64}},
    {GL_PIXEL_MAP_G_TO_G_SIZE, {128}},
    {GL_PIXEL_MAP_B_TO_B_SIZE, {256}},
    {GL_PIXEL_MAP_A_TO_A_SIZE, {512}},
    {GL_MAP1_GRID_DOMAIN, {-1, 2}},
    {GL_MAP1_GRID_SEGMENTS, {5}},
    {GL_MAP2_GRID_DOMAIN, {0, 0.5, 0.25, 0.75}},
    {GL_MAP2_GRID_SEGMENTS, {6, 7}},
    {GL_RENDER_MODE, {GL_SELECT}},
    {GL_NAME_STACK_DEPTH, {3}},
    {GL_FEEDBACK_BUFFER_SIZE, {40}},
    {GL_FEEDBACK_BUFFER_TYPE, {GL_3D_COLOR}},
    {GL_SELECTION_BUFFER_SIZE, {50}},
    {GL_OCCLUSION_TEST_RESULT_HP, {1}},
    {GL_OCCLUSION_TEST_RESULT_QL, {1}},
    {GL_VISIBILITY_TEST_QL, {1, 0}},
    {GL_TEXTURE_BINDING_1D, {60}},
    {GL_TEXTURE_BINDING_2D, {61}},
    {GL_TEXTURE_BINDING_3D_EXT, {62}},
    {GL_VERTEX_ARRAY_SIZE, {3}},
    {GL_VERTEX_ARRAY_TYPE, {GL_SHORT}},
    {GL_VERTEX_ARRAY_STRIDE, {0}},
    {GL_VERTEX_ARRAY_COUNT_EXT, {10}},
    {GL_NORMAL_ARRAY_TYPE, {GL_BYTE}},
    {GL_NORMAL_ARRAY_STRIDE, {12}},
    {GL_NORMAL_ARRAY_COUNT_EXT, {11}},
    {GL_COLOR_ARRAY_SIZE, {4}},
    {GL_COLOR_ARRAY_TYPE, {GL_UNSIGNED_BYTE}},
    {GL_COLOR_ARRAY_STRIDE, {16}},
    {GL_COLOR_ARRAY_COUNT_EXT, {12}},
    {GL_INDEX_ARRAY_TYPE, {GL_INT}},
    {GL_INDEX_ARRAY_STRIDE, {4}},
    {GL_INDEX_ARRAY_COUNT_EXT, {13}},
    {GL_TEXTURE_COORD_ARRAY_SIZE, {2}},
    {GL_TEXTURE_COORD_ARRAY_TYPE, {GL_DOUBLE}},
    {GL_TEXTURE_COORD_ARRAY_STRIDE, {0}},
    {GL_TEXTURE_COORD_ARRAY_COUNT_EXT, {14}},
    {GL_EDGE_FLAG_ARRAY_STRIDE, {1}},
    {GL_EDGE_FLAG_ARRAY_COUNT_EXT, {15}},
    {GL_MAX_LIST_NESTING, {64}},
    {GL_MAX_EVAL_ORDER, {30}},
    {GL_MAX_LIGHTS, {8}},
    {GL_MAX_CLIP_PLANES, {6}},
    {GL_MAX_TEXTURE_SIZE, {2048}},
    {GL_MAX_PIXEL_MAP_TABLE, {65536}},
    {GL_MAX_ATTRIB_STACK_DEPTH, {16}},
    {GL_MAX_MODELVIEW_STACK_DEPTH, {32}},
    {GL_MAX_NAME_STACK_DEPTH, {64}},
    {GL_MAX_PROJECTION_STACK_DEPTH, {4}},
    {GL_MAX_TEXTURE_STACK_DEPTH, {2}},
    {GL_MAX_VIEWPORT_DIMS, {2048, 2048}},
    {GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, {16}},
    {GL_SUBPIXEL_BITS, {4}},
    {GL_MAX_3D_TEXTURE_SIZE_EXT, {32768}},
};

// The integer a kind gives a value, as OpenGL 1.1 reads state as integers.
GLint integerOf(OglValueKind kind, double value) {
  // An independent statement of the integer rule, used to check the driver's integer form against
  // its double form.
  switch (kind) {
    case OglValueKind::Float:
      // Rounds to the nearest integer with halves going up: -2.5 becomes floor(-2.0), which is -2,
      // and 2.5 becomes 3. A plain cast would cut towards zero and give -2 and 2.
      return static_cast<GLint>(std::floor(value + 0.5));
    case OglValueKind::Normalized:
      // Maps -1 to 1 onto the full integer range. 1.0 gives 2147483647, and -1.0 gives
      // floor(-2147483647.5), which is -2147483648. The product has to be formed in double, since
      // a float has too few digits for it. Values outside -1 to 1 would overflow the cast, so only
      // values within it may be passed.
      return static_cast<GLint>(std::floor(value * 2147483647.5));
    default:
      // Booleans and integers are whole numbers already, so the cast changes nothing.
      return static_cast<GLint>(value);
  }
}

// Walks the driver's table, not the list of expectations, so names beyond OpenGL 1.1 are covered
// as well. The double form is compared with the expected row, and the other three forms are then
// derived from the double.
TEST_F(Queries, EveryNameAnswersItsStateInFourAgreeingForms) {
  setEveryState();
  std::map<GLenum, const ValueRow*> rows;
  for (const ValueRow& row : kValueRows) rows[row.pname] = &row;
  // One element more than the longest answer, so that even such an answer leaves a guard element
  // behind it to look at.
  constexpr int kSpace = OGL_MAX_ANSWER_VALUES + 1;
  for (const OglAnswer& answer : _qlOgl_answers()) {
    SCOPED_TRACE("pname 0x" + std::to_string(answer.pname));
    GLboolean b[kSpace];
    GLint i[kSpace];
    GLfloat f[kSpace];
    GLdouble d[kSpace];
    // The fill values serve as guards. 0x77 is neither GL_TRUE nor GL_FALSE, so in the boolean
    // array it cannot be mistaken for an answer.
    std::fill(std::begin(b), std::end(b), GLboolean{0x77});
    std::fill(std::begin(i), std::end(i), 0x7777);
    std::fill(std::begin(f), std::end(f), 777.0f);
    std::fill(std::begin(d), std::end(d), 777.0);
    glGetBooleanv(answer.pname, b);
    glGetIntegerv(answer.pname, i);
    glGetFloatv(answer.pname, f);
    glGetDoublev(answer.pname, d);
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    const int n = answer.count;
    // The element just past the announced count must still hold its fill value in each of the four
    // arrays. A form that writes, say, four values for a name of count 3 is caught here.
    EXPECT_EQ(b[n], 0x77);
    EXPECT_EQ(i[n], 0x7777);
    EXPECT_EQ(f[n], 777.0f);
    EXPECT_EQ(d[n], 777.0) << "exactly the count written";
    // Checked first because the operator[] used next would insert a null pointer for a missing
    // name, and that pointer would then be followed.
    ASSERT_TRUE(rows.count(answer.pname) == 1) << "no value row";
    EXPECT_EQ(Values(d, d + n), rows[answer.pname]->expected);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(f[k], static_cast<GLfloat>(d[k])) << k;
      // The boolean is derived from the value itself and not from its integer form: 0.25 is
      // GL_TRUE although it rounds to 0.
      EXPECT_EQ(b[k], d[k] != 0.0 ? GL_TRUE : GL_FALSE) << k;
      EXPECT_EQ(i[k], integerOf(answer.kind, d[k])) << k;
    }
  }
  unsetState();
}

// Sets and clears each capability's bit in the record and reads it back through glIsEnabled and
// the four glGet forms. The bit is written directly, so the test depends on the queries alone and
// not on glEnable.
TEST_F(Queries, EveryCapabilityAnswersItsBit) {
  for (const OglCapability& cap : _qlOgl_capabilities()) {
    if (cap.cap == GL_VISIBILITY_TEST_QL) continue;  // answered by the table, with its buffer's flag
    SCOPED_TRACE("capability 0x" + std::to_string(cap.cap));
    for (bool on : {true, false}) {
      // cap.word is a pointer to the member holding the bit. Several capabilities may share a
      // word, so only this one's bit is changed and the neighbours are kept. The false round comes
      // last and leaves the bit clear.
      ogl->enable.*cap.word = on ? ogl->enable.*cap.word | cap.bit : ogl->enable.*cap.word & ~cap.bit;
      GLboolean b = 0x77;
      GLint i = 0x77;
      GLfloat f = 7;
      GLdouble d = 7;
      glGetBooleanv(cap.cap, &b);
      glGetIntegerv(cap.cap, &i);
      glGetFloatv(cap.cap, &f);
      glGetDoublev(cap.cap, &d);
      EXPECT_EQ(glIsEnabled(cap.cap), on ? GL_TRUE : GL_FALSE);
      EXPECT_EQ(values(b, i, f, d), on ? (Values{1, 1, 1, 1}) : (Values{0, 0, 0, 0}));
    }
  }
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// The Part's own rows, and where OpenGL 1.1 decides.
TEST_F(Queries, IntegerFormsRoundAndMapAsOpenGl11Does) {
  // The values read below are the ones planted by setEveryState, so the two have to be changed
  // together.
  setEveryState();
  GLint i[4] = {};
  glGetIntegerv(GL_CURRENT_COLOR, i);
  // Colours are normalised values: 1 gives the largest integer, -1 the smallest, and 0.5 gives
  // 1073741823 after the floor. Plain rounding would have answered 1, 0, 1 and -1.
  EXPECT_EQ(values(i), (Values{2147483647, 0, 1073741823, -2147483648.0}));
  glGetIntegerv(GL_LINE_WIDTH, i);
  // The line width 2.5 is an ordinary float, so it is rounded and not scaled: floor(2.5 + 0.5) is
  // 3.
  EXPECT_EQ(i[0], 3);
  glGetIntegerv(GL_POLYGON_OFFSET_FACTOR, i);
  EXPECT_EQ(i[0], -2);
  glGetIntegerv(GL_POLYGON_OFFSET_UNITS, i);
  EXPECT_EQ(i[0], -1) << "-1.0 is -1, not 0";
  glGetIntegerv(GL_ZOOM_Y, i);
  EXPECT_EQ(i[0], -1);
  glGetIntegerv(GL_DEPTH_RANGE, i);
  // The depth range is mapped like a colour: 0.25 x 2147483647.5 is 536870911.875 and 0.75 x
  // 2147483647.5 is 1610612735.625, both floored.
  EXPECT_EQ(values(i[0], i[1]), (Values{536870911, 1610612735}));
  GLfloat f[4] = {};
  glGetFloatv(GL_VIEWPORT, f);
  // A negative viewport origin has to keep its sign on the way from integer to float.
  EXPECT_EQ(f[0], -10.0f);
  GLboolean b = GL_TRUE;
  // Negative zero equals zero, so it must be accepted as a density and answered as GL_FALSE. Had
  // the call been refused, the earlier density of 0.5 would still stand and the answer would be
  // GL_TRUE.
  glFogf(GL_FOG_DENSITY, -0.0f);
  glGetBooleanv(GL_FOG_DENSITY, &b);
  EXPECT_EQ(b, GL_FALSE);
  unsetState();
}

// The alpha test's reference is a colour value: its integer form maps
// [-1, 1] linearly onto the integers, as the other colour values do.
TEST_F(Queries, TheAlphaReferenceMapsLinearlyAsAColourValue) {
  // Pairs a reference with its integer form, computed as floor(reference x 2147483647.5). For 0.25
  // that is floor(536870911.875), so 536870911.
  struct Case {
    GLfloat reference;
    GLint integer;
  };
  for (const Case c : {Case{0.5f, 1073741823}, Case{0.25f, 536870911}, Case{0.75f, 1610612735},
                       Case{1.0f, 2147483647}, Case{0.0f, 0}}) {
    SCOPED_TRACE(c.reference);
    glAlphaFunc(GL_LESS, c.reference);
    // 7 is not among the expected integers or references, so a query that writes nothing cannot
    // pass.
    GLint i = 7;
    GLfloat f = 7;
    glGetIntegerv(GL_ALPHA_TEST_REF, &i);
    glGetFloatv(GL_ALPHA_TEST_REF, &f);
    EXPECT_EQ(i, c.integer);
    // The float form has to return the reference exactly as it was given; the linear mapping
    // belongs to the integer form alone.
    EXPECT_EQ(f, c.reference);
  }
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// Asks for a format without a back buffer and selects GL_FRONT. The application must read back the
// name it passed, although the record holds the single buffer that this name resolves to.
TEST_F(Queries, TheDrawBufferIsAnsweredAsGiven) {
  useFormat([](PIXELFORMATDESCRIPTOR& f) { f.dwFlags &= ~DWORD{PFD_DOUBLEBUFFER}; });
  glDrawBuffer(GL_FRONT);
  GLint buffer = 0;
  glGetIntegerv(GL_DRAW_BUFFER, &buffer);
  EXPECT_EQ(buffer, GL_FRONT);
  // Proves that the two really differ here. If the record also held GL_FRONT, the check above
  // would say nothing about which value is answered.
  EXPECT_EQ(ogl->colorBuffer.drawBuffer, GLenum{GL_FRONT_LEFT});
}

// On the device vertex path, the module delivers its last current values
// before they are answered, and only for the names that read them.
TEST_F(Queries, TheCurrentValuesAreDeliveredFirst) {
  // On this path the latest current values may be held by the module, so the record alone could be
  // out of date when it is read.
  context->pcm->vertexPath = PCM_PATH_DEVICE;
  GLfloat f[4];
  for (GLenum pname : {GL_CURRENT_COLOR, GL_CURRENT_INDEX, GL_CURRENT_NORMAL, GL_CURRENT_TEXTURE_COORDS, GL_EDGE_FLAG}) {
    // Cleared in each round so that the comparison sees the module calls of this one query only.
    module().clear();
    glGetFloatv(pname, f);
    EXPECT_EQ(module().texts(), (std::vector<std::string>{"rasterPos", "finishRasterPos"})) << pname;
  }
  module().clear();
  // The current raster values are not part of what the module has to hand over, so reading them
  // must not cost a module call.
  glGetFloatv(GL_CURRENT_RASTER_COLOR, f);
  EXPECT_TRUE(module().texts().empty());
}

// The queries are made between glNewList and glEndList and must be answered at once instead of
// being recorded; their results are still compared after the list is closed.
TEST_F(Queries, TheListBeingCompiledIsAnswered) {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE_AND_EXECUTE);
  GLint answer[2] = {};
  glGetIntegerv(GL_LIST_INDEX, &answer[0]);
  glGetIntegerv(GL_LIST_MODE, &answer[1]);
  glEndList();
  // Checked after glEndList, from answers taken while the list was open. The mode is the one
  // passed to glNewList.
  EXPECT_EQ(values(answer), (Values{static_cast<double>(list), GL_COMPILE_AND_EXECUTE}));
  glGetIntegerv(GL_LIST_INDEX, &answer[0]);
  glGetIntegerv(GL_LIST_MODE, &answer[1]);
  // With no list open, both the index and the mode read as 0.
  EXPECT_EQ(values(answer), (Values{0, 0}));
  glDeleteLists(list, 1);
}

// Places known addresses in the record and expects the same addresses back. Only addresses are
// compared; the memory behind them is not read.
TEST_F(Queries, PointersAreAnsweredAsStored) {
  GLfloat feedback[4];
  GLuint select[4];
  ogl->feedbackBuffer = feedback;
  ogl->selectBuffer = select;
  const GLshort vertices[3] = {};
  ogl->vertexArrays.arrays[0].pointer = vertices;
  // Entry 5 is the edge flag array and entry 0 the vertex array, the first and last of the six.
  // Any address other than the vertex one will do here, so the selection buffer is used again.
  ogl->vertexArrays.arrays[5].pointer = select;
  GLvoid* answer = nullptr;
  glGetPointerv(GL_FEEDBACK_BUFFER_POINTER, &answer);
  EXPECT_EQ(answer, feedback);
  glGetPointerv(GL_SELECTION_BUFFER_POINTER, &answer);
  EXPECT_EQ(answer, select);
  glGetPointerv(GL_VERTEX_ARRAY_POINTER, &answer);
  EXPECT_EQ(answer, vertices);
  glGetPointerv(GL_EDGE_FLAG_ARRAY_POINTER, &answer);
  EXPECT_EQ(answer, select);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  ogl->feedbackBuffer = nullptr;
  ogl->selectBuffer = nullptr;
}

// ---------------------------------------------------------------------------
// The errors of every query.

struct ErrorCase {
  const char* name;
  // Run three times: inside glBegin, where it has to be refused, then with a null result, and
  // finally with a real buffer, where it has to succeed.
  std::function<void(void* out)> call;     // with good arguments
  // May be empty, as for glGetPolygonStipple, which takes no name it could refuse. The test asks
  // for this before calling.
  std::function<void(void* out)> refused;  // with an argument it refuses
  // The error that refused must raise. It means nothing when refused is empty.
  GLenum refusal;
};
// Takes a variable number of arguments because the commas of the wrapped call would otherwise
// split it into several macro arguments. The result is a lambda without captures that receives the
// buffer as out.
#define QL_CALL(...) [](void* out) { __VA_ARGS__; }
// Lets one untyped buffer serve as the result of calls that expect different element types.
template <typename T>
T* as(void* out) {
  return static_cast<T*>(out);
}
// The refused arguments lie close to good ones, often one past the last valid name, to catch
// ranges that are a step too wide. Texture levels show the limit from both sides: 15 is accepted
// and 16 is refused. The proxy case of glGetTexImage passes a bad target and a bad level together
// and expects GL_INVALID_ENUM, so the target has to be judged before the level.
const ErrorCase kErrorCases[] = {
    {"glGetBooleanv", QL_CALL(glGetBooleanv(GL_FOG_MODE, as<GLboolean>(out))),
     QL_CALL(glGetBooleanv(GL_FOG_MODE + 0x100, as<GLboolean>(out))), GL_INVALID_ENUM},
    {"glGetIntegerv", QL_CALL(glGetIntegerv(GL_MODELVIEW_MATRIX, as<GLint>(out))),
     QL_CALL(glGetIntegerv(GL_TEXTURE_ENV_MODE, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetFloatv", QL_CALL(glGetFloatv(GL_LIGHT3, as<GLfloat>(out))),
     QL_CALL(glGetFloatv(0, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetDoublev", QL_CALL(glGetDoublev(GL_VIEWPORT, as<GLdouble>(out))),
     QL_CALL(glGetDoublev(GL_OCCLUSION_TEST_RESULT_QL + 1, as<GLdouble>(out))), GL_INVALID_ENUM},
    {"glGetPointerv", QL_CALL(glGetPointerv(GL_COLOR_ARRAY_POINTER, as<GLvoid*>(out))),
     QL_CALL(glGetPointerv(GL_EDGE_FLAG_ARRAY_POINTER + 1, as<GLvoid*>(out))), GL_INVALID_ENUM},
    {"glGetClipPlane", QL_CALL(glGetClipPlane(GL_CLIP_PLANE5, as<GLdouble>(out))),
     QL_CALL(glGetClipPlane(GL_CLIP_PLANE5 + 1, as<GLdouble>(out))), GL_INVALID_ENUM},
    {"glGetLightfv", QL_CALL(glGetLightfv(GL_LIGHT7, GL_POSITION, as<GLfloat>(out))),
     QL_CALL(glGetLightfv(GL_LIGHT7 + 1, GL_POSITION, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetLightiv", QL_CALL(glGetLightiv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, as<GLint>(out))),
     QL_CALL(glGetLightiv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION + 1, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetMaterialfv", QL_CALL(glGetMaterialfv(GL_BACK, GL_COLOR_INDEXES, as<GLfloat>(out))),
     QL_CALL(glGetMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetMaterialiv", QL_CALL(glGetMaterialiv(GL_FRONT, GL_SHININESS, as<GLint>(out))),
     QL_CALL(glGetMaterialiv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetMapdv", QL_CALL(glGetMapdv(GL_MAP2_VERTEX_4, GL_COEFF, as<GLdouble>(out))),
     QL_CALL(glGetMapdv(GL_MAP2_VERTEX_4 + 1, GL_COEFF, as<GLdouble>(out))), GL_INVALID_ENUM},
    {"glGetMapfv", QL_CALL(glGetMapfv(GL_MAP1_COLOR_4, GL_DOMAIN, as<GLfloat>(out))),
     QL_CALL(glGetMapfv(GL_MAP1_COLOR_4, GL_DOMAIN + 1, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetMapiv", QL_CALL(glGetMapiv(GL_MAP1_INDEX, GL_ORDER, as<GLint>(out))),
     QL_CALL(glGetMapiv(GL_MAP1_COLOR_4 - 1, GL_ORDER, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetPixelMapfv", QL_CALL(glGetPixelMapfv(GL_PIXEL_MAP_A_TO_A, as<GLfloat>(out))),
     QL_CALL(glGetPixelMapfv(GL_PIXEL_MAP_A_TO_A + 1, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetPixelMapuiv", QL_CALL(glGetPixelMapuiv(GL_PIXEL_MAP_I_TO_I, as<GLuint>(out))),
     QL_CALL(glGetPixelMapuiv(GL_PIXEL_MAP_I_TO_I - 1, as<GLuint>(out))), GL_INVALID_ENUM},
    {"glGetPixelMapusv", QL_CALL(glGetPixelMapusv(GL_PIXEL_MAP_S_TO_S, as<GLushort>(out))),
     QL_CALL(glGetPixelMapusv(GL_PIXEL_MAP_I_TO_I_SIZE, as<GLushort>(out))), GL_INVALID_ENUM},
    {"glGetPolygonStipple", QL_CALL(glGetPolygonStipple(as<GLubyte>(out))), nullptr, GL_NO_ERROR},
    {"glGetTexEnvfv", QL_CALL(glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, as<GLfloat>(out))),
     QL_CALL(glGetTexEnvfv(GL_TEXTURE_2D, GL_TEXTURE_ENV_COLOR, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetTexEnviv", QL_CALL(glGetTexEnviv(GL_TEXTURE_ENV, OGL_TEXTURE_LIGHTING_MODE, as<GLint>(out))),
     QL_CALL(glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV + 1, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetTexGendv", QL_CALL(glGetTexGendv(GL_Q, GL_EYE_PLANE, as<GLdouble>(out))),
     QL_CALL(glGetTexGendv(GL_Q + 1, GL_EYE_PLANE, as<GLdouble>(out))), GL_INVALID_ENUM},
    {"glGetTexGenfv", QL_CALL(glGetTexGenfv(GL_S, GL_OBJECT_PLANE, as<GLfloat>(out))),
     QL_CALL(glGetTexGenfv(GL_S, GL_EYE_PLANE + 1, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetTexGeniv", QL_CALL(glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, as<GLint>(out))),
     QL_CALL(glGetTexGeniv(GL_S - 1, GL_TEXTURE_GEN_MODE, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetTexParameterfv", QL_CALL(glGetTexParameterfv(GL_TEXTURE_3D_EXT, GL_TEXTURE_BORDER_COLOR, as<GLfloat>(out))),
     QL_CALL(glGetTexParameterfv(GL_PROXY_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, as<GLfloat>(out))), GL_INVALID_ENUM},
    {"glGetTexParameteriv", QL_CALL(glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_PRIORITY, as<GLint>(out))),
     QL_CALL(glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_WIDTH, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetTexLevelParameterfv",
     QL_CALL(glGetTexLevelParameterfv(GL_PROXY_TEXTURE_3D_EXT, 15, GL_TEXTURE_DEPTH_EXT, as<GLfloat>(out))),
     QL_CALL(glGetTexLevelParameterfv(GL_TEXTURE_2D, 16, GL_TEXTURE_WIDTH, as<GLfloat>(out))), GL_INVALID_VALUE},
    {"glGetTexLevelParameteriv", QL_CALL(glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_BORDER, as<GLint>(out))),
     QL_CALL(glGetTexLevelParameteriv(GL_TEXTURE_2D, -1, GL_TEXTURE_BORDER, as<GLint>(out))), GL_INVALID_VALUE},
    {"glGetTexLevelParameteriv, its names",
     QL_CALL(glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTENSITY_SIZE, as<GLint>(out))),
     QL_CALL(glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_PRIORITY, as<GLint>(out))), GL_INVALID_ENUM},
    {"glGetTexImage", QL_CALL(glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out)),
     QL_CALL(glGetTexImage(GL_TEXTURE_2D, 16, GL_RGBA, GL_FLOAT, out)), GL_INVALID_VALUE},
    {"glGetTexImage, a proxy", QL_CALL(glGetTexImage(GL_TEXTURE_3D_EXT, 15, GL_BGRA_EXT, GL_BYTE, out)),
     QL_CALL(glGetTexImage(GL_PROXY_TEXTURE_1D, 16, GL_RGBA, GL_FLOAT, out)), GL_INVALID_ENUM},
    {"glGetTexImage, a format", QL_CALL(glGetTexImage(GL_TEXTURE_1D, 0, GL_DEPTH_COMPONENT, GL_BYTE, out)),
     QL_CALL(glGetTexImage(GL_TEXTURE_1D, 0, GL_STENCIL_INDEX, GL_BYTE, out)), GL_INVALID_ENUM},
    {"glGetTexImage, a type", QL_CALL(glGetTexImage(GL_TEXTURE_1D, 0, GL_LUMINANCE_ALPHA, GL_BYTE, out)),
     QL_CALL(glGetTexImage(GL_TEXTURE_1D, 0, GL_LUMINANCE_ALPHA, GL_BITMAP, out)), GL_INVALID_ENUM},
};
#undef QL_CALL

// Takes each case through the same steps: refused inside glBegin, quiet on a null result, refused
// for a bad argument, and then good. The refusals must leave the buffer as it was, not only raise
// the error.
TEST_F(Queries, EveryQueryRefusesInsideBeginUnknownNamesAndNeverWritesThroughNull) {
  constexpr std::size_t kBytes = 4096;
  std::vector<unsigned char> buffer(kBytes, 0xA5);
  // A second copy to compare whole buffers with, so that a stray write at some distance from the
  // start is noticed as well.
  const std::vector<unsigned char> untouched = buffer;
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    insideBegin(true);
    c.call(buffer.data());
    insideBegin(false);
    EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(buffer, untouched) << "between glBegin and glEnd";
    // A null result is neither an error nor a place to write to. The call has good arguments, so
    // the absence of the pointer is the only thing under test.
    c.call(nullptr);
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR}) << "a null result";
    if (c.refused) {
      c.refused(buffer.data());
      EXPECT_EQ(error(), c.refusal);
      EXPECT_EQ(buffer, untouched) << "refused";
    }
    // Shows that the arguments in the case are good ones. Without this, the silence of the null
    // call could not be told from a query that does nothing.
    c.call(buffer.data());
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    // The good call may have filled part of the buffer, so it is restored before the next case
    // compares it.
    buffer = untouched;
  }
  // Levels are judged before the result pointer; glGetTexEnv's target too.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 16, GL_TEXTURE_WIDTH, nullptr);
  // The pointer is null here too, yet the error is raised, so the level is checked before the
  // pointer. Leaving early on null would lose it.
  EXPECT_EQ(error(), GLenum{GL_INVALID_VALUE});
  glGetTexEnvfv(GL_TEXTURE_1D, GL_TEXTURE_ENV_MODE, nullptr);
  EXPECT_EQ(error(), GLenum{GL_INVALID_ENUM});
  glGetTexParameteriv(GL_PROXY_TEXTURE_1D, GL_TEXTURE_WRAP_S, nullptr);
  // The opposite order holds for this query: a proxy target is refused when there is a result
  // pointer, as the case table shows, but with a null pointer no error is raised.
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// These queries return their answer and have no result pointer, so a refusal shows as a null
// string or GL_FALSE together with the error.
TEST_F(Queries, TheAnswersThatReturnRefuseInsideBeginAndUnknownNames) {
  insideBegin(true);
  EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
  EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
  // Dithering is set in the record first, so the GL_FALSE that follows can only come from the
  // refusal and not from the state.
  ogl->enable.enableWord2 |= OGL_ENABLE2_DITHER;
  EXPECT_EQ(glIsEnabled(GL_DITHER), GL_FALSE);
  EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
  EXPECT_EQ(glIsTexture(1), GL_FALSE);
  EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
  insideBegin(false);
  EXPECT_EQ(glGetString(0x1F04), nullptr);
  EXPECT_EQ(error(), GLenum{GL_INVALID_ENUM});
  // GL_FOG_MODE is a name glGet answers but not something that can be enabled, so glIsEnabled must
  // not accept it.
  EXPECT_EQ(glIsEnabled(GL_FOG_MODE), GL_FALSE);
  EXPECT_EQ(error(), GLenum{GL_INVALID_ENUM});
}

// ---------------------------------------------------------------------------
// The strings.

// The driver's own extensions, with which the answer begins.
constexpr char kOwn[] =
    " GL_EXT_bgr GL_EXT_bgra GL_EXT_generate_mipmap GL_EXT_rescale_normal GL_KTX_buffer_region GL_QL_draw_array_set"
    " GL_WIN_swap_hint GL_EXT_polygon_offset GL_Autodesk_valid_back_buffer_hint";

// Builds 40 numbered names, each led by a blank, and appends the same text to expectedTail, which
// the caller passes in empty. The names come to 1150 characters: 40 times 27, and 70 digits.
std::string longModuleList(std::string* expectedTail) {
  std::string list;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "GL_QL_long_extension_name_" + std::to_string(i);
    list += " " + name;
    *expectedTail += " " + name;
  }
  return list;
}

// The answer is the driver's own list followed by those names of the module that the driver's text
// does not already contain, each led by one blank. It is built once for a context and then kept.
TEST_F(Queries, TheExtensionsAreTheDriversThenTheModulesOthers) {
  std::string longTail;
  const std::string longList = longModuleList(&longTail);
  // Guards the test data: should the generated names ever be shortened, the long case would stop
  // being one without anybody noticing.
  ASSERT_GT(longList.size(), 600u);
  struct Case {
    const char* what;
    // Owned by the case as a string, because the context keeps only a pointer to its characters
    // while the case runs.
    std::string moduleList;
    std::string expected;
  };
  // The containment is of text, not of whole names: GL_EXT_bgr is dropped because the driver lists
  // it, and GL_Auto is dropped only because GL_Autodesk_valid_back_buffer_hint begins with it.
  // Runs of blanks shrink to one and the trailing blank disappears, so "  GL_X1   GL_X2 " adds "
  // GL_X1 GL_X2".
  const Case cases[] = {
      {"a name within one of the driver's is dropped", " GL_WIN_overlay GL_QL_occlusion_test GL_EXT_bgr",
       std::string(kOwn) + " GL_WIN_overlay GL_QL_occlusion_test"},
      {"the device module's list",
       " GL_WIN_overlay GL_QL_occlusion_test GL_QL_texture_lighting GL_EXT_texture_border_clamp"
       " GL_EXT_texture_edge_clamp GL_EXT_shadow GL_EXT_depth_texture GL_EXT_texture3D GL_EXT_subtexture"
       " GL_QLKTX_vertex_array GL_QL_visibility_test",
       std::string(kOwn) +
           " GL_WIN_overlay GL_QL_occlusion_test GL_QL_texture_lighting GL_EXT_texture_border_clamp"
           " GL_EXT_texture_edge_clamp GL_EXT_shadow GL_EXT_depth_texture GL_EXT_texture3D GL_EXT_subtexture"
           " GL_QLKTX_vertex_array GL_QL_visibility_test"},
      {"blanks around and between", "  GL_X1   GL_X2 ", std::string(kOwn) + " GL_X1 GL_X2"},
      {"a name within one of the driver's, as a part of a word", " GL_Auto GL_X3", std::string(kOwn) + " GL_X3"},
      {"no list", "", kOwn},
      {"a list of over 600 characters", longList, std::string(kOwn) + longTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The kept answer has to be removed, or the second and later cases would get the string built
    // for the first.
    context->ocm->extensionString = nullptr;  // a context that has not answered yet
    context->dsmPublic->extensionString = c.moduleList.c_str();
    const auto* answer = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(answer), c.expected);
    // Built once: the same string, whatever the module's list becomes.
    context->dsmPublic->extensionString = " GL_changed";
    // Compares the two addresses, not the texts, and so proves that no second string was built
    // although the module's list was replaced in between.
    EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), answer);
  }
  context->dsmPublic->extensionString = nullptr;
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

TEST_F(Queries, TheOtherStrings) {
  // Eight bytes are the seven letters and the terminating zero, so nothing that stood in the field
  // before can trail the name.
  std::memcpy(context->dsmPublic->rendererName, "qlbrvkq", 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), "Quorlane Company");
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), "qlbrvkq");
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "1.1 QL-NT 1.2");
  // A name the module did not end within its 128 bytes.
  std::memset(context->dsmPublic->rendererName, 'r', sizeof context->dsmPublic->rendererName);
  // The field is filled to its last byte without a terminator. The answer must stop at 127
  // characters, which leaves room for the zero in 128 bytes, instead of reading on past the field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))), std::string(127, 'r'));
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

}  // namespace

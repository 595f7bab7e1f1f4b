// Enumerant values of the GL header that the drivers rely on beyond their
// names: runs of consecutive values that code indexes or range-checks, and a
// few values easy to get wrong.
#include "gl/gl.h"

#include <gtest/gtest.h>

namespace {

// Code tests "first <= value <= last" or indexes by value - first, so each
// run must be gap-free and in this order.
TEST(GlHeader, ConsecutiveRuns) {
  // One run: a label for failure messages, the values in the order they must have, and how many of
  // them count. The rest of the array is filled with zeros, and zero can be a real enumerant
  // (GL_POINTS is 0), so the end of a run cannot be told from the values.
  struct Run {
    const char* what;
    // Sixteen is the length of the longest run, the logic operations. A longer list does not
    // compile until the array grows.
    GLenum values[16];
    // Must equal the length of the list: a smaller count leaves the tail unchecked, and a larger
    // one compares a zero filler with values[0] + i and fails.
    int count;
  };
  // The lists are checked for order and gaps only. A run shifted as a whole by a constant would
  // still pass, because its first value is taken as given.
  const Run runs[] = {
      {"primitives",
       {GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,
        GL_QUAD_STRIP, GL_POLYGON},
       10},
      {"lights", {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3, GL_LIGHT4, GL_LIGHT5, GL_LIGHT6, GL_LIGHT7}, 8},
      {"clip planes",
       {GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2, GL_CLIP_PLANE3, GL_CLIP_PLANE4, GL_CLIP_PLANE5},
       6},
      {"colour buffers",
       {GL_FRONT_LEFT, GL_FRONT_RIGHT, GL_BACK_LEFT, GL_BACK_RIGHT, GL_FRONT, GL_BACK, GL_LEFT, GL_RIGHT,
        GL_FRONT_AND_BACK, GL_AUX0, GL_AUX1, GL_AUX2, GL_AUX3},
       13},
      {"feedback types", {GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE}, 5},
      {"one-dimensional maps",
       {GL_MAP1_COLOR_4, GL_MAP1_INDEX, GL_MAP1_NORMAL, GL_MAP1_TEXTURE_COORD_1, GL_MAP1_TEXTURE_COORD_2,
        GL_MAP1_TEXTURE_COORD_3, GL_MAP1_TEXTURE_COORD_4, GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_4},
       9},
      {"two-dimensional maps",
       {GL_MAP2_COLOR_4, GL_MAP2_INDEX, GL_MAP2_NORMAL, GL_MAP2_TEXTURE_COORD_1, GL_MAP2_TEXTURE_COORD_2,
        GL_MAP2_TEXTURE_COORD_3, GL_MAP2_TEXTURE_COORD_4, GL_MAP2_VERTEX_3, GL_MAP2_VERTEX_4},
       9},
      {"pixel maps",
       {GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_S_TO_S, GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B,
        GL_PIXEL_MAP_I_TO_A, GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G, GL_PIXEL_MAP_B_TO_B, GL_PIXEL_MAP_A_TO_A},
       10},
      {"pixel map sizes",
       {GL_PIXEL_MAP_I_TO_I_SIZE, GL_PIXEL_MAP_S_TO_S_SIZE, GL_PIXEL_MAP_I_TO_R_SIZE, GL_PIXEL_MAP_I_TO_G_SIZE,
        GL_PIXEL_MAP_I_TO_B_SIZE, GL_PIXEL_MAP_I_TO_A_SIZE, GL_PIXEL_MAP_R_TO_R_SIZE, GL_PIXEL_MAP_G_TO_G_SIZE,
        GL_PIXEL_MAP_B_TO_B_SIZE, GL_PIXEL_MAP_A_TO_A_SIZE},
       10},
      {"data types",
       {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT, GL_2_BYTES,
        GL_3_BYTES, GL_4_BYTES, GL_DOUBLE},
       11},
      {"logic operations",
       {GL_CLEAR, GL_AND, GL_AND_REVERSE, GL_COPY, GL_AND_INVERTED, GL_NOOP, GL_XOR, GL_OR, GL_NOR, GL_EQUIV, GL_INVERT,
        GL_OR_REVERSE, GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND, GL_SET},
       16},
      {"client arrays",
       {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY},
       6},
      {"array pointers",
       {GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER, GL_COLOR_ARRAY_POINTER, GL_INDEX_ARRAY_POINTER,
        GL_TEXTURE_COORD_ARRAY_POINTER, GL_EDGE_FLAG_ARRAY_POINTER},
       6},
      {"interleaved formats",
       {GL_V2F, GL_V3F, GL_C4UB_V2F, GL_C4UB_V3F, GL_C3F_V3F, GL_N3F_V3F, GL_C4F_N3F_V3F, GL_T2F_V3F, GL_T4F_V4F,
        GL_T2F_C4UB_V3F, GL_T2F_C3F_V3F, GL_T2F_N3F_V3F, GL_T2F_C4F_N3F_V3F, GL_T4F_C4F_N3F_V4F},
       14},
      {"texture-coordinate generation", {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}, 4},
      {"texture coordinates", {GL_S, GL_T, GL_R, GL_Q}, 4},
  };
  for (const Run& run : runs) {
    // Each value is compared with the first plus its index, not with its predecessor, so one wrong
    // value in the middle gives one failure instead of two. For the colour buffers GL_FRONT_LEFT
    // is 0x0400, so GL_AUX3, at i = 12, must be 0x040C.
    for (int i = 1; i < run.count; ++i) EXPECT_EQ(run.values[i], run.values[0] + GLenum(i)) << run.what << " " << i;
  }
}

// Here the values are absolute. Names that belong together need not have neighbouring values:
// GL_POLYGON_OFFSET_FACTOR is 0x8038 but GL_POLYGON_OFFSET_UNITS is 0x2A00, and
// GL_TEXTURE_INTERNAL_FORMAT at 0x1003 is two below GL_TEXTURE_BORDER at 0x1005.
TEST(GlHeader, ValuesEasyToGetWrong) {
  struct Case {
    // Kept as text because the enumerant beside it is only a number once compiled, and a failure
    // must say which one is wrong.
    const char* name;
    unsigned value;
    // Written out as a literal, so that the header is not compared with itself.
    unsigned expected;
  };
  const Case cases[] = {
      {"GL_TEXTURE_BINDING_2D", GL_TEXTURE_BINDING_2D, 0x8069},
      {"GL_TEXTURE_BINDING_3D_EXT", GL_TEXTURE_BINDING_3D_EXT, 0x806A},
      {"GL_TEXTURE_INTERNAL_FORMAT", GL_TEXTURE_INTERNAL_FORMAT, 0x1003},
      {"GL_TEXTURE_BORDER", GL_TEXTURE_BORDER, 0x1005},
      {"GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL, 0x8037},
      {"GL_POLYGON_OFFSET_FACTOR", GL_POLYGON_OFFSET_FACTOR, 0x8038},
      {"GL_POLYGON_OFFSET_UNITS", GL_POLYGON_OFFSET_UNITS, 0x2A00},
      {"GL_LOGIC_OP_MODE", GL_LOGIC_OP_MODE, 0x0BF0},
      {"GL_INDEX_LOGIC_OP", GL_INDEX_LOGIC_OP, 0x0BF1},
      {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP, 0x0BF2},
      {"GL_ZOOM_X", GL_ZOOM_X, 0x0D16},
      {"GL_GREEN_SCALE", GL_GREEN_SCALE, 0x0D18},
      {"GL_CLIENT_ATTRIB_STACK_DEPTH", GL_CLIENT_ATTRIB_STACK_DEPTH, 0x0BB1},
      {"GL_MAX_CLIENT_ATTRIB_STACK_DEPTH", GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, 0x0D3B},
      {"GL_RGB4", GL_RGB4, 0x804F},
      {"GL_LUMINANCE8_ALPHA8", GL_LUMINANCE8_ALPHA8, 0x8045},
      {"GL_INTENSITY", GL_INTENSITY, 0x8049},
      {"GL_TEXTURE_INTENSITY_SIZE", GL_TEXTURE_INTENSITY_SIZE, 0x8061},
      {"GL_ALL_ATTRIB_BITS", GL_ALL_ATTRIB_BITS, 0x000FFFFF},
      {"GL_VERTEX_ARRAY_COUNT_EXT", GL_VERTEX_ARRAY_COUNT_EXT, 0x807D},
      {"GL_EDGE_FLAG_ARRAY_COUNT_EXT", GL_EDGE_FLAG_ARRAY_COUNT_EXT, 0x808D},
      {"GL_BGRA_EXT", GL_BGRA_EXT, 0x80E1},
      {"GL_TEXTURE_3D_EXT", GL_TEXTURE_3D_EXT, 0x806F},
      {"GL_TEXTURE_WRAP_R_EXT", GL_TEXTURE_WRAP_R_EXT, 0x8072},
      {"GL_CLAMP_TO_BORDER", GL_CLAMP_TO_BORDER, 0x812D},
      {"GL_CLAMP_TO_EDGE", GL_CLAMP_TO_EDGE, 0x812F},
  };
  // EXPECT rather than ASSERT, so that a single run of the test reports every wrong value.
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

}  // namespace

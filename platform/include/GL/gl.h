// The OpenGL 1.1 interface as a program includes it (#include <GL/gl.h>):
// the GL types, every enumerant of OpenGL 1.1, the names and enumerants of
// the extensions the driver set offers, and the prototypes of the 336
// OpenGL 1.1 functions the system OpenGL library exports.
//
// Valid C11 and C++. The prototypes come from the one list of entry points
// (ql/gl_entries.h); each function forwards its call to the calling thread's
// current context and does nothing while the thread has none.
#pragma once

#include "ql/api.h"
#include "ql/gl_entries.h"

// Defined to 1 so a program can test with #ifdef that this interface is present when it is
// compiled. It tells nothing about the context at run time, which is what glGetString(GL_VERSION)
// answers.
#define GL_VERSION_1_1 1

// Unsigned int keeps the whole range of enumerants positive, so values such as 0x8037 and above
// compare and switch without sign trouble.
typedef unsigned int GLenum;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
// The word signed is needed because the signedness of plain char is left to the compiler. Without
// it a byte of -1 could read as 255 on some targets.
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
// The same C type as GLint, so the compiler accepts a negative size without a word. OpenGL reports
// one at run time, as GL_INVALID_VALUE.
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
// The same type as GLfloat. The name only marks arguments that OpenGL clamps to 0 through 1, so in
// C++ two overloads on GLfloat and GLclampf would be one function declared twice.
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef void GLvoid;

// The sizes are part of the binary interface: programs pass pointers to arrays of these types.
// Using long instead of int would hold on 64-bit Windows, where long has 4 bytes, and fail here on
// targets where it has 8. GLbitfield also needs all 32 bits to carry GL_CLIENT_ALL_ATTRIB_BITS.
QLP_STATIC_ASSERT(sizeof(GLenum) == 4 && sizeof(GLbitfield) == 4 && sizeof(GLint) == 4 && sizeof(GLsizei) == 4 &&
                      sizeof(GLuint) == 4,
                  "32-bit GL integers");
// Pixel rows and packed colours are addressed in these one-byte steps, so a wider GLboolean or
// GLubyte would change the layout of every array of them.
QLP_STATIC_ASSERT(sizeof(GLboolean) == 1 && sizeof(GLbyte) == 1 && sizeof(GLubyte) == 1, "8-bit GL types");
QLP_STATIC_ASSERT(sizeof(GLshort) == 2 && sizeof(GLushort) == 2, "16-bit GL types");
// Only the sizes are checked. They fix the stride of tightly packed arrays: three GLfloat take 12
// bytes, three GLdouble 24.
QLP_STATIC_ASSERT(sizeof(GLfloat) == 4 && sizeof(GLclampf) == 4 && sizeof(GLdouble) == 8 && sizeof(GLclampd) == 8,
                  "IEEE GL floating types");

// ---- Booleans, errors ----------------------------------------------------
#define GL_FALSE 0
#define GL_TRUE 1

#define GL_NO_ERROR 0
// An error stays recorded until glGetError reads it, and reading clears it. A value read late can
// therefore belong to a much earlier call.
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
#define GL_OUT_OF_MEMORY 0x0505

// ---- Primitives ------------------------------------------------------------
#define GL_POINTS 0x0000
// Several groups start from 0, so a value has meaning only with its parameter: 1 is GL_LINES here,
// GL_ONE as a blending factor and GL_TRUE as a boolean.
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_LINE_STRIP 0x0003
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007
#define GL_QUAD_STRIP 0x0008
#define GL_POLYGON 0x0009

// ---- Accumulation buffer operations -----------------------------------------
#define GL_ACCUM 0x0100
#define GL_LOAD 0x0101
#define GL_RETURN 0x0102
#define GL_MULT 0x0103
#define GL_ADD 0x0104

// ---- Comparison functions -------------------------------------------------
#define GL_NEVER 0x0200
// The low three bits form a mask of the outcomes that pass: 1 for less, 2 for equal, 4 for
// greater. GL_LEQUAL is 1 + 2 = 3, GL_NOTEQUAL is 1 + 4 = 5 and GL_ALWAYS is 7. The incoming value
// stands on the left, so GL_LESS passes when the incoming value is below the stored or reference
// value.
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207

// ---- Blending factors -----------------------------------------------------
#define GL_ZERO 0
#define GL_ONE 1
// From here through 0x0307 the factors come in pairs, and the lowest bit turns a factor into one
// minus it: 0x0302 is the source alpha, 0x0303 one minus the source alpha. GL_ZERO, GL_ONE and
// GL_SRC_ALPHA_SATURATE stand outside this pattern.
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
// The colour factor is the smaller of the source alpha and one minus the destination alpha, and
// the alpha factor is 1. With alphas 0.5 and 0.75 the colour factor is min(0.5, 0.25) = 0.25.
// OpenGL 1.1 takes it only as a source factor.
#define GL_SRC_ALPHA_SATURATE 0x0308

// ---- Colour buffers -----------------------------------------------------------
#define GL_NONE 0
#define GL_FRONT_LEFT 0x0400
#define GL_FRONT_RIGHT 0x0401
#define GL_BACK_LEFT 0x0402
#define GL_BACK_RIGHT 0x0403
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_LEFT 0x0406
#define GL_RIGHT 0x0407
#define GL_FRONT_AND_BACK 0x0408
#define GL_AUX0 0x0409
// The values are consecutive, so auxiliary buffer i is GL_AUX0 + i. GL_AUX_BUFFERS tells how many
// the context has, which may be none.
#define GL_AUX1 0x040A
#define GL_AUX2 0x040B
#define GL_AUX3 0x040C

// ---- Feedback ---------------------------------------------------------------
#define GL_2D 0x0600
#define GL_3D 0x0601
#define GL_3D_COLOR 0x0602
#define GL_3D_COLOR_TEXTURE 0x0603
#define GL_4D_COLOR_TEXTURE 0x0604

// Tokens are written into the feedback buffer as floats. These small integers are exact in a
// float, so a reader may compare a buffer entry with a token for equality.
#define GL_PASS_THROUGH_TOKEN 0x0700
#define GL_POINT_TOKEN 0x0701
#define GL_LINE_TOKEN 0x0702
// This token is followed by the vertex count and then the vertices, so a reader must use the count
// to find the next token. In RGBA mode a GL_3D_COLOR vertex has 3 coordinates and 4 colour values,
// so a triangle takes 1 + 1 + 3 * 7 = 23 floats.
#define GL_POLYGON_TOKEN 0x0703
#define GL_BITMAP_TOKEN 0x0704
#define GL_DRAW_PIXEL_TOKEN 0x0705
#define GL_COPY_PIXEL_TOKEN 0x0706
#define GL_LINE_RESET_TOKEN 0x0707

// ---- Fog modes --------------------------------------------------------------
#define GL_EXP 0x0800
// The exponent is squared here. With density 0.5 at distance 4, GL_EXP leaves e^-2, about 0.14, of
// the fragment's colour and GL_EXP2 leaves e^-4, about 0.02.
#define GL_EXP2 0x0801

// ---- Front face -------------------------------------------------------------
#define GL_CW 0x0900
// Winding is judged in window coordinates, after projection. A transformation that mirrors the
// scene therefore swaps front and back faces unless the front-face setting is swapped with it.
#define GL_CCW 0x0901

// ---- Evaluator queries ------------------------------------------------------
#define GL_COEFF 0x0A00
#define GL_ORDER 0x0A01
#define GL_DOMAIN 0x0A02

// ---- State: current values ----------------------------------------------------
#define GL_CURRENT_COLOR 0x0B00
#define GL_CURRENT_INDEX 0x0B01
#define GL_CURRENT_NORMAL 0x0B02
#define GL_CURRENT_TEXTURE_COORDS 0x0B03
#define GL_CURRENT_RASTER_COLOR 0x0B04
#define GL_CURRENT_RASTER_INDEX 0x0B05
#define GL_CURRENT_RASTER_TEXTURE_COORDS 0x0B06
#define GL_CURRENT_RASTER_POSITION 0x0B07
#define GL_CURRENT_RASTER_POSITION_VALID 0x0B08
#define GL_CURRENT_RASTER_DISTANCE 0x0B09

// ---- State: points, lines, polygons -------------------------------------------
#define GL_POINT_SMOOTH 0x0B10
#define GL_POINT_SIZE 0x0B11
#define GL_POINT_SIZE_RANGE 0x0B12
#define GL_POINT_SIZE_GRANULARITY 0x0B13

#define GL_LINE_SMOOTH 0x0B20
#define GL_LINE_WIDTH 0x0B21
#define GL_LINE_WIDTH_RANGE 0x0B22
#define GL_LINE_WIDTH_GRANULARITY 0x0B23
#define GL_LINE_STIPPLE 0x0B24
// The pattern has 16 bits and is used from the lowest bit up, each bit covering as many pixels as
// the repeat factor. Pattern 0x00FF with repeat 2 draws 16 pixels, then skips 16.
#define GL_LINE_STIPPLE_PATTERN 0x0B25
#define GL_LINE_STIPPLE_REPEAT 0x0B26

#define GL_LIST_MODE 0x0B30
#define GL_MAX_LIST_NESTING 0x0B31
// The base is added to each name that glCallLists reads, but not to the name given to glCallList.
// With base 1000 the character 'A' (65) calls list 1065.
#define GL_LIST_BASE 0x0B32
#define GL_LIST_INDEX 0x0B33

#define GL_POLYGON_MODE 0x0B40
#define GL_POLYGON_SMOOTH 0x0B41
#define GL_POLYGON_STIPPLE 0x0B42
#define GL_EDGE_FLAG 0x0B43
// This is the switch for glEnable, while GL_CULL_FACE_MODE only queries which face is culled.
// GL_FOG and GL_FOG_MODE, and GL_ALPHA_TEST and GL_ALPHA_TEST_FUNC, divide the same way.
#define GL_CULL_FACE 0x0B44
#define GL_CULL_FACE_MODE 0x0B45
#define GL_FRONT_FACE 0x0B46

// ---- State: lighting, fog, depth, stencil ---------------------------------------
#define GL_LIGHTING 0x0B50
#define GL_LIGHT_MODEL_LOCAL_VIEWER 0x0B51
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#define GL_LIGHT_MODEL_AMBIENT 0x0B53
#define GL_SHADE_MODEL 0x0B54
#define GL_COLOR_MATERIAL_FACE 0x0B55
#define GL_COLOR_MATERIAL_PARAMETER 0x0B56
#define GL_COLOR_MATERIAL 0x0B57

#define GL_FOG 0x0B60
#define GL_FOG_INDEX 0x0B61
#define GL_FOG_DENSITY 0x0B62
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_MODE 0x0B65
#define GL_FOG_COLOR 0x0B66

#define GL_DEPTH_RANGE 0x0B70
#define GL_DEPTH_TEST 0x0B71
#define GL_DEPTH_WRITEMASK 0x0B72
#define GL_DEPTH_CLEAR_VALUE 0x0B73
#define GL_DEPTH_FUNC 0x0B74

#define GL_ACCUM_CLEAR_VALUE 0x0B80

#define GL_STENCIL_TEST 0x0B90
#define GL_STENCIL_CLEAR_VALUE 0x0B91
#define GL_STENCIL_FUNC 0x0B92
#define GL_STENCIL_VALUE_MASK 0x0B93
#define GL_STENCIL_FAIL 0x0B94
// The stencil test passed and the depth test then failed. GL_STENCIL_FAIL covers a fragment that
// never reached the depth test, so exactly one of the three operations applies to a fragment
// tested.
#define GL_STENCIL_PASS_DEPTH_FAIL 0x0B95
#define GL_STENCIL_PASS_DEPTH_PASS 0x0B96
#define GL_STENCIL_REF 0x0B97
#define GL_STENCIL_WRITEMASK 0x0B98

// ---- State: transformation ------------------------------------------------------
#define GL_MATRIX_MODE 0x0BA0
#define GL_NORMALIZE 0x0BA1
#define GL_VIEWPORT 0x0BA2
// The three matrix stack depths count the current matrix, so they start at 1. The attribute stack
// depths and the name stack depth start at 0.
#define GL_MODELVIEW_STACK_DEPTH 0x0BA3
#define GL_PROJECTION_STACK_DEPTH 0x0BA4
#define GL_TEXTURE_STACK_DEPTH 0x0BA5
// Matrix queries return 16 values column by column: row r, column c is at index c * 4 + r. The
// translation is therefore at indices 12, 13 and 14.
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_MATRIX 0x0BA8

#define GL_ATTRIB_STACK_DEPTH 0x0BB0
#define GL_CLIENT_ATTRIB_STACK_DEPTH 0x0BB1

// ---- State: per-fragment operations -----------------------------------------------
#define GL_ALPHA_TEST 0x0BC0
#define GL_ALPHA_TEST_FUNC 0x0BC1
#define GL_ALPHA_TEST_REF 0x0BC2

#define GL_DITHER 0x0BD0

#define GL_BLEND_DST 0x0BE0
#define GL_BLEND_SRC 0x0BE1
#define GL_BLEND 0x0BE2

#define GL_LOGIC_OP_MODE 0x0BF0
#define GL_INDEX_LOGIC_OP 0x0BF1
// The OpenGL 1.0 name for GL_INDEX_LOGIC_OP, with the same value. A switch that lists both has a
// duplicate case and does not compile. GL_COLOR_LOGIC_OP is a separate switch.
#define GL_LOGIC_OP 0x0BF1
#define GL_COLOR_LOGIC_OP 0x0BF2

// ---- State: buffers -------------------------------------------------------------
#define GL_AUX_BUFFERS 0x0C00
#define GL_DRAW_BUFFER 0x0C01
#define GL_READ_BUFFER 0x0C02

#define GL_SCISSOR_BOX 0x0C10
#define GL_SCISSOR_TEST 0x0C11

#define GL_INDEX_CLEAR_VALUE 0x0C20
#define GL_INDEX_WRITEMASK 0x0C21
#define GL_COLOR_CLEAR_VALUE 0x0C22
#define GL_COLOR_WRITEMASK 0x0C23

#define GL_INDEX_MODE 0x0C30
#define GL_RGBA_MODE 0x0C31
#define GL_DOUBLEBUFFER 0x0C32
#define GL_STEREO 0x0C33

#define GL_RENDER_MODE 0x0C40

// ---- Hints ------------------------------------------------------------------------
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#define GL_POINT_SMOOTH_HINT 0x0C51
#define GL_LINE_SMOOTH_HINT 0x0C52
#define GL_POLYGON_SMOOTH_HINT 0x0C53
#define GL_FOG_HINT 0x0C54

#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102

// ---- Texture-coordinate generation enables ------------------------------------------
#define GL_TEXTURE_GEN_S 0x0C60
// The four switches keep the order of GL_S, GL_T, GL_R and GL_Q, so the switch for a coordinate is
// GL_TEXTURE_GEN_S + (coordinate - GL_S). For GL_R that is 0x0C60 + 2 = 0x0C62.
#define GL_TEXTURE_GEN_T 0x0C61
#define GL_TEXTURE_GEN_R 0x0C62
#define GL_TEXTURE_GEN_Q 0x0C63

// ---- Pixel maps -----------------------------------------------------------------------
#define GL_PIXEL_MAP_I_TO_I 0x0C70
#define GL_PIXEL_MAP_S_TO_S 0x0C71
#define GL_PIXEL_MAP_I_TO_R 0x0C72
#define GL_PIXEL_MAP_I_TO_G 0x0C73
#define GL_PIXEL_MAP_I_TO_B 0x0C74
#define GL_PIXEL_MAP_I_TO_A 0x0C75
#define GL_PIXEL_MAP_R_TO_R 0x0C76
#define GL_PIXEL_MAP_G_TO_G 0x0C77
#define GL_PIXEL_MAP_B_TO_B 0x0C78
#define GL_PIXEL_MAP_A_TO_A 0x0C79

// Each size query is its map's value plus 0x40: GL_PIXEL_MAP_A_TO_A is 0x0C79 and its size is
// 0x0CB9.
#define GL_PIXEL_MAP_I_TO_I_SIZE 0x0CB0
#define GL_PIXEL_MAP_S_TO_S_SIZE 0x0CB1
#define GL_PIXEL_MAP_I_TO_R_SIZE 0x0CB2
#define GL_PIXEL_MAP_I_TO_G_SIZE 0x0CB3
#define GL_PIXEL_MAP_I_TO_B_SIZE 0x0CB4
#define GL_PIXEL_MAP_I_TO_A_SIZE 0x0CB5
#define GL_PIXEL_MAP_R_TO_R_SIZE 0x0CB6
#define GL_PIXEL_MAP_G_TO_G_SIZE 0x0CB7
#define GL_PIXEL_MAP_B_TO_B_SIZE 0x0CB8
#define GL_PIXEL_MAP_A_TO_A_SIZE 0x0CB9

// ---- Pixel storage ------------------------------------------------------------------
#define GL_UNPACK_SWAP_BYTES 0x0CF0
#define GL_UNPACK_LSB_FIRST 0x0CF1
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#define GL_UNPACK_SKIP_ROWS 0x0CF3
#define GL_UNPACK_SKIP_PIXELS 0x0CF4
// Each row in memory starts at a multiple of this value, initially 4. A GL_RGB row of 5 pixels in
// unsigned bytes has 15 bytes, so the next row starts at byte 16. Tightly packed data of that
// width needs alignment 1.
#define GL_UNPACK_ALIGNMENT 0x0CF5

// The pack values mirror the unpack values 0x10 higher. Unpacking governs how OpenGL reads the
// program's memory, as in glTexImage2D; packing governs how it writes there, as in glReadPixels.
#define GL_PACK_SWAP_BYTES 0x0D00
#define GL_PACK_LSB_FIRST 0x0D01
#define GL_PACK_ROW_LENGTH 0x0D02
#define GL_PACK_SKIP_ROWS 0x0D03
#define GL_PACK_SKIP_PIXELS 0x0D04
#define GL_PACK_ALIGNMENT 0x0D05

// ---- Pixel transfer -------------------------------------------------------------------
#define GL_MAP_COLOR 0x0D10
#define GL_MAP_STENCIL 0x0D11
// The shift comes first, to the left when positive and to the right when negative, and
// GL_INDEX_OFFSET is added afterwards. Index 3 with shift 2 and offset 1 becomes 13.
#define GL_INDEX_SHIFT 0x0D12
#define GL_INDEX_OFFSET 0x0D13
#define GL_RED_SCALE 0x0D14
#define GL_RED_BIAS 0x0D15
// The two zoom queries sit among the scale and bias values but are set by glPixelZoom, not
// glPixelTransfer. A range check from GL_RED_SCALE to GL_DEPTH_BIAS would wrongly take them in.
#define GL_ZOOM_X 0x0D16
#define GL_ZOOM_Y 0x0D17
#define GL_GREEN_SCALE 0x0D18
#define GL_GREEN_BIAS 0x0D19
#define GL_BLUE_SCALE 0x0D1A
#define GL_BLUE_BIAS 0x0D1B
#define GL_ALPHA_SCALE 0x0D1C
#define GL_ALPHA_BIAS 0x0D1D
#define GL_DEPTH_SCALE 0x0D1E
#define GL_DEPTH_BIAS 0x0D1F

// ---- Implementation limits and buffer depths -------------------------------------------
#define GL_MAX_EVAL_ORDER 0x0D30
#define GL_MAX_LIGHTS 0x0D31
#define GL_MAX_CLIP_PLANES 0x0D32
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_MAX_PIXEL_MAP_TABLE 0x0D34
#define GL_MAX_ATTRIB_STACK_DEPTH 0x0D35
#define GL_MAX_MODELVIEW_STACK_DEPTH 0x0D36
#define GL_MAX_NAME_STACK_DEPTH 0x0D37
#define GL_MAX_PROJECTION_STACK_DEPTH 0x0D38
#define GL_MAX_TEXTURE_STACK_DEPTH 0x0D39
// This query writes two values, the largest width and the largest height, so the caller's array
// needs room for both.
#define GL_MAX_VIEWPORT_DIMS 0x0D3A
#define GL_MAX_CLIENT_ATTRIB_STACK_DEPTH 0x0D3B

#define GL_SUBPIXEL_BITS 0x0D50
#define GL_INDEX_BITS 0x0D51
#define GL_RED_BITS 0x0D52
#define GL_GREEN_BITS 0x0D53
#define GL_BLUE_BITS 0x0D54
#define GL_ALPHA_BITS 0x0D55
#define GL_DEPTH_BITS 0x0D56
#define GL_STENCIL_BITS 0x0D57
#define GL_ACCUM_RED_BITS 0x0D58
#define GL_ACCUM_GREEN_BITS 0x0D59
#define GL_ACCUM_BLUE_BITS 0x0D5A
#define GL_ACCUM_ALPHA_BITS 0x0D5B

#define GL_NAME_STACK_DEPTH 0x0D70

// ---- Evaluators ------------------------------------------------------------------------
#define GL_AUTO_NORMAL 0x0D80

#define GL_MAP1_COLOR_4 0x0D90
#define GL_MAP1_INDEX 0x0D91
#define GL_MAP1_NORMAL 0x0D92
#define GL_MAP1_TEXTURE_COORD_1 0x0D93
#define GL_MAP1_TEXTURE_COORD_2 0x0D94
#define GL_MAP1_TEXTURE_COORD_3 0x0D95
#define GL_MAP1_TEXTURE_COORD_4 0x0D96
#define GL_MAP1_VERTEX_3 0x0D97
#define GL_MAP1_VERTEX_4 0x0D98

// A two-dimensional map is its one-dimensional partner plus 0x20: GL_MAP1_VERTEX_4 is 0x0D98 and
// GL_MAP2_VERTEX_4 is 0x0DB8.
#define GL_MAP2_COLOR_4 0x0DB0
#define GL_MAP2_INDEX 0x0DB1
#define GL_MAP2_NORMAL 0x0DB2
#define GL_MAP2_TEXTURE_COORD_1 0x0DB3
#define GL_MAP2_TEXTURE_COORD_2 0x0DB4
#define GL_MAP2_TEXTURE_COORD_3 0x0DB5
#define GL_MAP2_TEXTURE_COORD_4 0x0DB6
#define GL_MAP2_VERTEX_3 0x0DB7
#define GL_MAP2_VERTEX_4 0x0DB8

#define GL_MAP1_GRID_DOMAIN 0x0DD0
#define GL_MAP1_GRID_SEGMENTS 0x0DD1
#define GL_MAP2_GRID_DOMAIN 0x0DD2
#define GL_MAP2_GRID_SEGMENTS 0x0DD3

// ---- Texture targets, feedback and selection buffers ------------------------------------
#define GL_TEXTURE_1D 0x0DE0
#define GL_TEXTURE_2D 0x0DE1

#define GL_FEEDBACK_BUFFER_POINTER 0x0DF0
#define GL_FEEDBACK_BUFFER_SIZE 0x0DF1
#define GL_FEEDBACK_BUFFER_TYPE 0x0DF2
#define GL_SELECTION_BUFFER_POINTER 0x0DF3
#define GL_SELECTION_BUFFER_SIZE 0x0DF4

// ---- Texture level and object parameters ------------------------------------------------
#define GL_TEXTURE_WIDTH 0x1000
#define GL_TEXTURE_HEIGHT 0x1001
#define GL_TEXTURE_COMPONENTS 0x1003
// The OpenGL 1.1 name for the value that 1.0 called GL_TEXTURE_COMPONENTS. Code that switches on
// it may use only one of the two names.
#define GL_TEXTURE_INTERNAL_FORMAT 0x1003
#define GL_TEXTURE_BORDER_COLOR 0x1004
#define GL_TEXTURE_BORDER 0x1005

// ---- Lights and materials ---------------------------------------------------------------
#define GL_AMBIENT 0x1200
#define GL_DIFFUSE 0x1201
#define GL_SPECULAR 0x1202
#define GL_POSITION 0x1203
#define GL_SPOT_DIRECTION 0x1204
#define GL_SPOT_EXPONENT 0x1205
#define GL_SPOT_CUTOFF 0x1206
#define GL_CONSTANT_ATTENUATION 0x1207
#define GL_LINEAR_ATTENUATION 0x1208
// The three factors form the divisor kc + kl * d + kq * d * d. With 1, 0 and 0.25 at distance 2
// the divisor is 2, which halves the light. Directional lights are not attenuated.
#define GL_QUADRATIC_ATTENUATION 0x1209

#define GL_EMISSION 0x1600
#define GL_SHININESS 0x1601
#define GL_AMBIENT_AND_DIFFUSE 0x1602
#define GL_COLOR_INDEXES 0x1603

#define GL_LIGHT0 0x4000
// Light i is GL_LIGHT0 + i. OpenGL guarantees at least eight, and GL_MAX_LIGHTS gives the limit of
// the context.
#define GL_LIGHT1 0x4001
#define GL_LIGHT2 0x4002
#define GL_LIGHT3 0x4003
#define GL_LIGHT4 0x4004
#define GL_LIGHT5 0x4005
#define GL_LIGHT6 0x4006
#define GL_LIGHT7 0x4007

// ---- Display lists ------------------------------------------------------------------------
#define GL_COMPILE 0x1300
#define GL_COMPILE_AND_EXECUTE 0x1301

// ---- Data types ---------------------------------------------------------------------------
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_SHORT 0x1402
#define GL_UNSIGNED_SHORT 0x1403
#define GL_INT 0x1404
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
// The multi-byte types are for glCallLists, where each name is built from unsigned bytes with the
// most significant first, whatever the machine's byte order: bytes 1 and 2 give 1 * 256 + 2 = 258.
// They sit between GL_FLOAT and GL_DOUBLE, so element sizes cannot be computed from the values.
#define GL_2_BYTES 0x1407
#define GL_3_BYTES 0x1408
#define GL_4_BYTES 0x1409
#define GL_DOUBLE 0x140A

// ---- Logic operations -----------------------------------------------------------------------
#define GL_CLEAR 0x1500
// The low four bits are the operation's truth table: 1 for source and destination both set, 2 for
// source only, 4 for destination only, 8 for neither. GL_XOR is 2 + 4 = 6, GL_COPY is 1 + 2 = 3
// and GL_INVERT is 2 + 8 = 0xA.
#define GL_AND 0x1501
#define GL_AND_REVERSE 0x1502
#define GL_COPY 0x1503
#define GL_AND_INVERTED 0x1504
#define GL_NOOP 0x1505
#define GL_XOR 0x1506
#define GL_OR 0x1507
#define GL_NOR 0x1508
#define GL_EQUIV 0x1509
#define GL_INVERT 0x150A
#define GL_OR_REVERSE 0x150B
#define GL_COPY_INVERTED 0x150C
#define GL_OR_INVERTED 0x150D
#define GL_NAND 0x150E
#define GL_SET 0x150F

// ---- Matrix modes -----------------------------------------------------------------------------
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_TEXTURE 0x1702

// ---- Pixel copy types and pixel formats ----------------------------------------------------------
#define GL_COLOR 0x1800
#define GL_DEPTH 0x1801
#define GL_STENCIL 0x1802

// These formats describe pixels in memory. GL_COLOR, GL_DEPTH and GL_STENCIL name what
// glCopyPixels copies and are not accepted in their place.
#define GL_COLOR_INDEX 0x1900
#define GL_STENCIL_INDEX 0x1901
#define GL_DEPTH_COMPONENT 0x1902
#define GL_RED 0x1903
#define GL_GREEN 0x1904
#define GL_BLUE 0x1905
#define GL_ALPHA 0x1906
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_LUMINANCE 0x1909
#define GL_LUMINANCE_ALPHA 0x190A

#define GL_BITMAP 0x1A00

// ---- Polygon modes, render modes, shading, stencil operations, strings ------------------------------
#define GL_POINT 0x1B00
// The singular names are polygon modes; GL_POINTS and GL_LINES are primitives with other values.
// Passing one for the other compiles, as both are plain integers.
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02

#define GL_RENDER 0x1C00
#define GL_FEEDBACK 0x1C01
#define GL_SELECT 0x1C02

#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01

#define GL_KEEP 0x1E00
// Serves as both a stencil operation and a texture environment mode, so the value alone does not
// tell which is meant.
#define GL_REPLACE 0x1E01
// GL_INCR and GL_DECR clamp rather than wrap: with 8 stencil bits 255 stays 255 on an increment,
// and 0 stays 0 on a decrement.
#define GL_INCR 0x1E02
#define GL_DECR 0x1E03

#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
// The answer is a list separated by spaces and must be compared name by name. A plain substring
// search for GL_EXT_bgr also succeeds on GL_EXT_bgra.
#define GL_EXTENSIONS 0x1F03

// ---- Texturing ------------------------------------------------------------------------------------
#define GL_S 0x2000
#define GL_T 0x2001
#define GL_R 0x2002
#define GL_Q 0x2003

#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101

#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV_COLOR 0x2201

#define GL_TEXTURE_ENV 0x2300

#define GL_EYE_LINEAR 0x2400
#define GL_OBJECT_LINEAR 0x2401
#define GL_SPHERE_MAP 0x2402

#define GL_TEXTURE_GEN_MODE 0x2500
#define GL_OBJECT_PLANE 0x2501
// An eye plane is transformed by the inverse of the modelview matrix current when it is specified,
// so the order of glTexGen and the matrix calls matters. An object plane is kept as given.
#define GL_EYE_PLANE 0x2502

#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601

// The lowest bit selects linear filtering within a level and the next bit linear blending between
// two levels, so 0x2703 does both. These values are valid only for GL_TEXTURE_MIN_FILTER.
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
#define GL_NEAREST_MIPMAP_LINEAR 0x2702
#define GL_LINEAR_MIPMAP_LINEAR 0x2703

#define GL_TEXTURE_MAG_FILTER 0x2800
// The initial value is GL_NEAREST_MIPMAP_LINEAR, which needs a complete set of levels. A texture
// larger than one texel with only level 0 loaded does not take effect until this is set to
// GL_NEAREST or GL_LINEAR.
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803

#define GL_CLAMP 0x2900
#define GL_REPEAT 0x2901

// ---- Polygon offset -------------------------------------------------------------------------------
#define GL_POLYGON_OFFSET_UNITS 0x2A00
#define GL_POLYGON_OFFSET_POINT 0x2A01
#define GL_POLYGON_OFFSET_LINE 0x2A02
// The three switches are not consecutive: point and line are 0x2A01 and 0x2A02, fill is 0x8037.
// Each must be named, not computed from another.
#define GL_POLYGON_OFFSET_FILL 0x8037
#define GL_POLYGON_OFFSET_FACTOR 0x8038

// ---- Internal texture formats ------------------------------------------------------------------------
#define GL_R3_G3_B2 0x2A10
#define GL_ALPHA4 0x803B
#define GL_ALPHA8 0x803C
#define GL_ALPHA12 0x803D
#define GL_ALPHA16 0x803E
#define GL_LUMINANCE4 0x803F
#define GL_LUMINANCE8 0x8040
#define GL_LUMINANCE12 0x8041
#define GL_LUMINANCE16 0x8042
#define GL_LUMINANCE4_ALPHA4 0x8043
#define GL_LUMINANCE6_ALPHA2 0x8044
#define GL_LUMINANCE8_ALPHA8 0x8045
#define GL_LUMINANCE12_ALPHA4 0x8046
#define GL_LUMINANCE12_ALPHA12 0x8047
#define GL_LUMINANCE16_ALPHA16 0x8048
#define GL_INTENSITY 0x8049
#define GL_INTENSITY4 0x804A
#define GL_INTENSITY8 0x804B
#define GL_INTENSITY12 0x804C
#define GL_INTENSITY16 0x804D
#define GL_RGB4 0x804F
#define GL_RGB5 0x8050
#define GL_RGB8 0x8051
#define GL_RGB10 0x8052
#define GL_RGB12 0x8053
#define GL_RGB16 0x8054
#define GL_RGBA2 0x8055
#define GL_RGBA4 0x8056
#define GL_RGB5_A1 0x8057
#define GL_RGBA8 0x8058
#define GL_RGB10_A2 0x8059
#define GL_RGBA12 0x805A
#define GL_RGBA16 0x805B

#define GL_TEXTURE_RED_SIZE 0x805C
#define GL_TEXTURE_GREEN_SIZE 0x805D
#define GL_TEXTURE_BLUE_SIZE 0x805E
#define GL_TEXTURE_ALPHA_SIZE 0x805F
#define GL_TEXTURE_LUMINANCE_SIZE 0x8060
#define GL_TEXTURE_INTENSITY_SIZE 0x8061

// ---- Texture objects ----------------------------------------------------------------------------------
#define GL_PROXY_TEXTURE_1D 0x8063
// A proxy load stores no image and only tests whether the texture would fit. When it would not,
// the proxy's queried width is 0 and no error is raised for that.
#define GL_PROXY_TEXTURE_2D 0x8064
#define GL_TEXTURE_PRIORITY 0x8066
#define GL_TEXTURE_RESIDENT 0x8067
#define GL_TEXTURE_BINDING_1D 0x8068
#define GL_TEXTURE_BINDING_2D 0x8069

// ---- Clip planes ------------------------------------------------------------------------------------------
#define GL_CLIP_PLANE0 0x3000
#define GL_CLIP_PLANE1 0x3001
#define GL_CLIP_PLANE2 0x3002
#define GL_CLIP_PLANE3 0x3003
#define GL_CLIP_PLANE4 0x3004
#define GL_CLIP_PLANE5 0x3005

// ---- Vertex arrays ------------------------------------------------------------------------------------------
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
#define GL_INDEX_ARRAY 0x8077
#define GL_TEXTURE_COORD_ARRAY 0x8078
#define GL_EDGE_FLAG_ARRAY 0x8079
#define GL_VERTEX_ARRAY_SIZE 0x807A
#define GL_VERTEX_ARRAY_TYPE 0x807B
#define GL_VERTEX_ARRAY_STRIDE 0x807C
// Normals have no size query because they have three components by definition. This leaves the
// array queries at uneven distances, so one array's value cannot be derived from another's.
#define GL_NORMAL_ARRAY_TYPE 0x807E
#define GL_NORMAL_ARRAY_STRIDE 0x807F
#define GL_COLOR_ARRAY_SIZE 0x8081
#define GL_COLOR_ARRAY_TYPE 0x8082
#define GL_COLOR_ARRAY_STRIDE 0x8083
#define GL_INDEX_ARRAY_TYPE 0x8085
#define GL_INDEX_ARRAY_STRIDE 0x8086
#define GL_TEXTURE_COORD_ARRAY_SIZE 0x8088
#define GL_TEXTURE_COORD_ARRAY_TYPE 0x8089
#define GL_TEXTURE_COORD_ARRAY_STRIDE 0x808A
#define GL_EDGE_FLAG_ARRAY_STRIDE 0x808C
#define GL_VERTEX_ARRAY_POINTER 0x808E
#define GL_NORMAL_ARRAY_POINTER 0x808F
#define GL_COLOR_ARRAY_POINTER 0x8090
#define GL_INDEX_ARRAY_POINTER 0x8091
#define GL_TEXTURE_COORD_ARRAY_POINTER 0x8092
#define GL_EDGE_FLAG_ARRAY_POINTER 0x8093

#define GL_V2F 0x2A20
#define GL_V3F 0x2A21
#define GL_C4UB_V2F 0x2A22
// The name lists the parts in memory order. Here 4 colour bytes and 3 floats make a default stride
// of 4 + 12 = 16 bytes; GL_T4F_C4F_N3F_V4F has 15 floats, or 60 bytes.
#define GL_C4UB_V3F 0x2A23
#define GL_C3F_V3F 0x2A24
#define GL_N3F_V3F 0x2A25
#define GL_C4F_N3F_V3F 0x2A26
#define GL_T2F_V3F 0x2A27
#define GL_T4F_V4F 0x2A28
#define GL_T2F_C4UB_V3F 0x2A29
#define GL_T2F_C3F_V3F 0x2A2A
#define GL_T2F_N3F_V3F 0x2A2B
#define GL_T2F_C4F_N3F_V3F 0x2A2C
#define GL_T4F_C4F_N3F_V4F 0x2A2D

// ---- Attribute groups (glPushAttrib, glPushClientAttrib) ----------------------------------------------------
#define GL_CURRENT_BIT 0x00000001
#define GL_POINT_BIT 0x00000002
#define GL_LINE_BIT 0x00000004
#define GL_POLYGON_BIT 0x00000008
#define GL_POLYGON_STIPPLE_BIT 0x00000010
#define GL_PIXEL_MODE_BIT 0x00000020
#define GL_LIGHTING_BIT 0x00000040
#define GL_FOG_BIT 0x00000080
// The depth, accumulation, stencil and colour buffer bits serve both glClear and glPushAttrib: the
// first clears the buffer, the second saves its related state and not its contents.
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_ACCUM_BUFFER_BIT 0x00000200
#define GL_STENCIL_BUFFER_BIT 0x00000400
#define GL_VIEWPORT_BIT 0x00000800
#define GL_TRANSFORM_BIT 0x00001000
#define GL_ENABLE_BIT 0x00002000
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_HINT_BIT 0x00008000
#define GL_EVAL_BIT 0x00010000
#define GL_LIST_BIT 0x00020000
#define GL_TEXTURE_BIT 0x00040000
#define GL_SCISSOR_BIT 0x00080000
// The union of the twenty groups above, bits 0 through 19. A new group bit would need this mask
// widened.
#define GL_ALL_ATTRIB_BITS 0x000FFFFF

#define GL_CLIENT_PIXEL_STORE_BIT 0x00000001
#define GL_CLIENT_VERTEX_ARRAY_BIT 0x00000002
// The constant does not fit in int, so its type is unsigned int. It covers more bits than the two
// groups defined, and the same values 1 and 2 mean other groups to glPushAttrib.
#define GL_CLIENT_ALL_ATTRIB_BITS 0xFFFFFFFF

// ---- The extensions the driver set offers ------------------------------------
// Each name glGetString(GL_EXTENSIONS) lists is defined to 1, beside the
// enumerants of that extension. Entry points of extensions are reached
// through wglGetProcAddress.
#define GL_EXT_bgr 1
// These macros answer only at compile time. A program still has to look for the name in the
// context's extension string before it uses the extension.
#define GL_EXT_bgra 1
#define GL_EXT_generate_mipmap 1
#define GL_EXT_rescale_normal 1
#define GL_KTX_buffer_region 1
#define GL_QL_draw_array_set 1
#define GL_WIN_swap_hint 1
#define GL_EXT_polygon_offset 1
#define GL_Autodesk_valid_back_buffer_hint 1
#define GL_WIN_overlay 1
#define GL_QL_occlusion_test 1
#define GL_QL_texture_lighting 1
#define GL_EXT_texture_border_clamp 1
#define GL_EXT_texture_edge_clamp 1
#define GL_EXT_shadow 1
#define GL_EXT_depth_texture 1
#define GL_EXT_texture3D 1
#define GL_EXT_subtexture 1
#define GL_QLKTX_vertex_array 1
#define GL_QL_visibility_test 1

// GL_EXT_bgr, GL_EXT_bgra: pixels in blue, green, red order.
#define GL_BGR_EXT 0x80E0
#define GL_BGRA_EXT 0x80E1

// GL_EXT_generate_mipmap: the mipmap levels made on a level-0 load
// (glTexParameter), and its hint.
#define GL_GENERATE_MIPMAP 0x8191
// The plain and the _EXT names share one value, here and for the other pairs below, so a switch
// may use only one name of a pair.
#define GL_GENERATE_MIPMAP_EXT 0x8191
#define GL_GENERATE_MIPMAP_HINT 0x8192
#define GL_GENERATE_MIPMAP_HINT_EXT 0x8192

// GL_EXT_rescale_normal: normals rescaled by the modelview's scale.
#define GL_RESCALE_NORMAL 0x803A
#define GL_RESCALE_NORMAL_EXT 0x803A

// GL_KTX_buffer_region: the buffer a region of glNewBufferRegion saves.
#define GL_KTX_FRONT_REGION 0x0
// The regions are numbers, not bits to be combined, and 0 is a real choice (the front buffer), so
// it cannot stand for no region.
#define GL_KTX_BACK_REGION 0x1
#define GL_KTX_Z_REGION 0x2
#define GL_KTX_STENCIL_REGION 0x3

// GL_EXT_polygon_offset (glPolygonOffsetEXT: the bias in units of a 24-bit
// depth buffer's range).
#define GL_POLYGON_OFFSET_EXT 0x8037
// The switch and the factor have the values of GL_POLYGON_OFFSET_FILL and
// GL_POLYGON_OFFSET_FACTOR. The bias has its own value, distinct from GL_POLYGON_OFFSET_UNITS,
// because it is measured on another scale.
#define GL_POLYGON_OFFSET_FACTOR_EXT 0x8038
#define GL_POLYGON_OFFSET_BIAS_EXT 0x8039

// GL_QL_occlusion_test: whether anything passed the depth test since the
// last query (glGetBooleanv of the result). The capability and its result
// also answer to the values of the HP names.
#define GL_OCCLUSION_TEST_HP 0x8165
#define GL_OCCLUSION_TEST_RESULT_HP 0x8166
// Unlike the alias pairs, these values differ from the HP ones, so code that handles the
// capability needs a case for both 0x8165 and 0x816E.
#define GL_OCCLUSION_TEST_QL 0x816E
#define GL_OCCLUSION_TEST_RESULT_QL 0x816F

// GL_QL_texture_lighting: glTexEnv's texture-lighting parameter and its
// modes (the texture applied after the specular colour, the default, or
// before it).
#define GL_TEXTURE_LIGHTING_MODE_QL 0x8167
#define GL_TEXTURE_POST_SPECULAR_QL 0x8168
#define GL_TEXTURE_PRE_SPECULAR_QL 0x8169

// GL_EXT_texture_border_clamp, GL_EXT_texture_edge_clamp: wrap modes that
// clamp to the border colour or to the edge texels.
#define GL_CLAMP_TO_BORDER 0x812D
#define GL_CLAMP_TO_BORDER_EXT 0x812D
// Coordinates are held half a texel inside the image, so linear filtering never reaches the
// border: for 4 texels the range is 0.125 to 0.875. GL_CLAMP holds them to 0 through 1 and can
// blend the border in.
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_CLAMP_TO_EDGE_EXT 0x812F

// GL_EXT_shadow: a depth texture's comparison with r (glTexParameter).
#define GL_TEXTURE_COMPARE_SGIX 0x819A
// GL_TEXTURE_COMPARE_SGIX turns the comparison on and this parameter chooses its direction. With r
// 0.4 and a stored depth of 0.6, GL_TEXTURE_LEQUAL_R passes and GL_TEXTURE_GEQUAL_R fails.
#define GL_TEXTURE_COMPARE_OPERATOR_SGIX 0x819B
#define GL_TEXTURE_LEQUAL_R 0x819C
#define GL_TEXTURE_LEQUAL_R_SGIX 0x819C
#define GL_TEXTURE_GEQUAL_R 0x819D
#define GL_TEXTURE_GEQUAL_R_SGIX 0x819D

// GL_EXT_depth_texture: the internal formats of depth textures.
#define GL_DEPTH_COMPONENT16 0x81A5
#define GL_DEPTH_COMPONENT24 0x81A6
#define GL_DEPTH_COMPONENT32 0x81A7

// GL_EXT_texture3D (and GL_EXT_subtexture's glTexSubImage3DEXT): three-
// dimensional textures and their pixel storage.
#define GL_TEXTURE_BINDING_3D_EXT 0x806A
// Skip and height count whole images and rows within an image. Here an unpack value is 2 above its
// pack partner, not 0x10 below it as in the two-dimensional group.
#define GL_PACK_SKIP_IMAGES_EXT 0x806B
#define GL_PACK_IMAGE_HEIGHT_EXT 0x806C
#define GL_UNPACK_SKIP_IMAGES_EXT 0x806D
#define GL_UNPACK_IMAGE_HEIGHT_EXT 0x806E
#define GL_TEXTURE_3D_EXT 0x806F
#define GL_PROXY_TEXTURE_3D_EXT 0x8070
#define GL_TEXTURE_DEPTH_EXT 0x8071
#define GL_TEXTURE_WRAP_R 0x8072
#define GL_TEXTURE_WRAP_R_EXT 0x8072
#define GL_MAX_3D_TEXTURE_SIZE_EXT 0x8073

// GL_QL_visibility_test: one result byte per test into the program's
// visibility buffer (glVisibilityBufferQL, glNextVisibilityTestQL).
#define GL_VISIBILITY_TEST_QL 0x837A

// ---- The OpenGL 1.1 functions ------------------------------------------------
#ifdef __cplusplus
extern "C" {
#endif
// An entry of kind GL becomes one prototype. The params argument carries its own parentheses, so
// an entry void, glFlush, (void) gives WINGDIAPI void APIENTRY glFlush(void);.
#define QL_GL_DECLARE_GL(returnType, name, params) WINGDIAPI returnType APIENTRY name params;
// Kinds EXT and PRIV expand to nothing, so their entries get no prototype here. Both macros must
// still exist, since the list is expanded as a whole.
#define QL_GL_DECLARE_EXT(returnType, name, params)
#define QL_GL_DECLARE_PRIV(returnType, name, params)
// Pastes the entry's kind onto QL_GL_DECLARE_ to choose one of the three macros above. A kind
// without such a macro leaves an unknown name in the output and stops the compilation. The index,
// slot and args of an entry are not used here.
#define QL_GL_DECLARE(index, slot, kind, returnType, name, params, args) QL_GL_DECLARE_##kind(returnType, name, params)
// Applies QL_GL_DECLARE to each entry of the list, after the GL types that the prototypes use. The
// helper macros are expanded only at this point, so they may be undefined right after it but not
// before.
QL_OCM_RECORD(QL_GL_DECLARE)
#undef QL_GL_DECLARE
#undef QL_GL_DECLARE_PRIV
#undef QL_GL_DECLARE_EXT
#undef QL_GL_DECLARE_GL
#ifdef __cplusplus
}
#endif

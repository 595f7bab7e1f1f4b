// The GL state of one context, OglContext, and the records it is made of.
//
// The state is kept in group records, one per attribute group, so that
// copying a context by attribute mask and saving an attribute group copy
// whole records: a field named OglContext.X lives in the record of the group
// that saves it (the fog mode is `fog.fogMode`, the logic op
// `colorBuffer.logicOp`, the pack modes `pixel.store.pack`). State outside
// the attribute groups (matrix stacks, texture objects, evaluator maps,
// render modes, the attribute stacks, the derived state of validation) is
// kept in plain fields.
//
// The device module and the kernel OpenGL extension read fields of this
// record by name; it has one layout in every deliverable.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_pixel_blocks.h"
#include "icd/ogl_texture.h"
#include "win32/types.h"

// Values of the system's own extensions held in the state.
inline constexpr GLenum OGL_TEXTURE_LIGHTING_MODE = 0x8167;     // glTexEnv parameter
inline constexpr GLenum OGL_TEXTURE_LIGHTING_DEFAULT = 0x8168;  // its value at creation

// Sizes of the state.
inline constexpr int OGL_MAX_LIGHTS = 8;
inline constexpr int OGL_MAX_CLIP_PLANES = 6;
inline constexpr int OGL_HINTS = 7;
inline constexpr int OGL_MODELVIEW_DEPTH = 32;
inline constexpr int OGL_PROJECTION_DEPTH = 4;
inline constexpr int OGL_TEXTURE_MATRIX_DEPTH = 2;
inline constexpr int OGL_ATTRIB_DEPTH = 16;
inline constexpr int OGL_CLIENT_ATTRIB_DEPTH = 16;
inline constexpr int OGL_NAME_STACK_DEPTH = 64;
// Evaluator maps per dimension: COLOR_4, INDEX, NORMAL, TEXTURE_COORD_1 to 4,
// VERTEX_3, VERTEX_4.
inline constexpr int OGL_EVAL_MAPS = 9;
inline constexpr int OGL_CLIENT_ARRAYS = 6;  // vertex, normal, colour, index, texture coordinate, edge flag
inline constexpr int OGL_STIPPLE_BYTES = 128;

// ---------------------------------------------------------------------------
// Matrices.

// OglMatrix::flags.
inline constexpr DWORD OGL_MAT_INVERSE_VALID = 0x0001;
inline constexpr DWORD OGL_MAT_NORMAL_VALID = 0x0002;
inline constexpr DWORD OGL_MAT_SCALE_KNOWN = 0x0004;
inline constexpr DWORD OGL_MAT_UNIFORM_SCALE = 0x0010;
inline constexpr DWORD OGL_MAT_IDENTITY = 0x0020;
inline constexpr DWORD OGL_MAT_DIAGONAL = 0x0040;
inline constexpr DWORD OGL_MAT_AXIS_ROTATION = 0x0080;
inline constexpr DWORD OGL_MAT_TRANSLATION = 0x0100;
inline constexpr DWORD OGL_MAT_CHANGED = 0x8000;

// A 4 x 4 matrix in OpenGL element order (element k: column k / 4, row
// k % 4) and its classification and cache bits.
struct OglMatrix {
  GLfloat m[16];
  DWORD flags;
};

// One level of the modelview stack with its cached inverse and normal matrix.
struct OglModelviewEntry {
  OglMatrix matrix;
  OglMatrix inverse;
  OglMatrix normalMatrix;  // upper-left 3 x 3
  GLfloat scaleFactor;
};

// ---------------------------------------------------------------------------
// The pixel format as the GL state sees it.

struct OglVisual {
  BYTE isRgba;
  BYTE doubleBuffer;
  BYTE stereo;
  GLint auxBuffers;
  GLint redBits;
  GLint greenBits;
  GLint blueBits;
  GLint alphaBits;
  GLint colorBits;
  GLint depthBits;
  GLint stencilBits;
  GLint accumRedBits;
  GLint accumGreenBits;
  GLint accumBlueBits;
  GLint accumAlphaBits;
};

// ---------------------------------------------------------------------------
// The attribute groups, each one record.

// OglEnableState::enableWord0.
inline constexpr DWORD OGL_ENABLE0_SCISSOR_TEST = 0x1;
inline constexpr DWORD OGL_ENABLE0_MAP1_FIRST = 0x2;    // GL_MAP1_COLOR_4; the others follow in enumerant order
inline constexpr DWORD OGL_ENABLE0_MAP2_FIRST = 0x400;  // GL_MAP2_COLOR_4
inline constexpr DWORD OGL_ENABLE0_AUTO_NORMAL = 0x80000;
// OglEnableState::enableWord1.
inline constexpr DWORD OGL_ENABLE1_NORMALIZE = 0x1;
inline constexpr DWORD OGL_ENABLE1_RESCALE_NORMAL = 0x2;
inline constexpr DWORD OGL_ENABLE1_CLIP_PLANE0 = 0x4;  // to 0x80 for plane 5
inline constexpr DWORD OGL_ENABLE1_FOG = 0x100;
inline constexpr DWORD OGL_ENABLE1_COLOR_MATERIAL = 0x200;
inline constexpr DWORD OGL_ENABLE1_LIGHTING = 0x400;
inline constexpr DWORD OGL_ENABLE1_CULL_FACE = 0x800;
inline constexpr DWORD OGL_ENABLE1_TEXTURE_1D = 0x1000;
inline constexpr DWORD OGL_ENABLE1_TEXTURE_2D = 0x2000;
inline constexpr DWORD OGL_ENABLE1_TEXTURE_3D = 0x4000;
inline constexpr DWORD OGL_ENABLE1_TEXTURE_GEN_S = 0x8000;  // T, R, Q follow
// OglEnableState::enableWord2.
inline constexpr DWORD OGL_ENABLE2_POINT_SMOOTH = 0x1;
inline constexpr DWORD OGL_ENABLE2_LINE_SMOOTH = 0x2;
inline constexpr DWORD OGL_ENABLE2_LINE_STIPPLE = 0x4;
inline constexpr DWORD OGL_ENABLE2_POLYGON_SMOOTH = 0x8;
inline constexpr DWORD OGL_ENABLE2_POLYGON_STIPPLE = 0x10;
inline constexpr DWORD OGL_ENABLE2_POLYGON_OFFSET_POINT = 0x20;
inline constexpr DWORD OGL_ENABLE2_POLYGON_OFFSET_LINE = 0x40;
inline constexpr DWORD OGL_ENABLE2_POLYGON_OFFSET_FILL = 0x80;
inline constexpr DWORD OGL_ENABLE2_ALPHA_TEST = 0x100;
inline constexpr DWORD OGL_ENABLE2_BLEND = 0x200;
inline constexpr DWORD OGL_ENABLE2_INDEX_LOGIC_OP = 0x400;
inline constexpr DWORD OGL_ENABLE2_COLOR_LOGIC_OP = 0x800;
inline constexpr DWORD OGL_ENABLE2_DITHER = 0x1000;
inline constexpr DWORD OGL_ENABLE2_DEPTH_TEST = 0x2000;
inline constexpr DWORD OGL_ENABLE2_STENCIL_TEST = 0x4000;
inline constexpr DWORD OGL_ENABLE2_OCCLUSION_TEST = 0x8000;
inline constexpr DWORD OGL_ENABLE2_VISIBILITY_TEST = 0x20000;

// GL_ENABLE_BIT: every capability bit.
struct OglEnableState {
  DWORD clientArrayEnables;  // 0x1 vertex .. 0x20 edge-flag array
  DWORD lightEnableBits;     // bit i: GL_LIGHTi
  DWORD enableWord0;
  DWORD enableWord1;
  DWORD enableWord2;
};

// GL_HINT_BIT: perspective correction, point, line and polygon smooth, fog,
// generate mipmap (0x8192), and a seventh word that stays GL_DONT_CARE.
struct OglHintState {
  GLenum hints[OGL_HINTS];
};

// GL_LIST_BIT.
struct OglListState {
  GLuint listBase;
};

// GL_CURRENT_BIT: the current values and the current raster position.
struct OglCurrentState {
  GLfloat currentNormal[3];
  GLfloat currentColor[4];
  GLint currentIndex;
  GLfloat currentTexCoord[4];
  BYTE rasterPosValid;
  GLfloat rasterPos[4];  // normalised device x, y, z and clip w; window x, y, z once the device converted them
  GLfloat rasterDistance;
  GLfloat rasterColor[4];
  GLint rasterIndex;
  GLfloat rasterTexCoord[4];
  BYTE currentEdgeFlag;
};

// GL_EVAL_BIT: the map grids.
struct OglMapGrid1 {
  GLfloat u1;
  GLfloat u2;
  GLint n;
};
struct OglMapGrid2 {
  GLfloat u1;
  GLfloat u2;
  GLint un;
  GLfloat v1;
  GLfloat v2;
  GLint vn;
};
struct OglEvalState {
  OglMapGrid1 mapGrid1;
  OglMapGrid2 mapGrid2;
};

// GL_TRANSFORM_BIT.
struct OglTransformState {
  GLenum matrixMode;
  GLfloat clipPlanes[OGL_MAX_CLIP_PLANES][4];  // eye space
};

// GL_VIEWPORT_BIT: the viewport rectangle and the depth range.
struct OglViewport {
  GLint x;
  GLint y;
  GLsizei width;
  GLsizei height;
  GLfloat depthRange[2];  // near, far
};

// The pixel state: the pack and unpack modes (saved by the client attribute
// stack), the transfer modes with the zoom and the read buffer
// (GL_PIXEL_MODE_BIT) and the ten pixel maps (saved by no group).
struct OglPixelState {
  PixelStorePair store;
  PixelTransferBlock transfer;
  PixelMapBlock maps;
};

// GL_POINT_BIT.
struct OglPointState {
  GLfloat pointSize;
};

// GL_LINE_BIT.
struct OglLineStipple {
  GLushort pattern;
  GLint repeat;  // 1 to 255
};
struct OglLineState {
  GLfloat lineWidth;
  OglLineStipple lineStipple;
};

// GL_POLYGON_BIT.
struct OglPolygonState {
  GLenum cullFaceMode;
  GLenum frontFace;
  GLenum polygonMode[2];     // front, back
  GLfloat polygonOffset[2];  // factor, units
};

// GL_POLYGON_STIPPLE_BIT: 32 x 32 bits, as the device module's unpack wrote them.
struct OglPolygonStipple {
  GLubyte bits[OGL_STIPPLE_BYTES];
};

// GL_TEXTURE_BIT: coordinate generation, the parameters of the bound objects
// and the environment.
struct OglTexGenRecord {
  GLenum mode;
  GLfloat eyePlane[4];  // eye space
  GLfloat objectPlane[4];
};
struct OglTextureState {
  OglTexGenRecord texGen[4];                            // S, T, R, Q
  OglTextureParams textureParams[OGL_TEXTURE_TARGETS];  // live copies of the bound objects' parameters
  GLenum texEnvMode;
  GLfloat texEnvColor[4];
  GLint texEnvLightingMode;  // glTexEnv parameter OGL_TEXTURE_LIGHTING_MODE
};

// GL_LIGHTING_BIT, in three parts that are saved apart: the base (saved at
// the push), the light model with the shade model, and each light.
struct PcmMaterial {
  GLfloat ambient[4];
  GLfloat diffuse[4];
  GLfloat specular[4];
  GLfloat emission[4];
  GLfloat shininess;
  GLfloat colorIndexes[3];  // ambient, diffuse, specular
};
struct OglLight {
  GLfloat ambient[4];
  GLfloat diffuse[4];
  GLfloat specular[4];
  GLfloat position[4];  // eye space
  GLfloat constantAttenuation;
  GLfloat linearAttenuation;
  GLfloat quadraticAttenuation;
  GLfloat spotDirection[3];  // eye space
  GLfloat spotExponent;
  GLfloat spotCutoff;
};
struct OglLightingBase {
  GLenum colorMaterialParam;
  GLenum colorMaterialFace;
  PcmMaterial frontMaterial;
  PcmMaterial backMaterial;
};
struct OglLightModel {
  GLenum shadeModel;
  GLfloat lightModelAmbient[4];
  BYTE lightModelLocalViewer;
  BYTE lightModelTwoSide;
};
struct OglLightingState {
  OglLightingBase base;
  OglLightModel model;
  OglLight lights[OGL_MAX_LIGHTS];
};

// GL_FOG_BIT.
struct OglFogState {
  GLenum fogMode;
  GLfloat fogColor[4];
  GLfloat fogIndex;
  GLfloat fogDensity;
  GLfloat fogStart;
  GLfloat fogEnd;
};

// GL_SCISSOR_BIT.
struct OglScissorState {
  GLint scissorBox[4];  // x, y, width, height
};

// GL_STENCIL_BUFFER_BIT.
struct OglStencilState {
  GLenum stencilFunc;
  GLuint stencilValueMask;
  GLint stencilRef;
  GLenum stencilOps[3];  // fail, depth fail, depth pass
  GLint clearStencil;
  GLuint stencilWriteMask;
};

// GL_DEPTH_BUFFER_BIT.
struct OglDepthState {
  GLenum depthFunc;
  GLfloat clearDepth;
  BYTE depthWriteMask;
};

// GL_COLOR_BUFFER_BIT.
struct OglColorBufferState {
  GLenum drawBuffer;     // resolved
  GLenum drawBufferArg;  // as passed
  GLenum alphaFunc;
  GLfloat alphaRef;
  GLenum blendSrc;
  GLenum blendDst;
  GLenum logicOp;
  GLfloat clearColor[4];
  BYTE colorMask[4];  // red, blue, green, alpha: blue before green
  GLint clearIndex;
  GLuint indexMask;
};

// GL_ACCUM_BUFFER_BIT.
struct OglAccumState {
  GLfloat clearAccum[4];
};

// ---------------------------------------------------------------------------
// State outside the attribute groups.

// One-dimensional and two-dimensional evaluator maps; control points in
// pool 2.
struct OglMap1 {
  GLint components;
  GLint order;
  GLfloat u1;
  GLfloat u2;
  GLfloat* points;  // order x components
};
struct OglMap2 {
  GLint components;
  GLint uOrder;
  GLint vOrder;
  GLfloat u1;
  GLfloat u2;
  GLfloat v1;
  GLfloat v2;
  GLfloat* points;  // uOrder x vOrder x components, u-major
};

// One client vertex array.
struct OglClientArray {
  const GLvoid* pointer;
  GLint size;
  GLenum type;
  GLint stride;  // effective: as given, or the packed element size
  GLint count;
  GLint userStride;
};

// The client vertex arrays: a flag byte that every array-pointer and
// client-state call clears, then the six arrays.
struct OglVertexArrayState {
  BYTE arrayFlag;
  OglClientArray arrays[OGL_CLIENT_ARRAYS];
};

// One entry of the client attribute stack.
struct OglClientAttribEntry {
  GLbitfield mask;
  PixelStorePair pixelStore;
  OglVertexArrayState vertexArrays;
};

// One light as validation derives it, in the lighting space.
struct OglLightDerived {
  GLfloat position[4];  // positional: the position; at infinity: the unit direction
  GLfloat spotDirection[3];
  GLfloat halfVector[3];
  GLfloat constantAttenuation;
  GLfloat linearAttenuation;
  GLfloat quadraticAttenuation;
  GLfloat spotCosCutoff;
};

// OglContext::derivedFlags.
inline constexpr DWORD OGL_DERIVED_PROJECTIVE = 0x1;
inline constexpr DWORD OGL_DERIVED_EYE_LIGHTING = 0x2;
inline constexpr DWORD OGL_DERIVED_NORMALIZE = 0x4;
inline constexpr DWORD OGL_DERIVED_RESCALE = 0x8;
inline constexpr DWORD OGL_DERIVED_DEVICE_PATH = 0x10;

struct OglAttribEntry;
struct OglTextureNameSpace;
struct OglListTextureSet;

struct OglContext {
  GLenum pendingError;  // the first error not yet read; GL_NO_ERROR when none
  OglVisual visual;

  // The attribute groups.
  OglEnableState enable;
  OglHintState hint;
  OglListState list;
  OglCurrentState current;
  OglEvalState eval;
  OglTransformState transform;
  OglViewport viewport;
  OglPixelState pixel;
  OglLineState line;
  OglPointState point;
  OglPolygonState polygon;
  OglPolygonStipple polygonStipple;
  OglTextureState texture;
  OglLightingState lighting;
  OglFogState fog;
  OglScissorState scissor;
  OglStencilState stencil;
  OglDepthState depth;
  OglColorBufferState colorBuffer;
  OglAccumState accum;

  // The matrix stacks (the matrix mode is in `transform`).
  GLint modelviewDepth;
  OglModelviewEntry* modelviewTop;
  GLint projectionDepth;
  OglMatrix* projectionTop;
  GLint textureDepth;
  OglMatrix* textureTop;  // the texture matrix
  OglModelviewEntry modelviewStack[OGL_MODELVIEW_DEPTH];
  OglMatrix projectionStack[OGL_PROJECTION_DEPTH];
  OglMatrix textureStack[OGL_TEXTURE_MATRIX_DEPTH];

  // Texture objects.
  OglTextureObject* defaultTextures[OGL_TEXTURE_TARGETS];
  OglTextureObject* boundTextures[OGL_TEXTURE_TARGETS];
  OglTextureObject* proxyTextures[OGL_TEXTURE_TARGETS];
  OglTextureObject* currentTexture;  // the object texturing uses, or null
  OglTextureNameSpace* sharedTextures;
  OglListTextureSet* sharedLists;
  OglContext* nextSharer;  // the next context of the share group

  // Evaluator maps (the grids are in `eval`).
  OglMap1 map1[OGL_EVAL_MAPS];
  OglMap2 map2[OGL_EVAL_MAPS];

  OglVertexArrayState vertexArrays;

  // Render modes, selection and the visibility test.
  GLenum renderMode;
  GLenum feedbackType;
  GLint feedbackSize;
  BYTE feedbackOverflow;
  GLfloat* feedbackBuffer;
  GLfloat* feedbackCursor;
  GLuint nameStack[OGL_NAME_STACK_DEPTH];
  GLint nameDepth;
  BYTE hitOpen;
  GLint hitCount;
  GLint selectSize;
  BYTE selectOverflow;
  GLuint* selectBuffer;
  GLuint* selectCursor;
  GLuint* hitRecord;  // the minimum-depth word of the open hit record
  GLint visibilitySize;
  GLint visibilityCount;
  GLubyte* visibilityBuffer;
  BYTE visibilityOverflow;
  BYTE visibilityFlag;
  BYTE visibilityStatus;

  // The attribute stacks.
  DWORD clientAttribDepth;
  OglClientAttribEntry clientAttribStack[OGL_CLIENT_ATTRIB_DEPTH];
  DWORD attribDepth;
  DWORD attribPendingMask;
  OglAttribEntry* attribStack[OGL_ATTRIB_DEPTH];  // pool 0, allocated at the first push to each depth

  GLint listNesting;  // raised for every list execution and array draw

  // Derived state, written by validation.
  DWORD derivedFlags;  // OGL_DERIVED_*
  DWORD enabledLightMask;
  DWORD localLightMask;
  DWORD spotLightMask;
  DWORD ambientLightMask;
  DWORD attenuatedLightMask;
  DWORD changedLightColors;
  DWORD changedLightGeometry;
  OglLightDerived lightDerived[OGL_MAX_LIGHTS];
  // Per light at infinity its direction as given (w 0) in the lighting
  // space: from a vertex at infinity GL's vector to such a light is the
  // difference of the two directions.
  GLfloat lightDirections[OGL_MAX_LIGHTS][4];
  GLfloat lightingViewer[4];
  GLfloat fogScale;
  GLfloat rescaleFactor;
  const OglModelviewEntry* eyeMatrix;  // the modelview entry to eye coordinates
  const OglMatrix* normalMatrix;       // the current entry's normal matrix
  OglMatrix mvpMatrix;
  OglMatrix projectionDeviceMatrix;
  OglMatrix objectDeviceMatrix;
  OglMatrix projectionInverse;
  OglMatrix viewportMatrix;
  OglMatrix deviceViewportMatrix;
  DWORD enabledClipPlanes;
  DWORD clipPlanesReady;
  GLfloat clipSpacePlanes[OGL_MAX_CLIP_PLANES][4];
  GLfloat deviceClipPlanes[OGL_MAX_CLIP_PLANES][4];
  GLfloat objectTexGenPlanes[4][4];
};

// The word counts of the groups.
static_assert(sizeof(OglMatrix) == 68);
static_assert(sizeof(OglVisual) == 52);
static_assert(sizeof(OglEnableState) == 5 * 4);
static_assert(sizeof(OglHintState) == 7 * 4);
static_assert(sizeof(OglCurrentState) == 28 * 4);
static_assert(sizeof(OglEvalState) == 9 * 4);
static_assert(sizeof(OglTransformState) == 25 * 4);
static_assert(sizeof(OglViewport) == 6 * 4);
static_assert(sizeof(OglLineState) == 3 * 4);
static_assert(sizeof(OglPolygonState) == 6 * 4);
static_assert(sizeof(OglTextureState) == 81 * 4);
static_assert(sizeof(PcmMaterial) == 20 * 4);
static_assert(sizeof(OglLight) == 24 * 4);
static_assert(sizeof(OglLightingState) == 240 * 4);
static_assert(sizeof(OglFogState) == 9 * 4);
static_assert(sizeof(OglStencilState) == 8 * 4);
static_assert(sizeof(OglDepthState) == 3 * 4);
static_assert(sizeof(OglColorBufferState) == 14 * 4);
static_assert(sizeof(OglLightDerived) == 14 * 4);

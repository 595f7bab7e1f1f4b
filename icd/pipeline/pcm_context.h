// The vertex-pipeline record of a context, PcmContext: the dirty and derived
// state words that validation fills and consumes, the 256-entry primitive
// cache, the processed vertices, pointer blocks and primitive headers of a
// batch, the stage table and the pipeline built from it. All of it lives in
// the one context block; nothing is allocated per vertex or per primitive.
#pragma once

#include <cstddef>

#include "gl/gl.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"
#include "icd/pcm_vertex.h"
#include "pipeline/pcm_state_change.h"

// Entries of the primitive cache, and the records built from them.
inline constexpr int PCM_CACHE_ENTRIES = 256;
inline constexpr int PCM_FAN_BLOCKS = 2 * PCM_CACHE_ENTRIES - 3;  // V1, V0, V2, V0, ..., V254, V0, V255
inline constexpr int PCM_PRIM_HEADERS = PCM_CACHE_ENTRIES - 2;    // the triangles of one full strip
inline constexpr int PCM_GL_PRIMITIVES = 10;                      // GL_POINTS to GL_POLYGON
inline constexpr DWORD PCM_NO_PRIMITIVE = 0x7FFFFFFF;

// PcmContext::mode.
inline constexpr DWORD PCM_MODE_RGBA = 0x1;
inline constexpr DWORD PCM_MODE_COLOR_INDEX = 0x2;
inline constexpr DWORD PCM_MODE_FRONT_RUN = 0x4;         // the run in process is front-facing
inline constexpr DWORD PCM_MODE_EYE_LIGHTING = 0x8;      // QLOGL_LIGHTING_SPACE "EC"
inline constexpr DWORD PCM_MODE_OBJECT_LIGHTING = 0x10;  // QLOGL_LIGHTING_SPACE "OC"
inline constexpr DWORD PCM_MODE_PIPELINE_VALID = 0x20;
inline constexpr DWORD PCM_MODE_RASTER_POS = 0x40;          // a raster position is being computed
inline constexpr DWORD PCM_MODE_RASTER_POS_DEVICE = 0x80;   // a raster position is pending in the device
inline constexpr DWORD PCM_MODE_RENDER = 0x100;             // output to the rasterizer slots
inline constexpr DWORD PCM_MODE_DUMP = 0x1000;              // QLOGLINT_DUMP_VDS
inline constexpr DWORD PCM_MODE_SOFTWARE_GEOMETRY = 0x2000;  // asked for by the device module
inline constexpr DWORD PCM_MODE_SELECT_REDUCED = 0x4000;     // geometry stages only, for GL_SELECT

// PcmContext::features.
inline constexpr DWORD PCM_FEATURE_VIEW_CLIP = 0x1;
inline constexpr DWORD PCM_FEATURE_USER_CLIP = 0x2;
inline constexpr DWORD PCM_FEATURE_CULL_FRONT = 0x4;
inline constexpr DWORD PCM_FEATURE_CULL_BACK = 0x8;
inline constexpr DWORD PCM_FEATURE_FOG = 0x10;
inline constexpr DWORD PCM_FEATURE_LIGHTING = 0x20;
inline constexpr DWORD PCM_FEATURE_NORMALIZE = 0x40;
inline constexpr DWORD PCM_FEATURE_RESCALE = 0x80;
inline constexpr DWORD PCM_FEATURE_FACING = 0x100;  // culling, two-sided lighting or differing polygon modes
inline constexpr DWORD PCM_FEATURE_COLOR_MATERIAL = 0x200;
inline constexpr DWORD PCM_FEATURE_TEXCOORDS = 0x400;  // texturing or texture generation
inline constexpr DWORD PCM_FEATURE_TEXGEN = 0x800;
inline constexpr DWORD PCM_FEATURE_TEXTURE = 0x1000;

// PcmContext::primitiveState.
inline constexpr DWORD PCM_PRIMSTATE_CW = 0x1;
inline constexpr DWORD PCM_PRIMSTATE_FLAT = 0x2;
inline constexpr DWORD PCM_PRIMSTATE_SMOOTH = 0x4;
inline constexpr DWORD PCM_PRIMSTATE_FOG_LINEAR = 0x8;
inline constexpr DWORD PCM_PRIMSTATE_FOG_EXP = 0x10;
inline constexpr DWORD PCM_PRIMSTATE_FOG_EXP2 = 0x20;
inline constexpr DWORD PCM_PRIMSTATE_FOG_MODES = 0x38;
inline constexpr DWORD PCM_PRIMSTATE_CM_EMISSION = 0x40;
inline constexpr DWORD PCM_PRIMSTATE_CM_AMBIENT = 0x80;
inline constexpr DWORD PCM_PRIMSTATE_CM_DIFFUSE = 0x100;
inline constexpr DWORD PCM_PRIMSTATE_CM_SPECULAR = 0x200;
inline constexpr DWORD PCM_PRIMSTATE_CM_BACK = 0x400;
inline constexpr DWORD PCM_PRIMSTATE_CM_FRONT = 0x800;
inline constexpr DWORD PCM_PRIMSTATE_COLOR_MATERIAL = 0xFC0;  // parameter and face bits
inline constexpr DWORD PCM_PRIMSTATE_SELECT = 0x1000;
inline constexpr DWORD PCM_PRIMSTATE_FEEDBACK = 0x2000;

// PcmContext::texGenModes.
inline constexpr DWORD PCM_TEXGEN_COMPLETE = 0x1;  // the current texture is complete and loaded
inline constexpr DWORD PCM_TEXGEN_NEEDS_EYE = 0x4;
inline constexpr DWORD PCM_TEXGEN_NEEDS_NORMALS = 0x8;
inline constexpr DWORD PCM_TEXGEN_S_OBJECT = 0x10;
inline constexpr DWORD PCM_TEXGEN_S_EYE = 0x20;
inline constexpr DWORD PCM_TEXGEN_S_SPHERE = 0x40;
inline constexpr DWORD PCM_TEXGEN_T_OBJECT = 0x80;
inline constexpr DWORD PCM_TEXGEN_T_EYE = 0x100;
inline constexpr DWORD PCM_TEXGEN_T_SPHERE = 0x200;
inline constexpr DWORD PCM_TEXGEN_R_OBJECT = 0x400;
inline constexpr DWORD PCM_TEXGEN_R_EYE = 0x800;
inline constexpr DWORD PCM_TEXGEN_Q_OBJECT = 0x1000;
inline constexpr DWORD PCM_TEXGEN_Q_EYE = 0x2000;

// PcmContext::transformFlags.
inline constexpr DWORD PCM_TRANSFORM_NOT_UNIFORM = 0x1;  // object-space lighting impossible
inline constexpr DWORD PCM_TRANSFORM_PROJECTIVE = 0x2;   // the projection or the modelview
inline constexpr DWORD PCM_TRANSFORM_MODELVIEW_PROJECTIVE = 0x4;

// PcmContext::lightingState.
inline constexpr DWORD PCM_LIGHTING_EYE_SPACE = 0x1;
inline constexpr DWORD PCM_LIGHTING_POSITIONAL = 0x2;  // some enabled light is positional
inline constexpr DWORD PCM_LIGHTING_LOCAL_VIEWER = 0x4;
inline constexpr DWORD PCM_LIGHTING_TWO_SIDED = 0x8;
inline constexpr DWORD PCM_LIGHTING_SEPARATE_SPECULAR = 0x10;  // specular added after texturing
inline constexpr DWORD PCM_LIGHTING_SPOT = 0x20;  // some enabled light is a spot light

// PcmContext::vertexPath.
inline constexpr DWORD PCM_PATH_DEVICE = 1;
inline constexpr DWORD PCM_PATH_SOFTWARE = 2;

// A given word: what was given for a cache entry.
inline constexpr DWORD PCM_GIVEN_XY = 0x1;
inline constexpr DWORD PCM_GIVEN_Z = 0x2;
inline constexpr DWORD PCM_GIVEN_W = 0x4;
inline constexpr DWORD PCM_GIVEN_NORMAL = 0x8;
inline constexpr DWORD PCM_GIVEN_RGB = 0x10;
inline constexpr DWORD PCM_GIVEN_ALPHA = 0x20;
inline constexpr DWORD PCM_GIVEN_INDEX = 0x100;
inline constexpr DWORD PCM_GIVEN_S = 0x200;  // T, R, Q follow
inline constexpr DWORD PCM_GIVEN_TEXCOORDS = 0x1E00;
inline constexpr DWORD PCM_GIVEN_EDGE_FLAG = 0x2000;
inline constexpr DWORD PCM_GIVEN_FRONT_AMBIENT = 0x4000;  // diffuse, specular, emission, shininess, indexes follow
inline constexpr DWORD PCM_GIVEN_FRONT_MATERIAL = 0xFC000;
inline constexpr DWORD PCM_GIVEN_BACK_AMBIENT = 0x100000;
inline constexpr DWORD PCM_GIVEN_BACK_MATERIAL = 0x3F00000;
// The current values the vertex calls give: colour, normal, index, texture
// coordinates and edge flag.
inline constexpr DWORD PCM_GIVEN_CURRENT_ATTRIBUTES = PCM_GIVEN_NORMAL | PCM_GIVEN_RGB | PCM_GIVEN_ALPHA |
                                                      PCM_GIVEN_INDEX | PCM_GIVEN_TEXCOORDS | PCM_GIVEN_EDGE_FLAG;
inline constexpr DWORD PCM_GIVEN_MATERIALS = PCM_GIVEN_FRONT_MATERIAL | PCM_GIVEN_BACK_MATERIAL;

// PcmDirtyWords::dirtyPrimitive.
inline constexpr DWORD PCM_DP_FRONT_FACE = 0x1;
inline constexpr DWORD PCM_DP_SHADE_MODEL = 0x2;
inline constexpr DWORD PCM_DP_COLOR_MATERIAL = 0x4;
inline constexpr DWORD PCM_DP_FOG_MODE = 0x8;
inline constexpr DWORD PCM_DP_FOG_COLOR = 0x10;
inline constexpr DWORD PCM_DP_FOG_INDEX = 0x20;
inline constexpr DWORD PCM_DP_FOG_RANGE = 0x40;  // density, start or end
inline constexpr DWORD PCM_DP_RENDER_MODE = 0x80;
inline constexpr DWORD PCM_DP_ARRAYS = 0x100;
inline constexpr DWORD PCM_DP_ALL = 0x1FF;
// PcmDirtyWords::dirtyTransform.
inline constexpr DWORD PCM_DT_PROJECTION_DEVICE = 0x1;
inline constexpr DWORD PCM_DT_VIEWPORT_MATRICES = 0x2;
inline constexpr DWORD PCM_DT_OBJECT_DEVICE = 0x4;
inline constexpr DWORD PCM_DT_DEPTH_RANGE = 0x8;
inline constexpr DWORD PCM_DT_VIEWPORT = 0x10;
inline constexpr DWORD PCM_DT_PROJECTIVE = 0x20;
inline constexpr DWORD PCM_DT_ALL = 0x3F;
// PcmDirtyWords::dirtyEnables.
inline constexpr DWORD PCM_DE_LIGHTING = 0x1;
inline constexpr DWORD PCM_DE_CLIP_PLANES = 0x2;
inline constexpr DWORD PCM_DE_CULL = 0x4;
inline constexpr DWORD PCM_DE_FOG = 0x8;
inline constexpr DWORD PCM_DE_NORMALIZE = 0x10;  // and rescale
inline constexpr DWORD PCM_DE_VIEW_CLIP = 0x20;
inline constexpr DWORD PCM_DE_FACING = 0x40;
inline constexpr DWORD PCM_DE_COLOR_MATERIAL = 0x80;
inline constexpr DWORD PCM_DE_TEXCOORDS = 0x100;
inline constexpr DWORD PCM_DE_TEXGEN = 0x200;
inline constexpr DWORD PCM_DE_TEXTURE = 0x400;
inline constexpr DWORD PCM_DE_ALL = 0x7FF;
// PcmDirtyWords::dirtyTexture.
inline constexpr DWORD PCM_DX_TEXTURE = 0x1;  // binding, image, parameters or enable
inline constexpr DWORD PCM_DX_MATRIX = 0x2;
inline constexpr DWORD PCM_DX_GEN_S = 0x4;  // T 0x8, R 0x10, Q 0x20
inline constexpr DWORD PCM_DX_ENVIRONMENT = 0x40;
inline constexpr DWORD PCM_DX_SPHERE = 0x100;
inline constexpr DWORD PCM_DX_OBJECT_PLANES = 0x200;
inline constexpr DWORD PCM_DX_PIXEL_TRANSFER = 0x400;
inline constexpr DWORD PCM_DX_ALL = 0x3FF;
// PcmDirtyWords::dirtyLightFlags.
inline constexpr DWORD PCM_DL_COLORS = 0x1;
inline constexpr DWORD PCM_DL_LOCAL_VIEWER = 0x2;
inline constexpr DWORD PCM_DL_MODEL_AMBIENT = 0x8;
inline constexpr DWORD PCM_DL_TWO_SIDE = 0x10;
inline constexpr DWORD PCM_DL_GEOMETRY = 0x20;
inline constexpr DWORD PCM_DL_SEPARATE_SPECULAR = 0x80;
inline constexpr DWORD PCM_DL_ALL = 0x3F;
// PcmDirtyWords::dirtySetup and deferredSetup.
inline constexpr DWORD PCM_DS_ANY = 0x1;  // only makes the word non-zero
inline constexpr DWORD PCM_DS_CLIP_PLANES = 0x2;
inline constexpr DWORD PCM_DS_PROJECTION_INVERSE = 0x4;
inline constexpr DWORD PCM_DS_EYE_MATRIX = 0x8;
inline constexpr DWORD PCM_DS_OBJECT_NORMAL_MATRIX = 0x20;
inline constexpr DWORD PCM_DS_EYE_NORMAL_MATRIX = 0x40;
inline constexpr DWORD PCM_DS_MODELVIEW_INVERSE = 0x80;
inline constexpr DWORD PCM_DS_UNIFORM_SCALE = 0x100;
inline constexpr DWORD PCM_DS_DEVICE_INVERSE = 0x200;
inline constexpr DWORD PCM_DS_SPACE = 0x10000;
inline constexpr DWORD PCM_DS_LIGHTS = 0x20000;
inline constexpr DWORD PCM_DS_VIEWER = 0x40000;
inline constexpr DWORD PCM_DS_LIGHTS_IF_SPACE = 0x80000;
inline constexpr DWORD PCM_DS_VIEWER_IF_SPACE = 0x100000;
inline constexpr DWORD PCM_DS_RESCALE = 0x1000000;
inline constexpr DWORD PCM_DS_RESCALE_IF_SPACE = 0x2000000;
// What a change of the lighting space asks for (unless lighting is always in
// eye space).
inline constexpr DWORD PCM_DS_SPACE_CHANGE =
    PCM_DS_SPACE | PCM_DS_LIGHTS_IF_SPACE | PCM_DS_VIEWER_IF_SPACE | PCM_DS_RESCALE_IF_SPACE;
inline constexpr DWORD PCM_DS_ALL = 0x31F03FF;

// PcmContext::validatedGeometry: what the running validation recomputed.
inline constexpr DWORD PCM_VG_OBJECT_DEVICE = 0x1;
inline constexpr DWORD PCM_VG_EYE_MATRIX = 0x2;
inline constexpr DWORD PCM_VG_NORMAL_MATRIX = 0x4;
inline constexpr DWORD PCM_VG_VIEWPORT = 0x8;
inline constexpr DWORD PCM_VG_CULL = 0x30;
inline constexpr DWORD PCM_VG_FRONT_FACE = 0x40;
inline constexpr DWORD PCM_VG_CLIP_ENABLES = 0x80;
inline constexpr DWORD PCM_VG_CLIP_PLANES = 0x100;
inline constexpr DWORD PCM_VG_DEPTH_RANGE = 0x200;
inline constexpr DWORD PCM_VG_PROJECTIVE = 0x400;
inline constexpr DWORD PCM_VG_SPACE = 0x800;
// PcmContext::validatedLighting.
inline constexpr DWORD PCM_VL_ENABLE = 0x1;
inline constexpr DWORD PCM_VL_POSITIONAL = 0x2;
inline constexpr DWORD PCM_VL_MODEL = 0x4;  // two-sided lighting, light-model ambient
inline constexpr DWORD PCM_VL_VIEWER = 0x8;
inline constexpr DWORD PCM_VL_SHADE_MODEL = 0x10;
inline constexpr DWORD PCM_VL_GEOMETRY = 0x20;
inline constexpr DWORD PCM_VL_COLORS = 0x40;
inline constexpr DWORD PCM_VL_NORMALS = 0x80;  // normalize, rescale
inline constexpr DWORD PCM_VL_COLOR_MATERIAL = 0x100;

// The mask of the eight lights, of the six clip planes and of the six
// client arrays.
inline constexpr DWORD PCM_ALL_LIGHTS = 0xFF;
inline constexpr DWORD PCM_ALL_CLIP_PLANES = 0x3F;
inline constexpr DWORD PCM_ALL_ARRAYS = 0x3F;
inline constexpr DWORD PCM_ARRAY_ENABLES = 0x40000;

// The first vertex of a split line loop, kept to close it.
struct PcmSavedVertex {
  GLfloat position[4];
  GLfloat normal[3];
  GLfloat color[4];
  GLfloat index;
  GLfloat texCoord[4];
  PcmMaterial frontMaterial;
  PcmMaterial backMaterial;
  DWORD edgeFlag;
  DWORD given;
};

// The primitive cache: the vertices of the primitive being specified, one
// array per attribute, indexed by the cache entry.
struct PcmVertexCache {
  DWORD allGiven;  // AND of the given words since the last reset (all ones after it)
  DWORD anyGiven;  // OR of the same words: the batch's attribute mask
  DWORD primitive;  // GL primitive type of the open primitive; PCM_NO_PRIMITIVE when none
  DWORD count;      // vertices stored
  DWORD loopPending;  // the open line loop or polygon was split by a full cache
  DWORD continued;    // the stored vertices continue a primitive a full cache split
  DWORD open;         // 1 from glBegin until the cache is reset
  DWORD ended;        // 1 once glEnd was called
  DWORD capacity[PCM_GL_PRIMITIVES];
  DWORD currentCapacity;
  GLfloat positions[PCM_CACHE_ENTRIES][4];  // z 0 and w 1 when not given
  GLfloat normals[PCM_CACHE_ENTRIES][3];
  GLfloat colors[PCM_CACHE_ENTRIES][4];  // a 1 when only r, g, b were given
  GLfloat indexes[PCM_CACHE_ENTRIES];
  GLfloat texCoords[PCM_CACHE_ENTRIES][4];  // t and r 0, q 1 when not given
  PcmMaterial frontMaterials[PCM_CACHE_ENTRIES];
  PcmMaterial backMaterials[PCM_CACHE_ENTRIES];
  DWORD edgeFlags[PCM_CACHE_ENTRIES];
  // Entry `count` collects what is given for the next vertex, and the word
  // after it is cleared in advance: one more word than the capacity.
  DWORD given[PCM_CACHE_ENTRIES + 1];
  PcmSavedVertex savedLoopVertex;
};

// The block the clip stages take new vertices, list nodes and output arrays
// from (falling back to pool 1 when it is full).
struct PcmClipScratch {
  BYTE* start;
  BYTE* cursor;
  BYTE* end;
  DWORD overflow;
};
// Its size: 3,528 bytes in a 32-bit build, scaled with the records carved
// from it.
inline constexpr std::size_t PCM_CLIP_SCRATCH_BYTES = 21 * (sizeof(PcmVertex) + sizeof(PcmVertexPtrBlock));

// The stage procedures, by slot.
inline constexpr int PCM_STAGE_SLOTS = 35;
struct PcmStageTable {
  PcmStageProc slots[PCM_STAGE_SLOTS];
};

// The pipeline built from the stage table: the counts of its four groups
// (first, per-vertex, clip, post) and their procedures in that order.
inline constexpr int PCM_PIPELINE_SLOTS = 76;
enum PcmStageGroup : int {
  PCM_GROUP_FIRST = 0,
  PCM_GROUP_PER_VERTEX = 1,
  PCM_GROUP_CLIP = 2,
  PCM_GROUP_POST = 3,
  PCM_GROUPS = 4,
};
struct PcmPipeline {
  DWORD counts[PCM_GROUPS];
  PcmStageProc procs[PCM_PIPELINE_SLOTS];
};

// The shininess table of the lighting stage: the shininess it was built
// for, the threshold, scale and offset, then the slopes and intercepts of 32
// segments.
inline constexpr int PCM_SPECULAR_SEGMENTS = 32;
struct PcmSpecularTable {
  GLfloat shininess;
  GLfloat threshold;
  GLfloat scale;
  GLfloat offset;
  GLfloat slopes[PCM_SPECULAR_SEGMENTS];
  GLfloat intercepts[PCM_SPECULAR_SEGMENTS];
};

// The dirty words that the state setters mark and validation consumes.
struct PcmDirtyWords {
  DWORD dirtyEnables;
  DWORD dirtyPrimitive;
  DWORD dirtyTexture;
  DWORD dirtyTransform;
  DWORD dirtyLightFlags;
  DWORD dirtySetup;
  DWORD dirtyComposite;      // bit 0: the composite matrix is formed again
  DWORD lightGeometryDirty;  // bit i: position, spot direction or attenuation of light i
  DWORD lightColorDirty;     // bit i: colours, spot exponent or cutoff of light i
  DWORD clipPlaneDirty;      // bit j: user clip plane j
  DWORD deferredSetup;       // set-up bits the last validation kept for the next one
  DWORD arrayDirty;          // client-array changes not yet told to the device module
  bool operator==(const PcmDirtyWords&) const = default;
};

// The state the pipeline was last built for.
struct PcmPipelineKey {
  DWORD mode;
  DWORD features;
  DWORD primitiveState;
  DWORD texGenModes;
  DWORD transformFlags;
  DWORD lightingState;
};

struct PcmContext {
  DWORD validationPending;  // non-zero while a state change waits for validation
  PcmDirtyWords dirty;
  DWORD validatedGeometry;  // geometry groups the running validation recomputed
  DWORD validatedLighting;  // lighting groups the running validation recomputed
  DWORD mode;               // PCM_MODE_*
  DWORD features;           // PCM_FEATURE_*
  DWORD primitiveState;     // PCM_PRIMSTATE_*
  DWORD texGenModes;        // PCM_TEXGEN_*
  DWORD transformFlags;     // PCM_TRANSFORM_*
  DWORD lightingState;      // PCM_LIGHTING_*
  DWORD baseVertexData;     // VDF_* bits validation chose
  DWORD vertexData;         // VDF_* bits of the batch in process
  DWORD addedVertexData;    // bits of vertexData not in baseVertexData
  PcmPipelineKey pipelineKey;
  PcmVertexCache* cache;  // always vertexCache
  PcmVertexCache vertexCache;
  PcmVertex vertices[PCM_CACHE_ENTRIES];
  PcmVertexPtrBlock sequentialBlocks[PCM_CACHE_ENTRIES];  // entry i: vertex i
  PcmVertexPtrBlock fanBlocks[PCM_FAN_BLOCKS];  // fan triangle j uses blocks 2j to 2j + 2
  PcmVertexPtrBlock quadStripBlocks[PCM_CACHE_ENTRIES];  // in fours: j, j + 1, j + 3, j + 2
  PcmPrimHeader primHeaders[PCM_PRIM_HEADERS];
  PcmClipScratch clipScratch;
  PcmStageTable stageTable;
  PcmPipeline pipeline;
  PcmStageProc selectProc;
  PcmStageProc feedbackProc;
  PcmSpecularTable specularTableFront;
  PcmSpecularTable specularTableBack;
  DWORD vertexPath;  // PCM_PATH_*
  GLfloat currentEyeNormal[3];  // the current normal transformed once
  // The inverse of OglContext.projectionDeviceMatrix, for the device clip
  // planes.
  OglMatrix projectionDeviceInverse;
};

std::size_t _qlPcm_contextSize();
// Settings, cache, stage table, pointer blocks and clip scratch (from pool 0
// of the current context): 0, or -1 when the scratch cannot be allocated.
int _qlPcm_init(PcmContext* pcm, int isRgba);
void _qlPcm_readSettings(PcmContext* pcm, int isRgba);
// The cache empty, with no primitive open.
void _qlPcm_resetCache(PcmContext* pcm);
void _qlPcm_installStageProcs(PcmContext* pcm);
// The pointer blocks and the clip scratch; 0, or -1 without memory.
int _qlPcm_initCacheBlocks(PcmContext* pcm);
void _qlPcm_free(PcmContext* pcm);

// State changes (pcm_state_change.cpp).

// What the table gives for a code, without the effects beyond the dirty
// words: ORs the group and item bits into the words, the lighting-space
// bits as the mode says.
void _qlPcm_recordChange(PcmDirtyWords& words, DWORD mode, DWORD code);

// Validation and its services (pcm_validate.cpp).

// Records that the piece of GL state a state-change code names changed;
// validation becomes pending and DiPublicContext.stateFlags says so. Never
// called between glBegin and glEnd.
void _qlPcm_markDirty(IcdContext* context, DWORD code);
// The colour-material codes that take effect at once: the code's bit, then
// validation.
void _qlPcm_invalidate(IcdContext* context, DWORD code);
// Every state group counts as changed (make-current).
void _qlPcm_markAllDirty(IcdContext* context);
// The client driver's Begin with validation: immediate entry 0 and
// DiPublicContext.begin.
void _qlPcm_begin(GLenum mode);
// The validation pass on the context.
void _qlPcm_validate(IcdContext* context);
// Validates when a pixel-transfer change waits.
void _qlPcm_validateIfNeeded();
// The device module asks for (1) or gives up (any other value) the software
// geometry path (DiPublicContext.setSoftwareGeometry).
void _qlPcm_setSoftwareGeometry(INT ask);
// Puts the software vertex path and _qlPcm_begin back (release).
void _qlPcm_useSoftwareVertexProcs(IcdContext* context);
// The client driver's own first 122 immediate entries back in the table.
void _qlPcm_restoreImmediateProcs();
// Brings pending vertex work up to date before the GL state is read or
// copied.
void _qlPcm_flushVertices(IcdContext* context);
// The current values, respectively the current materials, were replaced
// wholesale: the vertex path takes the new ones.
void _qlPcm_reloadCurrentAttributes(IcdContext* context);
void _qlPcm_reloadCurrentMaterials(IcdContext* context);
// The fog term of the current raster position
// (DiPublicContext.rasterPosFogFactor).
GLfloat _qlPcm_rasterPosFogFactor();

// The pipeline (pcm_pipeline_build.cpp).

// The stage bits of a pipeline: what the state needs done to each vertex.
inline constexpr DWORD PCM_NEED_COPY = 0x1;  // the attribute copy
inline constexpr DWORD PCM_NEED_FACING = 0x2;
inline constexpr DWORD PCM_NEED_FOG = 0x4;
inline constexpr DWORD PCM_NEED_LIGHTING = 0x8;
inline constexpr DWORD PCM_NEED_DIVIDE = 0x10;  // the perspective divide
inline constexpr DWORD PCM_NEED_EYE = 0x20;
inline constexpr DWORD PCM_NEED_NORMALS = 0x40;
inline constexpr DWORD PCM_NEED_NORMALIZE = 0x80;
inline constexpr DWORD PCM_NEED_RESCALE = 0x100;
inline constexpr DWORD PCM_NEED_OBJECT_NORMALIZE = 0x200;
inline constexpr DWORD PCM_NEED_OBJECT_RESCALE = 0x400;
inline constexpr DWORD PCM_NEED_CLIP_COORDS = 0x800;  // the first stage
inline constexpr DWORD PCM_NEED_OBJECT = 0x1000;
inline constexpr DWORD PCM_NEED_VIEW_CODES = 0x2000;  // view-volume outcodes in the first stage
inline constexpr DWORD PCM_NEED_PLANE_CODES = 0x4000;  // user-plane outcodes in the first stage
inline constexpr DWORD PCM_NEED_VIEW_CLIP = 0x8000;
inline constexpr DWORD PCM_NEED_USER_CLIP = 0x10000;
inline constexpr DWORD PCM_NEED_TEXGEN = 0x20000;
inline constexpr DWORD PCM_NEED_TEXTURE_MATRIX = 0x40000;
inline constexpr DWORD PCM_NEED_DUMP = 0x80000000;
// What GL_SELECT keeps outside a raster position: the geometry stages.
inline constexpr DWORD PCM_NEED_SELECT = 0xFFF9E813;

// Which vertex path the state asks for (the device module's request for
// software geometry included).
DWORD _qlPcm_chooseVertexPath(IcdContext* context);
// Builds the pipeline unless it was built for the same state; marks it valid.
void _qlPcm_buildPipeline(IcdContext* context);
// The stage bits the state needs (PCM_NEED_*).
DWORD _qlPcm_neededStages(PcmContext* pcm);
// The vertex-data word the state needs, to PcmContext.baseVertexData.
void _qlPcm_chooseVertexData(IcdContext* context);

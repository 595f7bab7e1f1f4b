// The records of a batch of processed primitives, as the client driver's
// vertex pipeline builds them and the device module's post-transform
// rasterizers read them:
//
// - PcmVertex, one processed vertex;
// - PcmVertexPtrBlock, a vertex pointer with the vertex's cache entry;
// - PcmPrimHeader, one primitive (or piece of one) of the batch;
// - PcmPipelineRun, the run record that every stage, output procedure and
//   rasterizer slot receives, whose first field is the run's first header;
// - the vertex-data bits that say which PcmVertex fields a batch carries.
//
// Both deliverables are built from this header; every field keeps its order,
// width and meaning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl.h"
#include "win32/types.h"

struct IcdContext;
struct PcmContext;

// The three window words the rasterizers write into each vertex of a run
// before they draw it: x, y and z as floats (triangles and points), or x and
// y as signed 16.16 fixed-point numbers with z a float (lines). The vertex
// pipeline neither reads nor clears them.
union PcmWindowCoord {
  GLfloat asFloat[3];
  std::int32_t asFixed[3];
};

// PcmVertex::vClipCodes: the view-volume outcodes.
inline constexpr DWORD PCM_CLIP_LEFT = 0x1;    // x < -w
inline constexpr DWORD PCM_CLIP_RIGHT = 0x2;   // x > w
inline constexpr DWORD PCM_CLIP_BOTTOM = 0x4;  // y < -w
inline constexpr DWORD PCM_CLIP_TOP = 0x8;     // y > w
inline constexpr DWORD PCM_CLIP_NEAR = 0x10;   // z < -w
inline constexpr DWORD PCM_CLIP_FAR = 0x20;    // z > w
// PcmVertex::mClipCodes: user clip plane j is bit PCM_CLIP_USER_SHIFT + j.
inline constexpr int PCM_CLIP_USER_SHIFT = 6;

// One processed vertex. It holds no pointers, so whole records can be
// copied.
struct PcmVertex {
  DWORD vClipCodes;
  DWORD mClipCodes;
  GLfloat objCoord[4];         // w 1 where the transform needs it
  GLfloat eyeCoord[4];
  GLfloat processedNormal[3];  // transformed, normalised or rescaled
  GLfloat clipCoord[4];
  GLfloat nDCoord[4];          // clip coordinates times wReciprocal
  GLfloat color[4];            // lit or copied, clamped to [0, 1]
  GLfloat colorIndex;
  GLfloat specularColor[4];
  GLfloat texCoord[4];         // generated, transformed, divided by w when pre-divided
  GLfloat wReciprocal;         // 1 / clip w (1 when nothing is projective)
  GLfloat fogInterpolant;
  DWORD edgeFlag;
  PcmWindowCoord windowCoord;  // the rasterizers' scratch
};

// A vertex of a primitive: the processed record, and its entry in the cache
// arrays, from which a stage reads the inputs.
struct PcmVertexPtrBlock {
  PcmVertex* vertex;
  DWORD index;
};

// PcmPrimHeader::flags: the kind of primitive, then how it relates to its
// neighbours.
inline constexpr DWORD PCM_PRIM_POINTS = 0x1;
inline constexpr DWORD PCM_PRIM_LINES = 0x2;
inline constexpr DWORD PCM_PRIM_LINE_STRIP = 0x4;
inline constexpr DWORD PCM_PRIM_LINE_LOOP = 0x8;
inline constexpr DWORD PCM_PRIM_TRIANGLES = 0x10;
inline constexpr DWORD PCM_PRIM_QUADS = 0x20;
inline constexpr DWORD PCM_PRIM_POLYGON = 0x40;
inline constexpr DWORD PCM_PRIM_QUAD_STRIP_QUAD = 0x80;
inline constexpr DWORD PCM_PRIM_STRIP_TRIANGLE = 0x100;
inline constexpr DWORD PCM_PRIM_FAN_TRIANGLE = 0x200;
// The facing sense is reversed: odd members of triangle and quad strips, and
// every fan triangle, whose blocks list V(j+1), V0, V(j+2).
inline constexpr DWORD PCM_PRIM_REVERSED = 0x800;
// First header only: a piece of a polygon or line loop that goes on in the
// next batch, so its closing edge is not part of this one.
inline constexpr DWORD PCM_PRIM_OPEN = 0x1000;
// Line strips and polygons: the piece continues a primitive of the previous
// batch.
inline constexpr DWORD PCM_PRIM_CONTINUED = 0x2000;
// The kinds that have a face.
inline constexpr DWORD PCM_PRIM_POLYGONAL = 0x3F0;

// The kind bits of each GL primitive type (GL_POINTS to GL_POLYGON).
inline constexpr DWORD PCM_PRIM_KIND_OF_MODE[10] = {
    PCM_PRIM_POINTS,
    PCM_PRIM_LINES,
    PCM_PRIM_LINE_LOOP,
    PCM_PRIM_LINE_STRIP,
    PCM_PRIM_TRIANGLES,
    PCM_PRIM_STRIP_TRIANGLE,
    PCM_PRIM_FAN_TRIANGLE | PCM_PRIM_REVERSED,
    PCM_PRIM_QUADS,
    PCM_PRIM_QUAD_STRIP_QUAD,
    PCM_PRIM_POLYGON,
};

// One primitive of a batch; a batch is an array of them with a count.
struct PcmPrimHeader {
  PcmVertexPtrBlock* blocks;  // the primitive's first block
  DWORD numVertices;
  DWORD mode;   // GL primitive type (GL_POLYGON for what clipping puts in a primitive's place)
  DWORD flags;  // PCM_PRIM_*
  // 0 when the batch is built; then what the clip stages found: > 0 that many
  // primitives pass, < 0 that many are dropped, 0 the first was clipped and
  // replaced.
  std::int32_t clipResult;
};

// PcmContext::vertexData: the PcmVertex fields a batch carries beyond the
// normalised device coordinates.
inline constexpr DWORD VDF_TEXTURE_PER_VERTEX = 0x1;
inline constexpr DWORD VDF_SPECULAR_RGB_PER_VERTEX = 0x2;
inline constexpr DWORD VDF_W_RECIPROCAL_PER_VERTEX = 0x4;
inline constexpr DWORD VDF_FOG_FACTOR_PER_VERTEX = 0x8;
inline constexpr DWORD VDF_RGBA_PER_VERTEX = 0x10;
inline constexpr DWORD VDF_INDEX_PER_VERTEX = 0x20;
inline constexpr DWORD VDF_EDGE_FLAG_PER_VERTEX = 0x40;

struct PcmPipelineRun;

// A stage procedure, and the selection and feedback outputs: (vertex count,
// the run's blocks, primitive count, the run record) -> a result the runner
// interprets.
using PcmStageProc = int (*)(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount,
                             PcmPipelineRun* run);

// PcmPipelineRun::facing.
inline constexpr DWORD PCM_FACING_FRONT = 1;
inline constexpr DWORD PCM_FACING_BACK = 2;

// The run record: the runner passes it to every stage and output call.
struct PcmPipelineRun {
  PcmPrimHeader* header;  // the first header of the current run
  PcmContext* pcm;
  PcmStageProc* cursor;  // the next stage to call, in the pipeline's list
  DWORD runPrimitives;
  DWORD fanHubSwapped;  // 1 while the batch's first block points at the fan's hub
  DWORD runVertices;
  IcdContext* icd;
  DWORD facing;         // PCM_FACING_*
  DWORD primitiveMode;  // GL primitive type of the batch
  // The runner's own bookkeeping.
  DWORD advance;            // vertices the next run starts after
  DWORD clippedPrimitives;  // primitives processed in a clipped run
  PcmVertex* savedHubVertex;  // what the first block pointed at before the hub
  DWORD savedVertexData;
  PcmStageProc selectProc;
  PcmStageProc feedbackProc;
  PcmStageProc* perVertexCursor;
  PcmStageProc* clipCursor;
};

static_assert(sizeof(PcmVertex) == 160);
static_assert(offsetof(PcmVertex, objCoord) == 8);
static_assert(offsetof(PcmVertex, clipCoord) == 52);
static_assert(offsetof(PcmVertex, nDCoord) == 68);
static_assert(offsetof(PcmVertex, color) == 84);
static_assert(offsetof(PcmVertex, colorIndex) == 100);
static_assert(offsetof(PcmVertex, specularColor) == 104);
static_assert(offsetof(PcmVertex, texCoord) == 120);
static_assert(offsetof(PcmVertex, wReciprocal) == 136);
static_assert(offsetof(PcmVertex, fogInterpolant) == 140);
static_assert(offsetof(PcmVertex, edgeFlag) == 144);
static_assert(offsetof(PcmVertex, windowCoord) == 148);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PcmVertexPtrBlock) == 8);
static_assert(sizeof(PcmPrimHeader) == 20);
static_assert(offsetof(PcmPrimHeader, numVertices) == 4);
static_assert(offsetof(PcmPrimHeader, flags) == 12);
static_assert(offsetof(PcmPrimHeader, clipResult) == 16);
static_assert(offsetof(PcmPipelineRun, cursor) == 8);
static_assert(offsetof(PcmPipelineRun, icd) == 24);
static_assert(offsetof(PcmPipelineRun, primitiveMode) == 32);
#endif

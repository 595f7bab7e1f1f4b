// The pixel stage planner: the stage records of the module's two static
// lists, the four pipelines of a context, the choice of a chain of records
// for the current state and the client's format and type, and the runner
// that passes an image through the chain.
#pragma once

#include <cstdint>
#include <span>

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "win32/types.h"

// The stage letters.
inline constexpr DWORD PIXEL_STAGE_PUT = 0x01;
inline constexpr DWORD PIXEL_STAGE_FRAGMENT = 0x02;
inline constexpr DWORD PIXEL_STAGE_ZOOM = 0x04;
inline constexpr DWORD PIXEL_STAGE_PACK = 0x08;
inline constexpr DWORD PIXEL_STAGE_TRANSFER = 0x10;
inline constexpr DWORD PIXEL_STAGE_UNPACK = 0x20;
inline constexpr DWORD PIXEL_STAGE_GET = 0x40;
inline constexpr DWORD PIXEL_STAGE_LETTERS = 0x7F;
inline constexpr DWORD PIXEL_STAGE_DRAWING = 0x37;
inline constexpr DWORD PIXEL_STAGE_READING = 0x58;

// The pipelines and their letters.
inline constexpr int DSM_PIXEL_READ = 0;
inline constexpr int DSM_PIXEL_COPY = 1;
inline constexpr int DSM_PIXEL_DRAW = 2;
inline constexpr int DSM_PIXEL_BITMAP = 3;
inline constexpr DWORD kDsmPixelPipelineLetters[DSM_PIXEL_PIPELINES] = {0x58, 0x57, 0x37, 0x23};

// pixelPathFlags outside a run.
inline constexpr DWORD DSM_PIXEL_TRANSFER_ON = 0x10;
inline constexpr DWORD DSM_PIXEL_STORE_OTHER = 0x400000;
inline constexpr DWORD DSM_PIXEL_PACK_PLAIN = 0x800000;
inline constexpr DWORD DSM_PIXEL_UNPACK_PLAIN = 0x1000000;
inline constexpr DWORD DSM_PIXEL_READ_SPLIT = 0x4000000;
inline constexpr DWORD DSM_PIXEL_MAP_STENCIL = 0x10000000;
inline constexpr DWORD DSM_PIXEL_MAP_COLOR = 0x20000000;

// The format-class word: bits 0 to 18 name formats, bits 19 to 31 types.
inline constexpr DWORD DSM_CLASS_FORMATS = 0x7FFFF;
inline constexpr DWORD DSM_CLASS_TYPES = 0xFFF80000;
// The classes the module names.
inline constexpr DWORD DSM_CLASS_BITMAP = 0x8000001;    // GL_COLOR_INDEX, GL_BITMAP
inline constexpr DWORD DSM_CLASS_FB_RGB = 0x200200;     // 32-bit pixels without alpha
inline constexpr DWORD DSM_CLASS_FB_RGBA = 0x200100;    // GL_RGBA, GL_UNSIGNED_BYTE
inline constexpr DWORD DSM_CLASS_FB_INDEX = 0x2000001;  // GL_COLOR_INDEX, GL_UNSIGNED_INT

// The format that the class bit 0x200 stands for (GL_BITMAP as a format).
inline constexpr GLenum DSM_FORMAT_BITMAP = GL_BITMAP;

// A stage procedure: from the input image to the output image.
using DsmPixelProc = INT (*)(DsmPixelImage* in, DsmPixelImage* out);

// A stage record: the letters it performs, the conditions on the state word
// (the pipeline's letters with pixelPathFlags above bit 6), REMF, RMMF and
// the front BFD word (value under mask), the classes it accepts and
// produces (value with its mask: a mask without format bits, or without
// type bits, leaves that part free), its procedure and name.
struct DsmPixelRasterizer {
  DWORD letters;
  DWORD stateValue;
  DWORD stateMask;
  DWORD remfValue;
  DWORD remfMask;
  DWORD rmmfValue;
  DWORD rmmfMask;
  DWORD bfdValue;
  DWORD bfdMask;
  DWORD formatA;
  DWORD formatAMask;
  DWORD formatB;
  DWORD formatBMask;
  DsmPixelProc proc;
  const char* name;
};

// The two lists, each without its closing record.
std::span<const DsmPixelRasterizer> dsmPixelImageStages();
std::span<const DsmPixelRasterizer> dsmPixelBitmapStages();

// The format-class word of a GL format and type (0 for neither known).
DWORD _qlTalvorDSM_encodePixelMask(GLenum format, GLenum type);
// The first format and the first type of a class word, in the fixed order;
// a part without a bit leaves its output untouched.
void _qlTalvorDSM_decodePixelMask(DWORD mask, GLenum* format, GLenum* type);
// A record's class (value v, mask m) accepts class word c.
constexpr bool dsmClassMatches(DWORD v, DWORD m, DWORD c) {
  return ((v & c & DSM_CLASS_FORMATS) != 0 || (m & DSM_CLASS_FORMATS) == 0) &&
         ((v & c & DSM_CLASS_TYPES) != 0 || (m & DSM_CLASS_TYPES) == 0);
}

// Sets the four pipelines' letters, lists and condition masks.
void _qlTalvorDSM_initPixelPipelines();
void dsmInitPixelPipelines(DsmPrivateContext& record);

// The re-plan test: whether the state differs from the pipeline's
// snapshots for the target class.
bool dsmPixelPipelineStale(const DsmPrivateContext& record, int index, DWORD targetClass);

// Plans the pipeline's chain for the current state; a failure records
// GL_OUT_OF_MEMORY and leaves no stages.
void _qlTalvorDSM_planPixelStages(INT index, GLenum format, GLenum type);
void dsmPlanPixelStages(DsmPrivateContext& record, const DiPublicContext* di, int index, GLenum format,
                        GLenum type);

// Runs the planned chain from `in` to `out`; 0 when a scratch image could
// not be had (GL_OUT_OF_MEMORY recorded), else 1.
INT _qlTalvorDSM_runPixelStages(DsmPixelImage* in, DsmPixelImage* out, INT index);
INT dsmRunPixelStages(DsmPrivateContext& record, const DiPublicContext* di, DsmPixelImage* in, DsmPixelImage* out,
                      int index);

// The element and component counts of a scratch image, and its row bytes
// and size; false when they do not fit the image record.
struct DsmScratchShape {
  GLint pixelBytes;
  GLint rowBytes;
  std::uint64_t bytes;
};
bool dsmScratchShape(GLenum format, GLenum type, GLint width, GLint height, DsmScratchShape& shape);

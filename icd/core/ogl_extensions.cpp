// DrvGetProcAddress and the extension functions it hands out.
#include "core/ogl_extensions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ogl_nop.h"
#include "core/proc_tables.h"
#include "core/render_modes.h"
#include "core/sum_context.h"
#include "icd/gl_exports.h"
#include "icd/ogl_context.h"

namespace {

// Buffer regions live in pool 2 of their context.
constexpr INT kRegionPool = 2;
// createSurface's flag for a buffer region: the rectangle's y is used as given.
constexpr DWORD kSurfaceKeepY = 4;
// glPolygonOffsetEXT's bias is in units of the full range of a 24-bit depth buffer.
constexpr double kDepthRange24 = 16777215.0;

// The device records of the current context, or null.
DsmPublicContext* currentDevice() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr ? context->dsmPublic : nullptr;
}

// Dereferences the context without a check, so a caller has to rule out null first, as
// glReadBufferRegion, glDrawBufferRegion and glValidBackBufferHint do.
bool swapCopies(const IcdContext* context) { return context->sum->swapCopy != 0; }

// Clamps to the GLint range instead of letting the narrowing wrap: 2147483657 becomes 2147483647.
GLint saturate(std::int64_t value) {
  return static_cast<GLint>(std::clamp<std::int64_t>(value, std::numeric_limits<GLint>::min(),
                                                    std::numeric_limits<GLint>::max()));
}

// Widens [start, start + length) to cover the stored [from, from + span):
// the start moves left to the stored start, then the end right to the
// stored end.
void widen(GLint& start, GLsizei& length, GLint from, GLsizei span) {
  // The sums are made in 64 bits because a start near the GLint maximum plus a length would
  // overflow 32. With start 10, length 20 and a stored span of 50 from 5, the left step gives 5
  // and 25, which ends at 30; the stored end is 55, so the length becomes 50. A range that already
  // covers the stored one is left unchanged.
  std::int64_t first = start;
  std::int64_t size = length;
  if (first > from) {
    size += first - from;
    first = from;
  }
  std::int64_t storedEnd = std::int64_t{from} + span;
  if (first + size < storedEnd) size = storedEnd - first;
  start = saturate(first);
  length = saturate(size);
}

// A procedure handed out under a name, of the type its callers cast it back to.
template <typename Procedure>
PROC handOut(Procedure procedure) {
  // A function pointer may be cast to another function type and back without loss, but it may only
  // be called through its real type, so the caller must cast the PROC back before using it.
  return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(procedure));
}

// The names in comparison order, each with what it gives.
struct Extension {
  const char* name;
  // Run at each lookup rather than once, so an entry can answer according to the context current
  // at that moment.
  PROC (*resolve)();
};

// The argument gives the string, the PFN_ type and the function at once, so the three cannot drift
// apart. The address is passed as that PFN_ type, so a function whose signature differs from it
// does not compile.
#define QL_FIXED(name) \
  {#name, [] { return handOut<PFN_##name>(&name); }}
constexpr Extension kExtensions[] = {
    QL_FIXED(glTexImage3DEXT),
    QL_FIXED(glTexSubImage3DEXT),
    QL_FIXED(glGetHardwareBufferQLEXT),
    QL_FIXED(glCreateSurfaceQLEXT),
    QL_FIXED(glSaveSurfaceQLEXT),
    QL_FIXED(glRestoreSurfaceQLEXT),
    QL_FIXED(glFreeSurfaceQLEXT),
    QL_FIXED(glNewBufferRegion),
    QL_FIXED(glReadBufferRegion),
    QL_FIXED(glDrawBufferRegion),
    QL_FIXED(glDeleteBufferRegion),
    QL_FIXED(glBufferRegionEnabled),
    QL_FIXED(glAddSwapHintRectWIN),
    QL_FIXED(glPolygonOffsetEXT),
    // Entry 350 of the immediate record, which owns no slot.
    {"glDrawArraySetQL", [] { return handOut<PFN_glDrawArraySetQL>(_qlOcm_immediateProcs.glDrawArraySetQL); }},
    QL_FIXED(glValidBackBufferHint),
    {"glWindowBackBufferHint", [] { return handOut(_qlOgl_nop<PFN_glWindowBackBufferHint>); }},
    // The module's procedure, unless it left the slot at the preset no-op.
    {"glQLKTXVertexArray",
     [] {
       DsmPublicContext* device = currentDevice();
       // The test is by address against the no-op instantiated for the field's own type; a no-op
       // of another signature would not be recognised and would be handed out as a real procedure.
       if (device == nullptr || device->ktxVertexArray == _qlOgl_nop<decltype(device->ktxVertexArray)>) {
         // Spelled as a PROC because both returns of the lambda must deduce the same type; a bare
         // nullptr would not compile.
         return PROC{nullptr};
       }
       return handOut<PFN_glQLKTXVertexArray>(device->ktxVertexArray);
     }},
    QL_FIXED(glVisibilityBufferQL),
    QL_FIXED(glNextVisibilityTestQL),
};
#undef QL_FIXED
static_assert(std::size(kExtensions) == QL_ICD_EXTENSION_COUNT);

}  // namespace

PROC DrvGetProcAddress(LPCSTR name) {
  if (name == nullptr) return nullptr;
  for (const Extension& extension : kExtensions) {
    // The match is exact and case-sensitive. A known name can still give null, since the resolver
    // has the last word.
    if (std::strcmp(name, extension.name) == 0) return extension.resolve();
  }
  return nullptr;
}

GLint glGetHardwareBufferQLEXT() {
  DsmPublicContext* device = currentDevice();
  if (device == nullptr) return 0;
  // Both buffers are required: a device that has only one of the two bits fails the masked
  // comparison and reports 0.
  constexpr DWORD kNeeded = DSM_BUFFER_BACK_LEFT | DSM_BUFFER_DEPTH;
  if ((device->hardwareBuffers & kNeeded) != kNeeded) return 0;
  return (device->deviceFlags & DSM_DEVICE_TEXTURE_HW) != 0 ? 3 : 1;
}

GLint glCreateSurfaceQLEXT(void** surface, GLuint bufferMask) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return 0;
  const OglViewport& viewport = context->ogl->viewport;
  // The surface takes its size from the current viewport, not from the caller, and passes no
  // flags, unlike the one a buffer region creates.
  context->dsmPublic->createSurface(viewport.width, viewport.height, bufferMask, surface, 0);
  return 1;
}

GLint glSaveSurfaceQLEXT(void* surface, GLint x, GLint y, GLsizei width, GLsizei height, GLuint bufferMask) {
  DsmPublicContext* device = currentDevice();
  if (device == nullptr) return 0;
  device->saveSurface(x, y, width, height, bufferMask, surface);
  return 1;
}

GLint glRestoreSurfaceQLEXT(void* surface, GLint x, GLint y, GLsizei width, GLsizei height, GLuint bufferMask) {
  DsmPublicContext* device = currentDevice();
  if (device == nullptr) return 0;
  device->restoreSurface(x, y, width, height, bufferMask, surface);
  return 1;
}

GLint glFreeSurfaceQLEXT(void* surface) {
  DsmPublicContext* device = currentDevice();
  if (device == nullptr) return 0;
  device->freeSurface(surface);
  return 1;
}

BufferRegion* glNewBufferRegion(GLenum type) {
  // The record belongs to the current context's pool: none without one.
  if (_qlGlob_currentContext() == nullptr) return nullptr;
  auto* region = static_cast<BufferRegion*>(_qlGlob_poolCalloc(1, sizeof(BufferRegion), kRegionPool));
  if (region == nullptr) return nullptr;
  // The type is a bit number: 3 gives the mask 8. Shifting a 32-bit value by 32 or more is
  // undefined, so such types get an empty mask.
  region->bufferMask = type < 32 ? DWORD{1} << type : 0;
  region->surface = nullptr;
  return region;
}

void glReadBufferRegion(BufferRegion* region, GLint x, GLint y, GLsizei width, GLsizei height) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || region == nullptr || width <= 0 || height <= 0) return;
  DsmPublicContext* device = context->dsmPublic;
  // A region holds one surface at a time, so a repeated read releases the previous one before the
  // pointer is overwritten; otherwise it would leak.
  if (region->surface != nullptr) {
    device->freeSurface(region->surface);
    region->surface = nullptr;
  }
  // The width that createSurface returns, not the requested one, is used for the save and recorded
  // below, so the stored rectangle matches what was saved.
  GLsizei reserved = device->createSurface(width, height, region->bufferMask, &region->surface, kSurfaceKeepY);
  device->saveSurface(x, y, reserved, height, region->bufferMask, region->surface);
  if (!swapCopies(context)) {
    region->x = x;
    region->y = y;
    region->width = reserved;
    region->height = height;
  }
}

// Needs an earlier glReadBufferRegion, since without a surface it does nothing. The last two
// arguments are ignored.
void glDrawBufferRegion(BufferRegion* region, GLint x, GLint y, GLsizei width, GLsizei height, GLint, GLint) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || region == nullptr || width <= 0 || height <= 0 || region->surface == nullptr) return;
  GLint drawX = x;
  GLint drawY = y;
  GLsizei drawWidth = width;
  GLsizei drawHeight = height;
  bool keepsRectangle = !swapCopies(context);
  if (keepsRectangle) {
    // Takes in the rectangle recorded by the last read or draw, so a region redrawn elsewhere also
    // covers its former place. A record of 0 to 100 and a draw at 50 of width 100 restore 0 to
    // 150.
    widen(drawX, drawWidth, region->x, region->width);
    widen(drawY, drawHeight, region->y, region->height);
  }
  context->dsmPublic->restoreSurface(drawX, drawY, drawWidth, drawHeight, region->bufferMask, region->surface);
  if (keepsRectangle) {
    // Records the requested rectangle, not the widened one, so the covered area does not grow with
    // each draw. This has to follow the widening, which still needs the old values.
    region->x = x;
    region->y = y;
    region->width = width;
    region->height = height;
  }
}

void glDeleteBufferRegion(BufferRegion* region) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || region == nullptr) return;
  // The surface goes first, because the record holds the pointer to it.
  if (region->surface != nullptr) context->dsmPublic->freeSurface(region->surface);
  region->bufferMask = 0;
  region->surface = nullptr;
  // Must name the same pool that glNewBufferRegion allocated from.
  _qlGlob_poolFree(region, kRegionPool);
}

GLint glBufferRegionEnabled() { return _qlGlob_currentContext() != nullptr ? 1 : 0; }

void glAddSwapHintRectWIN(GLint x, GLint y, GLsizei width, GLsizei height) {
  DsmPublicContext* device = currentDevice();
  if (device == nullptr) return;
  device->addSwapHintRect(std::max(x, 0), std::max(y, 0), width, height);
}

GLboolean glValidBackBufferHint(GLint x, GLint y, GLsizei width, GLsizei height) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || !swapCopies(context)) return GL_FALSE;
  // The origin is clamped as in glAddSwapHintRectWIN, so the same rectangle reaches the device
  // with the same numbers in both calls.
  BOOL valid = context->dsmPublic->validBackBufferHint(std::max(x, 0), std::max(y, 0), width, height);
  return valid != 0 ? GL_TRUE : GL_FALSE;
}

void glPolygonOffsetEXT(GLfloat factor, GLfloat bias) {
  // The product is formed in double and narrowed once at the end: a bias of 0.5 becomes 8388607.5
  // units. The factor passes through unscaled.
  glPolygonOffset(factor, static_cast<GLfloat>(bias * kDepthRange24));
}

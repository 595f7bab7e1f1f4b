// Surfaces and buffer regions.
#include "core/surfaces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/dsm_current.h"
#include "core/escapes.h"
#include "icd/ogl_context.h"

namespace {

constexpr DWORD kColour = QL_REGION_FRONT | QL_REGION_BACK;
constexpr DWORD kAllBuffers = kColour | QL_REGION_DEPTH | QL_REGION_STENCIL;
// Flag bit 2: the module takes the rectangle's y as given (the kernel, for
// its part, leaves the front buffer alone).
constexpr DWORD kKeepY = QL_REGION_KEEP_FRONT;
// A save moves x down and the rectangle's end up to a multiple of 8 at
// most: each area row holds 8 pixels more than the rounded width.
constexpr std::uint64_t kAlignmentSlack = 8;
// The stencil area holds one byte a pixel, four pixels a word.
constexpr std::uint64_t kStencilPixelsPerWord = 4;

struct Current {
  IcdContext* context;
  DsmPrivateContext* record;
};

bool current(Current& c) {
  c.context = _qlTalvorDSM_currentContext();
  c.record = _qlTalvorDSM_currentPrivate();
  return c.context != nullptr && c.record != nullptr && c.context->diPublic != nullptr;
}

// Colour pixels per 32-bit word.
DWORD pixelsPerWord(const DsmPrivateContext* record) {
  switch (record->colorBits) {
    case 8:
      return 4;
    case 12:
    case 16:
      return 2;
    default:
      return 1;
  }
}

std::uint64_t roundUp(std::uint64_t value, std::uint64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// The multiple a rectangle's start is aligned to in the areas.
DWORD startMultiple(DWORD mask, DWORD p) {
  if ((mask & QL_REGION_STENCIL) != 0) return 64;
  return (mask & kColour) != 0 ? 8 * p : 8;
}

DsmSurfaceExtent* extentOf(void* surface) {
  return reinterpret_cast<DsmSurfaceExtent*>(static_cast<std::byte*>(surface) - sizeof(DsmSurfaceExtent));
}

DsmBufferRegion* regionOf(void* surface) { return static_cast<DsmBufferRegion*>(surface); }

// y measured from the top of the viewport, unless the creator keeps y.
GLint flipped(const Current& c, const DsmBufferRegion& region, GLint y, GLsizei height) {
  if ((region.flags & kKeepY) != 0 || c.context->ogl == nullptr) return y;
  return static_cast<GLint>(std::int64_t{c.context->ogl->viewport.height} - height - y);
}

}  // namespace

DsmSurfaceExtent* dsmSurfaceExtent(void* surface) { return surface != nullptr ? extentOf(surface) : nullptr; }

INT _qlTalvorDSM_createSurface(GLsizei width, GLsizei height, DWORD bufferMask, void** surface, DWORD flags) {
  Current c;
  if (surface != nullptr) *surface = nullptr;
  if (!current(c) || surface == nullptr) return 0;
  DiPublicContext* di = c.context->diPublic;
  const DWORD p = pixelsPerWord(c.record);
  const DWORD mask = bufferMask & kAllBuffers;
  const std::uint64_t w = static_cast<std::uint64_t>(std::max<GLsizei>(width, 0));
  const std::uint64_t h = static_cast<std::uint64_t>(std::max<GLsizei>(height, 0));
  const std::uint64_t rounded = roundUp(w, startMultiple(mask, p));
  // Pixels of each area.
  const std::uint64_t n = h * (rounded + kAlignmentSlack);
  const std::uint64_t stencilBytes = (mask & QL_REGION_STENCIL) != 0 ? n * 4 / kStencilPixelsPerWord : 0;
  const std::uint64_t backBytes = (mask & QL_REGION_BACK) != 0 ? n * 4 / p : 0;
  const std::uint64_t frontBytes = (mask & QL_REGION_FRONT) != 0 ? n * 4 / p : 0;
  const std::uint64_t depthBytes = (mask & QL_REGION_DEPTH) != 0 ? n * 4 : 0;
  const std::uint64_t size = sizeof(DsmBufferRegion) + stencilBytes + backBytes + frontBytes + depthBytes;
  void* block = nullptr;
  // Widths and heights below 2^31 keep n below 2^63; a block the size word
  // cannot hold is not made.
  if (n <= 0xFFFFFFFFu && size <= 0xFFFFFFFFu - sizeof(DsmSurfaceExtent) && di->malloc != nullptr) {
    block = di->malloc(sizeof(DsmSurfaceExtent) + size, QL_SURFACE_POOL);
  }
  if (block == nullptr) {
    if (di->setError != nullptr) di->setError(GL_OUT_OF_MEMORY);
    return 0;
  }
  auto* extent = static_cast<DsmSurfaceExtent*>(block);
  *extent = DsmSurfaceExtent{static_cast<DWORD>(rounded), static_cast<DWORD>(h), 0, 0, mask};
  auto* region = reinterpret_cast<DsmBufferRegion*>(extent + 1);
  std::memset(static_cast<void*>(region), 0, sizeof *region);
  region->flags = flags;
  region->size = static_cast<DWORD>(size);
  region->pixelsPerWord = p;
  const auto base = reinterpret_cast<ULONG_PTR>(region) + sizeof(DsmBufferRegion);
  region->stencil = base;
  region->backColour = region->stencil + stencilBytes;
  region->frontColour = region->backColour + backBytes;
  region->depth = region->frontColour + frontBytes;
  *surface = region;
  return static_cast<INT>(rounded);
}

void _qlTalvorDSM_saveSurface(GLint x, GLint y, GLsizei width, GLsizei height, DWORD bufferMask, void* surface) {
  Current c;
  if (surface == nullptr || !current(c)) return;
  DsmBufferRegion& region = *regionOf(surface);
  DsmSurfaceExtent& extent = *extentOf(surface);
  // Only the buffers the surface has areas for, and no more than they hold.
  const DWORD mask = bufferMask & extent.bufferMask;
  width = static_cast<GLsizei>(std::min<std::int64_t>(width, extent.capacityWidth));
  height = static_cast<GLsizei>(std::min<std::int64_t>(height, extent.capacityHeight));
  if (width <= 0 || height <= 0) return;
  y = flipped(c, region, y, height);
  const DWORD p = region.pixelsPerWord;
  const DWORD multiple = (mask & QL_REGION_STENCIL) != 0 ? 8 : (mask & kColour) != 0 ? p : 1;
  // The start moves down to the multiple and the end up to one: the kernel
  // saves whole words of a row, and the rectangle asked for stays inside.
  // The areas' rows hold the rounded width and 8 pixels more.
  width += static_cast<GLsizei>(static_cast<DWORD>(x) & (multiple - 1));
  width = static_cast<GLsizei>(roundUp(static_cast<std::uint64_t>(width), multiple));
  x = static_cast<GLint>(static_cast<DWORD>(x) & ~(multiple - 1));
  region.x = static_cast<DWORD>(x);
  region.y = static_cast<DWORD>(y);
  extent.savedWidth = static_cast<DWORD>(width);
  extent.savedHeight = static_cast<DWORD>(height);
  _qlTalvorDSM_escReadBufferRegion(region.size, &region, x, y, width, height, mask);
}

void _qlTalvorDSM_restoreSurface(GLint x, GLint y, GLsizei width, GLsizei height, DWORD bufferMask, void* surface) {
  Current c;
  if (surface == nullptr || !current(c)) return;
  DsmBufferRegion& region = *regionOf(surface);
  const DsmSurfaceExtent& extent = *extentOf(surface);
  const DsmBufferRegion kept = region;
  const DWORD mask = bufferMask & extent.bufferMask;
  y = flipped(c, region, y, height);
  // Clipped to the saved rectangle: at its origin first.
  std::int64_t left = x;
  std::int64_t bottom = y;
  std::int64_t w = width;
  std::int64_t h = height;
  std::int64_t dx = left - static_cast<INT>(region.x);
  std::int64_t dy = bottom - static_cast<INT>(region.y);
  if (dx < 0) {
    w += dx;
    left -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    bottom -= dy;
    dy = 0;
  }
  // The start moves down to a multiple the areas' rows can be entered at.
  const DWORD p = region.pixelsPerWord;
  const std::int64_t back = dx % startMultiple(mask, p);
  left -= back;
  w += back;
  dx -= back;
  w = std::min<std::int64_t>(w, std::int64_t{extent.savedWidth} - dx);
  h = std::min<std::int64_t>(h, std::int64_t{extent.savedHeight} - dy);
  if (w <= 0 || h <= 0 || p == 0) return;
  const auto ux = static_cast<ULONG_PTR>(dx);
  const auto uy = static_cast<ULONG_PTR>(dy);
  region.stencil += (region.stencilRowWords * uy + ux / kStencilPixelsPerWord) * 4;
  region.backColour += (ux / p + region.colourRowWords * uy) * 4;
  region.frontColour += (ux / p + region.colourRowWords * uy) * 4;
  region.depth += (ux + region.depthRowWords * uy) * 4;
  _qlTalvorDSM_escDrawBufferRegion(region.size, &region, static_cast<INT>(left), static_cast<INT>(bottom),
                                   static_cast<INT>(w), static_cast<INT>(h), mask);
  region = kept;
}

void _qlTalvorDSM_freeSurface(void* surface) {
  Current c;
  if (surface == nullptr || !current(c) || c.context->diPublic->free == nullptr) return;
  c.context->diPublic->free(extentOf(surface), QL_SURFACE_POOL);
}

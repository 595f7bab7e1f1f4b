// Hardware accumulation in texture memory. The tiles need the texture-memory
// allocator; until it is built they cannot be placed, and accumulation stays
// in software. Each request is logged.
#include <cstring>

#include "ogl_image.h"

namespace qlkx {

ULONG createAccumulationTiles(OglBoard& board, std::uint32_t across, std::uint32_t down, std::uint32_t width,
                              std::uint32_t height) {
  logDeferred(board, Deferred::CreateAccumulationTiles,
              {static_cast<LONG>(across), static_cast<LONG>(down), static_cast<LONG>(width),
               static_cast<LONG>(height)});
  return 0;
}

void freeAccumulationTiles(OglBoard& board) { logDeferred(board, Deferred::FreeAccumulationTiles); }

// A least form until the texture-memory work lands: the request is logged
// with the operation, the value's bits and the rectangle.
void accumulateInHardware(OglBoard& board, KernelContext&, DWORD operation, DWORD valueBits, const Box& area) {
  const RECTL r = area.rect();
  LONG value;
  std::memcpy(&value, &valueBits, sizeof value);
  logDeferred(board, Deferred::AccumulateInHardware,
              {r.left, r.top, r.right, r.bottom, static_cast<LONG>(operation), value});
}

}  // namespace qlkx

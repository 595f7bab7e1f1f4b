// Hardware accumulation in texture memory. The tiles need the texture-memory
// allocator; until it is built they cannot be placed, and accumulation stays
// in software. Each request is logged.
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

}  // namespace qlkx

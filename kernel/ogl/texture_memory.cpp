// The texture-memory manager of a board, as far as it is built: it learns
// the board's texture units at the first engine set-up and keeps the flags
// the settings set. It places no texture yet, so it has nothing to release.
#include "display/texture_units.h"
#include "escape.h"
#include "ogl_image.h"

namespace qlkx {

void initialiseTextureMemory(OglBoard& board) {
  TextureManager& textures = board.textures;
  if (textures.initialised) return;
  textures.units = qlTextureUnitsOf(OglEngine(board.record->info).read(reg::kTextureStatus));
  textures.initialised = true;
}

void evictAllTextures(OglBoard& board) { logDeferred(board, Deferred::EvictAllTextures); }

void releaseProcessTextures(OglBoard&, std::uint32_t) {}

// QLCMD_TEXTURE_RELEASE_PROCESS: every texture of the process goes.
ULONG releaseProcessCommand(CommandCall& call) {
  releaseProcessTextures(call.board, call.packet<QlTextureReleaseProcessPacket>().processId);
  return 1;
}

}  // namespace qlkx

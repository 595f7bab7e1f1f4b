// Colour tables, gamma and stereo. Their engine work is still to be written;
// until then each call is logged and does nothing (stereo is never asked for
// in vain).
#include "ogl_image.h"

namespace qlkx {

void SetupDisplayTables(OglBoard& board) { logDeferred(board, Deferred::SetupDisplayTables); }

ULONG SetupStereo(OglBoard& board) {
  logDeferred(board, Deferred::SetupStereo);
  return 0;
}

void ReloadColorSettings(OglBoard& board) { logDeferred(board, Deferred::ReloadColorSettings); }

}  // namespace qlkx

// Buffer swaps and the rectangle operations on the screen. Their engine
// work comes with the swaps; until then a swap is refused and each
// rectangle operation is logged and does nothing.
#include "ogl_image.h"

namespace qlkx {

BOOL OglSwapBuffers(SURFOBJ*, WNDOBJ*) { return FALSE; }

void fillWindowId(OglBoard& board, const RECTL& rect, ULONG id) {
  logDeferred(board, Deferred::WindowIdFill, {rect.left, rect.top, rect.right, rect.bottom, static_cast<LONG>(id)});
}

void maskedFill(OglBoard& board, const RECTL& rect, ULONG value, ULONG mask) {
  logDeferred(board, Deferred::MaskedFill,
              {rect.left, rect.top, rect.right, rect.bottom, static_cast<LONG>(value), static_cast<LONG>(mask)});
}

void stencilFill(OglBoard& board, const RECTL& rect, ULONG value, ULONG mask) {
  logDeferred(board, Deferred::StencilFill,
              {rect.left, rect.top, rect.right, rect.bottom, static_cast<LONG>(value), static_cast<LONG>(mask)});
}

void moveCopy(OglBoard& board, const RECTL& rect, LONG dx, LONG dy) {
  logDeferred(board, Deferred::MoveCopy, {rect.left, rect.top, rect.right, rect.bottom, dx, dy});
}

}  // namespace qlkx

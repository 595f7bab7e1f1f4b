// The window system's renderers (EngBitBlt ... EngTransparentBlt in
// ddk/eng.h) count their calls, so that a caller can tell who drew.
#pragma once

#include <array>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

// X(name)
#define QLP_RENDERERS(X) \
  X(BitBlt)              \
  X(CopyBits)            \
  X(TextOut)             \
  X(StrokePath)          \
  X(LineTo)              \
  X(GradientFill)        \
  X(AlphaBlend)          \
  X(TransparentBlt)

enum class Renderer {
#define QLP_RENDERER_ENUM(name) name,
  QLP_RENDERERS(QLP_RENDERER_ENUM)
#undef QLP_RENDERER_ENUM
      Count
};

// The calls a renderer had since the process started (or the last reset).
QLP_API unsigned rendererCalls(Renderer renderer);
// All renderers together.
QLP_API unsigned rendererCalls();
QLP_API const char* rendererName(Renderer renderer);
QLP_API void resetRendererCalls();

// The display's palette as the window system last set it (0x00BBGGRR
// entries, PALOBJ's order), by which the renderers draw colours they
// compute (gradients, blends) on 8-bit bitmaps: each pixel the nearest
// entry. Null forgets it: the colour's low byte is the pixel.
QLP_API void setRendererPalette(const std::array<ULONG, 256>* palette);

}  // namespace qlp

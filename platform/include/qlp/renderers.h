// The window system's renderers (EngBitBlt ... EngTransparentBlt in
// ddk/eng.h) count their calls, so that a caller can tell who drew.
#pragma once

#include "qlp/export.h"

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

}  // namespace qlp

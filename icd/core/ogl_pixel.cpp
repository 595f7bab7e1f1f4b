// Pixel state.
#include "core/ogl_pixel.h"

#include "core/glob_pools.h"

namespace {

constexpr INT kMapPool = 2;

constexpr PixelStoreBlock kStoreDefaults = {0, 0, {0, 0}, 0, 0, 0, 4, 0, 0};

}  // namespace

void _qlOgl_initPixelDefaults(OglContext* ogl) {
  OglPixelState& pixel = ogl->pixel;
  pixel.store = PixelStorePair{kStoreDefaults, kStoreDefaults};
  bool doubleBuffered = ogl->visual.doubleBuffer != 0;
  PixelTransferBlock& transfer = pixel.transfer;
  transfer = PixelTransferBlock{};
  transfer.readBuffer = doubleBuffered ? GL_BACK_LEFT : GL_FRONT_LEFT;
  transfer.readBufferRequested = doubleBuffered ? GL_BACK : GL_FRONT;
  for (int index = QL_RED_SCALE; index < QL_SCALE_BIAS_COUNT; index += 2) transfer.transferScaleBias[index] = 1.0f;
  transfer.zoom[0] = 1.0f;
  transfer.zoom[1] = 1.0f;
}

int _qlOgl_initPixelMap(OglContext* ogl, int mapIndex) {
  PixelMapEntry& map = ogl->pixel.maps.maps[mapIndex];
  // One entry 0: the integer maps and the float maps alike.
  map.values = _qlGlob_poolCalloc(1, sizeof(GLint), kMapPool);
  map.size = map.values != nullptr ? 1 : 0;
  return map.values != nullptr ? 0 : -1;
}

// Pixel state.
#include "core/ogl_pixel.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/glob_pools.h"
#include "core/ogl_error.h"
#include "core/ogl_queries.h"
#include "saturating_int.h"

namespace {

constexpr INT kMapPool = 2;

constexpr PixelStoreBlock kStoreDefaults = {0, 0, {0, 0}, 0, 0, 0, 4, 0, 0};

// The maps that hold integers: GL_PIXEL_MAP_I_TO_I and GL_PIXEL_MAP_S_TO_S.
constexpr int kIndexMaps = 2;

// An entry of a float map in an unsigned type of `range` as its largest
// value.
template <typename T>
T scaledEntry(GLfloat value, double range) {
  const double scaled = static_cast<double>(value) * range + 0.5;
  return static_cast<T>(std::min<std::uint32_t>(qlSaturatingUint32(scaled), static_cast<std::uint32_t>(range)));
}

template <typename T>
void getPixelMap(GLenum map, T* values) {
  IcdContext* context = _qlOgl_queryContext(values);
  if (context == nullptr) return;
  if (map < GL_PIXEL_MAP_I_TO_I || map >= GL_PIXEL_MAP_I_TO_I + QL_PIXEL_MAPS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const int index = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
  const PixelMapEntry& entry = context->ogl->pixel.maps.maps[index];
  for (INT i = 0; i < entry.size; ++i) {
    if (index < kIndexMaps) {
      // The unsigned forms copy the bits (the 16-bit form the low ones).
      const auto stored = static_cast<const INT*>(entry.values)[i];
      if constexpr (std::is_same_v<T, GLfloat>) {
        values[i] = static_cast<GLfloat>(stored);
      } else {
        values[i] = static_cast<T>(static_cast<std::uint32_t>(stored));
      }
    } else {
      const GLfloat stored = static_cast<const GLfloat*>(entry.values)[i];
      if constexpr (std::is_same_v<T, GLfloat>) {
        values[i] = stored;
      } else {
        values[i] = scaledEntry<T>(stored, std::is_same_v<T, GLushort> ? 65535.0 : 4294967295.0);
      }
    }
  }
}

}  // namespace

void _qlOgl_getPixelMapfv(GLenum map, GLfloat* values) { getPixelMap(map, values); }
void _qlOgl_getPixelMapuiv(GLenum map, GLuint* values) { getPixelMap(map, values); }
void _qlOgl_getPixelMapusv(GLenum map, GLushort* values) { getPixelMap(map, values); }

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

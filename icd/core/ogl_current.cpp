// The current values and the current raster position.
#include "core/ogl_current.h"

namespace {

constexpr OglCurrentState kCurrentDefaults = {
    {0.0f, 0.0f, 1.0f},        // normal
    {1.0f, 1.0f, 1.0f, 1.0f},  // colour
    1,                         // index
    {0.0f, 0.0f, 0.0f, 1.0f},  // texture coordinates
    1,                         // the raster position is valid
    {0.0f, 0.0f, 0.0f, 1.0f},  // raster position
    0.0f,                      // raster distance
    {1.0f, 1.0f, 1.0f, 1.0f},  // raster colour
    1,                         // raster index
    {0.0f, 0.0f, 0.0f, 1.0f},  // raster texture coordinates
    1,                         // edge flag
};

}  // namespace

void _qlOgl_initCurrentDefaults(OglContext* ogl) { ogl->current = kCurrentDefaults; }

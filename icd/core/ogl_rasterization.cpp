// Point, line and polygon rasterization state.
#include "core/ogl_rasterization.h"

#include <algorithm>
#include <iterator>

void _qlOgl_initRasterizationDefaults(OglContext* ogl) {
  ogl->point = OglPointState{1.0f};
  ogl->line = OglLineState{1.0f, {0xFFFF, 1}};
  ogl->polygon = OglPolygonState{GL_BACK, GL_CCW, {GL_FILL, GL_FILL}, {0.0f, 0.0f}};
  std::fill(std::begin(ogl->polygonStipple.bits), std::end(ogl->polygonStipple.bits), GLubyte{0xFF});
}

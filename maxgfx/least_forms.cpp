// The operations whose work belongs to the transforms, primitives, pick
// mode and textures pieces. Each is a least form (nothing, 0, no record)
// until "Plug-in: transforms, primitives, pick mode, textures and regions"
// lands and replaces this file's bodies.
#include "gfx_window.h"

namespace qlgfx {

// Gives the window's operations bodies that compile and link while doing almost nothing. Drawing
// and state calls return without queueing a record, and calls with a result report 0 or null and
// leave their output arguments unwritten. Three keep some behaviour: setViewport stores its
// rectangle and queues it, setHitRegion keeps the region's pointer, and interpolateAlongSegment
// hands back its parameter.
int OglGfxWindow::saveBufferRegion(int) { return 0; }
int OglGfxWindow::restoreBufferRegion(int, const RECT*) { return 0; }
// The size is not written either, so a caller asking for it with a null bitmap must test the
// result before reading it.
int OglGfxWindow::readFrameBuffer(void*, int*) { return 0; }
int OglGfxWindow::setBackgroundImage(int, int, const void*) { return 0; }
// Null is also the handle that stands for no texture, so the result can be passed on to
// bindTexture.
GfxTexture OglGfxWindow::createTexture(const void*) { return nullptr; }
void OglGfxWindow::deleteTexture(GfxTexture) {}
void OglGfxWindow::bindTexture(GfxTexture) {}
void OglGfxWindow::setTextureTiling(int, int, int) {}

// Least form, replaced with the others: the rectangle is kept (WM_SIZE
// clamps it and swaps read its bottom) and op 38 carries it; the redundancy
// test, the mappings and the virtual viewport's zoom come with that work.
void OglGfxWindow::setViewport(int x, int y, int width, int height) {
  viewLeft_ = x;
  viewTop_ = y;
  // The members hold edges while the record holds the size: x 10 with width 100 stores a right
  // edge of 110 and queues 100.
  viewRight_ = x + width;
  viewBottom_ = y + height;
  lastViewport_ = {x, y, x + width, y + height};
  queueOp(GfxOp::Viewport, x, y, width, height);
}

void OglGfxWindow::clearRect(const RECT*, int) {}
void OglGfxWindow::setTransform(const Matrix3&) {}
void OglGfxWindow::setDepthBias(int, int, int) {}
void OglGfxWindow::setTextureTransform(const Matrix3&) {}
void OglGfxWindow::setViewFlags(int) {}
void OglGfxWindow::setRenderLimits(int) {}
void OglGfxWindow::setLight(int, const LightDescription*) {}
void OglGfxWindow::setCamera(const Camera&) {}
void OglGfxWindow::setCameraMatrices(const float*, const Matrix3&, int, float, float) {}
void OglGfxWindow::setColour(int, float, float, float) {}
void OglGfxWindow::setMaterial(const Material&) {}
// The three projections leave the output point as the caller had it, so it needs a value of its
// own before the call.
DWORD OglGfxWindow::projectToGl(const Point3&, IPoint3*) { return 0; }
DWORD OglGfxWindow::projectToWindow(const Point3&, IPoint3*) { return 0; }
DWORD OglGfxWindow::projectToWindowFloat(const Point3&, Point3*) { return 0; }
void OglGfxWindow::lightVertex(const Point3&, const Point3&, Point3*) {}
void OglGfxWindow::drawScreenText(const IPoint3*, const char*) {}
void OglGfxWindow::drawScreenMarker(const IPoint3*, int) {}
void OglGfxWindow::drawScreenPolyline(int, const IPoint3*, int, const int*) {}
void OglGfxWindow::drawScreenPolygon(int, const IPoint3*, const Point3*) {}
void OglGfxWindow::drawScreenStrip(int, const IPoint3*, const Point3*, const Point3*) {}
void OglGfxWindow::drawWindowText(const IPoint3*, const char*) {}
void OglGfxWindow::drawWindowMarker(const IPoint3*, int) {}
void OglGfxWindow::drawWindowPolyline(int, const IPoint3*, int, const int*) {}
void OglGfxWindow::drawWindowPolygon(int, const IPoint3*, const Point3*) {}
void OglGfxWindow::drawText(const Point3*, const char*) {}
void OglGfxWindow::drawMarker(const Point3*, int) {}
void OglGfxWindow::drawPolylinePlain(int, const Point3*, int, const int*) {}
void OglGfxWindow::drawPolyline(int, const Point3*, const Point3*, int, const int*) {}
void OglGfxWindow::beginSegments() {}
void OglGfxWindow::drawSegment(const Point3*, int) {}
void OglGfxWindow::endSegments() {}
void OglGfxWindow::drawPolygonPlain(int, const Point3*, const Point3*) {}
void OglGfxWindow::drawPolygon(int, const Point3*, const Point3*, const Point3*) {}
void OglGfxWindow::drawStripPlain(int, const Point3*, const Point3*) {}
void OglGfxWindow::drawStrip(int, const Point3*, const Point3*, const Point3*) {}
void OglGfxWindow::beginTriangles() {}
void OglGfxWindow::drawTriangleColours(const Point3*, const Point3*) {}
void OglGfxWindow::drawTriangleNormalsUvw(const Point3*, const Point3*, const Point3*) {}
void OglGfxWindow::drawTriangleNormalsColours(const Point3*, const Point3*, const Point3*) {}
void OglGfxWindow::drawTriangleNormalsColoursUvw(const Point3*, const Point3*, const Point3*, const Point3*) {}
void OglGfxWindow::drawTriangleEdges(const Point3*, const int*) {}
void OglGfxWindow::drawTriangleNormalsEdges(const Point3*, const Point3*, const int*) {}
void OglGfxWindow::endTriangles() {}
void OglGfxWindow::setFaceListContext(int, const Point3*, const Point3*, const Point3*, int, const Material*) {}
// The completion is not called, so a host must not wait for it before releasing its strips.
void OglGfxWindow::drawFaceList(int, int, const void*, GfxCompletion) {}
// Only the pointer is kept: the region must stay alive until another one, or null, is set.
void OglGfxWindow::setHitRegion(const HitRegion* region) { hitRegion_ = region; }
// The parameter comes back as it went in, 0.25 for 0.25, and the point is not filled in.
float OglGfxWindow::interpolateAlongSegment(const Point3&, const Point3&, float t, Point3*) { return t; }

}  // namespace qlgfx

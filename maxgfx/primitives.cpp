// Render limits and the producers, the drawing operations in window and
// object coordinates, text and markers: what the host's thread queues (or
// hit-tests in pick mode) and what the render thread draws.
#include <win32/bitmaps.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx_process.h"
#include "gfx_window.h"

namespace qlgfx {

namespace {

// 64 bytes a row times 32 rows: one bit per pixel, so 512 by 32 pixels. The clamps in
// renderTextBitmap rest on these sizes.
constexpr std::size_t kTextBitmapBytes = 2048;
constexpr int kTextRowBytes = 64;

// The capabilities whose state the render thread keeps.
constexpr GLenum kTrackedCaps[] = {GL_DEPTH_TEST,  GL_CULL_FACE,           GL_COLOR_MATERIAL,
                                   GL_TEXTURE_2D,  GL_LIGHTING,            GL_LINE_SMOOTH,
                                   GL_BLEND,       GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_FILL,
                                   GL_POLYGON_STIPPLE, GL_NORMALIZE,       GL_LINE_STIPPLE};

// Copied into the queue as raw bytes and read back with the same type, so a change of layout
// changes both ends at once.
struct WindowLineRecord {
  std::int32_t edge;
  IPoint3 points[2];
};

// allEdges holds the host's limit bit from the moment of queuing, so renderSegment does not
// consult the render thread's own limits.
struct SegmentRecord {
  std::int32_t visibility;
  std::int32_t allEdges;
  Point3 points[2];
};

struct MarkerRecord {
  std::int32_t type;
  float point[3];
};

// The arrays of a triangle record, by op: which prefix word holds the
// normals, colours, texture coordinates and edge words (0: none).
struct TriangleArrays {
  GfxOp op;
  int normals, colours, uvw, edges;
};
constexpr TriangleArrays kTriangleArrays[] = {
    {GfxOp::TriangleColours, 0, 2, 0, 0},        {GfxOp::TriangleNormalsUvw, 2, 0, 3, 0},
    {GfxOp::TriangleNormalsColours, 2, 3, 0, 0}, {GfxOp::TriangleNormalsColoursUvw, 2, 3, 4, 0},
    {GfxOp::TriangleEdges, 0, 0, 0, 2},          {GfxOp::TriangleNormalsEdges, 2, 0, 0, 3},
};

// The writer (drawTriangleRecord) and the reader (renderTriangle) both look up their prefix words
// here, which keeps them in step. An op without a row is treated as TriangleColours, so a new
// triangle op needs its row in the table.
const TriangleArrays& triangleArrays(GfxOp op) {
  for (const TriangleArrays& t : kTriangleArrays) {
    if (t.op == op) return t;
  }
  return kTriangleArrays[0];
}

// The polylines of a screen marker (slot 70).
struct MarkerLine {
  std::vector<IPoint3> points;
  bool closed = false;
};

// Builds a marker around c, in y-up coordinates, as polylines that the ordinary polyline producer
// can draw or hit-test. Most corners are clamped to v, so a marker at the border is flattened
// against it; an unknown type gives no lines.
std::vector<MarkerLine> markerLines(IPoint3 c, int type, const RECT& v) {
  const int x = c.x, y = c.y, z = c.z;
  // The upper bound is raised to at least the lower one, because std::clamp is undefined when its
  // bounds are reversed, as they would be for an inverted rectangle.
  const auto cx = [&](int value) { return std::clamp(value, static_cast<int>(v.left), std::max<int>(v.left, v.right)); };
  const auto cy = [&](int value) { return std::clamp(value, static_cast<int>(v.top), std::max<int>(v.top, v.bottom)); };
  const auto at = [&](int px, int py) { return IPoint3{cx(px), cy(py), z}; };
  const auto line = [&](IPoint3 a, IPoint3 b) { return MarkerLine{{a, b}, false}; };
  const auto inside = [&](int px, int py) { return px >= v.left && px <= v.right && py >= v.top && py <= v.bottom; };
  std::vector<MarkerLine> out;
  const auto plus = [&] {
    out.push_back(line(at(x - 3, y), at(x + 3, y)));
    out.push_back(line(at(x, y - 3), at(x, y + 3)));
  };
  const auto cross = [&] {
    // Clamping a diagonal's end would change its slope, so an end outside the viewport falls back
    // to the centre and that half of the stroke disappears. With v.left = 0 and x = 1, the ends at
    // x - 3 = -2 collapse while those at x + 3 = 4 stay.
    const auto end = [&](int px, int py) { return inside(px, py) ? IPoint3{px, py, z} : IPoint3{x, y, z}; };
    out.push_back(line(end(x - 3, y - 3), end(x + 3, y + 3)));
    out.push_back(line(end(x + 3, y - 3), end(x - 3, y + 3)));
  };
  switch (type) {
    case 0:
      // The dot is a line one unit long and is not clamped to the viewport.
      out.push_back(line({x, y, z}, {x, y + 1, z}));
      break;
    case 1:
    case 9:
    case 5: {
      // Half the side of the square: type 1 spans x - 3 to x + 3, type 9 x - 2 to x + 2 and type 5
      // x - 6 to x + 6.
      const int d = type == 1 ? 3 : type == 9 ? 2 : 6;
      out.push_back({{at(x + d, y - d), at(x - d, y - d), at(x - d, y + d), at(x + d, y + d)}, true});
      break;
    }
    case 2:
      plus();
      break;
    case 3:
      plus();
      cross();
      break;
    case 4:
      cross();
      break;
    case 6:
    case 10: {
      const int d = type == 6 ? 4 : 3;
      // The circle is an eight-point outline: four extremes, and between them the midpoints pushed
      // one unit outwards. Around (100, 100) with d = 4 the left extreme is (96, 100) and the top
      // (100, 104); their midpoint (98, 102) becomes (97, 103). The midpoints start from clamped
      // extremes, so they follow the flattened shape at a border.
      const int l = cx(x - d), r = cx(x + d), t = cy(y + d), b = cy(y - d);
      out.push_back({{at(l, y), at((l + x) / 2 - 1, (y + t) / 2 + 1), at(x, t), at((x + r) / 2 + 1, (t + y) / 2 + 1),
                      at(r, y), at((x + r) / 2 + 1, (y + b) / 2 - 1), at(x, b), at((l + x) / 2 - 1, (y + b) / 2 - 1)},
                     true});
      break;
    }
    case 7:
    case 11: {
      const int d = type == 7 ? 4 : 2;
      // The base lies one unit further from the centre than the tip: type 7 at (10, 10) has its
      // base from (6, 5) to (14, 5) and its tip at (10, 14).
      out.push_back({{at(x - d, y - d - 1), at(x + d, y - d - 1), at(x, y + d)}, true});
      break;
    }
    case 8:
    case 12: {
      const int d = type == 8 ? 4 : 2;
      out.push_back({{at(x - d, y), at(x, y + d), at(x + d, y), at(x, y - d)}, true});
      break;
    }
    case 13:
    case 14:
      // Three short rows, from x + 1 to x - 1, stand for a filled block; both types have the same
      // size here, though renderMarker gives them different point sizes.
      for (int row = y - 1; row <= y + 1; ++row) out.push_back(line(at(x + 1, row), at(x - 1, row)));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

// ---- Host side: records --------------------------------------------------

void OglGfxWindow::queuePrefixed(GfxOp op, int count, int flags, const void* points, std::size_t pointBytes,
                                 const RecordArray (&arrays)[3]) {
  // A negative count is stored in the prefix as given but copies nothing, since n becomes 0.
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  const PrefixLayout layout(count, flags, n + 1, pointBytes, arrays);
  // The size is narrowed to 32 bits for the queue, so a larger record is dropped whole instead of
  // being queued with a cut-off length.
  if (layout.payloadBytes > 0x7FFFFFFFu) return;
  queue_->append(static_cast<std::uint32_t>(op), static_cast<std::uint32_t>(layout.payloadBytes),
                 [&](std::span<std::byte> out) {
                   std::memcpy(out.data(), layout.words, sizeof layout.words);
                   if (points != nullptr && n > 0) std::memcpy(out.data() + kPrefixWords * 4, points, n * pointBytes);
                   for (int i = 0; i < 3; ++i) {
                     // An array may hold fewer elements than there are points: an open polyline of
                     // 5 points has 4 edge words (fewer = 1). Taking the minimum first keeps the
                     // unsigned subtraction from wrapping when n is 0.
                     const std::size_t elements = n - std::min(n, arrays[i].fewer);
                     if (arrays[i].data == nullptr || elements == 0) continue;
                     std::memcpy(out.data() + layout.offsets[i], arrays[i].data, elements * arrays[i].elementBytes);
                   }
                 });
}

// Writes three position words and then the text, rounded up to whole words with one to four bytes
// left after it: 5 characters take 8 bytes, and 4 characters take 8 as well. A null text is queued
// as an empty one. recordText relies on the text starting at byte 12.
void OglGfxWindow::queueText(GfxOp op, const float (&position)[3], const char* text, bool floats) {
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // Keeps the rounded size well inside the queue's 32-bit length; a longer text is dropped.
  if (length > 0x10000000u) return;
  const std::size_t bytes = 12 + ((length + 4) & ~std::size_t{3});
  queue_->append(static_cast<std::uint32_t>(op), static_cast<std::uint32_t>(bytes), [&](std::span<std::byte> out) {
    for (int i = 0; i < 3; ++i) {
      if (floats) {
        std::memcpy(out.data() + 4 * i, &position[i], 4);
      } else {
        // Window positions arrive as floats made from integers and go back to integers here,
        // because renderWindowText reads words while renderText3D reads floats. The trip through
        // float is exact up to 16777216 in magnitude.
        const std::int32_t word = static_cast<std::int32_t>(position[i]);
        std::memcpy(out.data() + 4 * i, &word, 4);
      }
    }
    if (length > 0) std::memcpy(out.data() + 12, text, length);
  });
}

// ---- Host side: render limits and producers -------------------------------

void OglGfxWindow::setRenderLimits(int limits) {
  // The host's choice of producers changes at once, while the render thread learns of the limits
  // through the queue. Operations already queued are therefore still drawn under the old limits.
  requestedLimits_ = limits;
  effectiveLimits_ = limits;
  producers_ = chooseProducers(limits);
  if (created_) queueOp(GfxOp::RenderLimits, limits);
}

void OglGfxWindow::setDepthBias(int mode, int on, int value) {
  if (!picking()) queueOp(GfxOp::DepthBias, mode, on, value);
}

void OglGfxWindow::setViewFlags(int flags) {
  // The flags are remembered even in pick mode, where nothing is queued for drawing.
  viewFlags_ = flags;
  if (!picking()) queueOp(GfxOp::ViewFlags, flags);
}

void OglGfxWindow::produceClear(const RECT* rect, int background) {
  const Producer& p = producers_.clear;
  if (p.kind == Produce::Pick) {
    // In pick mode clearing the screen means forgetting the previous hit, so a pick pass begins
    // with a clear.
    picker_.clear();
    return;
  }
  if (p.kind != Produce::Op) return;
  // Without a rectangle the whole window is cleared.
  const RECT r = rect != nullptr ? *rect : RECT{0, 0, width_, height_};
  queueOp(p.op, background, r.left, r.top, r.right, r.bottom);
}

void OglGfxWindow::produceText(const IPoint3* point, const char* text) {
  const Producer& p = producers_.text;
  // Text has no hit test on this path: in pick mode the kind is not Op, and the call ends here.
  if (p.kind != Produce::Op || point == nullptr) return;
  const float position[3] = {static_cast<float>(point->x), static_cast<float>(point->y), static_cast<float>(point->z)};
  queueText(p.op, position, text, false);
}

void OglGfxWindow::producePolyline(int count, const IPoint3* points, int closed, const int* edges) {
  // Depending on the producer chosen from the limits, the line is hit-tested at once on the host's
  // thread, queued, or ignored.
  const Producer& p = producers_.polyline;
  if (count <= 0 || points == nullptr) return;
  if (p.kind == Produce::Pick) {
    picker_.pickPolyline({points, static_cast<std::size_t>(count)}, closed != 0, edges, effectiveLimits_,
                         viewBottom_.load());
    return;
  }
  if (p.kind != Produce::Op) return;
  const bool lineOps = p.op == GfxOp::ScreenPolyline || p.op == GfxOp::ScreenPolylineZ;
  // A two-point line takes a small fixed record without a prefix. Dropping the closed flag loses
  // nothing, since the closing segment would run back over the same line. Missing edge words count
  // as 1, a solid edge.
  if (lineOps && count == 2) {
    const WindowLineRecord record{edges != nullptr ? edges[0] : 1, {points[0], points[1]}};
    queueRecord(p.op == GfxOp::ScreenPolyline ? GfxOp::ScreenLine : GfxOp::ScreenLineZ, record);
    return;
  }
  // Bit 0 says closed and the all-edges limit travels in the same word, so renderWindowPolyline
  // must mask that limit out before it tests for closed. The two must not share a bit.
  const int flags = (closed != 0 ? 1 : 0) | (effectiveLimits_ & kLimitAllEdges);
  queuePrefixed(p.op, count, flags, points, sizeof(IPoint3), {{}, {}, {edges, sizeof(int), closed != 0 ? 0u : 1u}});
}

void OglGfxWindow::producePolygon(int count, const IPoint3* points, const Point3* colours) {
  const Producer& p = producers_.polygon;
  if (count <= 0 || points == nullptr) return;
  if (p.kind == Produce::Pick) {
    picker_.pickPolygon({points, static_cast<std::size_t>(count)}, effectiveLimits_, viewBottom_.load());
    return;
  }
  if (p.kind != Produce::Op) return;
  GfxOp op = p.op;
  // Depending on the limits, a polygon without colours switches to the flat op. The flat ops carry
  // no colour array, so colours passed with them are left out of the record.
  if (colours == nullptr && producers_.polygonFlatWithout) op = GfxOp::ScreenPolygonFlat;
  const bool second = op != GfxOp::ScreenPolygonFlat && op != GfxOp::ScreenPolygonFlatZ;
  queuePrefixed(op, count, 0, points, sizeof(IPoint3), {{second ? colours : nullptr, sizeof(Point3)}, {}, {}});
}

void OglGfxWindow::produceStrip(int count, const IPoint3* points, const Point3* colours, const Point3* uvw) {
  const Producer& p = producers_.strip;
  if (count <= 0 || points == nullptr) return;
  if (p.kind == Produce::Pick) {
    // Each triangle through the polygon producer, the last first.
    for (int t = count - 3; t >= 0; --t) drawScreenPolygon(3, points + t, nullptr);
    return;
  }
  if (p.kind != Produce::Op) return;
  // The op decides which arrays are worth copying: the plain strip sends neither, the shaded
  // depth-buffered one at most the colours, and the others send both, each left out when null.
  switch (p.op) {
    case GfxOp::ScreenStripPlain:
      queuePrefixed(p.op, count, 0, points, sizeof(IPoint3), {{}, {}, {}});
      return;
    case GfxOp::ScreenStripShadedZ:
      queuePrefixed(p.op, count, 0, points, sizeof(IPoint3),
                    {{producers_.stripSecondArray ? colours : nullptr, sizeof(Point3)}, {}, {}});
      return;
    default:
      queuePrefixed(p.op, count, 0, points, sizeof(IPoint3),
                    {{colours, sizeof(Point3)}, {uvw, sizeof(Point3)}, {}});
      return;
  }
}

// ---- Host side: window-coordinate slots ----------------------------------

void OglGfxWindow::clearRect(const RECT* rect, int background) { produceClear(rect, background); }
void OglGfxWindow::drawScreenText(const IPoint3* point, const char* text) { produceText(point, text); }

void OglGfxWindow::drawScreenMarker(const IPoint3* point, int type) {
  if (point == nullptr) return;
  // The shape is clamped to the viewport as it is at this moment. Because it goes through the
  // polyline producer, a marker is hit-tested in pick mode without code of its own.
  const RECT view = viewportRect();
  for (const MarkerLine& line : markerLines(*point, type, view)) {
    producePolyline(static_cast<int>(line.points.size()), line.points.data(), line.closed ? 1 : 0, nullptr);
  }
}

void OglGfxWindow::drawScreenPolyline(int count, const IPoint3* points, int closed, const int* edges) {
  producePolyline(count, points, closed, edges);
}
void OglGfxWindow::drawScreenPolygon(int count, const IPoint3* points, const Point3* colours) {
  producePolygon(count, points, colours);
}
void OglGfxWindow::drawScreenStrip(int count, const IPoint3* points, const Point3* colours, const Point3* uvw) {
  produceStrip(count, points, colours, uvw);
}

namespace {
// A copy of host window points with y flipped (viewport bottom - y).
std::vector<IPoint3> flipped(int count, const IPoint3* points, int bottom) {
  std::vector<IPoint3> out;
  if (count <= 0 || points == nullptr) return out;
  // The caller's points are const, so the flip works on a copy; an empty result tells the callers
  // that there was nothing to draw. With bottom = 480, y = 100 becomes 380.
  out.assign(points, points + count);
  for (IPoint3& p : out) p.y = bottom - p.y;
  return out;
}
}  // namespace

void OglGfxWindow::drawWindowText(const IPoint3* point, const char* text) {
  if (point == nullptr) return;
  // Index 0 exists because the point was checked and the count is 1; the element is copied out
  // before the temporary vector is destroyed.
  const IPoint3 p = flipped(1, point, viewBottom_.load())[0];
  drawScreenText(&p, text);
}
void OglGfxWindow::drawWindowMarker(const IPoint3* point, int type) {
  if (point == nullptr) return;
  const IPoint3 p = flipped(1, point, viewBottom_.load())[0];
  drawScreenMarker(&p, type);
}
void OglGfxWindow::drawWindowPolyline(int count, const IPoint3* points, int closed, const int* edges) {
  const std::vector<IPoint3> p = flipped(count, points, viewBottom_.load());
  if (!p.empty()) drawScreenPolyline(count, p.data(), closed, edges);
}
void OglGfxWindow::drawWindowPolygon(int count, const IPoint3* points, const Point3* colours) {
  const std::vector<IPoint3> p = flipped(count, points, viewBottom_.load());
  if (!p.empty()) drawScreenPolygon(count, p.data(), colours);
}

// ---- Host side: object-coordinate slots ----------------------------------

PickView OglGfxWindow::pickView() const {
  // Collects what the picker needs to clip and project on the host's thread. The depth-buffer flag
  // comes from the host's effective limits, not from the limits the render thread has applied so
  // far.
  PickView v;
  v.combined = combined_;
  v.mapping = mappingA_;
  v.left = viewLeft_.load();
  v.top = viewTop_.load();
  v.right = viewRight_.load();
  v.bottom = viewBottom_.load();
  v.zBuffer = (effectiveLimits_ & kLimitZBuffer) != 0;
  v.perspective = perspective_ != 0;
  return v;
}

void OglGfxWindow::drawText(const Point3* point, const char* text) {
  if (point == nullptr) return;
  const float position[3] = {point->x, point->y, point->z};
  queueText(GfxOp::Text3D, position, text, true);
}

void OglGfxWindow::drawMarker(const Point3* point, int type) {
  if (point == nullptr) return;
  if (picking()) {
    IPoint3 scratch;
    // Picking projects the point and tests the marker's polyline shape, whereas drawing uses a
    // glyph bitmap or a GL point. A projection that answers anything but 0 leaves the marker
    // untested.
    if (projectToGl(*point, &scratch) == 0) drawScreenMarker(&scratch, type);
    return;
  }
  queueRecord(GfxOp::Marker, MarkerRecord{type, {point->x, point->y, point->z}});
}

void OglGfxWindow::drawPolylinePlain(int count, const Point3* points, int closed, const int* edges) {
  drawPolyline(count, points, nullptr, closed, edges);
}

void OglGfxWindow::drawPolyline(int count, const Point3* points, const Point3* normals, int closed, const int* edges) {
  if (count <= 0 || points == nullptr) return;
  if (picking()) {
    picker_.pickObjectPolyline({points, static_cast<std::size_t>(count)}, closed != 0, edges, effectiveLimits_,
                               pickView());
    return;
  }
  // Here the flags word is just the closed argument, without the all-edges bit that window
  // polylines carry; renderPolyline takes that bit from the limits applied on its own thread.
  queuePrefixed(normals != nullptr ? GfxOp::LitPolyline : GfxOp::Polyline, count, closed, points, sizeof(Point3),
                {{normals, sizeof(Point3)}, {}, {edges, sizeof(int), closed != 0 ? 0u : 1u}});
}

// Brackets a batch: renderSegment issues bare vertices, so drawSegment calls belong between
// beginSegments and endSegments. Picking tests each segment by itself and needs no brackets.
void OglGfxWindow::beginSegments() {
  if (!picking()) queueOp(GfxOp::BeginSegments);
}

void OglGfxWindow::drawSegment(const Point3* points, int visibility) {
  if (points == nullptr) return;
  if (picking()) {
    // An open two-point polyline has exactly one edge word, so the address of the visibility
    // argument serves as the whole edge array.
    drawPolylinePlain(2, points, 0, &visibility);
    return;
  }
  queueRecord(GfxOp::Segment, SegmentRecord{visibility, effectiveLimits_ & kLimitAllEdges, {points[0], points[1]}});
}

void OglGfxWindow::endSegments() {
  if (!picking()) queueOp(GfxOp::EndSegments);
}

void OglGfxWindow::drawPolygonPlain(int count, const Point3* points, const Point3* uvw) {
  drawPolygon(count, points, nullptr, uvw);
}

void OglGfxWindow::drawPolygon(int count, const Point3* points, const Point3* normals, const Point3* uvw) {
  if (count <= 0 || points == nullptr) return;
  if (picking()) {
    picker_.pickObjectPolygon({points, static_cast<std::size_t>(count)}, effectiveLimits_, pickView());
    return;
  }
  // Texture coordinates are left out of the record unless the limits ask for texturing, which
  // spares the copy.
  const Point3* coordinates = (effectiveLimits_ & kLimitTextured) != 0 ? uvw : nullptr;
  queuePrefixed(GfxOp::Polygon, count, 0, points, sizeof(Point3),
                {{normals, sizeof(Point3)}, {coordinates, sizeof(Point3)}, {}});
}

void OglGfxWindow::drawStripPlain(int count, const Point3* points, const Point3* uvw) {
  drawStrip(count, points, nullptr, uvw);
}

void OglGfxWindow::drawStrip(int count, const Point3* points, const Point3* normals, const Point3* uvw) {
  if (count <= 0 || points == nullptr) return;
  const Point3* coordinates = (effectiveLimits_ & kLimitTextured) != 0 ? uvw : nullptr;
  queuePrefixed(GfxOp::Strip, count, 0, points, sizeof(Point3),
                {{normals, sizeof(Point3)}, {coordinates, sizeof(Point3)}, {}});
}

// As with segments, renderTriangle expects to run inside an open batch, so triangle calls belong
// between beginTriangles and endTriangles.
void OglGfxWindow::beginTriangles() {
  if (!picking()) queueOp(GfxOp::BeginTriangles);
}

void OglGfxWindow::endTriangles() {
  if (!picking()) queueOp(GfxOp::EndTriangles);
}

// Queues one triangle in the layout that the op's table row describes. The arguments a1 to a3 must
// follow the order normals, colours, texture coordinates, without gaps for arrays the op lacks.
void OglGfxWindow::drawTriangleRecord(GfxOp op, const Point3* points, const Point3* a1, const Point3* a2,
                                      const Point3* a3, const int* edges) {
  const TriangleArrays& t = triangleArrays(op);
  const bool textured = (effectiveLimits_ & kLimitTextured) != 0;
  // The arrays in word order 2, 3, 4 (a1..a3 are the slot's arguments after
  // the points, in the order the slot names them).
  const Point3* given[3] = {a1, a2, a3};
  RecordArray arrays[3] = {};
  int next = 0;
  const auto place = [&](int word, const void* data, std::size_t bytes) {
    // Prefix words 2, 3 and 4 map to arrays 0, 1 and 2. For TriangleNormalsEdges the normals (word
    // 2) go to arrays[0] and the edge words (word 3) to arrays[1].
    if (word != 0) arrays[word - 2] = {data, bytes};
  };
  if (t.normals != 0) place(t.normals, given[next++], sizeof(Point3));
  if (t.colours != 0) place(t.colours, given[next++], sizeof(Point3));
  if (t.uvw != 0) {
    const Point3* uvw = given[next++];
    place(t.uvw, textured ? uvw : nullptr, sizeof(Point3));
  }
  if (t.edges != 0) place(t.edges, edges, sizeof(int));
  // Count and flags stay 0 because a triangle has three points by definition; renderTriangle asks
  // for 3 elements and does not read the count.
  const PrefixLayout layout(0, 0, 3, sizeof(Point3), arrays);
  queue_->append(static_cast<std::uint32_t>(op), static_cast<std::uint32_t>(layout.payloadBytes),
                 [&](std::span<std::byte> out) {
                   std::memcpy(out.data(), layout.words, sizeof layout.words);
                   std::memcpy(out.data() + kPrefixWords * 4, points, 3 * sizeof(Point3));
                   for (int i = 0; i < 3; ++i) {
                     if (arrays[i].data != nullptr) {
                       std::memcpy(out.data() + layout.offsets[i], arrays[i].data, 3 * arrays[i].elementBytes);
                     }
                   }
                 });
}

void OglGfxWindow::drawTriangleColours(const Point3* points, const Point3* colours) {
  if (points == nullptr) return;
  // Colours, normals and texture coordinates do not matter for a hit, so the triangle is tested as
  // a plain three-point polygon. The three variants below do the same.
  if (picking()) return drawPolygonPlain(3, points, nullptr);
  drawTriangleRecord(GfxOp::TriangleColours, points, colours, nullptr, nullptr, nullptr);
}

void OglGfxWindow::drawTriangleNormalsUvw(const Point3* points, const Point3* normals, const Point3* uvw) {
  if (points == nullptr) return;
  if (picking()) return drawPolygonPlain(3, points, nullptr);
  drawTriangleRecord(GfxOp::TriangleNormalsUvw, points, normals, uvw, nullptr, nullptr);
}

void OglGfxWindow::drawTriangleNormalsColours(const Point3* points, const Point3* normals, const Point3* colours) {
  if (points == nullptr) return;
  if (picking()) return drawPolygonPlain(3, points, nullptr);
  drawTriangleRecord(GfxOp::TriangleNormalsColours, points, normals, colours, nullptr, nullptr);
}

void OglGfxWindow::drawTriangleNormalsColoursUvw(const Point3* points, const Point3* normals, const Point3* colours,
                                                 const Point3* uvw) {
  if (points == nullptr) return;
  if (picking()) return drawPolygonPlain(3, points, nullptr);
  drawTriangleRecord(GfxOp::TriangleNormalsColoursUvw, points, normals, colours, uvw, nullptr);
}

void OglGfxWindow::drawTriangleEdges(const Point3* points, const int* edges) {
  if (points == nullptr) return;
  // A triangle with edge words is picked as a closed polyline, not as a polygon, so that its edge
  // words reach the picker.
  if (picking()) return drawPolylinePlain(3, points, 1, edges);
  drawTriangleRecord(GfxOp::TriangleEdges, points, nullptr, nullptr, nullptr, edges);
}

void OglGfxWindow::drawTriangleNormalsEdges(const Point3* points, const Point3* normals, const int* edges) {
  if (points == nullptr) return;
  if (picking()) return drawPolyline(3, points, normals, 1, edges);
  drawTriangleRecord(GfxOp::TriangleNormalsEdges, points, normals, nullptr, nullptr, edges);
}

void OglGfxWindow::setHitRegion(const HitRegion* region) {
  picker_.setRegion(region);
  // A new fence repaints the whole child window. The handle is checked first because
  // InvalidateRect with a null window would invalidate every window on the desktop.
  if (region != nullptr && region->type == FENCE_RGN && child_ != nullptr) InvalidateRect(child_, nullptr, TRUE);
}

// ---- Render side: state ---------------------------------------------------

void OglGfxWindow::setCap(GLenum cap, bool on) {
  // Skips the GL call when the tracked state already matches; caps_ runs parallel to kTrackedCaps.
  // Changing a tracked capability with glEnable or glDisable directly would leave caps_ stale, and
  // a later call here could then be skipped wrongly. Capabilities outside the table go straight to
  // GL.
  const auto it = std::find(std::begin(kTrackedCaps), std::end(kTrackedCaps), cap);
  if (it != std::end(kTrackedCaps)) {
    std::int8_t& known = caps_[static_cast<std::size_t>(it - std::begin(kTrackedCaps))];
    if ((known != 0) == on) return;
    known = on ? 1 : 0;
  }
  if (on) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

void OglGfxWindow::setLightingTexturing(bool lighting, bool texturing) {
  // Both states are compared with their remembered values, so drawing code can call this before
  // every primitive at little cost. The shade model follows lighting, and the texture coordinate
  // array follows texturing.
  if (lighting != lighting_) {
    lighting_ = lighting;
    glShadeModel(lighting ? GL_SMOOTH : GL_FLAT);
    setCap(GL_LIGHTING, lighting);
  }
  if (texturing != texturing_) {
    texturing_ = texturing;
    setCap(GL_TEXTURE_2D, texturing);
    if (texturing) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
  }
}

void OglGfxWindow::setPolygonMode(bool line) {
  if (line == polygonLine_) return;
  polygonLine_ = line;
  glPolygonMode(GL_FRONT_AND_BACK, line ? GL_LINE : GL_FILL);
}

void OglGfxWindow::setAntiAliasedLines(bool on) {
  if (on == aaLines_) return;
  aaLines_ = on;
  // Smooth lines express coverage as alpha, so they have an effect only with blending on; the two
  // are switched together. The blend function is left as it is when smoothing ends.
  setCap(GL_LINE_SMOOTH, on);
  setCap(GL_BLEND, on);
  if (on) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    glLineWidth(1.5f);
  } else {
    glLineWidth(1.0f);
  }
}

void OglGfxWindow::renderLimits(int limits) {
  // appliedLimits_ belongs to the render side and changes in queue order, so each record is drawn
  // under the limits in force when it was queued, whatever the host has set since.
  appliedLimits_ = limits;
  setCap(GL_DEPTH_TEST, (limits & kLimitZBuffer) != 0);
  // Bits 8 and 9 form one value and only 1 turns culling on: 0x100 gives 1 and culls, 0x300 gives
  // 3 and does not.
  setCap(GL_CULL_FACE, ((limits >> 8) & 3) == 1);
  // Passing the current lighting state back changes texturing alone.
  setLightingTexturing(lighting_, (limits & kLimitTextured) != 0);
  setCap(GL_COLOR_MATERIAL, (limits & kLimitVertexColours) != 0);
  setPolygonMode((limits & kLimitWireframe) != 0);
}

void OglGfxWindow::renderDepthBias(const RecordReader& r) {
  const int mode = r.word(0);
  const bool on = r.word(1) != 0;
  if (mode != -1 && mode != 0) return;
  // Mode -1 also sets the offset and the line capability; mode 0 only switches the fill
  // capability. GL has one offset for both, so the values set here apply to filled polygons too.
  // Negative values move depth towards the viewer.
  if (mode == -1) {
    const float factor = on ? -2.0f : 1.0f, units = on ? -1.0f : 1.0f;
    if (polygonOffset_[0] != factor || polygonOffset_[1] != units) {
      polygonOffset_[0] = factor;
      polygonOffset_[1] = units;
      glPolygonOffset(factor, units);
    }
    setCap(GL_POLYGON_OFFSET_LINE, on);
  }
  setCap(GL_POLYGON_OFFSET_FILL, on);
}

void OglGfxWindow::renderViewFlags(int flags) {
  appliedViewFlags_ = flags;
  setAntiAliasedLines((flags & 1) != 0 && currentSettings().caps[kCapAALines] != 0);
}

// ---- Render side: drawing -------------------------------------------------

template <class Draw>
void OglGfxWindow::inWindowCoordinates(Draw&& draw) {
  // Lighting and texturing are switched off and not restored, so later drawing must set what it
  // needs, as the render functions here do.
  setLightingTexturing(false, false);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit equals one window pixel with y up, which is why the host flips its y beforehand.
  // Vertices given without z lie at 0, on the near plane.
  glOrtho(0, viewRight_.load(), 0, viewBottom_.load(), 0, 65535);
  draw();
  // The projection matrix is still the current mode here, so it is popped first; draw must
  // therefore leave the matrix mode alone. Modelview is current again at the end.
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

template <class Emit>
void OglGfxWindow::drawPolylineEdges(int count, bool closed, bool allEdges, const std::int32_t* edges, Emit&& emit) {
  // Must be called outside glBegin and glEnd, as it opens its own batches. Without edge words the
  // line is drawn whole; otherwise edges[s] governs the segment from vertex s to s + 1.
  if (count <= 0) return;
  if (edges == nullptr) {
    glBegin(closed ? GL_LINE_LOOP : GL_LINE_STRIP);
    for (int i = 0; i < count; ++i) emit(i);
    glEnd();
    return;
  }
  const int segments = closed ? count : count - 1;
  // The modulo closes the line: with 4 points, segment 3 runs from vertex 3 to 4 % 4 = 0.
  const auto vertex = [&](int i) { emit(i % count); };
  if (allEdges) {
    // Word 1 is solid, 2 is stippled and anything else is skipped. Each segment has its own batch
    // because GL forbids changing the stipple capability between glBegin and glEnd.
    for (int s = 0; s < segments; ++s) {
      if (edges[s] != 1 && edges[s] != 2) continue;
      if (edges[s] == 2) setCap(GL_LINE_STIPPLE, true);
      glBegin(GL_LINES);
      vertex(s);
      vertex(s + 1);
      glEnd();
      if (edges[s] == 2) setCap(GL_LINE_STIPPLE, false);
    }
    return;
  }
  // Neighbouring visible segments are joined into one strip, and all words but 1 break it. For a
  // closed line of 4 points with edges 1, 1, 0, 1 the strips are vertices 0, 1, 2 and then 3, 0.
  for (int s = 0; s < segments;) {
    if (edges[s] != 1) {
      ++s;
      continue;
    }
    const int first = s;
    while (s < segments && edges[s] == 1) ++s;
    glBegin(GL_LINE_STRIP);
    for (int v = first; v <= s; ++v) vertex(v);
    glEnd();
  }
}

void OglGfxWindow::renderWindowPolyline(const RecordReader& r) {
  const int count = r.count();
  if (count <= 0) return;
  const auto* points = r.points<IPoint3>(static_cast<std::size_t>(count));
  if (points == nullptr) return;
  // Word 4 is the third array of queuePrefixed, where the producers put the edge words.
  const auto* edges = r.prefixed<std::int32_t>(4, static_cast<std::size_t>(count));
  const int flags = r.flags();
  inWindowCoordinates([&] {
    // Clearing the all-edges bit leaves the closed flag. glVertex2iv reads x and the integer after
    // it, so x and y must stay adjacent in IPoint3.
    drawPolylineEdges(count, (flags & ~kLimitAllEdges) != 0, (flags & kLimitAllEdges) != 0, edges,
                      [&](int i) { glVertex2iv(&points[i].x); });
  });
}

void OglGfxWindow::renderWindowLine(const RecordReader& r) {
  const auto record = r.at<WindowLineRecord>(0);
  inWindowCoordinates([&] {
    glBegin(GL_LINE_STRIP);
    glVertex2iv(&record.points[0].x);
    glVertex2iv(&record.points[1].x);
    glEnd();
  });
}

void OglGfxWindow::renderTextBitmap(const char* text, int& width, int& height) {
  // Rasterizes text with GDI into the shared bitmap and leaves glBitmap data in textFlipped_.
  // Filling the bitmap with ones first wipes the previous text; the inversion below then turns
  // this background into zeros, which glBitmap does not paint.
  std::memset(textBits_.get(), 0xFF, kTextBitmapBytes);
  SetBitmapBits(textBitmap_, kTextBitmapBytes, textBits_.get());
  const int length = static_cast<int>(std::strlen(text));
  TextOutA(memoryDc_, 0, 0, text, length);
  GetBitmapBits(textBitmap_, kTextBitmapBytes, textBits_.get());
  SIZE size{};
  GetTextExtentPoint32A(memoryDc_, text, length, &size);
  // Text larger than the bitmap is cut to its 512 by 32 pixels, which also keeps the copy below
  // within the buffer it reads.
  width = std::clamp(static_cast<int>(size.cx), 0, 512);
  height = std::clamp(static_cast<int>(size.cy), 0, 32);
  // Rows are packed without padding, so 20 pixels take 3 bytes; glBitmap reads them properly only
  // with an unpack alignment of 1. The order of rows is reversed because glBitmap starts at the
  // bottom: with height 16, row 0 lands in row 15.
  const int rowBytes = (width + 7) / 8;
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < rowBytes; ++j) {
      textFlipped_[static_cast<std::size_t>((height - 1 - i) * rowBytes + j)] =
          static_cast<std::uint8_t>(~textBits_[static_cast<std::size_t>(i * kTextRowBytes + j)]);
    }
  }
}

namespace {
// The text of a text record, from byte 12 to its NUL (or the record's end).
std::string recordText(const RecordReader& r) {
  std::string text;
  // The first 12 bytes are the three position words written by queueText.
  for (std::size_t i = 12; i < r.size(); ++i) {
    const char c = r.at<char>(i);
    if (c == '\0') break;
    text += c;
  }
  return text;
}
}  // namespace

void OglGfxWindow::renderWindowText(const RecordReader& r) {
  const GLint position[2] = {r.word(0), r.word(1)};
  const std::string text = recordText(r);
  inWindowCoordinates([&] {
    // The colour must precede glRasterPos, which latches it for the bitmap; a later colour change
    // does not reach the text. That is why the line colour can be put back at the end for whatever
    // is drawn next.
    glColor3fv(textColour_);
    glRasterPos2iv(position);
    int width = 0, height = 0;
    renderTextBitmap(text.c_str(), width, height);
    glBitmap(width, height, 0, 0, 0, 0, textFlipped_.get());
    glColor3fv(lineColour_);
  });
}

void OglGfxWindow::renderText3D(const RecordReader& r) {
  const GLfloat position[3] = {r.real(0), r.real(1), r.real(2)};
  const std::string text = recordText(r);
  // With lighting on, GL would light the raster colour too, so it goes off before the position is
  // set.
  setLightingTexturing(false, false);
  glColor3fv(textColour_);
  // If the position falls outside the view volume GL marks it invalid and draws no part of the
  // text, even where some of it would be visible.
  glRasterPos3fv(position);
  int width = 0, height = 0;
  renderTextBitmap(text.c_str(), width, height);
  glBitmap(width, height, 0, 0, 0, 0, textFlipped_.get());
  glColor3fv(lineColour_);
}

void OglGfxWindow::renderMarker(const RecordReader& r) {
  const auto record = r.at<MarkerRecord>(0);
  if (record.type >= 0 && record.type < kMarkerGlyphs) {
    setLightingTexturing(false, false);
    glRasterPos3fv(record.point);
    // The origin (7, 7) puts the middle of the 16 by 16 glyph on the point.
    glBitmap(16, 16, 7, 7, 0, 0, markerGlyph(record.type).data());
  } else if (record.type == 13 || record.type == 14) {
    const int size = record.type == 13 ? 4 : 2;
    // The size is remembered to save repeated GL calls, so code that changes the point size
    // elsewhere must update pointSize_ too.
    if (size != pointSize_) {
      pointSize_ = size;
      glPointSize(static_cast<GLfloat>(size));
    }
    glBegin(GL_POINTS);
    glVertex3fv(record.point);
    glEnd();
  }
}

void OglGfxWindow::renderPolyline(const RecordReader& r, bool lit) {
  const int count = r.count();
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  const auto* points = r.points<Point3>(n);
  if (points == nullptr) return;
  // Normals sit in word 2, and a lit record without them is drawn unlit.
  const auto* normals = lit ? r.prefixed<Point3>(2, n) : nullptr;
  const auto* edges = r.prefixed<std::int32_t>(4, n);
  setLightingTexturing(normals != nullptr, false);
  drawPolylineEdges(count, r.flags() != 0, (appliedLimits_ & kLimitAllEdges) != 0, edges, [&](int i) {
    if (normals != nullptr) glNormal3fv(&normals[i].x);
    glVertex3fv(&points[i].x);
  });
}

void OglGfxWindow::renderPolygon(const RecordReader& r, bool strip) {
  const int count = r.count();
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  const auto* points = r.points<Point3>(n);
  if (points == nullptr) return;
  const auto* normals = r.prefixed<Point3>(2, n);
  const auto* uvw = r.prefixed<Point3>(3, n);
  const bool textured = uvw != nullptr && (appliedLimits_ & kLimitTextured) != 0;
  // A strip is lit only if it has normals, while a polygon is always lit and without normals uses
  // the current one.
  setLightingTexturing(strip ? normals != nullptr : true, textured);
  glBegin(strip ? GL_TRIANGLE_STRIP : GL_POLYGON);
  for (std::size_t i = 0; i < n; ++i) {
    if (normals != nullptr) glNormal3fv(&normals[i].x);
    if (uvw != nullptr) glTexCoord2fv(&uvw[i].x);
    glVertex3fv(&points[i].x);
  }
  glEnd();
}

void OglGfxWindow::renderSegment(const RecordReader& r) {
  // Runs inside an open GL_LINES batch and must leave one open. A visibility other than 2 just
  // adds its two vertices to it.
  const auto record = r.at<SegmentRecord>(0);
  if (record.visibility != 2) {
    glVertex3fv(&record.points[0].x);
    glVertex3fv(&record.points[1].x);
    return;
  }
  if (record.allEdges == 0) return;
  // Stippling cannot be switched inside a batch, so the batch is closed, the dashed segment drawn
  // alone, and a new batch opened for the segments that follow.
  glEnd();
  setCap(GL_LINE_STIPPLE, true);
  glBegin(GL_LINES);
  glVertex3fv(&record.points[0].x);
  glVertex3fv(&record.points[1].x);
  glEnd();
  setCap(GL_LINE_STIPPLE, false);
  glBegin(GL_LINES);
}

void OglGfxWindow::renderTriangle(GfxOp op, const RecordReader& r) {
  // Runs inside an open GL_TRIANGLES batch, which is still open on every return.
  const auto* points = r.points<Point3>(3);
  if (points == nullptr) return;
  const TriangleArrays& t = triangleArrays(op);
  const auto* normals = t.normals != 0 ? r.prefixed<Point3>(t.normals, 3) : nullptr;
  const auto* colours = t.colours != 0 ? r.prefixed<Point3>(t.colours, 3) : nullptr;
  const auto* uvw = t.uvw != 0 ? r.prefixed<Point3>(t.uvw, 3) : nullptr;
  const auto* edges = t.edges != 0 ? r.prefixed<std::int32_t>(t.edges, 3) : nullptr;
  if (edges != nullptr && (appliedLimits_ & kLimitAllEdges) != 0) {
    // drawPolylineEdges opens its own batches and may switch stippling, so the triangle batch is
    // closed around it; only the outline is drawn in this case.
    glEnd();
    drawPolylineEdges(3, true, true, edges, [&](int i) {
      if (normals != nullptr) glNormal3fv(&normals[i].x);
      glVertex3fv(&points[i].x);
    });
    glBegin(GL_TRIANGLES);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (normals != nullptr) glNormal3fv(&normals[i].x);
    if (colours != nullptr) glColor3fv(&colours[i].x);
    if (uvw != nullptr) glTexCoord2fv(&uvw[i].x);
    // An edge flag governs the side that starts at its vertex and shows only when polygons are
    // drawn as lines: word 1 draws the side, other values hide it.
    if (edges != nullptr) glEdgeFlag(edges[i] == 1 ? GL_TRUE : GL_FALSE);
    glVertex3fv(&points[i].x);
  }
  // The edge flag stays in force until changed, so without this reset a hidden last edge would
  // also hide sides of later polygons.
  if (edges != nullptr) glEdgeFlag(GL_TRUE);
}

}  // namespace qlgfx

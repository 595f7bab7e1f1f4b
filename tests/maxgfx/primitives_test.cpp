// Render limits and producers, and what the drawing operations send:
// polylines with edge words, polygons, strips, segments, triangles, clears,
// text and markers.
#include "gfx_fixture.h"
#include "qlp/gdi_draw.h"

namespace qlgfx::testing {
namespace {

using Strings = std::vector<std::string>;
using Ops = std::vector<std::uint32_t>;

// The drawing calls of a trace: begins, ends, vertices and stipple changes.
Strings drawing(const Strings& trace) {
  // State calls such as glShadeModel are dropped, so tests can compare geometry without listing
  // the state around it. Stipple changes stay because they must fall between the right begin and
  // end. An empty result means nothing was drawn, even if state was sent.
  Strings out;
  for (const std::string& t : trace) {
    if (t.starts_with("glBegin") || t.starts_with("glEnd") || t.starts_with("glVertex") ||
        t.starts_with("glNormal") || t.starts_with("glTexCoord") || t.starts_with("glColor3fv") ||
        t.starts_with("glEdgeFlag") || t.find(E(GL_LINE_STIPPLE)) != std::string::npos) {
      out.push_back(t);
    }
  }
  return out;
}

// These helpers build the text that a recorded call has in the trace. The comparison is on whole
// strings, so the function name, argument order and number format must agree exactly.
std::string begin(unsigned mode) { return call("glBegin", {E(mode)}); }
const std::string kEnd = "glEnd()";
std::string v3(float x, float y, float z) { return call("glVertex3fv", {floats({x, y, z})}); }
std::string v2(int x, int y) { return call("glVertex2iv", {"[" + A(x) + " " + A(y) + "]"}); }
const std::string kStippleOn = call("glEnable", {E(GL_LINE_STIPPLE)});
const std::string kStippleOff = call("glDisable", {E(GL_LINE_STIPPLE)});

// Checks which operation each kind of drawing gets for a given set of limit bits, without a window
// or a trace.
TEST(Producers, TableOverTheRenderLimits) {
  struct Case {
    int limits;
    GfxOp clear, text, polyline, polygon, strip;
  };
  // GfxOp::End marks the absence of an operation. opOf below returns it for a producer whose kind
  // is not Op, so one comparison covers both outcomes.
  const GfxOp none = GfxOp::End;
  // Bit 0x20 selects the depth forms: with it, clears take colour and depth, and text and
  // polylines use their Z operations. Bit 0x04 turns the Second polyline into the first kind (0x22
  // against 0x26), but not when 0x10 is set too, as 0x36 shows. Without 0x20 a strip has an
  // operation here just for 0x01.
  const Case cases[] = {
      {0x26, GfxOp::ClearColourDepth, GfxOp::WindowTextZ, GfxOp::ScreenPolylineZ, GfxOp::ScreenPolygonFlatZ,
       GfxOp::ScreenStripShadedZ},
      {0x22, GfxOp::ClearColourDepth, GfxOp::WindowTextZ, GfxOp::ScreenPolylineZSecond, GfxOp::ScreenPolygonSecondZ,
       GfxOp::ScreenStripShadedZ},
      {0x36, GfxOp::ClearColourDepth, GfxOp::WindowTextZ, GfxOp::ScreenPolylineZSecond,
       GfxOp::ScreenStripShadedTextured, GfxOp::ScreenStripShadedTexturedZ},
      {0x21, GfxOp::ClearColourDepth, GfxOp::WindowTextZ, GfxOp::ScreenPolylineZ, GfxOp::ScreenPolygonFlatZ,
       GfxOp::ScreenStripShadedZ},
      {0x06, GfxOp::ClearColour, GfxOp::WindowText, GfxOp::ScreenPolyline, GfxOp::ScreenPolygonFlat, none},
      {0x02, GfxOp::ClearColour, GfxOp::WindowText, GfxOp::ScreenPolylineSecond, GfxOp::ScreenPolygonSecond, none},
      {0x12, GfxOp::ClearColour, GfxOp::WindowText, GfxOp::ScreenPolylineSecond, GfxOp::ScreenPolygonSecond, none},
      {0x01, GfxOp::ClearColour, GfxOp::WindowText, GfxOp::ScreenPolyline, GfxOp::ScreenPolygonFlat,
       GfxOp::ScreenStripPlain},
  };
  const auto opOf = [](const Producer& p) { return p.kind == Produce::Op ? p.op : GfxOp::End; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    const ProducerSet s = chooseProducers(c.limits);
    EXPECT_EQ(opOf(s.clear), c.clear);
    EXPECT_EQ(opOf(s.text), c.text);
    EXPECT_EQ(opOf(s.polyline), c.polyline);
    EXPECT_EQ(opOf(s.polygon), c.polygon);
    EXPECT_EQ(opOf(s.strip), c.strip);
  }
  EXPECT_FALSE(chooseProducers(0x21).stripSecondArray);
  // With this set, a polygon that comes without colours takes the flat operation in place of the
  // Second one. The next test shows it: limits 0x12 with null colours queue op 9, the op that 0x06
  // uses, while 0x02 with colours queues op 11.
  EXPECT_TRUE(chooseProducers(0x12).polygonFlatWithout);
  // 0x26 again with the pick bit 0x1000 added. That bit overrides the table row for 0x26: geometry
  // and clears go to the hit test, and text produces nothing.
  const ProducerSet pick = chooseProducers(0x1026);
  for (const Producer* p : {&pick.clear, &pick.polyline, &pick.polygon, &pick.strip}) {
    EXPECT_EQ(p->kind, Produce::Pick);
  }
  EXPECT_EQ(pick.text.kind, Produce::Nothing);
}

TEST_F(GfxHost, WindowPolylinesQueuedByLimits) {
  OglGfxWindow* w = openDrawing();
  const IPoint3 two[2] = {{1, 2, 0}, {30, 40, 0}};
  const IPoint3 three[3] = {{1, 2, 0}, {30, 40, 0}, {5, 6, 0}};
  // Zeros are enough, since the test looks at which operation is queued; what matters is whether
  // the pointer is null.
  const Point3 colours[3] = {};
  struct Case {
    int limits;
    Ops ops;
  };
  // The ops are listed in call order: two-point polyline, three-point polyline, polygon. Two
  // points have an operation of their own, 32 or 31, under 0x26 and 0x06, but share op 6 with
  // longer polylines under 0x02 and 0x12. Under 0x1006 the calls go to the hit test, so the queue
  // stays empty.
  for (const Case& c : {Case{0x26, {32, 7, 10}}, Case{0x06, {31, 5, 9}}, Case{0x02, {6, 6, 11}},
                        Case{0x1006, {}}, Case{0x12, {6, 6, 9}}}) {
    SCOPED_TRACE(c.limits);
    w->setRenderLimits(c.limits);
    // Starting the trace after the limits are set keeps what the limits themselves queue out of
    // the compared list.
    startTrace(w);
    w->drawScreenPolyline(2, two, 0, nullptr);
    w->drawScreenPolyline(3, three, 0, nullptr);
    w->drawScreenPolygon(3, three, c.limits == 0x12 ? nullptr : colours);
    EXPECT_EQ(queuedOps(w), c.ops);
  }
  // Op 31 draws; op 32 and the other window records are walked.
  w->setRenderLimits(0x06);
  startTrace(w);
  w->drawScreenPolyline(2, two, 0, nullptr);
  // The y values arrive unchanged, 2 and 40. drawScreenPolyline takes them as they are, unlike
  // drawWindowPolyline, which flips them from the top of the viewport.
  EXPECT_EQ(drawing(trace(w)), (Strings{begin(GL_LINE_STRIP), v2(1, 2), v2(30, 40), kEnd}));
  w->setRenderLimits(0x26);
  startTrace(w);
  w->drawScreenPolyline(2, two, 0, nullptr);
  w->drawScreenPolyline(3, three, 0, nullptr);
  w->drawScreenPolygon(3, three, colours);
  w->drawScreenStrip(3, three, colours, nullptr);
  EXPECT_EQ(drawing(trace(w)), Strings{});
}

TEST_F(GfxHost, StateOpsSendOnlyChanges) {
  OglGfxWindow* w = openDrawing();
  // Line smoothing is a capability in the settings. It is switched on before the view flags are
  // used, since the calls expected for flag 1 include GL_LINE_SMOOTH.
  GfxSettings s = currentSettings();
  s.caps[kCapAALines] = 1;
  replaceSettings(s);
  w->setRenderLimits(0x320);  // z-buffered, two-sided: no culling
  w->setRenderLimits(0x320);
  w->setRenderLimits(0x120);
  // Three calls give two changes. The first turns the depth test on, the second repeats the same
  // limits and sends nothing, and the third drops bit 0x200 and so enables culling. The first
  // sends no disable for culling, because it is already off.
  EXPECT_EQ(trace(w), (Strings{call("glEnable", {E(GL_DEPTH_TEST)}), call("glEnable", {E(GL_CULL_FACE)})}));
  startTrace(w);
  w->setViewFlags(1);
  w->setViewFlags(3);
  w->setViewFlags(0);
  // Flag 1 sends the first five calls and clearing it sends the last three; going from 1 to 3
  // sends nothing. The blend function and the hint are not put back, as they have no effect once
  // blending and smoothing are disabled.
  EXPECT_EQ(trace(w), (Strings{call("glEnable", {E(GL_LINE_SMOOTH)}), call("glEnable", {E(GL_BLEND)}),
                               call("glBlendFunc", {E(GL_SRC_ALPHA), E(GL_ONE_MINUS_SRC_ALPHA)}),
                               call("glHint", {E(GL_LINE_SMOOTH_HINT), E(GL_DONT_CARE)}), call("glLineWidth", {"1.5"}),
                               call("glDisable", {E(GL_LINE_SMOOTH)}), call("glDisable", {E(GL_BLEND)}),
                               call("glLineWidth", {"1"})}));
  startTrace(w);
  w->setDepthBias(-1, 1, 0);
  w->setDepthBias(-1, 1, 0);
  w->setDepthBias(0, 0, 0);
  w->setDepthBias(5, 1, 0);
  w->setDepthBias(-1, 0, 0);
  // Five calls in one trace, so the order counts as well. The repeated first call adds nothing.
  // Line and fill offsets are enabled together but disabled at different points, so the two
  // capabilities have to be tracked separately.
  EXPECT_EQ(trace(w), (Strings{call("glPolygonOffset", {"-2", "-1"}), call("glEnable", {E(GL_POLYGON_OFFSET_LINE)}),
                               call("glEnable", {E(GL_POLYGON_OFFSET_FILL)}),
                               call("glDisable", {E(GL_POLYGON_OFFSET_FILL)}), call("glPolygonOffset", {"1", "1"}),
                               call("glDisable", {E(GL_POLYGON_OFFSET_LINE)})}));
  // In pick mode neither queues anything.
  w->setRenderLimits(0x1000);
  startTrace(w);
  w->setDepthBias(-1, 1, 0);
  w->setViewFlags(1);
  w->beginTriangles();
  w->beginSegments();
  EXPECT_EQ(queuedOps(w), Ops{});
  // The flags were 0 before pick mode, so the 1 read here was stored by the call above even though
  // nothing was queued for it.
  EXPECT_EQ(w->getViewFlags(), 1);
}

TEST_F(GfxHost, PolylineEdgeWords) {
  OglGfxWindow* w = openDrawing();
  const Point3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // Word i belongs to the edge from point i to point i + 1, and the last word to the closing edge.
  // The 0 at index 2 hides (1,1) to (0,1): the strip ends at (1,1), and a new one starts at (0,1)
  // for the closing edge.
  const int hidden[4] = {1, 1, 0, 1};
  w->drawPolylinePlain(4, square, 1, hidden);
  EXPECT_EQ(drawing(trace(w)), (Strings{begin(GL_LINE_STRIP), v3(0, 0, 0), v3(1, 0, 0), v3(1, 1, 0), kEnd,
                                        begin(GL_LINE_STRIP), v3(0, 1, 0), v3(0, 0, 0), kEnd}));
  // With 0x4000 and edge words, each edge becomes its own GL_LINES pair, and an edge of word 2
  // gets stippling switched on before it and off after it. The switch has to lie outside begin and
  // end, where OpenGL does not allow glEnable. Without edge words nothing needs splitting, so the
  // polyline stays a single strip, or a loop when closed.
  w->setRenderLimits(0x4000);
  startTrace(w);
  const int stippled[4] = {1, 1, 2, 1};
  w->drawPolylinePlain(4, square, 1, stippled);
  w->drawPolylinePlain(2, square, 0, nullptr);
  w->drawPolylinePlain(3, square, 1, nullptr);
  EXPECT_EQ(drawing(trace(w)),
            (Strings{begin(GL_LINES), v3(0, 0, 0), v3(1, 0, 0), kEnd, begin(GL_LINES), v3(1, 0, 0), v3(1, 1, 0), kEnd,
                     kStippleOn, begin(GL_LINES), v3(1, 1, 0), v3(0, 1, 0), kEnd, kStippleOff, begin(GL_LINES),
                     v3(0, 1, 0), v3(0, 0, 0), kEnd, begin(GL_LINE_STRIP), v3(0, 0, 0), v3(1, 0, 0), kEnd,
                     begin(GL_LINE_LOOP), v3(0, 0, 0), v3(1, 0, 0), v3(1, 1, 0), kEnd}));
  // A lit polyline: a normal before each vertex, lighting on.
  startTrace(w);
  const Point3 normals[2] = {{0, 0, 1}, {0, 1, 0}};
  w->drawPolyline(2, square, normals, 0, nullptr);
  const Strings lit = trace(w);
  EXPECT_EQ(drawing(lit), (Strings{begin(GL_LINE_STRIP), call("glNormal3fv", {floats({0, 0, 1})}), v3(0, 0, 0),
                                   call("glNormal3fv", {floats({0, 1, 0})}), v3(1, 0, 0), kEnd}));
  // Index 0 also pins the order: the shading model must be set before the strip begins.
  EXPECT_EQ(lit[0], call("glShadeModel", {E(GL_SMOOTH)}));
}

TEST_F(GfxHost, ALongPolylineDrawsWhole) {
  OglGfxWindow* w = openDrawing();
  std::vector<Point3> points(20000);
  // x equals the index, so a lost, repeated or misplaced point shows up in the values. A float
  // holds whole numbers of this size exactly.
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<float>(i), 0, 0};
  w->drawPolylinePlain(static_cast<int>(points.size()), points.data(), 0, nullptr);
  const Strings t = trace(w);
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& s) { return s.starts_with("glVertex3fv"); }),
            20000);
  // Indexes from the first vertex, which reaches the last point only if the 20000 vertices follow
  // one another with no other call between them. Splitting the strip into batches would fail here
  // even with the right count.
  EXPECT_EQ(std::find_if(t.begin(), t.end(), [](const std::string& s) { return s.starts_with("glVertex3fv"); })[19999],
            v3(19999, 0, 0));
}

TEST_F(GfxHost, PolygonsAndStripsWithNormalsAndUvw) {
  OglGfxWindow* w = openDrawing();
  const Point3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Point3 n[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  const Point3 uvw[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const auto normal = call("glNormal3fv", {floats({0, 0, 1})});
  // Texture coordinates go out as two components, so the third value of each uvw is left behind.
  const auto tex = [](float u, float v) { return call("glTexCoord2fv", {floats({u, v})}); };
  // Without 0x10 in effect the coordinates stay behind.
  w->drawPolygon(3, p, n, uvw);
  EXPECT_EQ(drawing(trace(w)), (Strings{begin(GL_POLYGON), normal, v3(0, 0, 0), normal, v3(1, 0, 0), normal,
                                        v3(0, 1, 0), kEnd}));
  startTrace(w);
  // Set after startTrace on purpose: the texture enable that the limits cause must be in the
  // trace, because the count below looks for it.
  w->setRenderLimits(0x12);
  w->drawStripPlain(3, p, uvw);
  const Strings strip = trace(w);
  EXPECT_EQ(drawing(strip), (Strings{begin(GL_TRIANGLE_STRIP), tex(0, 0), v3(0, 0, 0), tex(1, 0), v3(1, 0, 0),
                                     tex(0, 1), v3(0, 1, 0), kEnd}));
  // Texturing on (op 43, then the strip); lighting stays off without normals.
  EXPECT_EQ(std::count(strip.begin(), strip.end(), call("glEnable", {E(GL_TEXTURE_2D)})), 1);
  EXPECT_EQ(std::count(strip.begin(), strip.end(), call("glEnable", {E(GL_LIGHTING)})), 0);
}

TEST_F(GfxHost, SegmentsAndTheirVisibility) {
  OglGfxWindow* w = openDrawing();
  const Point3 a[2] = {{0, 0, 0}, {1, 0, 0}};
  const Point3 b[2] = {{0, 1, 0}, {1, 1, 0}};
  for (const int limits : {0, 0x4000}) {
    SCOPED_TRACE(limits);
    w->setRenderLimits(limits);
    startTrace(w);
    w->beginSegments();
    w->drawSegment(a, 1);
    w->drawSegment(b, 2);
    w->endSegments();
    // Without 0x4000 a segment of word 2 is not drawn, so the list stays one begin, one segment
    // and one end. With it, the open GL_LINES block is closed, the segment is drawn stippled in a
    // block of its own, and a new block is opened for whatever follows. endSegments closes that
    // one, which here leaves an empty begin and end pair.
    Strings expected = {begin(GL_LINES), v3(0, 0, 0), v3(1, 0, 0)};
    if (limits != 0) {
      expected.insert(expected.end(), {kEnd, kStippleOn, begin(GL_LINES), v3(0, 1, 0), v3(1, 1, 0), kEnd,
                                       kStippleOff, begin(GL_LINES)});
    }
    expected.push_back(kEnd);
    EXPECT_EQ(drawing(trace(w)), expected);
  }
}

TEST_F(GfxHost, TrianglesWithArraysAndEdgeWords) {
  OglGfxWindow* w = openDrawing();
  const Point3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Point3 n[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  const Point3 c[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Point3 uvw[3] = {{0.5f, 0.25f, 0}, {1, 0, 0}, {0, 1, 0}};
  const int edges[3] = {1, 0, 2};
  const auto normal = call("glNormal3fv", {floats({0, 0, 1})});
  const auto colour = [](float r, float g, float b) { return call("glColor3fv", {floats({r, g, b})}); };
  const auto flag = [](int on) { return call("glEdgeFlag", {A(static_cast<GLboolean>(on))}); };
  // Bit 0x10 lets the texture coordinates through, and 0x4000 is absent, so edge words become
  // glEdgeFlag calls here and not separate lines.
  w->setRenderLimits(0x12);
  startTrace(w);
  w->beginTriangles();
  w->drawTriangleNormalsColoursUvw(p, n, c, uvw);
  w->drawTriangleEdges(p, edges);
  w->endTriangles();
  // Normal, colour and texture coordinates come before their vertex, because glVertex takes the
  // values current at that moment. For the second triangle, word 1 gives flag 1, while words 0 and
  // 2 both give 0: a stippled edge counts as hidden without the all-edges bit. The closing flag(1)
  // is needed because the flag persists and would otherwise hide edges of later triangles.
  EXPECT_EQ(drawing(trace(w)),
            (Strings{begin(GL_TRIANGLES), normal, colour(1, 0, 0), call("glTexCoord2fv", {floats({0.5f, 0.25f})}),
                     v3(0, 0, 0), normal, colour(0, 1, 0), call("glTexCoord2fv", {floats({1, 0})}), v3(1, 0, 0),
                     normal, colour(0, 0, 1), call("glTexCoord2fv", {floats({0, 1})}), v3(0, 1, 0), flag(1),
                     v3(0, 0, 0), flag(0), v3(1, 0, 0), flag(0), v3(0, 1, 0), flag(1), kEnd}));
  // With the all-edges bit the edges are a closed polyline between ends and
  // begins: edge 0 plain, edge 1 left out, edge 2 stippled.
  w->setRenderLimits(0x4002);
  startTrace(w);
  w->beginTriangles();
  w->drawTriangleNormalsEdges(p, n, edges);
  w->endTriangles();
  // Edge 2 closes the triangle, from vertex 2 back to vertex 0, and each vertex carries its own
  // normal. The empty begin and end pairs arise because the edges cannot be drawn inside the open
  // GL_TRIANGLES block.
  EXPECT_EQ(drawing(trace(w)),
            (Strings{begin(GL_TRIANGLES), kEnd, begin(GL_LINES), normal, v3(0, 0, 0), normal, v3(1, 0, 0), kEnd,
                     kStippleOn, begin(GL_LINES), normal, v3(0, 1, 0), normal, v3(0, 0, 0), kEnd, kStippleOff,
                     begin(GL_TRIANGLES), kEnd}));
}

TEST_F(GfxHost, ClearSetsTheScissorAndPutsItBack) {
  OglGfxWindow* w = openDrawing();
  // Both bounds are inclusive, so the viewport is 400 by 300, the size expected when the scissor
  // is put back.
  w->setViewport(0, 0, 399, 299);
  startTrace(w);
  // The rectangle is cut to the viewport first, giving 0 to 50 across and 0 to 40 down. With
  // inclusive edges that is 51 by 41, and its lower edge, 299 - 40 = 259, becomes the scissor's y,
  // counted from the bottom.
  const RECT r{-5, -5, 50, 40};
  w->clearRect(&r, 0);
  // Left lies to the right of right, so the rectangle is empty and sends no calls, not even a
  // scissor change.
  const RECT empty{60, 10, 50, 40};
  w->clearRect(&empty, 0);
  EXPECT_EQ(trace(w), (Strings{call("glScissor", {"0", "259", "51", "41"}), call("glClear", {E(GL_COLOR_BUFFER_BIT)}),
                               call("glScissor", {"0", "0", "400", "300"})}));
  w->setRenderLimits(0x20);
  startTrace(w);
  w->clearRect(&r, 1);  // no background texture: colour and depth together
  EXPECT_EQ(trace(w), (Strings{call("glScissor", {"0", "259", "51", "41"}),
                               call("glClear", {E(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)}),
                               call("glScissor", {"0", "0", "400", "300"})}));
}

// Writes a buffer as the trace does: two hex digits a byte, without separators. The length check
// for cut text relies on those two characters a byte.
std::string bytes(const std::vector<std::uint8_t>& b) {
  std::string text = "[";
  char hex[4];
  for (std::uint8_t v : b) {
    std::snprintf(hex, sizeof hex, "%02x", v);
    text += hex;
  }
  return text + "]";
}

std::string bitmapCall(const Strings& trace) {
  for (const std::string& t : trace) {
    if (t.starts_with("glBitmap")) return t;
  }
  // An empty string makes the comparison in the caller fail with a readable message when no bitmap
  // was sent.
  return "";
}

TEST_F(GfxHost, TextThroughTheOneBitBitmap) {
  OglGfxWindow* w = openDrawing();
  const IPoint3 at{10, 20, 0};
  w->drawScreenText(&at, "Hi");
  // Bottom-up, inverted back to 1 for the glyphs' pixels, two bytes a row.
  std::vector<std::uint8_t> expected(32);
  // glBitmap reads rows from the bottom up, while glyph rows run from the top. Glyph row 0
  // therefore goes to bytes 30 and 31 and row 15 to bytes 0 and 1; within a row the H comes first,
  // then the i.
  for (int row = 0; row < 16; ++row) {
    expected[static_cast<std::size_t>((15 - row) * 2)] = qlp::gdi::fontGlyph('H')[static_cast<std::size_t>(row)];
    expected[static_cast<std::size_t>((15 - row) * 2 + 1)] = qlp::gdi::fontGlyph('i')[static_cast<std::size_t>(row)];
  }
  const Strings t = trace(w);
  EXPECT_EQ(bitmapCall(t), call("glBitmap", {"16", "16", "0", "0", "0", "0", bytes(expected)}));
  EXPECT_NE(std::find(t.begin(), t.end(), call("glRasterPos2iv", {"[10 20]"})), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), call("glOrtho", {"0", "10", "0", "10", "0", "65535"})), t.end());
  // The text colour for the text, the line colour after it.
  EXPECT_NE(std::find(t.begin(), t.end(), call("glColor3fv", {floats({1, 1, 0})})), t.end());
  // Counted from the end of the trace, so the line colour must come back after the bitmap, with
  // just three calls following it. Lines drawn next would otherwise take the text colour.
  EXPECT_EQ(t[t.size() - 4], call("glColor3fv", {floats({1, 1, 1})}));

  // A text wider than 512 pixels is cut at 512.
  startTrace(w);
  const Point3 p{1, 2, 3};
  // Glyphs are 8 pixels wide, so 70 of them need 560 pixels and exceed the limit.
  w->drawText(&p, std::string(70, 'W').c_str());
  const std::string cut = bitmapCall(trace(w));
  EXPECT_TRUE(cut.starts_with("glBitmap(512, 16, 0, 0, 0, 0, [")) << cut.substr(0, 40);
  // A row of 512 pixels takes 64 bytes; 16 rows at two hex digits a byte add 64 * 16 * 2 = 2048
  // characters to the empty call.
  EXPECT_EQ(cut.size(), std::string("glBitmap(512, 16, 0, 0, 0, 0, [])").size() + 64 * 16 * 2);
}

TEST_F(GfxHost, MarkerGlyphsAndPoints) {
  OglGfxWindow* w = openDrawing();
  const Point3 p{1, 2, 3};
  // The two 7s are the bitmap's origin, which places pixel (7, 7) of the 16 by 16 glyph on the
  // marker's raster position.
  const auto glyph = [](const char* hex) {
    return call("glBitmap", {"16", "16", "7", "7", "0", "0", std::string("[") + hex + "]"});
  };
  w->drawMarker(&p, 1);
  w->drawMarker(&p, 12);
  w->drawMarker(&p, 13);
  w->drawMarker(&p, 14);
  w->drawMarker(&p, 14);
  w->drawMarker(&p, 15);
  // Types 1 and 12 are bitmaps, while 13 and 14 are GL points. Type 13 draws at the size already
  // in effect, type 14 asks for 2, and its repeat sends no second glPointSize. Type 15 adds
  // nothing.
  EXPECT_EQ(trace(w),
            (Strings{call("glRasterPos3fv", {floats({1, 2, 3})}),
                     glyph("00000000000000000fe0082008200820082008200fe000000000000000000000"),
                     call("glRasterPos3fv", {floats({1, 2, 3})}),
                     glyph("0000000000000000010002800440082004400280010000000000000000000000"), begin(GL_POINTS),
                     v3(1, 2, 3), kEnd, call("glPointSize", {"2"}), begin(GL_POINTS), v3(1, 2, 3), kEnd,
                     begin(GL_POINTS), v3(1, 2, 3), kEnd}));
}

TEST_F(GfxHost, ScreenMarkersAsPolylinesClampedToTheViewport) {
  OglGfxWindow* w = openDrawing();
  w->setViewport(0, 0, 399, 299);
  w->setRenderLimits(0x06);  // window polylines drawn: ops 5 and 31
  const auto loop = [](std::initializer_list<std::pair<int, int>> points) {
    Strings s{begin(GL_LINE_LOOP)};
    for (auto [x, y] : points) s.push_back(v2(x, y));
    s.push_back(kEnd);
    return s;
  };
  const auto line = [](int x0, int y0, int x1, int y1) {
    return Strings{begin(GL_LINE_STRIP), v2(x0, y0), v2(x1, y1), kEnd};
  };
  // A marker made of several strokes is sent as separate polylines, each with its own begin and
  // end, so the expected lists are strung together in drawing order.
  const auto join = [](std::initializer_list<Strings> parts) {
    Strings s;
    for (const Strings& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
  };
  struct Case {
    int type;
    IPoint3 at;
    Strings calls;
  };
  // Coordinates are clamped one by one, so a marker at the border is squashed, not moved. Type 1
  // reaches 3 pixels each way: at (1, 1) its low side, -2, becomes 0 and its high side stays 4.
  // Type 5 reaches 6, so at x = 398 the right side, 404, becomes 399. Type 15 draws nothing.
  const Case cases[] = {
      {0, {0, 0, 0}, line(0, 0, 0, 1)},
      {1, {10, 10, 0}, loop({{13, 7}, {7, 7}, {7, 13}, {13, 13}})},
      {1, {1, 1, 0}, loop({{4, 0}, {0, 0}, {0, 4}, {4, 4}})},
      {5, {398, 10, 0}, loop({{399, 4}, {392, 4}, {392, 16}, {399, 16}})},
      {2, {1, 10, 0}, join({line(0, 10, 4, 10), line(1, 7, 1, 13)})},
      {4, {1, 1, 0}, join({line(1, 1, 4, 4), line(1, 1, 1, 1)})},
      {8, {10, 10, 0}, loop({{6, 10}, {10, 14}, {14, 10}, {10, 6}})},
      {11, {10, 10, 0}, loop({{8, 7}, {12, 7}, {10, 12}})},
      {10, {10, 10, 0}, loop({{7, 10}, {7, 12}, {10, 13}, {12, 12}, {13, 10}, {12, 7}, {10, 7}, {7, 7}})},
      {13, {0, 5, 0}, join({line(1, 4, 0, 4), line(1, 5, 0, 5), line(1, 6, 0, 6)})},
      {15, {10, 10, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    startTrace(w);
    w->drawScreenMarker(&c.at, c.type);
    EXPECT_EQ(drawing(trace(w)), c.calls);
  }
}

}  // namespace
}  // namespace qlgfx::testing

namespace qlgfx::testing {
namespace {

TEST_F(GfxHost, WindowPolylinesOfManyPointsAreFlippedWhole) {
  OglGfxWindow* w = openDrawing();
  w->setViewport(0, 0, 399, 299);
  w->setRenderLimits(0x06);
  std::vector<IPoint3> points(200);
  for (int i = 0; i < 200; ++i) points[static_cast<std::size_t>(i)] = {i, 10, 0};
  startTrace(w);
  w->drawWindowPolyline(200, points.data(), 0, nullptr);
  const Strings t = drawing(trace(w));
  // One begin, 200 vertices and one end. This is an assertion that stops the test, because the
  // next check indexes the list: entry 0 is the begin, so entry 200 is the last point.
  ASSERT_EQ(t.size(), 202u);
  // The window y of 10 counts from the top, so it arrives as 299 - 10 = 289.
  EXPECT_EQ(t[200], v2(199, 289));
  // In pick mode too: the last point, far past the old scratch, is hit.
  HitRegion region{};
  region.type = POINT_RGN;
  region.size = 1;
  // The pick point has y down, like the points passed to drawWindowPolyline, and equals the last
  // of them.
  region.point = {199, 10};
  w->setHitRegion(&region);
  w->setRenderLimits(0x1006);
  // Clears the hit after the region and limits are in place, so the value read at the end comes
  // from the one polyline below.
  w->clearHit();
  // Only the last segment comes near the pick point.
  for (int i = 0; i < 199; ++i) points[static_cast<std::size_t>(i)].y = 200;
  w->drawWindowPolyline(200, points.data(), 0, nullptr);
  EXPECT_EQ(w->getHit(), 1);
}

}  // namespace
}  // namespace qlgfx::testing

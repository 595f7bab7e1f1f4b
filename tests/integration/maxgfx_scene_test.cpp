// The host's scene on the real chain: two viewports of the plug-in draw it
// through the host interface (camera, light, material, transform, a
// z-buffered clear, a lit strip, triangles with normals and colours, a
// polyline with a stippled hidden edge, text, a marker, a quad textured with
// a texture made through the other viewport, a face list); what the render
// threads send reaches the board in order, the strip shows lit, and a pick
// queues nothing.
#include <algorithm>
#include <cmath>
#include <utility>

#include "host_scene.h"
#include "maxgfx_viewports.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/window_system.h"
#include "win32/messages.h"

namespace qltest {
namespace {

using qlmaxhost::Scene;
using qlmaxhost::SceneShape;

Group normal3f(const Point3& n) { return {0xCA2080, {bitsOf(n.x), bitsOf(n.y), bitsOf(n.z)}}; }
Group colour3f(const Point3& c) { return color3f(c.x, c.y, c.z); }
Group vertex3f(const Point3& p) { return {0xCA2200, {bitsOf(p.x), bitsOf(p.y), bitsOf(p.z)}}; }

struct ErrorCheck {
  GLenum error = GL_NO_ERROR;
  static void run(void* argument) { static_cast<ErrorCheck*>(argument)->error = glGetError(); }
};

// What GL holds of the light model's ambient and light 0's colours and
// position (in eye coordinates).
struct LightTerms {
  GLfloat sceneAmbient[4] = {};
  GLfloat ambient[4] = {};
  GLfloat diffuse[4] = {};
  GLfloat position[4] = {};
  static void run(void* argument) {
    auto* t = static_cast<LightTerms*>(argument);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, t->sceneAmbient);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, t->ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, t->diffuse);
    glGetLightfv(GL_LIGHT0, GL_POSITION, t->position);
  }
};

// A viewport's read-back (slot 29): the header, then BGRA rows, bottom first.
std::vector<std::uint8_t> readBack(GraphicsWindow* viewport) {
  int size = 0;
  viewport->readFrameBuffer(nullptr, &size);
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(size > 40 ? size : 40));
  if (viewport->readFrameBuffer(bitmap.data(), &size) == 0) bitmap.clear();
  return bitmap;
}

std::size_t vertexGroups(const std::vector<board::RegWrite>& writes) {
  std::size_t n = 0;
  for (const board::RegWrite& w : writes) n += w.reg == 0xCA2200 ? 1 : 0;
  return n;
}

class MaxGfxScene : public MaxGfxViewports {};

TEST_F(MaxGfxScene, TheSceneReachesTheBoardFromEachViewport) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  ASSERT_NO_FATAL_FAILURE(openViewports());

  const Scene scene;
  const std::vector<std::uint8_t> checker = qlmaxhost::checkerBitmap(16, 16);
  GfxTexture texture = viewports[1]->createTexture(checker.data());
  ASSERT_NE(texture, nullptr);

  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(::testing::Message() << "viewport " << k + 1);
    const std::size_t before = hw().executedWrites().size();
    qlmaxhost::drawScene(viewports[k], scene, 1, texture, 320, 240);
    ErrorCheck check;
    viewports[k]->runOnRenderThread(&ErrorCheck::run, &check);
    viewports[k]->runOnRenderThread(nullptr, nullptr);
    EXPECT_EQ(check.error, GLenum{GL_NO_ERROR});
    const auto writes = hw().executedWrites();
    const std::vector<board::RegWrite> since(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end());

    // The lit strip, then the triangles with a normal and a colour a vertex.
    std::vector<Group> groups;
    for (int i = 0; i < SceneShape::kStripVertices; ++i) {
      groups.push_back(normal3f(scene.stripNormals[static_cast<std::size_t>(i)]));
      groups.push_back(vertex3f(scene.strip[static_cast<std::size_t>(i)]));
    }
    for (int i = 0; i < 3 * SceneShape::kTriangles; ++i) {
      groups.push_back(normal3f(scene.triangleNormals[static_cast<std::size_t>(i)]));
      groups.push_back(colour3f(scene.triangleColours[static_cast<std::size_t>(i)]));
      groups.push_back(vertex3f(scene.triangles[static_cast<std::size_t>(i)]));
    }
    // The polyline's visible edges and its stippled one, the marker's point,
    // the quad, the face list's strip.
    for (const Point3& p : scene.polyline) groups.push_back(vertex3f(p));
    groups.push_back(vertex3f({-0.2f, -0.3f, 0}));
    for (const Point3& p : scene.quad) groups.push_back(vertex3f(p));
    for (const Point3& p : scene.facePositions) groups.push_back(vertex3f(p));
    EXPECT_TRUE(inOrder(since, groups));
    EXPECT_TRUE(boardClean());
    EXPECT_TRUE(everyEscapeSucceeded());

    // The quad shows its texture: between its projected corners lie both
    // the checker's light texels (blue over red, as the bitmap's B, G, R
    // = 0xFF, 0xC0, 0x40 give them under the lit material) and its dark
    // ones (0x20 grey, darker than any light one).
    const std::vector<std::uint8_t> bitmap = readBack(viewports[k]);
    ASSERT_FALSE(bitmap.empty());
    const int width = viewports[k]->getWidth();
    const int height = viewports[k]->getHeight();
    std::array<IPoint3, SceneShape::kQuadVertices> corners{};
    for (int c = 0; c < SceneShape::kQuadVertices; ++c) {
      viewports[k]->projectToWindow(scene.quad[static_cast<std::size_t>(c)], &corners[static_cast<std::size_t>(c)]);
    }
    int light = 0;
    int dark = 0;
    for (double a = 0.1; a < 0.95; a += 0.05) {
      for (double b = 0.1; b < 0.95; b += 0.05) {
        // The point (a, b) of the quad, from its first corner along its two
        // sides.
        const double x = corners[0].x + a * (corners[1].x - corners[0].x) + b * (corners[3].x - corners[0].x);
        const double y = corners[0].y + a * (corners[1].y - corners[0].y) + b * (corners[3].y - corners[0].y);
        const int column = static_cast<int>(x);
        const int row = height - 1 - static_cast<int>(y);  // the bitmap's rows run upwards
        ASSERT_TRUE(column >= 0 && column < width && row >= 0 && row < height) << column << ", " << row;
        const std::uint8_t* p = bitmap.data() + 40 + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                                       static_cast<std::size_t>(column)) * 4;
        const int blue = p[0];
        const int red = p[2];
        if (blue > red + 0x40) ++light;
        if (std::max({p[0], p[1], p[2]}) < 0x30) ++dark;
      }
    }
    EXPECT_GT(light, 20) << "light texels";
    EXPECT_GT(dark, 20) << "dark texels";

    // The lit strip and the face list, as read back: light 0 lies at
    // infinity (its direction as GL holds it in eye coordinates) and their
    // normals along z, which the model-view keeps; the strip takes the
    // scene's material, the face list its strip's material, so each channel
    // is the scene ambient and the light's ambient times the material's
    // ambient, plus the light's diffuse times the material's diffuse times
    // N·L (no emission; no specular, which the limits leave off). Every
    // channel stays below 1, so a wrong term shows.
    LightTerms terms;
    viewports[k]->runOnRenderThread(&LightTerms::run, &terms);
    viewports[k]->runOnRenderThread(nullptr, nullptr);
    const double length = std::hypot(terms.position[0], terms.position[1], terms.position[2]);
    ASSERT_GT(length, 0.0);
    EXPECT_EQ(terms.position[3], 0.0f);
    const double nl = std::max(0.0, terms.position[2] / length);
    const auto litAt = [&](const Material& material, const Point3& point) {
      IPoint3 at;
      viewports[k]->projectToWindow(point, &at);
      const int row = height - 1 - at.y;
      EXPECT_TRUE(at.x >= 0 && at.x < width && row >= 0 && row < height) << at.x << ", " << row;
      const std::uint8_t* p = bitmap.data() + 40 + (static_cast<std::size_t>(std::clamp(row, 0, height - 1)) *
                                                        static_cast<std::size_t>(width) +
                                                    static_cast<std::size_t>(std::clamp(at.x, 0, width - 1))) * 4;
      for (int c = 0; c < 3; ++c) {
        const double want = double{terms.sceneAmbient[c]} * material.ambient[c] +
                            double{terms.ambient[c]} * material.ambient[c] +
                            double{terms.diffuse[c]} * material.diffuse[c] * nl;
        EXPECT_LT(want, 0.95) << "channel " << c << ": the light saturates";
        EXPECT_NEAR(p[2 - c] / 255.0, want, 2.0 / 255) << at.x << ", " << at.y << " channel " << c;
      }
    };
    for (const float a : {0.25f, 0.5f, 0.75f}) {
      for (const float b : {0.25f, 0.5f, 0.75f}) {
        litAt(qlmaxhost::sceneMaterial(), {-0.9f + 0.4f * a, 0.5f + 0.4f * b, 0});
      }
    }
    const Material& faces = scene.faceMaterials[scene.faceStrip.material];
    for (std::size_t t = 0; t + 2 < scene.facePositions.size(); ++t) {
      const Point3* v = &scene.facePositions[t];
      litAt(faces, {(v[0].x + v[1].x + v[2].x) / 3, (v[0].y + v[1].y + v[2].y) / 3, 0});
    }

    // Picking the polyline at its projected vertex hits it and sends nothing.
    const std::size_t vertices = vertexGroups(hw().executedWrites());
    EXPECT_EQ(qlmaxhost::pickPolyline(viewports[k], scene, 1), 1);
    viewports[k]->runOnRenderThread(nullptr, nullptr);
    EXPECT_EQ(vertexGroups(hw().executedWrites()), vertices);
  }

  // The view turns with the frame: another frame's picture and the pick
  // point at the polyline's vertex differ, and the pick still hits.
  {
    const std::vector<std::uint8_t> first = readBack(viewports[0]);
    IPoint3 firstPick;
    EXPECT_EQ(qlmaxhost::pickPolyline(viewports[0], scene, 1, &firstPick.x, &firstPick.y), 1);
    qlmaxhost::drawScene(viewports[0], scene, 3, texture, 320, 240);
    viewports[0]->runOnRenderThread(nullptr, nullptr);
    EXPECT_NE(readBack(viewports[0]), first);
    IPoint3 thirdPick;
    EXPECT_EQ(qlmaxhost::pickPolyline(viewports[0], scene, 3, &thirdPick.x, &thirdPick.y), 1);
    EXPECT_NE(thirdPick.x, firstPick.x);
  }

  // Clears reach the frame buffer; a colour region is saved and a part of
  // it restored: the part's pixels come back, the rest keeps the new clear.
  GraphicsWindow* v = viewports[0];
  RECT screen{};
  ASSERT_TRUE(qlp::windowRect(v->getChildWindow(), &screen));
  const auto backPixel = [&](int x, int y) {  // host window coordinates
    return hw().frameBuffer().colourPixel(1, static_cast<std::uint32_t>(screen.left + x),
                                          static_cast<std::uint32_t>(screen.top + y));
  };
  v->setRenderLimits(0x02);
  v->setColour(3, 1, 0, 0);
  v->clearRect(nullptr, 0);
  v->runOnRenderThread(nullptr, nullptr);
  EXPECT_EQ(backPixel(50, 40), 0xFF0000u);
  EXPECT_EQ(v->saveBufferRegion(0), 1);
  v->setColour(3, 0, 0, 1);
  v->clearRect(nullptr, 0);
  v->runOnRenderThread(nullptr, nullptr);
  EXPECT_EQ(backPixel(50, 40), 0x0000FFu);
  const RECT part{10, 20, 110, 70};
  EXPECT_EQ(v->restoreBufferRegion(0, &part), 1);
  v->runOnRenderThread(nullptr, nullptr);
  EXPECT_EQ(backPixel(50, 40), 0xFF0000u);
  EXPECT_EQ(backPixel(10, 20), 0xFF0000u);
  EXPECT_EQ(backPixel(5, 40), 0x0000FFu);
  EXPECT_EQ(backPixel(50, 80), 0x0000FFu);
  EXPECT_TRUE(boardClean());
  EXPECT_TRUE(everyEscapeSucceeded());

  viewports[0]->deleteTexture(texture);
  for (GraphicsWindow* v : viewports) EXPECT_TRUE(qlmaxhost::closeViewport(v));
  DestroyWindow(host);
  EXPECT_TRUE(qlmaxhost::waitForThreads(threadsBefore));
}

}  // namespace
}  // namespace qltest

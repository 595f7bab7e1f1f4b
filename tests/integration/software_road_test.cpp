// The software path on the road: with acceleration disabled, runs go
// through the device module's own vertex pipeline and reach the board as
// post-transform vertex packets: window coordinates (x minus 0.5, 0.5 minus
// y, rows running downward) with the colour of each vertex.
#include <cstdlib>

#include "road_fixture.h"

namespace qltest {
namespace {

struct SoftVertex {
  float r, g, b, a;  // the colour given
  float x, y;        // object coordinates
  float wx, wy;      // what the engine receives for a 320 x 240 window
};

// Depth 0 at the middle of the 24-bit depth buffer's range.
constexpr float kMidDepth = 8388607.5f;

class SoftwareRoad : public RoadTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv("QLOGLINT_DSM_DISABLE_ACCELERATION", "1", 1), 0);
    RoadTest::SetUp();
  }
  void TearDown() override {
    RoadTest::TearDown();
    unsetenv("QLOGLINT_DSM_DISABLE_ACCELERATION");
  }

  // Draws `vertices` as one `primitive` run in `polygonMode`, finished; the
  // board must get the run's mode and begin words, then each vertex as a colour packet and
  // a window-coordinate packet, then the end word.
  void drawAndExpect(GLenum polygonMode, GLenum primitive, const std::vector<SoftVertex>& vertices) {
    GlWindow w;
    ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 320, 240));
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    hw().clearLog();
    const board::DrawingCounters before = hw().drawingCounters();
    glBegin(primitive);
    for (const SoftVertex& v : vertices) {
      glColor4f(v.r, v.g, v.b, v.a);
      glVertex2f(v.x, v.y);
    }
    glEnd();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    // No object-coordinate vertex of the geometry path came through.
    const std::vector<board::RegWrite> writes = hw().executedWrites();
    EXPECT_FALSE(inOrder(writes, {vertex2f(vertices[0].x, vertices[0].y)}));
    std::vector<Group> groups{{0xCB0020, {primitive}}};
    for (const SoftVertex& v : vertices) {
      groups.push_back({0xCA3100, {bitsOf(v.r), bitsOf(v.g), bitsOf(v.b), bitsOf(v.a)}});
      groups.push_back({0xCA2200, {bitsOf(v.wx), bitsOf(v.wy), bitsOf(kMidDepth)}});
    }
    groups.push_back({0xCA0800, {0}});
    EXPECT_TRUE(inOrder(writes, groups));
    std::uint32_t mode = 0xDEADBEEF;
    for (const board::RegWrite& write : writes) {
      if (write.reg == 0xCB0008) mode = write.value;
    }
    EXPECT_EQ(mode >> 30, polygonMode == GL_LINE ? 1u : 0u);
    // The mode says the positions are device positions: the engine draws
    // them where they lie rather than clipping them away as object ones.
    const board::DrawingCounters after = hw().drawingCounters();
    EXPECT_EQ(after.primitivesDropped, before.primitivesDropped);
    EXPECT_GT(after.primitivesDrawn, before.primitivesDrawn);
    EXPECT_GT(after.pixelsWritten, before.pixelsWritten);
    EXPECT_TRUE(everyEscapeSucceeded());
    EXPECT_TRUE(boardClean());
    close(w);
  }
};

// A strip with a colour and an alpha of its own at every vertex, filled.
TEST_F(SoftwareRoad, AnRgbaTriangleStripReachesTheBoardAsWindowCoordinatePackets) {
  drawAndExpect(GL_FILL, GL_TRIANGLE_STRIP,
                {{1.0f, 0.0f, 0.0f, 1.0f, -0.5f, -0.5f, 79.5f, -59.5f},
                 {0.0f, 1.0f, 0.0f, 0.5f, 0.5f, -0.5f, 239.5f, -59.5f},
                 {0.0f, 0.0f, 1.0f, 0.25f, -0.5f, 0.5f, 79.5f, -179.5f},
                 {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 239.5f, -179.5f}});
}

// A whole polygon in line mode: the engine draws its outline.
TEST_F(SoftwareRoad, APolygonInLineModeReachesTheBoardAsAnOutline) {
  drawAndExpect(GL_LINE, GL_POLYGON,
                {{1.0f, 0.5f, 0.0f, 1.0f, -0.75f, 0.0f, 39.5f, -119.5f},
                 {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, -0.75f, 159.5f, -29.5f},
                 {0.5f, 0.0f, 1.0f, 1.0f, 0.75f, 0.0f, 279.5f, -119.5f},
                 {1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.75f, 159.5f, -209.5f}});
}

}  // namespace
}  // namespace qltest

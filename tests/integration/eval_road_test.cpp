// An evaluated surface through every deliverable to the board, and an
// evaluated line mesh's colours on both paths.
#include <cstdint>
#include <utility>
#include <vector>

#include "road_fixture.h"

namespace qltest {
namespace {

// A normal and the vertex it came with, as the board executed them.
struct LitVertex {
  std::uint32_t normal[3];
  std::uint32_t vertex[3];
  bool operator==(const LitVertex&) const = default;
};

// The three-component vertex groups of writes[from, ...) with the normal
// group last executed before each.
std::vector<LitVertex> litVertices(const std::vector<board::RegWrite>& writes, std::size_t from) {
  std::vector<LitVertex> out;
  LitVertex current{};
  for (std::size_t i = from; i + 2 < writes.size(); ++i) {
    const std::uint32_t reg = writes[i].reg;
    if (reg != 0xCA2080 && reg != 0xCA2200) continue;
    if (writes[i + 1].reg != reg + 4 || writes[i + 2].reg != reg + 8) continue;
    std::uint32_t* into = reg == 0xCA2080 ? current.normal : current.vertex;
    for (int k = 0; k < 3; ++k) into[k] = writes[i + k].value;
    if (reg == 0xCA2200) out.push_back(current);
    i += 2;
  }
  return out;
}

std::size_t writesTo(const std::vector<board::RegWrite>& writes, std::size_t from, std::uint32_t reg) {
  std::size_t count = 0;
  for (std::size_t i = from; i < writes.size(); ++i) count += writes[i].reg == reg;
  return count;
}

// A bicubic patch with generated normals, drawn as a filled mesh: one quad
// strip per grid row reaches the board, and its normal and vertex groups
// are those the same grid points give one by one.
TEST_F(RoadTest, AnEvaluatedPatchReachesTheBoardAsQuadStrips) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 320, 240));
  GLfloat patch[4][4][3];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      patch[i][j][0] = -0.75f + 0.5f * static_cast<float>(i);
      patch[i][j][1] = -0.75f + 0.5f * static_cast<float>(j);
      patch[i][j][2] = (i == 1 || i == 2) && (j == 1 || j == 2) ? 0.5f : 0.0f;
    }
  }
  glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 12, 4, 0.0f, 1.0f, 3, 4, &patch[0][0][0]);
  glEnable(GL_MAP2_VERTEX_3);
  glEnable(GL_AUTO_NORMAL);
  constexpr int kRows = 5;
  constexpr int kColumns = 4;
  glMapGrid2f(kRows, 0.0f, 1.0f, kColumns, 0.0f, 1.0f);
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  const std::size_t meshStart = hw().executedWrites().size();
  glEvalMesh2(GL_FILL, 0, kRows, 0, kColumns);
  glFinish();
  const std::size_t pointsStart = hw().executedWrites().size();
  // The same grid points one by one, in the mesh's order.
  glBegin(GL_POINTS);
  for (int i = 0; i < kRows; ++i) {
    for (int j = kColumns; j >= 0; --j) {
      glEvalPoint2(i, j);
      glEvalPoint2(i + 1, j);
    }
  }
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  const std::vector<board::RegWrite> writes = hw().executedWrites();
  std::vector<LitVertex> mesh = litVertices(writes, meshStart);
  const std::vector<LitVertex> points = litVertices(writes, pointsStart);
  ASSERT_GE(mesh.size(), points.size());
  mesh.resize(points.size());
  EXPECT_EQ(points.size(), std::size_t{2 * kRows * (kColumns + 1)});
  EXPECT_TRUE(mesh == points);
  // One begin per strip, one for the points.
  EXPECT_EQ(writesTo(writes, meshStart, 0xCB0020), std::size_t{kRows + 1});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

// glEvalMesh2(GL_LINE) flat-shaded, on both paths: each strip runs with
// its grid index increasing, so a segment takes the colour of its end of
// the higher index. A square of one grid cell over [16.5, 48.5] in window
// coordinates, x following u and y following v, coloured by a map red at
// one end of u or v and blue at the other.
class EvalLineRoad : public BothPathsRoad {};

TEST_P(EvalLineRoad, AFlatLineMeshTakesTheColourOfEachSegmentsHigherEnd) {
  constexpr int kSize = 64;
  struct Probe {
    int x;
    int y;
    std::uint32_t rgb;
  };
  struct Case {
    const char* name;
    bool alongV;  // the colour changes along v, else along u
    std::vector<Probe> probes;
  };
  constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
  const Case cases[] = {
      {"red at v 0, blue at v 1", true, {{16, 32, kBlue}, {48, 32, kBlue}, {32, 16, kRed}, {32, 48, kBlue}}},
      {"red at u 0, blue at u 1", false, {{16, 32, kRed}, {48, 32, kBlue}, {32, 16, kBlue}, {32, 48, kBlue}}},
  };
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inFreshContext(w, [&] {
      glMatrixMode(GL_PROJECTION);
      glOrtho(0, kSize, 0, kSize, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glShadeModel(GL_FLAT);
      // Control points (i, j) of u and v: i along u, j along v.
      GLfloat corners[2][2][3];
      GLfloat colours[2][2][4];
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
          corners[i][j][0] = 16.5f + 32.0f * static_cast<float>(i);
          corners[i][j][1] = 16.5f + 32.0f * static_cast<float>(j);
          corners[i][j][2] = 0;
          const bool blue = (c.alongV ? j : i) == 1;
          colours[i][j][0] = blue ? 0.0f : 1.0f;
          colours[i][j][1] = 0;
          colours[i][j][2] = blue ? 1.0f : 0.0f;
          colours[i][j][3] = 1;
        }
      }
      glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &corners[0][0][0]);
      glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, &colours[0][0][0]);
      glEnable(GL_MAP2_VERTEX_3);
      glEnable(GL_MAP2_COLOR_4);
      glMapGrid2f(1, 0, 1, 1, 0, 1);
      glEvalMesh2(GL_LINE, 0, 1, 0, 1);
      glFinish();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      for (const Probe& p : c.probes) {
        GLubyte rgba[4] = {};
        glReadPixels(p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        const std::uint32_t rgb = std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
        EXPECT_EQ(rgb, p.rgb) << std::hex << "at " << std::dec << p.x << ", " << p.y;
      }
    });
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(w.window));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, EvalLineRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest

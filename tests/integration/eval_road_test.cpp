// An evaluated surface through every deliverable to the board.
#include <utility>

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

}  // namespace
}  // namespace qltest

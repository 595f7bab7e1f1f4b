// Client vertex arrays on the real chain: glDrawArrays, glDrawElements and
// glArrayElement give the board the vertex groups of the same vertices
// drawn with the immediate calls, for arrays a fixed layout serves and for
// arrays only the generic routines serve.
#include <set>

#include "road_fixture.h"

namespace qltest {
namespace {

// The writes of the vertex path (begin, end, colour, normal, vertex) among
// `all` from the first begin at `from` or later on (what validation sends
// before it is left out).
std::vector<board::RegWrite> vertexWrites(const std::vector<board::RegWrite>& all, std::size_t from) {
  static const std::set<std::uint32_t> kRegisters = {0xCB0020, 0xCA0800, 0xEE2360, 0xCA2080, 0xCA2084,
                                                     0xCA2088, 0xCA2100, 0xCA2104, 0xCA2108, 0xCA2200,
                                                     0xCA2204, 0xCA2208};
  std::vector<board::RegWrite> kept;
  for (std::size_t i = from; i < all.size(); ++i) {
    board::RegWrite w = all[i];
    if (kRegisters.count(w.reg) == 0 || (kept.empty() && w.reg != 0xCB0020)) continue;
    w.word = 0;
    kept.push_back(w);
  }
  return kept;
}

TEST_F(RoadTest, ArrayDrawsGiveTheBoardTheGroupsOfTheImmediateCalls) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 320, 240));
  constexpr int kVertices = 9;
  float positions[3 * kVertices];
  GLubyte colors[4 * kVertices];
  GLbyte normals[3 * kVertices];
  for (int i = 0; i < kVertices; ++i) {
    positions[3 * i] = -0.8f + 0.15f * i;
    positions[3 * i + 1] = (i % 3) * 0.3f - 0.3f;
    positions[3 * i + 2] = 0.0f;
    for (int c = 0; c < 4; ++c) colors[4 * i + c] = static_cast<GLubyte>(40 * i + 60 * c);
    for (int c = 0; c < 3; ++c) normals[3 * i + c] = static_cast<GLbyte>(i * 11 - c * 40);
  }
  const GLushort indices[] = {8, 0, 4, 2, 2, 7};

  struct Case {
    const char* what;
    bool normals;  // a byte normal array: only the generic routines serve it
  };
  for (Case c : {Case{"colour and vertex", false}, Case{"colour, byte normal and vertex", true}}) {
    SCOPED_TRACE(c.what);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
    glNormalPointer(GL_BYTE, 0, normals);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (c.normals) {
      glEnableClientState(GL_NORMAL_ARRAY);
    } else {
      glDisableClientState(GL_NORMAL_ARRAY);
    }
    // The same vertex, by hand, in each path's order.
    auto vertex = [&](int i) {
      if (c.normals) glNormal3bv(&normals[3 * i]);
      glColor4ubv(&colors[4 * i]);
      glVertex3fv(&positions[3 * i]);
    };
    auto immediately = [&](const std::vector<int>& elements) {
      glFinish();
      const std::size_t from = hw().executedWrites().size();
      glBegin(GL_TRIANGLES);
      for (int i : elements) vertex(i);
      glEnd();
      glFinish();
      return vertexWrites(hw().executedWrites(), from);
    };
    auto drawn = [&](auto draw) {
      glFinish();
      const std::size_t from = hw().executedWrites().size();
      draw();
      glFinish();
      return vertexWrites(hw().executedWrites(), from);
    };
    const std::vector<int> run = {0, 1, 2, 3, 4, 5};
    const std::vector<int> listed = {8, 0, 4, 2, 2, 7};
    const auto expectedRun = immediately(run);
    const auto expectedListed = immediately(listed);
    EXPECT_FALSE(expectedRun.empty());
    EXPECT_EQ(board::formatWrites(drawn([] { glDrawArrays(GL_TRIANGLES, 0, 6); })), board::formatWrites(expectedRun));
    EXPECT_EQ(board::formatWrites(drawn([&] { glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices); })),
              board::formatWrites(expectedListed));
    EXPECT_EQ(board::formatWrites(drawn([&] {
                glBegin(GL_TRIANGLES);
                for (int i : listed) glArrayElement(i);
                glEnd();
              })),
              board::formatWrites(expectedListed));
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

}  // namespace
}  // namespace qltest

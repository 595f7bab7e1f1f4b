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

// glArrayElement outside glBegin sets the current values its arrays give,
// as the calls of each array do (the vertex itself draws nothing there),
// for layouts a fast routine serves and for arrays only the generic
// routines serve, right after the arrays changed; and in feedback mode.
TEST_F(RoadTest, AnArrayElementOutsideBeginSetsTheCurrentValues) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 320, 240));
  // Element 1 of each array holds the values looked for.
  const GLfloat normalRecords[] = {0, 0, 1, 0, 0, 0, 0.25f, -0.5f, 0.75f, 1.0f, -0.125f, 0.5f};
  const GLfloat fullRecords[] = {0,     0,     0,    0,     0,    0,     0,    0,    0,     0,    0,    0,
                                 0.5f,  0.75f, 0.1f, 0.2f,  0.3f, 0.4f,  0.6f, 0.0f, 0.8f,  1.0f, 2.0f, 3.0f};
  const GLbyte byteNormals[] = {0, 0, 127, 32, -64, 96};
  const GLubyte byteColors[] = {0, 0, 0, 0, 51, 102, 153, 204};
  const GLfloat texCoords3[] = {0, 0, 0, -0.25f, 0.125f, 2.0f};
  const GLfloat positions[] = {0, 0, 0, 1.0f, -0.125f, 0.5f};
  auto byteUnit = [](GLbyte c) { return (2.0f * c + 1.0f) / 255.0f; };
  struct Case {
    const char* what;
    int arrays;  // 0 N3F_V3F, 1 byte normals, 2 T2F_C4F_N3F_V3F, 3 UB colours and three texture coordinates
    GLenum mode;
    GLfloat normal[3];
    GLfloat color[4];
    GLfloat texCoord[4];
  };
  const Case cases[] = {
      {"N3F_V3F", 0, GL_RENDER, {0.25f, -0.5f, 0.75f}, {1, 1, 1, 1}, {0, 0, 0, 1}},
      {"byte normals", 1, GL_RENDER, {byteUnit(32), byteUnit(-64), byteUnit(96)}, {1, 1, 1, 1}, {0, 0, 0, 1}},
      {"T2F_C4F_N3F_V3F", 2, GL_RENDER, {0.6f, 0.0f, 0.8f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.75f, 0, 1}},
      {"UB colours, three texture coordinates", 3, GL_RENDER, {0, 0, 1}, {0.2f, 0.4f, 0.6f, 0.8f},
       {-0.25f, 0.125f, 2.0f, 1}},
      {"N3F_V3F, feedback", 0, GL_FEEDBACK, {0.25f, -0.5f, 0.75f}, {1, 1, 1, 1}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLfloat feedback[64];
    glFeedbackBuffer(64, GL_3D, feedback);
    glRenderMode(c.mode);
    glBegin(GL_TRIANGLES);
    glColor4f(1, 1, 1, 1);
    glTexCoord4f(0, 0, 0, 1);
    glNormal3f(0, 0, 1);
    glVertex2f(0, 0);
    glVertex2f(0.5f, 0);
    glVertex2f(0, 0.5f);
    glEnd();
    switch (c.arrays) {
      case 0:
        glInterleavedArrays(GL_N3F_V3F, 0, normalRecords);
        break;
      case 1:
        glNormalPointer(GL_BYTE, 0, byteNormals);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        break;
      case 2:
        glInterleavedArrays(GL_T2F_C4F_N3F_V3F, 0, fullRecords);
        break;
      default:
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, byteColors);
        glTexCoordPointer(3, GL_FLOAT, 0, texCoords3);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        break;
    }
    glArrayElement(1);
    glRenderMode(GL_RENDER);
    GLfloat normal[3] = {};
    GLfloat color[4] = {};
    GLfloat texCoord[4] = {};
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    glGetFloatv(GL_CURRENT_COLOR, color);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(normal[i], c.normal[i], 1e-6) << "normal " << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(color[i], c.color[i], 1e-6) << "colour " << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(texCoord[i], c.texCoord[i], 1e-6) << "texture coordinate " << i;
    for (GLenum array : {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY}) {
      glDisableClientState(array);
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

}  // namespace
}  // namespace qltest

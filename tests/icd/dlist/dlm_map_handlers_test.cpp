// Maps, pixel maps, texture priorities and glCallLists in lists: what is
// copied (packed, converted), what is not copied for sizes the immediate
// entry refuses, and what the replay reports.
#include <cstring>
#include <vector>

#include "dlist/dlm_map_commands.h"
#include "guarded_values.h"
#include "list_fixture.h"
#include "recording_procs.h"

namespace {

using dlmtest::guarded;
using dlmtest::op;

// Fixture for calls that copy client arrays into a list. A test compiles one call, then looks into
// the stored command or replays the list and reads the state back.
class MapHandlers : public dlmtest::ListTest {
 protected:
  // Gives the sole command of list `name` as a Cmd. The cast is unchecked, so the caller must name
  // the type the compiled call stores. The count of 1 also catches a handler that adds an error
  // command beside it.
  template <typename Cmd>
  Cmd& only(GLuint name) {
    DlmList* list = stored(name);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(list->commandCount, 1);
    return static_cast<Cmd&>(*list->commands[0]);
  }
};

// A map is packed with stride k (and ustride vorder x k): its points are
// read with the caller's strides and the doubles rounded to float once.
TEST_F(MapHandlers, MapsArePackedFromTheCallersStrides) {
  // Two colour points 6 doubles apart; the gaps must not be read as points.
  const GLdouble* points = guarded<GLdouble>({0.1, 0.2, 0.3, 0.4, -9, -9, 0.5, 0.6, 0.7, 0.8});
  glNewList(1, GL_COMPILE);
  // Order 2 and stride 6 put the points at doubles 0 and 6; the last ends at 6 + 4 = 10, exactly
  // the array's length. Reading a whole stride for the last point would run past the end.
  glMap1d(GL_MAP1_COLOR_4, 0.1, 2, 6, 2, points);
  glEndList();
  Map1fCommand& map1 = only<Map1fCommand>(1);
  EXPECT_EQ(map1.stride, 4);
  EXPECT_EQ(map1.order, 2);
  EXPECT_EQ(map1.u1, static_cast<GLfloat>(0.1));
  const GLfloat packed1[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  ASSERT_NE(map1.points, nullptr);
  EXPECT_EQ(std::memcmp(map1.points, packed1, sizeof packed1), 0);

  // uorder 2, vorder 3 of vertex-3 points: u rows 10 floats apart, points 3.
  std::vector<GLfloat> grid(20, -1);
  // Each value tells its own place: component 1 of point (1, 2) is 121 and lies at 10 + 6 + 1 =
  // 17. What stays -1 is a gap.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int c = 0; c < 3; ++c) grid[static_cast<std::size_t>(i * 10 + j * 3 + c)] = static_cast<GLfloat>(100 * i + 10 * j + c);
    }
  }
  glNewList(2, GL_COMPILE);
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 10, 2, 0, 1, 3, 3, grid.data());
  glEndList();
  Map2fCommand& map2 = only<Map2fCommand>(2);
  // Packed, a u row is 3 points x 3 floats = 9 long, so the value 121 moves from index 17 to 9 + 6
  // + 1 = 16.
  EXPECT_EQ(map2.ustride, 9);
  EXPECT_EQ(map2.vstride, 3);
  ASSERT_NE(map2.points, nullptr);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(map2.points[i * 9 + j * 3 + c], 100 * i + 10 * j + c);
    }
  }
  // With the client grid zeroed before the replay, the first point reads back as 0, 1, 2 only if
  // the list kept its own copy.
  grid.assign(grid.size(), 0);
  glCallList(2);
  EXPECT_EQ(error(), GL_NO_ERROR);
  GLfloat evaluated[18] = {};
  glGetMapfv(GL_MAP2_VERTEX_3, GL_COEFF, evaluated);
  EXPECT_EQ(std::vector<GLfloat>(evaluated, evaluated + 3), (std::vector<GLfloat>{0, 1, 2})) << "the copy, not the client";
}

// Sizes the immediate entry refuses copy nothing (a null client pointer is
// never read); the replay reports the immediate entry's error, at every run.
TEST_F(MapHandlers, RefusedSizesCopyNothingAndTheReplayReportsTheError) {
  struct Case {
    const char* what;
    void (*call)();
    GLenum error;
  };
  // The huge map would need 2^30 x 2^30 x 4 = 2^62 floats, or 2^64 bytes, which wraps to 0 even in
  // 64 bits. A check on the product alone would miss it, so each order has to be checked by
  // itself.
  const Case cases[] = {
      {"order above the maximum", [] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, nullptr); }, GL_INVALID_VALUE},
      {"order 0", [] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, nullptr); }, GL_INVALID_VALUE},
      {"a huge order", [] { glMap2d(GL_MAP2_VERTEX_4, 0, 1, 4, 0x40000000, 0, 1, 4, 0x40000000, nullptr); }, GL_INVALID_VALUE},
      {"a negative stride", [] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, -3, 2, nullptr); }, GL_INVALID_VALUE},
      {"an unknown target", [] { glMap1f(0x1234, 0, 1, 3, 2, nullptr); }, GL_INVALID_ENUM},
      {"pixel map size 0", [] { glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 0, nullptr); }, GL_INVALID_VALUE},
      {"pixel map size above the maximum", [] { glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 65537, nullptr); }, GL_INVALID_VALUE},
      {"negative pixel map size", [] { glPixelMapusv(GL_PIXEL_MAP_I_TO_R, -4, nullptr); }, GL_INVALID_VALUE},
      {"an unknown pixel map", [] { glPixelMapfv(0x1234, 4, nullptr); }, GL_INVALID_ENUM},
      {"negative priorities", [] { glPrioritizeTextures(-1, nullptr, nullptr); }, GL_INVALID_VALUE},
      {"glCallLists of a refused type", [] { glCallLists(4, 0x1234, nullptr); }, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    c.call();
    glEndList();
    EXPECT_EQ(error(), GL_NO_ERROR);
    // The second run shows that the first does not use the error up.
    for (int run = 0; run < 2; ++run) {
      glCallList(1);
      EXPECT_EQ(error(), c.error);
    }
    glNewList(2, GL_COMPILE_AND_EXECUTE);
    c.call();
    glEndList();
    EXPECT_EQ(error(), c.error) << "at once";
  }
}

TEST_F(MapHandlers, PixelMapsConvertToFloats) {
  struct Case {
    const char* what;
    void (*call)();
    std::vector<GLfloat> stored;
  };
  // Colour maps scale integers to 0..1, so 65535 becomes 1. Index and stencil maps keep the number
  // itself: 7 stays 7, and 0xFFFFFFFF becomes 4294967296 because a float has 24 bits of precision
  // and rounds 2^32 - 1 up. Floats are stored unclamped, as 2.5 shows.
  const Case cases[] = {
      {"usv to a colour map", [] { glPixelMapusv(GL_PIXEL_MAP_I_TO_R, 2, guarded<GLushort>({65535, 0})); }, {1.0f, 0.0f}},
      {"usv to an index map", [] { glPixelMapusv(GL_PIXEL_MAP_I_TO_I, 1, guarded<GLushort>({7})); }, {7.0f}},
      {"uiv to a colour map", [] { glPixelMapuiv(GL_PIXEL_MAP_R_TO_R, 2, guarded<GLuint>({0xFFFFFFFFu, 0})); }, {1.0f, 0.0f}},
      {"uiv to the stencil map", [] { glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 1, guarded<GLuint>({0xFFFFFFFFu})); }, {4294967296.0f}},
      {"fv as given", [] { glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 2, guarded<GLfloat>({0.25f, 2.5f})); }, {0.25f, 2.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    c.call();
    glEndList();
    PixelMapfvCommand& command = only<PixelMapfvCommand>(1);
    ASSERT_NE(command.values, nullptr);
    EXPECT_EQ(std::vector<GLfloat>(command.values, command.values + command.mapsize), c.stored);
  }
}

// Every array call: the client memory overwritten after glEndList, the list
// replays what was given.
TEST_F(MapHandlers, ClientArraysAreCopiedAtCompileTime) {
  GLuint names[2] = {0, 0};
  glGenTextures(2, names);
  // Binding creates the texture objects; glPrioritizeTextures silently ignores names that have
  // none.
  glBindTexture(GL_TEXTURE_2D, names[0]);
  glBindTexture(GL_TEXTURE_2D, names[1]);
  GLclampf priorities[2] = {0.25f, 0.75f};
  GLuint given[2] = {names[0], names[1]};
  GLfloat map[2] = {0.5f, 0.125f};
  GLuint lists[1] = {3};
  glNewList(3, GL_COMPILE);
  glPassThrough(1);
  glEndList();
  glNewList(1, GL_COMPILE);
  glPrioritizeTextures(2, given, priorities);
  glPixelMapfv(GL_PIXEL_MAP_I_TO_G, 2, map);
  glCallLists(1, GL_UNSIGNED_INT, lists);
  glEndList();
  std::memset(priorities, 0, sizeof priorities);
  std::memset(given, 0, sizeof given);
  std::memset(map, 0, sizeof map);
  lists[0] = 99;
  glCallList(1);
  EXPECT_EQ(error(), GL_NO_ERROR);
  GLfloat priority = 0;
  glBindTexture(GL_TEXTURE_2D, names[1]);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
  // 0.75 is neither the zeroed array's value nor the default priority of 1, so it can only come
  // from the copy.
  EXPECT_EQ(priority, 0.75f);
  GLfloat values[2] = {};
  glGetPixelMapfv(GL_PIXEL_MAP_I_TO_G, values);
  EXPECT_EQ(values[1], 0.125f);
  EXPECT_EQ(opsOf(1), (std::vector<std::int32_t>{op(DlmOp::PrioritizeTexturesCommand), op(DlmOp::PixelMapfvCommand),
                                                 op(DlmOp::CallListsCommand)}));
}

// A copy the pool cannot give: GL_OUT_OF_MEMORY now, a command that replays
// nothing.
TEST_F(MapHandlers, AMissingCopyReplaysNothing) {
  struct Case {
    const char* what;
    void (*call)();
  };
  // 0x40000000 elements of 4 bytes are 4 GiB, a size that wraps to 0 in 32 bits. The client arrays
  // hold one element, so the allocation has to fail before anything is copied from them.
  const Case cases[] = {
      {"priorities", [] { glPrioritizeTextures(0x40000000, guarded<GLuint>({1}), guarded<GLclampf>({1})); }},
      {"glCallLists", [] { glCallLists(0x40000000, GL_INT, guarded<GLint>({1})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    c.call();
    glEndList();
    EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(replayed(1), std::vector<std::string>{});
  }
}

}  // namespace

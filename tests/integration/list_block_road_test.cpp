// Display lists of geometry on the real chain: a list replays its calls, so
// a list of strips, quads and triangles with colours and normals gives the
// board the vertex and attribute groups of the same calls made immediately,
// in the same order, with Begin and End at the same places: compiled into
// chunk chains (QLOGL_OPTIMIZE_DL_EXECUTION "TRUE", a chain longer than one
// chunk going through the kernel, which keeps copies for the next call) and
// as uncompiled blocks through entry 119; and with quads drawn as fans
// (QUAD_STRIP_AS_TRI_STRIP), each quad its own fan in either way. A list's
// stippled line strips light the pixels of the calls.
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "road_fixture.h"
#include "support/dl_differential_board.h"

namespace qltest {
namespace {

// The routed writes of the executed writes from `from` on, the program
// words and fill-ins followed from the first write on.
std::vector<board::RegWrite> routed(const std::vector<board::RegWrite>& all, std::size_t from) {
  return VertexRouting().route(all, from);
}

// The writes of the vertex path (begin, end, colour, normal, vertex),
// starting at the first begin.
std::vector<board::RegWrite> vertexWrites(const std::vector<board::RegWrite>& all) {
  static const std::set<std::uint32_t> kRegisters = {0xCB0020, 0xCA0800, 0xCA2080, 0xCA2084, 0xCA2088, 0xCA2100,
                                                     0xCA2104, 0xCA2108, 0xCA2200, 0xCA2204, 0xCA2208};
  std::vector<board::RegWrite> kept;
  for (board::RegWrite w : all) {
    if (kRegisters.count(w.reg) == 0 || (kept.empty() && w.reg != 0xCB0020)) continue;
    w.word = 0;
    kept.push_back(w);
  }
  return kept;
}

// The same writes, or where they first differ.
::testing::AssertionResult sameWrites(const std::vector<board::RegWrite>& got,
                                      const std::vector<board::RegWrite>& want) {
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
    auto show = [&](const std::vector<board::RegWrite>& v) {
      std::ostringstream out;
      out << std::hex;
      for (std::size_t j = i >= 2 ? i - 2 : 0; j < std::min(v.size(), i + 3); ++j)
        out << " " << v[j].reg << "=" << v[j].value;
      return out.str();
    };
    return ::testing::AssertionFailure() << "write " << i << " of " << got.size() << " (wanted " << want.size()
                                         << "):" << show(got) << " | wanted:" << show(want);
  }
  return ::testing::AssertionSuccess();
}

// Strips, quads, a quad strip and separate triangles (no two sharing an
// edge, so that nothing merges them), each vertex with its colour and
// normal; `rounds` times.
void scene(int rounds) {
  for (int r = 0; r < rounds; ++r) {
    const float y = -0.9f + 0.025f * static_cast<float>(r);
    auto vertex = [&](int i, float x, float dy) {
      glColor3f(0.1f * static_cast<float>(i % 10), 0.5f, 1.0f - 0.05f * static_cast<float>(r % 20));
      glNormal3f(0.0f, 0.6f, 0.8f);
      glVertex3f(x, y + dy, 0.0f);
    };
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 8; ++i) vertex(i, -0.95f + 0.05f * static_cast<float>(i), (i % 2) * 0.02f);
    glEnd();
    glBegin(GL_QUADS);
    for (int q = 0; q < 2; ++q) {
      const float x = -0.5f + 0.1f * static_cast<float>(q);
      vertex(4 * q, x, 0.0f);
      vertex(4 * q + 1, x + 0.05f, 0.0f);
      vertex(4 * q + 2, x + 0.05f, 0.02f);
      vertex(4 * q + 3, x, 0.02f);
    }
    glEnd();
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < 6; ++i) vertex(i, -0.2f + 0.05f * static_cast<float>(i / 2), (i % 2) * 0.02f);
    glEnd();
    glBegin(GL_TRIANGLES);
    for (int t = 0; t < 2; ++t) {
      const float x = 0.2f + 0.2f * static_cast<float>(t);
      vertex(3 * t, x, 0.0f);
      vertex(3 * t + 1, x + 0.05f, 0.0f);
      vertex(3 * t + 2, x, 0.02f);
    }
    glEnd();
  }
}

class ListBlockRoadTest : public RoadTest {
 protected:
  // The writes the board executed for `draw`.
  static std::vector<board::RegWrite> drawn(const std::function<void()>& draw) {
    glFinish();
    const std::size_t from = hw().executedWrites().size();
    draw();
    glFinish();
    return vertexWrites(routed(hw().executedWrites(), from));
  }

  // `run` in a window of 320 x 240 under each setting (its argument: the
  // lists compiled into chunk chains), the setting cleared after.
  void underEachSetting(const std::function<void(bool)>& run) {
    for (bool optimize : {true, false}) {
      SCOPED_TRACE(optimize ? "compiled into chunk chains" : "uncompiled blocks");
      if (optimize) {
        setenv("QLOGL_OPTIMIZE_DL_EXECUTION", "TRUE", 1);
      } else {
        unsetenv("QLOGL_OPTIMIZE_DL_EXECUTION");
      }
      // The setting is read again when a context goes: a context made and
      // deleted first.
      GlWindow w;
      ASSERT_NO_FATAL_FAILURE(open(w, 20, 20, 320, 240));
      close(w);
      ASSERT_NO_FATAL_FAILURE(open(w, 20, 20, 320, 240));
      run(optimize);
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      EXPECT_TRUE(boardClean());
      EXPECT_TRUE(everyEscapeSucceeded());
      close(w);
    }
    unsetenv("QLOGL_OPTIMIZE_DL_EXECUTION");
  }

  // Under each setting, a list of `rounds` of the scene called twice gives
  // what the calls give.
  void compareWithImmediate(int rounds) {
    underEachSetting([&](bool optimize) {
      const std::vector<board::RegWrite> immediate = drawn([&] { scene(rounds); });
      ASSERT_FALSE(immediate.empty());
      glNewList(1, GL_COMPILE);
      scene(rounds);
      glEndList();
      const std::size_t chains = escapesOf(QLCMD_EXECUTE_LIST_CHUNKS);
      EXPECT_TRUE(sameWrites(drawn([] { glCallList(1); }), immediate)) << "the first call";
      EXPECT_TRUE(sameWrites(drawn([] { glCallList(1); }), immediate)) << "the second call";
      if (!optimize) {
        EXPECT_EQ(escapesOf(QLCMD_EXECUTE_LIST_CHUNKS), chains);
      }
      glDeleteLists(1, 1);
    });
  }
};

TEST_F(ListBlockRoadTest, AListGivesTheBoardTheGroupsOfItsCalls) {
  // A few rounds: each chain fits one chunk and is copied.
  ASSERT_NO_FATAL_FAILURE(compareWithImmediate(3));
  EXPECT_EQ(escapesOf(QLCMD_EXECUTE_LIST_CHUNKS), 0u);
  // Enough rounds for chains of several chunks: the kernel runs them.
  ASSERT_NO_FATAL_FAILURE(compareWithImmediate(60));
  EXPECT_GE(escapesOf(QLCMD_EXECUTE_LIST_CHUNKS), 2u);
  EXPECT_GE(escapesOf(QLCMD_FREE_LIST_CHUNKS), 1u);
}

TEST_F(ListBlockRoadTest, WithQuadsDrawnAsFansEachQuadOfAListIsItsOwnFan) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const char on[] = "TRUE";
  ASSERT_EQ(RegSetValueExA(key, "QUAD_STRIP_AS_TRI_STRIP", 0, REG_SZ, reinterpret_cast<const BYTE*>(on), sizeof on),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_NO_FATAL_FAILURE(compareWithImmediate(3));
  // Each quad restarts its fan: the immediate calls' begin pairs with the
  // fan code, two per round of two quads, besides each primitive's own.
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 20, 20, 320, 240));
  std::size_t fans = 0;
  for (const board::RegWrite& write : drawn([] { scene(1); })) fans += write.reg == 0xCB0020 && write.value == 6;
  EXPECT_EQ(fans, 3u);  // the quads' begin and a restart after each quad
  close(w);
}

// Each glBegin starts the line stipple again, and so does each primitive of
// a list, whether its strips are compiled into a chain or go as one block
// of restart segments: three strips, each 208 pixels long (half the
// pattern's 32 past a whole number of them), light the pixels the calls
// light.
TEST_F(ListBlockRoadTest, AListsStippledLineStripsStartTheStippleAgainAsTheCallsDo) {
  const auto strips = [] {
    for (const float y : {-0.5f, 0.0f, 0.5f}) {
      glBegin(GL_LINE_STRIP);
      glVertex3f(-0.7f, y, 0.0f);
      glVertex3f(0.1f, y + 0.1f, 0.0f);
      glVertex3f(0.6f, y, 0.0f);
      glEnd();
    }
  };
  const auto frame = [](const std::function<void()>& draw) {
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    std::vector<GLubyte> pixels(320 * 240 * 4);
    glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  underEachSetting([&](bool) {
    glLineStipple(2, 0x00FF);
    glEnable(GL_LINE_STIPPLE);
    glNewList(1, GL_COMPILE);
    strips();
    glEndList();
    const std::vector<GLubyte> immediate = frame(strips);
    // The stipple shows: about half of the strips' 3 x 208 pixels are lit.
    std::size_t lit = 0;
    for (std::size_t at = 0; at < immediate.size(); at += 4) lit += immediate[at] != 0 ? 1 : 0;
    EXPECT_GT(lit, 3u * 208 / 4);
    EXPECT_LT(lit, 3u * 208 * 3 / 4);
    EXPECT_TRUE(immediate == frame([] { glCallList(1); }));
    glDeleteLists(1, 1);
  });
}

}  // namespace
}  // namespace qltest

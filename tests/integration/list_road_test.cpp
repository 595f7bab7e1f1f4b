// A display list of coloured strips on the real chain: called in GL_FEEDBACK
// it fills the feedback buffer as the same calls made immediately do, and
// compiled and executed it gives the immediate run's buffer too. Each run
// starts from a fresh context of its own window.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "qlp/board/registers.h"
#include "road_fixture.h"
#include "support/dl_differential.h"

namespace qltest {
namespace {

TEST_F(RoadTest, AListOfColouredStripsFeedsBackAsTheImmediateCalls) {
  GlWindow w;
  DlArms arms;
  arms.freshContext = [&](bool) {
    if (w.context != nullptr) close(w);
    ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 320, 240));
  };
  const DlRow strips{"coloured strips", [] {
                       for (int strip = 0; strip < 3; ++strip) {
                         glBegin(GL_TRIANGLE_STRIP);
                         for (int v = 0; v < 6; ++v) {
                           glColor3f(0.25f * static_cast<float>(strip), 0.125f * static_cast<float>(v), 1.0f);
                           glVertex2f(-0.75f + 0.25f * static_cast<float>(v), -0.5f + 0.4f * static_cast<float>(strip) +
                                                                                  0.2f * static_cast<float>(v % 2));
                         }
                         glEnd();
                       }
                     }};
  dlCompareArms(strips, arms);
  std::vector<GLfloat> fed(512, 0);
  glFeedbackBuffer(static_cast<GLsizei>(fed.size()), GL_4D_COLOR_TEXTURE, fed.data());
  glRenderMode(GL_FEEDBACK);
  strips.calls();
  // Three strips of four triangles: each a polygon token, its count and
  // three vertices of 12 values.
  EXPECT_EQ(glRenderMode(GL_RENDER), 3 * 4 * (2 + 3 * 12));
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

// A list holding a pixel rectangle, a bitmap, a light and a material,
// called between immediate triangles, gives the board the words the same
// calls made immediately give; compiled and executed, too. The client data
// is spoiled after each compile. The material, given outside glBegin/glEnd,
// is replayed through a list vertex block.
TEST_F(RoadTest, AListOfImagesALightAndAMaterialGivesTheBoardTheImmediateWords) {
  std::vector<GLubyte> pixels(8 * 4 * 4);
  std::vector<GLubyte> bitmap(4 * 3);
  GLfloat diffuse[4];
  GLfloat specular[4];
  auto fill = [&] {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<GLubyte>(i * 29 + 5);
    for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<GLubyte>(0xA5 ^ (i * 17));
    const GLfloat d[] = {0.25f, 0.75f, 0.5f, 1};
    std::copy(d, d + 4, diffuse);
    std::copy(d, d + 4, specular);
    specular[1] = 0.125f;
  };
  auto spoil = [&] {
    std::fill(pixels.begin(), pixels.end(), GLubyte{0});
    std::fill(bitmap.begin(), bitmap.end(), GLubyte{0xFF});
    std::fill(diffuse, diffuse + 4, 0.0f);
    std::fill(specular, specular + 4, 1.0f);
  };
  auto calls = [&] {
    glRasterPos2f(-0.5f, -0.25f);
    glDrawPixels(8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBitmap(9, 3, 0, 0, 10, 1, bitmap.data());
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  };
  auto triangle = [](float dx) {
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    glVertex2f(-0.5f + dx, -0.5f);
    glVertex2f(0.5f + dx, -0.5f);
    glVertex2f(dx, 0.5f);
    glEnd();
  };
  GlWindow w;
  using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  auto run = [&](const std::function<void()>& prepare, const std::function<void()>& body) -> Words {
    open(w, 16, 16, 320, 240);
    if (HasFatalFailure()) return {};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    fill();
    prepare();
    glFinish();
    hw().clearLog();
    triangle(0);
    body();
    triangle(0.25f);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    Words words;
    // All but the write-back word, which counts the module's flushes since
    // the window opened.
    for (const board::RegWrite& write : hw().executedWrites()) {
      if (write.reg != qlp::board::reg::kWriteBackData) words.emplace_back(write.reg, write.value);
    }
    EXPECT_TRUE(everyEscapeSucceeded());
    EXPECT_TRUE(boardClean());
    close(w);
    return words;
  };
  const Words immediate = run([] {}, calls);
  ASSERT_FALSE(immediate.empty());
  const auto called = run(
      [&] {
        glNewList(1, GL_COMPILE);
        calls();
        glEndList();
        spoil();
      },
      [] { glCallList(1); });
  EXPECT_EQ(called, immediate) << "compiled, then called";
  const auto executed = run([] {},
                            [&] {
                              glNewList(1, GL_COMPILE_AND_EXECUTE);
                              calls();
                              glEndList();
                              spoil();
                            });
  EXPECT_EQ(executed, immediate) << "compiled and executed";
}

// The raster position is fixed when it is given: a viewport or depth range
// changed afterwards, by the calls themselves or by a list holding them,
// leaves it where it was.
TEST_F(RoadTest, AViewportOrDepthRangeAfterARasterPositionLeavesIt) {
  struct Case {
    const char* name;
    bool inList;
    void (*change)();
  };
  const Case cases[] = {
      {"viewport, immediate", false, [] { glViewport(0, 0, 16, 16); }},
      {"viewport, in a list", true, [] { glViewport(0, 0, 16, 16); }},
      {"depth range, immediate", false, [] { glDepthRange(0.25, 0.5); }},
      {"depth range, in a list", true, [] { glDepthRange(0.25, 0.5); }},
  };
  for (const Case& c : cases) {
    GlWindow w;
    ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 64, 64));
    if (c.inList) {
      glNewList(1, GL_COMPILE);
      c.change();
      glEndList();
    }
    glRasterPos4f(0, 0, 0, 1);
    if (c.inList) {
      glCallList(1);
    } else {
      c.change();
    }
    GLfloat position[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_EQ(position[0], 32.0f) << c.name;
    EXPECT_EQ(position[1], 32.0f) << c.name;
    EXPECT_EQ(position[2], 0.5f) << c.name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    EXPECT_TRUE(everyEscapeSucceeded());
    close(w);
  }
}

// A bitmap compiled into a list is taken through the unpack modes in force
// at compile time: called later, it gives the board the rows the same call
// made at once gives, and both are the rows the modes pick from the client
// bytes (skips counted in pixels, rows padded to the alignment, the first
// pixel in the low bit when LSB first; swapping bytes does nothing here).
// A pixel copy made before the bitmap changes none of it.
TEST_F(RoadTest, AListedBitmapSendsTheRowsTheUnpackModesPick) {
  struct Case {
    const char* name;
    GLint rowLength, skipRows, skipPixels, alignment;
    bool lsbFirst, swapBytes;
  };
  const Case cases[] = {
      {"packed", 0, 0, 0, 1, false, false},
      {"row length, skips, LSB first, swapped, 8-aligned", 7, 2, 3, 8, true, true},
      {"skip pixels past a byte, LSB first", 0, 1, 11, 4, true, false},
      {"row length, skips, MSB first", 21, 1, 5, 2, false, false},
  };
  constexpr GLsizei kWidth = 5;
  constexpr GLsizei kHeight = 3;
  std::vector<GLubyte> client(64);
  for (std::size_t i = 0; i < client.size(); ++i) client[i] = static_cast<GLubyte>(i * 37 + 0x5B);
  // The data words of the board's bitmap rows, in order (the 2D unit's data
  // port).
  constexpr std::uint32_t kBitmapDataRegister = 0xA60000;
  auto rows = [&](const std::function<void()>& prepare, const std::function<void()>& body) {
    std::vector<std::uint32_t> words;
    GlWindow w;
    open(w, 16, 16, 64, 64);
    if (HasFatalFailure()) return words;
    glRasterPos2f(0, 0);
    prepare();
    glFinish();
    hw().clearLog();
    body();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    for (const board::RegWrite& write : hw().executedWrites()) {
      if (write.reg == kBitmapDataRegister) words.push_back(write.value);
    }
    EXPECT_TRUE(boardClean());
    close(w);
    return words;
  };
  for (const Case& c : cases) {
    auto modes = [&] {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, c.rowLength);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, c.skipRows);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, c.skipPixels);
      glPixelStorei(GL_UNPACK_ALIGNMENT, c.alignment);
      glPixelStorei(GL_UNPACK_LSB_FIRST, c.lsbFirst ? GL_TRUE : GL_FALSE);
      glPixelStorei(GL_UNPACK_SWAP_BYTES, c.swapBytes ? GL_TRUE : GL_FALSE);
    };
    std::vector<std::uint32_t> expected;
    const int length = c.rowLength > 0 ? c.rowLength : kWidth;
    const int stride = ((length + 7) / 8 + c.alignment - 1) / c.alignment * c.alignment;
    for (int y = 0; y < kHeight; ++y) {
      std::uint32_t word = 0;
      for (int x = 0; x < kWidth; ++x) {
        const int bit = c.skipPixels + x;
        const int byte = client[static_cast<std::size_t>((c.skipRows + y) * stride + bit / 8)];
        if ((byte >> (c.lsbFirst ? bit % 8 : 7 - bit % 8) & 1) != 0) word |= 0x80000000u >> x;
      }
      expected.push_back(word);
    }
    const auto bitmap = [&] { glBitmap(kWidth, kHeight, 0, 0, 0, 0, client.data()); };
    EXPECT_EQ(rows(modes, bitmap), expected) << c.name << ", immediate";
    // A pixel copy (a scaled one, not a plain block copy) between the modes
    // and the bitmap reads and draws under packed modes of its own; the
    // bitmap still sees the caller's.
    EXPECT_EQ(rows(
                  [&] {
                    modes();
                    glPixelTransferf(GL_ALPHA_SCALE, 1.375f);
                    glCopyPixels(1, 1, 6, 6, GL_COLOR);
                  },
                  bitmap),
              expected)
        << c.name << ", immediate after a pixel copy";
    EXPECT_EQ(rows(
                  [&] {
                    modes();
                    glNewList(1, GL_COMPILE);
                    bitmap();
                    glEndList();
                  },
                  [] { glCallList(1); }),
              expected)
        << c.name << ", compiled then called";
  }
}

}  // namespace
}  // namespace qltest

// One GL program through every deliverable to the board.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "holdings.h"
#include "qlp/board/registers.h"
#include "road_fixture.h"

namespace qltest {
namespace {

// The install step's registry boots the machine: the board on the bus, the
// miniport started, the display driver enabled in the registry's mode, the
// utility image bound.
TEST_F(RoadTest, TheInstalledRegistryBootsTheMachine) {
  bootDisplay();

  ASSERT_NE(qlp::primarySurface(), nullptr);
  EXPECT_EQ(qlp::primarySurface()->sizlBitmap.cx, 1024);
  EXPECT_EQ(qlp::primarySurface()->sizlBitmap.cy, 768);
  const PDev& pdev = *reinterpret_cast<PDev*>(qlp::primarySurface()->dhpdev);
  EXPECT_EQ(pdev.bitsPerPixel, 32);
  EXPECT_EQ(pdev.refreshRate, 75);
  EXPECT_NE(boardInfo().poolInterface, nullptr);
  EXPECT_NE(boardInfo().pfnQlUtilsShutdown, nullptr);
  for (const char* image : {"qlbkqxmp", "qlbkqxnt", "qlbkqxut"}) EXPECT_TRUE(qlp::isImageLoaded(image)) << image;
  EXPECT_EQ(qlp::videoDevices().size(), 1u);
  EXPECT_TRUE(boardClean());
}

// The road up to a current context and back: every deliverable loaded by
// name, a kernel context with its two DMA buffers, the window drawable
// (nothing clips it away, no mask plane, hardware clip rectangle 0 is the
// window), the swap's engine program run, every escape answered success at
// its first sending; deleting the context and the window gives the kernel
// context and the DMA blocks back (the pool as it was).
TEST_F(RoadTest, AContextDrawsIntoItsWindowAndLeavesNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  const qldemo::Holdings start = qldemo::holdings();
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  for (const char* image : kRoadImages) EXPECT_TRUE(qlp::isImageLoaded(image)) << image;
  DsmPrivateContext* record = privateRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->kernelContext, 0u);
  EXPECT_NE(record->dmaBuffers[0], nullptr);
  EXPECT_NE(record->dmaBuffers[1], nullptr);
  EXPECT_NE(qldemo::holdings(), start);

  EXPECT_EQ(record->windowClippedAway, 0);
  EXPECT_EQ(record->windowX, 64);
  EXPECT_EQ(record->windowY, 48);
  EXPECT_EQ(record->windowWidth, 320);
  EXPECT_EQ(record->windowHeight, 240);
  EXPECT_EQ(lastExecuted(0xE00900), std::uint32_t{64} << 16 | 48);
  EXPECT_EQ(lastExecuted(0xE00904), std::uint32_t{384} << 16 | 288);
  EXPECT_EQ(lastExecuted(0xE0086C), 1u);
  EXPECT_EQ(lastExecuted(0xE00850), 0u);

  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  const std::size_t executedBefore = hw().executedWrites().size();
  const std::size_t logBefore = hw().log().size();
  EXPECT_TRUE(SwapBuffers(w.dc));
  // The swap's engine program: the exchange in the command stream, or the
  // copy through the engine's registers.
  bool exchanged = false;
  const auto writes = hw().executedWrites();
  for (std::size_t i = executedBefore; i < writes.size(); ++i) {
    exchanged |= writes[i].reg >= 0x921300 && writes[i].reg < 0x921340;
  }
  bool copied = false;
  const auto log = hw().log();
  for (std::size_t i = logBefore; i < log.size(); ++i) {
    copied |= log[i].access == board::Access::Write && log[i].offset == 0xB24000;
  }
  EXPECT_TRUE(exchanged || copied) << "no swap program reached the board";
  EXPECT_EQ(escapesOf(QLCMD_CREATE_CONTEXT), 1u);
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());

  close(w);
  EXPECT_EQ(escapesOf(QLCMD_DELETE_CONTEXT), 1u);
  EXPECT_EQ(qldemo::holdings(), start);
  EXPECT_TRUE(everyEscapeSucceeded());
}

// One triangle from glBegin to glEnd: its command groups reach the board in
// order through a submitted DMA buffer.
TEST_F(RoadTest, OneTriangleReachesTheBoard) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  drawOneTriangle();
  close(w);
}

// The triangle drawn after per-fragment, buffer and rasterization state has
// changed: the setters store their values, the validation the changes cause
// at glBegin runs, and the triangle's groups still reach the board in order.
TEST_F(RoadTest, TheTriangleIsDrawnAfterStateChanges) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  OglContext* ogl = glState();
  ASSERT_NE(ogl, nullptr);
  glClearColor(0.25f, 0.5f, 0.75f, 2.0f);
  glDepthFunc(GL_LEQUAL);
  glDrawBuffer(GL_BACK);
  glCullFace(GL_FRONT);
  glLineWidth(2.0f);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(ogl->colorBuffer.clearColor[3], 1.0f);
  EXPECT_EQ(ogl->depth.depthFunc, GLenum{GL_LEQUAL});
  EXPECT_EQ(ogl->colorBuffer.drawBuffer, GLenum{GL_BACK_LEFT});
  EXPECT_EQ(ogl->polygon.cullFaceMode, GLenum{GL_FRONT});
  EXPECT_EQ(ogl->line.lineWidth, 2.0f);
  EXPECT_EQ(ogl->polygon.polygonMode[1], GLenum{GL_LINE});

  drawOneTriangle();
  close(w);
}

// A context made current again without a release in between: on a second
// window after it drew on the first, back on the first, and back after the
// thread held another context. Each triangle reaches the board whole and the
// context accepts every command after it.
TEST_F(RoadTest, AContextMadeCurrentAgainWithoutAReleaseDrawsWhole) {
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(open(a, 32, 32, 256, 192));
  ASSERT_NO_FATAL_FAILURE(openWindow(b, 500, 300, 256, 192));
  const HGLRC other = wglCreateContext(b.dc);
  ASSERT_NE(other, nullptr);
  struct Turn {
    HDC dc;
    HGLRC context;
    float r, g, b, at;
  };
  const Turn turns[] = {{a.dc, a.context, 1.0f, 0.0f, 0.0f, -0.75f}, {b.dc, a.context, 0.0f, 1.0f, 0.0f, -0.25f},
                        {a.dc, a.context, 0.0f, 0.0f, 1.0f, 0.25f},  {b.dc, other, 1.0f, 1.0f, 0.0f, -0.5f},
                        {a.dc, a.context, 0.0f, 1.0f, 1.0f, 0.0f}};
  std::vector<Group> expected;
  for (const Turn& t : turns) {
    ASSERT_TRUE(wglMakeCurrent(t.dc, t.context));
    triangle(t.r, t.g, t.b, t.at, t.at);
    glFlush();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "after the triangle at " << t.at;
    for (const Group& g : wholeTriangleGroups(t.r, t.g, t.b, t.at, t.at)) expected.push_back(g);
  }
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(inOrder(hw().executedWrites(), expected));
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_EQ(ReleaseDC(b.window, b.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(b.window));
  close(a);
}

// Two contexts on two threads, each drawing its own triangles into its own
// window (the windows do not overlap): each stream arrives intact.
TEST_F(RoadTest, TwoContextsOnTwoThreadsKeepTheirStreams) {
  struct Drawer {
    int x, y;
    float r, g, b, at;
  };
  const Drawer drawers[2] = {{16, 16, 1.0f, 0.0f, 0.0f, -0.75f}, {480, 300, 0.0f, 0.0f, 1.0f, 0.25f}};
  std::barrier sync(2);
  std::atomic<int> failures{0};
  auto run = [&](const Drawer& d) {
    GlWindow w;
    open(w, d.x, d.y, 256, 192);
    if (::testing::Test::HasFatalFailure()) {
      ++failures;
      sync.arrive_and_drop();
      return;
    }
    sync.arrive_and_wait();  // both contexts exist before either draws
    for (int i = 0; i < 3; ++i) {
      triangle(d.r, d.g, d.b, d.at, d.at);
      glFlush();
    }
    glFinish();
    if (glGetError() != GL_NO_ERROR) ++failures;
    if (!SwapBuffers(w.dc)) ++failures;
    close(w);
  };
  std::thread first(run, drawers[0]);
  std::thread second(run, drawers[1]);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);

  const auto writes = hw().executedWrites();
  for (const Drawer& d : drawers) {
    std::vector<Group> three;
    for (int i = 0; i < 3; ++i) {
      for (const Group& g : triangleGroups(d.r, d.g, d.b, d.at, d.at)) three.push_back(g);
    }
    EXPECT_TRUE(inOrder(writes, three)) << "the stream of the window at " << d.x << ", " << d.y;
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
}

// A display list of a colour and a translation, compiled, then called around
// immediate-mode geometry: the geometry reaches the board whole and in
// order, and each call moved the modelview matrix once, as glGetFloatv reads
// it. (The colour's vertex block reaches the board once the device module
// replays list blocks.)
TEST_F(RoadTest, ADisplayListIsCalledAroundImmediateGeometry) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 100, 100, 300, 200));
  auto translationX = [] {
    GLfloat modelview[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    return modelview[12];
  };
  const GLuint list = glGenLists(1);
  ASSERT_NE(list, 0u);
  glNewList(list, GL_COMPILE);
  glColor3f(1.0f, 0.5f, 0.25f);
  glTranslatef(0.125f, 0.0f, 0.0f);
  glEndList();
  EXPECT_TRUE(glIsList(list));
  EXPECT_EQ(translationX(), 0.0f);  // compiled, not executed

  glCallList(list);
  EXPECT_EQ(translationX(), 0.125f);
  triangle(0.0f, 1.0f, 0.0f, -0.5f, -0.5f);
  glCallList(list);
  EXPECT_EQ(translationX(), 0.25f);
  triangle(0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  std::vector<Group> both = triangleGroups(0.0f, 1.0f, 0.0f, -0.5f, -0.5f);
  for (const Group& g : triangleGroups(0.0f, 0.0f, 1.0f, 0.0f, 0.0f)) both.push_back(g);
  EXPECT_TRUE(inOrder(hw().executedWrites(), both));
  glDeleteLists(list, 1);
  EXPECT_FALSE(glIsList(list));
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

// A list of state commands (matrices, shade model, depth function, enables)
// called around immediate geometry: the board executes the same register
// writes as for the same calls made immediately, each in a window of its own.
TEST_F(RoadTest, AListOfStateCommandsWritesWhatTheImmediateCallsWrite) {
  auto setUp = [] {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.125f, 0.0f, 0.0f);
    glShadeModel(GL_FLAT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
  };
  auto run = [&](bool asList) {
    GlWindow w;
    open(w, 100, 100, 300, 200);
    const std::size_t before = hw().executedWrites().size();
    const GLuint list = 1;
    if (asList) {
      glNewList(list, GL_COMPILE);
      setUp();
      glEndList();
    }
    for (int frame = 0; frame < 2; ++frame) {
      if (asList) {
        glCallList(list);
      } else {
        setUp();
      }
      triangle(0.0f, 1.0f, 0.0f, -0.5f, -0.5f);
      glDisable(GL_DEPTH_TEST);
      triangle(0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    }
    glFinish();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    const auto writes = hw().executedWrites();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> made;
    for (std::size_t at = before; at < writes.size(); ++at) {
      // The fence numbers run on from window to window.
      if (writes[at].reg != board::reg::kWriteBackData) made.emplace_back(writes[at].reg, writes[at].value);
    }
    if (asList) glDeleteLists(list, 1);
    close(w);
    return made;
  };
  const auto immediate = run(false);
  const auto called = run(true);
  EXPECT_FALSE(immediate.empty());
  EXPECT_EQ(called, immediate);
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
}

// A window destroyed while a context is current on it (a context made for
// another window of its format): the context draws on into nothing, and once
// it is deleted the kernel holds what it held before the window was made.
TEST_F(RoadTest, AWindowDestroyedUnderItsCurrentContextLeavesNothingBehind) {
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(open(a, 32, 32, 256, 192));
  glFinish();
  const qldemo::Holdings start = qldemo::holdings();
  ASSERT_NO_FATAL_FAILURE(openWindow(b, 500, 300, 64, 48));
  const HGLRC other = wglCreateContext(a.dc);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(wglMakeCurrent(b.dc, other));
  EXPECT_EQ(ReleaseDC(b.window, b.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(b.window));
  triangle(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  glFinish();
  ASSERT_TRUE(wglMakeCurrent(a.dc, a.context));
  EXPECT_TRUE(wglDeleteContext(other));
  glFinish();
  EXPECT_EQ(qldemo::holdings(), start);
  close(a);
}

// A long list of lit separate triangles of a few pixels each: its runs
// are long enough for the board to take them on four drawing lanes, named
// by the board's knob, which draw what one lane draws.
TEST_F(RoadTest, ALongListOfLitTrianglesDrawsOnTheLanesAsOnOne) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 240;
  constexpr int kVertices = 6000;
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, kWidth, kHeight));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < kVertices; ++i) {
    // Triangle t in a cell 5 pixels square of its own, its corners at the
    // cell's corner and 4 pixels right of it and above it.
    const int t = i / 3;
    float x = static_cast<float>(2 + 5 * (t % 62));
    float y = static_cast<float>(2 + 5 * (t / 62 % 46));
    if (i % 3 == 1) x += 4.0f;
    if (i % 3 == 2) y += 4.0f;
    glNormal3f(static_cast<float>(i % 7) / 7.0f - 0.5f, static_cast<float>(i % 5) / 5.0f, 1.0f);
    glVertex3f(x, y, 0.0f);
  }
  glEnd();
  glEndList();
  const auto drawn = [&](unsigned lanes) {
    board::BoardKnobs knobs = hw().knobs();
    knobs.drawingLanes = lanes;
    hw().setKnobs(knobs);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    hw().clearDrawingCounters();
    glCallList(list);
    glFinish();
    std::vector<GLubyte> pixels(static_cast<std::size_t>(kWidth * kHeight * 4));
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return std::pair{pixels, hw().drawingCounters()};
  };
  const auto one = drawn(1);
  const auto lanes = drawn(4);
  EXPECT_EQ(one.second.primitivesDrawn, static_cast<std::uint64_t>(kVertices / 3));
  EXPECT_GT(one.second.pixelsWritten, 0u);
  EXPECT_EQ(lanes.second, one.second);
  EXPECT_TRUE(lanes.first == one.first) << "the pictures differ";
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

// A program that drew large triangles on four drawing lanes and forked: the
// child's exit() takes the machine down (its board's lanes with it) without
// the parent's workers, and exits as it asked.
TEST_F(RoadTest, AChildOfForkExitsAfterItsParentDrewOnTheLanes) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's allocator is not fork-safe while other threads
  // run: a child that frees memory at exit can wait for ever on a lock a
  // parent's worker held at the fork. The normal and ThreadSanitizer builds
  // run this case.
  GTEST_SKIP() << "not under the address sanitizer";
#endif
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 320, 240));
  board::BoardKnobs knobs = hw().knobs();
  knobs.drawingLanes = 4;
  hw().setKnobs(knobs);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 320, 0, 240, -1, 1);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  for (const auto& [x, y] : {std::pair{0, 0}, {320, 0}, {0, 240}, {320, 240}, {0, 240}, {320, 0}}) glVertex2i(x, y);
  glEnd();
  glFinish();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a join of a thread the child does not have may never end
    std::exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  close(w);
}

}  // namespace
}  // namespace qltest

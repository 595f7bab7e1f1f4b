// Threads that draw at once, each with a window and a context of its own
// (nothing shared): every thread draws the same still scene frame after
// frame, long frames of quad strips called from display lists, and reads
// each frame back. What another context draws meanwhile must not reach its
// pictures: every frame equals the thread's first.
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kStrips = 48;
constexpr int kPairs = 17;
// Under ThreadSanitizer each frame costs many times more.
#if defined(__SANITIZE_THREAD__)
constexpr int kFrames = 24;
#else
constexpr int kFrames = 200;
#endif

// How the strips' list is built.
enum class Build {
  Compiled,            // GL_COMPILE before the first frame
  CompiledInFrameOne,  // GL_COMPILE_AND_EXECUTE in the first frame, called after
};

struct FramesCase {
  const char* name;
  Path path;
  int threads;
  Build build;
  unsigned lanes;  // the board's drawing lanes: 0 its default
};
void PrintTo(const FramesCase& c, std::ostream* out) { *out << c.name; }

// The strips: a band of the sphere's surface each, every vertex with its
// colour, normal and texture coordinate.
void strips() {
  for (int s = 0; s < kStrips; ++s) {
    glBegin(GL_QUAD_STRIP);
    for (int p = 0; p < kPairs; ++p) {
      for (int edge = 0; edge < 2; ++edge) {
        const float u = static_cast<float>(p) / (kPairs - 1);
        const float v = static_cast<float>(s + edge) / kStrips;
        const float x = 1.6f * u - 0.8f;
        const float y = 1.6f * v - 0.8f;
        const float z = 0.3f * (x * x - y * y);
        glColor3f(0.2f + 0.8f * u, 0.9f - 0.7f * v, 0.5f);
        glNormal3f(-0.6f * x, 0.6f * y, 1.0f);
        glTexCoord2f(u, v);
        glVertex3f(x, y, z);
      }
    }
    glEnd();
  }
}

class ThreadFramesRoad : public RoadTest, public ::testing::WithParamInterface<FramesCase> {
 protected:
  void SetUp() override {
    usePath(GetParam().path);
    RoadTest::SetUp();
  }
  void TearDown() override {
    RoadTest::TearDown();
    usePath(Path::Hardware);
  }
};

// Each thread's frames that differ from its first, of kFrames.
TEST_P(ThreadFramesRoad, EveryThreadDrawsEachFrameAsItsFirst) {
  const FramesCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  board::BoardKnobs knobs = hw().knobs();
  knobs.drawingLanes = c.lanes;
  hw().setKnobs(knobs);

  const auto count = static_cast<std::size_t>(c.threads);
  std::vector<int> differing(count, -1);  // -1: the thread could not open its window
  std::vector<int> firstDiffering(count, -1);
  std::barrier opened(c.threads);
  auto run = [&](std::size_t index) {
    GlWindow w;
    open(w, 16 + 120 * static_cast<int>(index), 16 + 100 * static_cast<int>(index % 2), kWidth, kHeight);
    if (::testing::Test::HasFatalFailure()) {
      opened.arrive_and_drop();
      return;
    }
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -2.0, 2.0);
    glMatrixMode(GL_MODELVIEW);
    const GLuint list = glGenLists(2);
    if (c.build == Build::Compiled) {
      glNewList(list, GL_COMPILE);
      strips();
      glEndList();
    }
    opened.arrive_and_wait();  // every context exists before any draws
    const float angle = 20.0f + 35.0f * static_cast<float>(index);
    std::vector<GLubyte> first(std::size_t{kWidth} * kHeight * 4);
    std::vector<GLubyte> pixels(first.size());
    int frames = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glLoadIdentity();
      glTranslatef(0.1f, -0.05f, 0.0f);
      glRotatef(angle, 0.3f, 0.4f, 1.0f);
      if (frame == 0 && c.build == Build::CompiledInFrameOne) {
        glNewList(list, GL_COMPILE_AND_EXECUTE);
        strips();
        glEndList();
      } else {
        glCallList(list);
      }
      if (frame == 0) {
        glNewList(list + 1, GL_COMPILE_AND_EXECUTE);
        glPushMatrix();
        glScalef(0.4f, 0.4f, 0.4f);
        glCallList(list);
        glPopMatrix();
        glEndList();
      } else {
        glCallList(list + 1);
      }
      glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame == 0 ? first.data() : pixels.data());
      if (frame != 0 && pixels != first) {
        if (frames == 0) firstDiffering[index] = frame;
        ++frames;
      }
      SwapBuffers(w.dc);
      hw().clearLog();  // the board's faults stay; its log of the frame's words would fill up
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "thread " << index;
    glDeleteLists(list, 2);
    differing[index] = frames;
    close(w);
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back(run, i);
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(differing[i], 0) << "thread " << i << ": frames of " << kFrames
                               << " unlike its first (-1: no window), the first of them frame " << firstDiffering[i];
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ThreadFramesRoad,
    ::testing::Values(FramesCase{"TwoHardware", Path::Hardware, 2, Build::Compiled, 0},
                      FramesCase{"TwoSoftware", Path::Software, 2, Build::Compiled, 0},
                      FramesCase{"FourHardware", Path::Hardware, 4, Build::Compiled, 0},
                      FramesCase{"FourSoftware", Path::Software, 4, Build::Compiled, 0},
                      FramesCase{"TwoHardwareOneLane", Path::Hardware, 2, Build::Compiled, 1},
                      FramesCase{"FourSoftwareOneLane", Path::Software, 4, Build::Compiled, 1},
                      FramesCase{"TwoHardwareCompiledInFrameOne", Path::Hardware, 2, Build::CompiledInFrameOne, 0},
                      FramesCase{"TwoSoftwareCompiledInFrameOne", Path::Software, 2, Build::CompiledInFrameOne, 0},
                      FramesCase{"FourHardwareCompiledInFrameOneOneLane", Path::Hardware, 4,
                                 Build::CompiledInFrameOne, 1}),
    [](const ::testing::TestParamInfo<FramesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest

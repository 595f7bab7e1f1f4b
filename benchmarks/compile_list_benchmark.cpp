// A display list rebuilt every frame: 3,000 vertices (glBegin(GL_TRIANGLES),
// glColor3f, glNormal3f and glVertex3f per vertex, glEnd) compiled under
// GL_COMPILE through the client driver's exported entry points, replacing
// the list each time. Beside it, in the same run, the same calls made
// immediately (the device module's entries into the DMA command buffer).
//
// Items per second are vertices per second.
#include <benchmark/benchmark.h>

#include "driver_road.h"

namespace {

constexpr int kVertices = 3000;
constexpr GLuint kList = 1;

class ListRoad : public qlbench::Road {
 public:
  ListRoad() {
    glColor3f = entry<decltype(glColor3f)>("glColor3f");
    glNewList = entry<decltype(glNewList)>("glNewList");
    glEndList = entry<decltype(glEndList)>("glEndList");
  }
  bool ready() const { return Road::ready() && glColor3f != nullptr && glNewList != nullptr && glEndList != nullptr; }

  void triangles() {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < kVertices; ++i) {
      const float x = static_cast<float>(i);
      glColor3f(x * (1.0f / kVertices), 0.5f, 0.25f);
      glNormal3f(0.0f, 0.0f, 1.0f);
      glVertex3f(x, x, 0.5f);
    }
    glEnd();
  }

  void (*glColor3f)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*glNewList)(GLuint, GLenum) = nullptr;
  void (*glEndList)() = nullptr;
};

void CompileListOfTrianglesThroughEntryPoints(benchmark::State& state) {
  ListRoad road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) {
    road.glNewList(kList, GL_COMPILE);
    road.triangles();
    road.glEndList();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(CompileListOfTrianglesThroughEntryPoints);

void ImmediateTrianglesThroughEntryPoints(benchmark::State& state) {
  ListRoad road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) road.triangles();
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.counters["submissions"] = static_cast<double>(road.submissions());
}
BENCHMARK(ImmediateTrianglesThroughEntryPoints);

}  // namespace

BENCHMARK_MAIN();

// A display list rebuilt every frame: 3,000 vertices (glBegin(GL_TRIANGLES),
// glColor3f, glNormal3f and glVertex3f per vertex, glEnd) compiled under
// GL_COMPILE through the client driver's exported entry points, replacing
// the list each time. Beside it, in the same run, the same calls made
// immediately (the device module's entries into the DMA command buffer).
//
// Items per second are vertices per second.
//
// Then a 512 x 512 RGBA glDrawPixels compiled into a list (the image copied
// under the unpack modes): packed bytes, bytes in rows of 520 pixels, and
// byte-swapped unsigned shorts; beside each, memcpy of the same bytes.
// Bytes per second are bytes of the packed copy per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

constexpr GLsizei kImageSide = 512;

// The image compile: row length 0 (packed) or longer, the component type,
// swapped bytes or not.
void CompileDrawPixels(benchmark::State& state, GLint rowLength, GLenum type, GLint swap) {
  ListRoad road;
  auto glDrawPixels = road.entry<void (*)(GLsizei, GLsizei, GLenum, GLenum, const GLvoid*)>("glDrawPixels");
  auto glPixelStorei = road.entry<void (*)(GLenum, GLint)>("glPixelStorei");
  if (!road.ready() || glDrawPixels == nullptr || glPixelStorei == nullptr) {
    state.SkipWithError("no context");
    return;
  }
  const std::size_t component = type == GL_UNSIGNED_SHORT ? 2 : 1;
  const std::size_t rowPixels = rowLength > 0 ? static_cast<std::size_t>(rowLength) : kImageSide;
  std::vector<unsigned char> client(rowPixels * kImageSide * 4 * component, 0x5A);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, swap);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    road.glNewList(kList, GL_COMPILE);
    glDrawPixels(kImageSide, kImageSide, GL_RGBA, type, client.data());
    road.glEndList();
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageSide * kImageSide * 4 * component));
}
BENCHMARK_CAPTURE(CompileDrawPixels, packed_ubyte, 0, GL_UNSIGNED_BYTE, 0);
BENCHMARK_CAPTURE(CompileDrawPixels, row520_ubyte, 520, GL_UNSIGNED_BYTE, 0);
BENCHMARK_CAPTURE(CompileDrawPixels, swapped_ushort, 0, GL_UNSIGNED_SHORT, 1);

void MemcpyOfTheSameBytes(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> from(bytes, 0x5A);
  std::vector<unsigned char> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(MemcpyOfTheSameBytes)->Arg(kImageSide * kImageSide * 4)->Arg(kImageSide * kImageSide * 8);

}  // namespace

BENCHMARK_MAIN();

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
//
// Then glCallList of a compiled list of 10,000 lit vertices (a triangle
// strip with glColor3f, glNormal3f and glVertex3f per vertex, lighting on),
// beside memcpy of the command bytes one call writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "driver_road.h"
#include "memcpy_reference.h"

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

// memcpy of `bytes` bytes an iteration.
void copyBytes(benchmark::State& state, std::size_t bytes) {
  memcpyReference(state, bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void MemcpyOfTheSameBytes(benchmark::State& state) { copyBytes(state, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(MemcpyOfTheSameBytes)->Arg(kImageSide * kImageSide * 4)->Arg(kImageSide * kImageSide * 8);

constexpr int kLitVertices = 10000;
constexpr GLuint kLitList = 2;

// The lit strip's list, compiled once; the bytes one call of it writes.
struct LitList {
  explicit LitList(ListRoad& road) {
    auto glEnable = road.entry<void (*)(GLenum)>("glEnable");
    glCallList = road.entry<void (*)(GLuint)>("glCallList");
    if (!road.ready() || glEnable == nullptr || glCallList == nullptr) return;
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    road.glNewList(kLitList, GL_COMPILE);
    road.glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < kLitVertices; ++i) {
      const float x = static_cast<float>(i);
      road.glColor3f(x * (1.0f / kLitVertices), 0.5f, 0.25f);
      road.glNormal3f(0.0f, (i & 1) != 0 ? 0.6f : 0.0f, (i & 1) != 0 ? 0.8f : 1.0f);
      road.glVertex3f(x, static_cast<float>(i & 1), 0.5f);
    }
    road.glEnd();
    road.glEndList();
    road.glFlush();
    const std::uint64_t before = road.submittedBytes();
    glCallList(kLitList);
    road.glFlush();
    callBytes = road.submittedBytes() - before;
  }
  void (*glCallList)(GLuint) = nullptr;
  std::uint64_t callBytes = 0;
};

void CallListOfLitVertices(benchmark::State& state) {
  ListRoad road;
  LitList list(road);
  if (list.callBytes == 0) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) list.glCallList(kLitList);
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kLitVertices);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.callBytes));
  state.counters["call_bytes"] = static_cast<double>(list.callBytes);
}
BENCHMARK(CallListOfLitVertices);

// The reference: memcpy of as many bytes as one call writes.
void MemcpyOfTheCallBytes(benchmark::State& state) {
  std::size_t bytes = 0;
  {
    ListRoad road;
    bytes = static_cast<std::size_t>(LitList(road).callBytes);
  }
  if (bytes == 0) {
    state.SkipWithError("no context");
    return;
  }
  copyBytes(state, bytes);
  state.SetItemsProcessed(state.iterations() * kLitVertices);
}
BENCHMARK(MemcpyOfTheCallBytes);

}  // namespace

BENCHMARK_MAIN();

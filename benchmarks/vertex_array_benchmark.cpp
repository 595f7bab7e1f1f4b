// Client vertex arrays through the client driver's exported entry points
// into the device module's command buffer (the kernel a stand-in that takes
// each submission at once): 3,000 vertices per draw with glDrawArrays,
// glDrawElements (GL_UNSIGNED_SHORT) and glArrayElement, for five
// interleaved formats the fast routines serve and for the immediate-mode
// benchmark's vertex (unsigned-byte colour, normal, vertex: the generic
// routines); beside each, the same vertices through the immediate entries,
// and memcpy of the same command bytes into a buffer of the same size.
//
// Items per second are vertices per second.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "driver_road.h"
#include "dsm/dsm_command.h"

namespace {

// A multiple of three, so GL_TRIANGLES gets 1,000 whole triangles, and below 65,536, so each index
// fits a GLushort.
constexpr int kVertices = 3000;

struct Format {
  const char* name;
  GLenum interleaved;  // 0: separate arrays, colour 4 UB, normal, vertex
  int tex;             // texture coordinates
  bool ubColor;
  bool floatColor;
  bool normal;
  // Each attribute counts its data words plus one: T2F_C4UB_V3F is (2 + 1) + (1 + 1) + (3 + 1) =
  // 9. Only the memcpy reference reads this, so a wrong figure would skew that comparison and
  // nothing else.
  int words;  // command words per vertex
};
// The benchmark argument indexes this table. The separate-array entry must stay last, because the
// registrations of DrawElements and ArrayElement leave out the final index.
constexpr Format kFormats[] = {
    {"V3F", GL_V3F, 0, false, false, false, 4},
    {"C4UB_V3F", GL_C4UB_V3F, 0, true, false, false, 6},
    {"N3F_V3F", GL_N3F_V3F, 0, false, false, true, 8},
    {"T2F_C4UB_V3F", GL_T2F_C4UB_V3F, 2, true, false, false, 9},
    {"C4F_N3F_V3F", GL_C4F_N3F_V3F, 0, false, true, true, 13},
    {"C4UB+N3F+V3F (generic)", 0, 0, true, false, true, 10},
};

// The vertex data of a format: interleaved as its format lays it out, or
// three separate arrays.
struct Vertices {
  // The attributes are appended in the order texture, colour, normal, position, which is the order
  // the GL interleaved formats prescribe; changing it would make the driver read one attribute as
  // another. All positions lie on the line x = y at one depth, so every triangle has zero area.
  explicit Vertices(const Format& f) : format(f) {
    for (int i = 0; i < kVertices; ++i) {
      const float x = static_cast<float>(i);
      if (f.tex != 0) add({x * 0.001f, 0.5f});
      // In little-endian memory the bytes are red = the low byte of i, green 0x80, blue 0x40,
      // alpha 0xFF.
      if (f.ubColor) colorAt.push_back(static_cast<std::uint32_t>(i & 0xFF) | 0xFF408000u);
      // The four colour bytes take one float slot. With bit 23 clear the exponent is 0xFE, so the
      // pattern is a finite float and not a NaN whose bits a float copy might change.
      if (f.ubColor && f.interleaved != 0) add({std::bit_cast<float>(colorAt.back())});
      if (f.floatColor) add({x / kVertices, 0.5f, 0.25f, 1.0f});
      if (f.normal) add({0.0f, 0.0f, 1.0f}, f.interleaved != 0 ? &interleaved : &normals);
      add({x, x, 0.5f}, f.interleaved != 0 ? &interleaved : &positions);
      indices.push_back(static_cast<GLushort>(i));
    }
    // Each vertex adds the same number of floats, so the division is exact: C4F_N3F_V3F has 10
    // floats, hence 40 bytes. With separate arrays the stride is 0 and at() must not be used.
    stride = f.interleaved != 0 ? interleaved.size() / kVertices * sizeof(float) : 0;
  }
  // A default argument cannot name a non-static member, so null stands for the interleaved array.
  void add(std::initializer_list<float> values, std::vector<float>* to = nullptr) {
    if (to == nullptr) to = &interleaved;
    to->insert(to->end(), values);
  }
  const float* at(std::size_t offsetFloats, int i) const {
    return interleaved.data() + i * (stride / sizeof(float)) + offsetFloats;
  }

  // Held by reference, so the format must outlive this object; the entries of kFormats do.
  const Format& format;
  std::vector<float> interleaved, normals, positions;
  std::vector<std::uint32_t> colorAt;
  std::vector<GLushort> indices;
  std::size_t stride = 0;
};

class ArrayRoad : public qlbench::Road {
 public:
  // The types come from the member declarations below, so a signature is written once. A lookup
  // may yield null, so arraysReady() has to be checked before any of these pointers is called.
  ArrayRoad() {
    interleavedArrays = entry<decltype(interleavedArrays)>("glInterleavedArrays");
    colorPointer = entry<decltype(colorPointer)>("glColorPointer");
    normalPointer = entry<decltype(normalPointer)>("glNormalPointer");
    vertexPointer = entry<decltype(vertexPointer)>("glVertexPointer");
    enableClientState = entry<decltype(enableClientState)>("glEnableClientState");
    drawArrays = entry<decltype(drawArrays)>("glDrawArrays");
    drawElements = entry<decltype(drawElements)>("glDrawElements");
    arrayElement = entry<decltype(arrayElement)>("glArrayElement");
    texCoord2fv = entry<decltype(texCoord2fv)>("glTexCoord2fv");
    color4ubv = entry<decltype(color4ubv)>("glColor4ubv");
    color4fv = entry<decltype(color4fv)>("glColor4fv");
    normal3fv = entry<decltype(normal3fv)>("glNormal3fv");
    vertex3fv = entry<decltype(vertex3fv)>("glVertex3fv");
  }
  bool arraysReady() const {
    return ready() && interleavedArrays != nullptr && colorPointer != nullptr && normalPointer != nullptr &&
           vertexPointer != nullptr && enableClientState != nullptr && drawArrays != nullptr &&
           drawElements != nullptr && arrayElement != nullptr && texCoord2fv != nullptr && color4ubv != nullptr &&
           color4fv != nullptr && normal3fv != nullptr && vertex3fv != nullptr;
  }

  // GL keeps the pointers and reads the data at draw time, so the vertices must stay alive and
  // unmoved while draws use them. glInterleavedArrays enables the arrays its format needs by
  // itself; separate arrays must be enabled one by one. A stride of 0 means tightly packed.
  void bind(const Vertices& v) {
    if (v.format.interleaved != 0) {
      interleavedArrays(v.format.interleaved, 0, v.interleaved.data());
    } else {
      colorPointer(4, GL_UNSIGNED_BYTE, 0, v.colorAt.data());
      normalPointer(GL_FLOAT, 0, v.normals.data());
      vertexPointer(3, GL_FLOAT, 0, v.positions.data());
      enableClientState(GL_COLOR_ARRAY);
      enableClientState(GL_NORMAL_ARRAY);
      enableClientState(GL_VERTEX_ARRAY);
    }
  }

  // The same vertices through the immediate entries.
  void immediate(const Vertices& v) {
    const Format& f = v.format;
    glBegin(GL_TRIANGLES);
    if (f.interleaved == 0) {
      for (int i = 0; i < kVertices; ++i) {
        color4ubv(reinterpret_cast<const GLubyte*>(&v.colorAt[i]));
        normal3fv(&v.normals[3 * i]);
        vertex3fv(&v.positions[3 * i]);
      }
    } else {
      for (int i = 0; i < kVertices; ++i) {
        // The offset advances in floats past each attribute present: for T2F_C4UB_V3F the texture
        // is at 0, the colour at 2 and the position at 3.
        std::size_t o = 0;
        if (f.tex != 0) {
          texCoord2fv(v.at(o, i));
          o += 2;
        }
        if (f.ubColor) {
          color4ubv(reinterpret_cast<const GLubyte*>(v.at(o, i)));
          o += 1;
        }
        if (f.floatColor) {
          color4fv(v.at(o, i));
          o += 4;
        }
        if (f.normal) {
          normal3fv(v.at(o, i));
          o += 3;
        }
        // The position goes last, because glVertex issues the vertex with the attributes current
        // at that moment.
        vertex3fv(v.at(o, i));
      }
    }
    glEnd();
  }

  void (*interleavedArrays)(GLenum, GLsizei, const GLvoid*) = nullptr;
  void (*colorPointer)(GLint, GLenum, GLsizei, const GLvoid*) = nullptr;
  void (*normalPointer)(GLenum, GLsizei, const GLvoid*) = nullptr;
  void (*vertexPointer)(GLint, GLenum, GLsizei, const GLvoid*) = nullptr;
  void (*enableClientState)(GLenum) = nullptr;
  void (*drawArrays)(GLenum, GLint, GLsizei) = nullptr;
  void (*drawElements)(GLenum, GLsizei, GLenum, const GLvoid*) = nullptr;
  void (*arrayElement)(GLint) = nullptr;
  void (*texCoord2fv)(const GLfloat*) = nullptr;
  void (*color4ubv)(const GLubyte*) = nullptr;
  void (*color4fv)(const GLfloat*) = nullptr;
  void (*normal3fv)(const GLfloat*) = nullptr;
  void (*vertex3fv)(const GLfloat*) = nullptr;
};

enum Operation { kDrawArrays, kDrawElements, kArrayElement, kImmediate };

// Setup, binding and the closing flush lie outside the timed loop. The switch runs once per 3,000
// vertices, so its cost hardly shows.
void runVertices(benchmark::State& state, Operation operation) {
  const Format& format = kFormats[state.range(0)];
  state.SetLabel(format.name);
  ArrayRoad road;
  if (!road.arraysReady()) {
    state.SkipWithError("no context");
    return;
  }
  const Vertices v(format);
  road.bind(v);
  for (auto _ : state) {
    switch (operation) {
      case kDrawArrays:
        road.drawArrays(GL_TRIANGLES, 0, kVertices);
        break;
      case kDrawElements:
        road.drawElements(GL_TRIANGLES, kVertices, GL_UNSIGNED_SHORT, v.indices.data());
        break;
      case kArrayElement:
        road.glBegin(GL_TRIANGLES);
        for (int i = 0; i < kVertices; ++i) road.arrayElement(i);
        road.glEnd();
        break;
      case kImmediate:
        road.immediate(v);
        break;
    }
  }
  // No pass flushes by itself, so this sends what the last one left in the buffer before the
  // submissions are read.
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kVertices);
  // A plain total, not divided by the iterations, so it grows with the length of the run.
  state.counters["submissions"] = static_cast<double>(road.submissions());
}

void DrawArrays(benchmark::State& state) { runVertices(state, kDrawArrays); }
void DrawElements(benchmark::State& state) { runVertices(state, kDrawElements); }
void ArrayElement(benchmark::State& state) { runVertices(state, kArrayElement); }
void ImmediateEntries(benchmark::State& state) { runVertices(state, kImmediate); }

// The command bytes of the same vertices copied into a 64 KB buffer,
// wrapping.
void MemcpyOfTheSameBytes(benchmark::State& state) {
  const Format& format = kFormats[state.range(0)];
  state.SetLabel(format.name);
  const std::size_t bytes = static_cast<std::size_t>(format.words) * 4;
  std::vector<std::uint8_t> source(bytes * kVertices, 0x3F);
  std::vector<std::uint8_t> buffer(QL_DSM_COMMAND_BUFFER_BYTES);
  std::size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) {
      // A vertex that would not fit whole starts again at the front, so the copy never runs past
      // the end. At 24 bytes a vertex, 2,730 fit in 65,536 bytes and the 16 left over stay unused.
      // The position carries over between passes, so the whole buffer is cycled through.
      if (at + bytes > buffer.size()) at = 0;
      std::memcpy(buffer.data() + at, source.data() + i * bytes, bytes);
      at += bytes;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}

constexpr int kFormatCount = static_cast<int>(std::size(kFormats));
// DenseRange includes its upper bound, so six formats give arguments 0 to 5.
BENCHMARK(DrawArrays)->DenseRange(0, kFormatCount - 1);
// Stopping at count - 2 leaves out the last entry, the one with separate arrays.
BENCHMARK(DrawElements)->DenseRange(0, kFormatCount - 2);
BENCHMARK(ArrayElement)->DenseRange(0, kFormatCount - 2);
BENCHMARK(ImmediateEntries)->DenseRange(0, kFormatCount - 1);
BENCHMARK(MemcpyOfTheSameBytes)->DenseRange(0, kFormatCount - 1);

}  // namespace

BENCHMARK_MAIN();

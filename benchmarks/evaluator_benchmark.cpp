// Evaluated meshes through the whole call structure: glEvalMesh2(GL_FILL)
// of a bicubic patch on a 64 x 64 grid with generated normals and a
// two-component texture-coordinate map, through the client driver's
// evaluators and exported entries into the device module's command buffer
// (the kernel a stand-in that takes each submitted buffer at once). Beside
// it, the same vertices sent directly as glTexCoord2f, glNormal3f and
// glVertex3f in the same quad strips: the figure the mesh is measured
// against.
//
// Items per second are vertices per second (2 x 64 x 65 per mesh).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "driver_road.h"

namespace {

constexpr int kGrid = 64;
constexpr int kMeshVertices = 2 * kGrid * (kGrid + 1);

// The patch: a bump over the unit square.
struct Patch {
  GLfloat points[4][4][3];
  Patch() {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        points[i][j][0] = static_cast<float>(i) / 3.0f;
        points[i][j][1] = static_cast<float>(j) / 3.0f;
        points[i][j][2] = (i == 1 || i == 2) && (j == 1 || j == 2) ? 0.5f : 0.0f;
      }
    }
  }
};

struct MeshEntries {
  void (*glMap2f)(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint, const GLfloat*);
  void (*glMapGrid2f)(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat);
  void (*glEnable)(GLenum);
  void (*glEvalMesh2)(GLenum, GLint, GLint, GLint, GLint);
  void (*glTexCoord2f)(GLfloat, GLfloat);
  bool ready() const {
    return glMap2f != nullptr && glMapGrid2f != nullptr && glEnable != nullptr && glEvalMesh2 != nullptr &&
           glTexCoord2f != nullptr;
  }
};

MeshEntries meshEntries(qlbench::Road& road) {
  return {road.entry<decltype(MeshEntries::glMap2f)>("glMap2f"),
          road.entry<decltype(MeshEntries::glMapGrid2f)>("glMapGrid2f"),
          road.entry<decltype(MeshEntries::glEnable)>("glEnable"),
          road.entry<decltype(MeshEntries::glEvalMesh2)>("glEvalMesh2"),
          road.entry<decltype(MeshEntries::glTexCoord2f)>("glTexCoord2f")};
}

void EvalMesh2FillOfABicubicPatch(benchmark::State& state) {
  qlbench::Road road;
  const MeshEntries gl = meshEntries(road);
  if (!road.ready() || !gl.ready()) {
    state.SkipWithError("no context");
    return;
  }
  const Patch patch;
  gl.glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 12, 4, 0.0f, 1.0f, 3, 4, &patch.points[0][0][0]);
  const GLfloat texture[] = {0, 0, 0, 1, 1, 0, 1, 1};
  gl.glMap2f(GL_MAP2_TEXTURE_COORD_2, 0.0f, 1.0f, 4, 2, 0.0f, 1.0f, 2, 2, texture);
  gl.glMapGrid2f(kGrid, 0.0f, 1.0f, kGrid, 0.0f, 1.0f);
  gl.glEnable(GL_MAP2_VERTEX_3);
  gl.glEnable(GL_MAP2_TEXTURE_COORD_2);
  gl.glEnable(GL_AUTO_NORMAL);
  for (auto _ : state) gl.glEvalMesh2(GL_FILL, 0, kGrid, 0, kGrid);
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kMeshVertices);
  state.counters["submissions"] = static_cast<double>(road.submissions());
}
BENCHMARK(EvalMesh2FillOfABicubicPatch);

// One grid point: texture coordinates, unit normal and position.
struct GridVertex {
  float s, t;
  float normal[3];
  float position[3];
};

// The patch's grid points, computed once in double precision.
std::vector<GridVertex> gridVertices(const Patch& patch) {
  auto bernstein = [](int k, double t) {
    const double c[4] = {1, 3, 3, 1};
    return c[k] * std::pow(t, k) * std::pow(1.0 - t, 3 - k);
  };
  auto derivative = [](int k, double t) {
    const double b2[3] = {(1 - t) * (1 - t), 2 * t * (1 - t), t * t};
    return 3.0 * ((k > 0 ? b2[k - 1] : 0.0) - (k < 3 ? b2[k] : 0.0));
  };
  std::vector<GridVertex> out;
  for (int i = 0; i <= kGrid; ++i) {
    for (int j = 0; j <= kGrid; ++j) {
      const double u = static_cast<double>(i) / kGrid;
      const double v = static_cast<double>(j) / kGrid;
      double p[3] = {}, du[3] = {}, dv[3] = {};
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
          for (int c = 0; c < 3; ++c) {
            const double point = patch.points[a][b][c];
            p[c] += bernstein(a, u) * bernstein(b, v) * point;
            du[c] += derivative(a, u) * bernstein(b, v) * point;
            dv[c] += bernstein(a, u) * derivative(b, v) * point;
          }
        }
      }
      double n[3] = {du[1] * dv[2] - dv[1] * du[2], dv[0] * du[2] - du[0] * dv[2], du[0] * dv[1] - dv[0] * du[1]};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      GridVertex vertex{static_cast<float>(u), static_cast<float>(v), {}, {}};
      for (int c = 0; c < 3; ++c) {
        vertex.normal[c] = static_cast<float>(length > 0 ? n[c] / length : 0.0);
        vertex.position[c] = static_cast<float>(p[c]);
      }
      out.push_back(vertex);
    }
  }
  return out;
}

void TheSameVerticesSentDirectly(benchmark::State& state) {
  qlbench::Road road;
  const MeshEntries gl = meshEntries(road);
  if (!road.ready() || !gl.ready()) {
    state.SkipWithError("no context");
    return;
  }
  const std::vector<GridVertex> grid = gridVertices(Patch{});
  auto send = [&](int i, int j) {
    const GridVertex& g = grid[static_cast<std::size_t>(i) * (kGrid + 1) + j];
    gl.glTexCoord2f(g.s, g.t);
    road.glNormal3f(g.normal[0], g.normal[1], g.normal[2]);
    road.glVertex3f(g.position[0], g.position[1], g.position[2]);
  };
  for (auto _ : state) {
    for (int i = 0; i < kGrid; ++i) {
      road.glBegin(GL_QUAD_STRIP);
      for (int j = kGrid; j >= 0; --j) {
        send(i, j);
        send(i + 1, j);
      }
      road.glEnd();
    }
  }
  road.glFlush();
  state.SetItemsProcessed(state.iterations() * kMeshVertices);
  state.counters["submissions"] = static_cast<double>(road.submissions());
}
BENCHMARK(TheSameVerticesSentDirectly);

}  // namespace

BENCHMARK_MAIN();

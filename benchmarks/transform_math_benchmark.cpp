// The transform math on the vertex pipeline's paths: the matrix product
// (general and with an identity), the inverse, and points, vectors and unit
// vectors as a batch of the primitive cache's size carries them.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/ogl_matrices.h"
#include "pipeline/transform_math.h"

namespace {

constexpr int kBatch = 256;  // vertices in a full primitive cache

// The upper three rows hold no zero or one, and the bottom row is 0 0 0 1 with the translation in
// elements 12 to 14, so the matrix is affine and stored column by column.
OglMatrix general() {
  OglMatrix m = {{0.8f, 0.1f, -0.6f, 0, -0.2f, 0.9f, 0.3f, 0, 0.5f, -0.4f, 0.7f, 0, 1.5f, -2, 3.25f, 1}, 0};
  return m;
}

void MatMulGeneral(benchmark::State& state) {
  OglMatrix a = general(), b = general(), out{};
  for (auto _ : state) {
    _qlOgl_matMul(&a, &b, &out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MatMulGeneral);

void MatMulInPlace(benchmark::State& state) {
  OglMatrix a = general(), top = general();
  for (auto _ : state) {
    // The result lands on the second operand, so this times the product with its output aliasing
    // an input.
    _qlOgl_matMul(&a, &top, &top);
    // Restarting from the same matrix keeps products from compounding over many passes and
    // drifting out of range. The copy sits inside the timed loop, so its cost is part of the
    // figure.
    top = general();
    benchmark::DoNotOptimize(top);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MatMulInPlace);

void MatMulIdentity(benchmark::State& state) {
  OglMatrix a, b = general(), out{};
  // This fills the first operand, which is declared without an initializer, so it must run before
  // the loop.
  _qlOgl_matIdentity(&a);
  for (auto _ : state) {
    _qlOgl_matMul(&a, &b, &out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MatMulIdentity);

void MatInvertGeneral(benchmark::State& state) {
  OglMatrix m = general(), inverse{};
  for (auto _ : state) {
    // Each pass starts with the same flags, whatever the previous call left in them.
    m.flags = 0;
    _qlOgl_matInvert(&m, &inverse);
    benchmark::DoNotOptimize(inverse);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MatInvertGeneral);

// A context whose modelview is a general matrix, and a batch of vertices.
struct Batch {
  std::unique_ptr<OglContext> ogl = std::make_unique<OglContext>();
  std::vector<GLfloat> in = std::vector<GLfloat>(4 * kBatch);
  std::vector<GLfloat> out = std::vector<GLfloat>(4 * kBatch);
  // The matrices are initialized before modelviewTop is followed; the general matrix then replaces
  // the top entry whole, its flags included.
  Batch() {
    _qlOgl_initMatrices(ogl.get());
    ogl->modelviewTop->matrix = general();
    // Values cycle through -0.5 to 1.0 in steps of 0.25: k = 0 gives -0.5, k = 2 gives 0, k = 6
    // gives 1.0. Only one in seven is zero, so no vertex has three zero components and Normalize3
    // never gets a zero-length vector.
    for (int k = 0; k < 4 * kBatch; ++k) in[k] = static_cast<GLfloat>(k % 7) * 0.25f - 0.5f;
  }
};

void ModelviewPoints(benchmark::State& state) {
  Batch batch;
  for (auto _ : state) {
    for (int v = 0; v < kBatch; ++v) _qlOgl_modelviewPoint(batch.ogl.get(), &batch.in[4 * v], &batch.out[4 * v]);
    benchmark::DoNotOptimize(batch.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(ModelviewPoints);

void ModelviewVectors(benchmark::State& state) {
  Batch batch;
  for (auto _ : state) {
    for (int v = 0; v < kBatch; ++v) _qlOgl_modelviewVector3(batch.ogl.get(), &batch.in[4 * v], &batch.out[4 * v]);
    benchmark::DoNotOptimize(batch.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(ModelviewVectors);

void Normalize3(benchmark::State& state) {
  Batch batch;
  for (auto _ : state) {
    // Vectors stay four floats apart, as in the point case, and the batch's context is not used.
    for (int v = 0; v < kBatch; ++v) _qlOgl_normalize3(&batch.in[4 * v], &batch.out[4 * v]);
    benchmark::DoNotOptimize(batch.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Normalize3);

}  // namespace

BENCHMARK_MAIN();

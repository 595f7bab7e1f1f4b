// The software texture samplers: spans of 256 pixels over a 256 x 256 RGBA
// texture with its chain of 9 levels through the 2D span sampler (the fast
// form; GL_NEAREST with GL_CLAMP; GL_LINEAR; GL_LINEAR_MIPMAP_LINEAR on an
// affine and on a perspective span), beside a plain loop expanding the
// same number of texels from the level image in the same run. Items per
// second are texels sampled per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/selection_words.h"
#include "dsm_record.h"
#include "texture_chain.h"
#include "texture/texel_conversion.h"
#include "texture/texture_images.h"
#include "texture/texture_sampling.h"

namespace {

constexpr int kSide = 256;
constexpr int kLevels = 9;
constexpr int kSpan = 256;

// The texture, its chain laid out level after level with the margin, and
// the private record's binding block and buffers pointed at it.
class Bench {
 public:
  Bench(GLenum minFilter, GLenum magFilter, GLenum wrap, DWORD remf)
      : chain_(*base_.record(), kSide, kLevels, minFilter, magFilter, wrap) {
    DsmPrivateContext& r = *base_.record();
    r.remf = REMF_TEXTURE_2D | remf;
    fragment_.texCoords = &span_;
    fragment_.spanLength = kSpan;
  }

  // One span across the texture at row `row`: S from 0 by `ds` a pixel, Q
  // from 1 by `dq`.
  void span(int row, float ds, float dq) {
    const float t = (static_cast<float>(row) + 0.5f) / kSide;
    span_.coords[0] = {0.0f, ds, 0.0f};
    span_.coords[1] = {t, 0.0f, ds};
    span_.coords[2] = {0.0f, 0.0f, 0.0f};
    span_.coords[3] = {1.0f, dq, 0.0f};
    _qlTalvorDSM_textureSpan2D(&fragment_);
  }
  const float* texels() const { return chain_.texels(); }

 private:
  qlbench::DsmCommandRecord base_;
  qlbench::TextureChain chain_;
  DsmTexCoordSpan span_{};
  DsmFragment fragment_{};
};

void sample(benchmark::State& state, GLenum minFilter, GLenum magFilter, GLenum wrap, DWORD remf, float ds,
            float dq) {
  Bench bench(minFilter, magFilter, wrap, remf);
  int row = 0;
  for (auto _ : state) {
    bench.span(row, ds, dq);
    row = (row + 1) & (kSide - 1);
    benchmark::DoNotOptimize(bench.texels());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSpan);
}

// One texel a pixel across the texture (magnified to exactly 1:1).
constexpr float kOneToOne = 1.0f / kSide;

void BM_FastForm(benchmark::State& state) {
  sample(state, GL_NEAREST, GL_NEAREST, GL_REPEAT, REMF_TEXTURE_SIMPLE, kOneToOne, 0.0f);
}
void BM_NearestClamp(benchmark::State& state) {
  sample(state, GL_NEAREST, GL_NEAREST, GL_CLAMP, 0, kOneToOne, 0.0f);
}
void BM_Linear(benchmark::State& state) { sample(state, GL_LINEAR, GL_LINEAR, GL_REPEAT, 0, kOneToOne, 0.0f); }
// Minified 2.5 : 1 (between levels 1 and 2).
void BM_LinearMipmapLinearAffine(benchmark::State& state) {
  sample(state, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 0, 2.5f * kOneToOne, 0.0f);
}
// Q growing from 1 to 2 along the span: the level is chosen per pixel.
void BM_LinearMipmapLinearPerspective(benchmark::State& state) {
  sample(state, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 0, 2.5f * kOneToOne, 1.0f / kSpan);
}

// The reference: a plain loop expanding 256 RGBA texels of a level-0 row
// into the same buffer.
void BM_ExpandLoop(benchmark::State& state) {
  std::vector<BYTE> level(std::size_t(kSide + 8) * std::size_t(kSide + 8) * 4);
  for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<BYTE>(i * 31 + 7);
  std::vector<float> out(4 * DSM_SPAN_PIXELS);
  int row = 0;
  for (auto _ : state) {
    const BYTE* p = level.data() + (std::size_t(row + 4) * (kSide + 8) + 4) * 4;
    for (int i = 0; i < kSpan; ++i) {
      for (int c = 0; c < 4; ++c) out[std::size_t(4 * i + c)] = static_cast<float>(p[4 * i + c]) * (1.0f / 255.0f);
    }
    row = (row + 1) & (kSide - 1);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSpan);
}

}  // namespace

BENCHMARK(BM_ExpandLoop);
BENCHMARK(BM_FastForm);
BENCHMARK(BM_NearestClamp);
BENCHMARK(BM_Linear);
BENCHMARK(BM_LinearMipmapLinearAffine);
BENCHMARK(BM_LinearMipmapLinearPerspective);

BENCHMARK_MAIN();

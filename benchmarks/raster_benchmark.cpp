// The untextured RGBA rasterizer and the software fragment operations.
//
// (a) Triangle strips of 1,000 vertices with per-vertex colour, fog and w
//     through _qlTalvorDSM_dcRgbaPolygons into the command buffer (the
//     kernel a stand-in that takes each submitted buffer at once), beside
//     plain stores of the same twelve words per vertex into a buffer of the
//     same size. Items per second are vertices per second; compare with
//     immediate_mode_benchmark on the same machine.
// (b) Fragments through the layout-0 sequence (blend8888 with GL_SRC_ALPHA,
//     GL_ONE_MINUS_SRC_ALPHA, rounding, the packed store) and through the
//     generic stage driver on the same 32-bit surface, beside plain stores
//     of one word per fragment. Items per second are fragments per second.
// (c) The GL_EXP fog factor per fragment, beside plain stores of one word.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/fragment_ops.h"
#include "core/selection_words.h"
#include "core/untextured_rasterizers.h"
#include "dsm_record.h"
#include "dsm/dsm_command.h"
#include "icd/icd_exports.h"
#include "qlp/window_system.h"
#include "support/fake_escape_endpoint.h"
#include "win32/user32.h"

namespace {

constexpr int kStripVertices = 1000;
constexpr int kSurfaceSide = 256;
constexpr int kFragments = kSurfaceSide * kSurfaceSide;

using RasterRecord = qlbench::DsmCommandRecord;

DWORD bits(float v) {
  DWORD w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

void RgbaStripThroughTheRasterizer(benchmark::State& state) {
  RasterRecord raster;
  DsmPrivateContext* r = raster.record();
  r->viewportHalfWidth = 320.0f;
  r->viewportHalfHeight = 240.0f;
  r->depthHalfRange = 0x7FFFFF * 256.0f;
  r->depthCentre = 0x7FFFFF * 256.0f;
  r->currentPrimitive = GL_TRIANGLE_STRIP;
  r->vdf = VDF_RGBA_PER_VERTEX | VDF_FOG_FACTOR_PER_VERTEX | VDF_W_RECIPROCAL_PER_VERTEX;
  std::vector<PcmVertex> vertices(kStripVertices);
  std::vector<PcmVertexPtrBlock> blocks(kStripVertices);
  for (int i = 0; i < kStripVertices; ++i) {
    PcmVertex& v = vertices[static_cast<std::size_t>(i)];
    v = PcmVertex{};
    v.nDCoord[0] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    v.nDCoord[1] = (i & 1) != 0 ? 0.5f : -0.5f;
    v.nDCoord[2] = 0.25f;
    v.color[0] = 0.5f;
    v.color[1] = static_cast<float>(i & 0xFF) / 255.0f;
    v.color[2] = 0.25f;
    v.color[3] = 1.0f;
    v.fogInterpolant = static_cast<float>(i % 100) / 100.0f;
    v.wReciprocal = 0.5f;
    blocks[static_cast<std::size_t>(i)].vertex = &v;
  }
  PcmPrimHeader header{blocks.data(), kStripVertices, GL_TRIANGLE_STRIP, PCM_PRIM_STRIP_TRIANGLE, 0};
  PcmPipelineRun run{};
  run.header = &header;
  int batches = 0;
  for (auto _ : state) {
    _qlTalvorDSM_dcRgbaPolygons(kStripVertices, blocks.data(), kStripVertices - 2, &run);
    if (++batches == 64) {
      raster.forget();
      batches = 0;
    }
  }
  state.SetItemsProcessed(state.iterations() * kStripVertices);
  state.counters["submissions"] = static_cast<double>(raster.submissions());
}
BENCHMARK(RgbaStripThroughTheRasterizer);

// The twelve words of a vertex (fog, colour, homogeneous position) stored
// into a buffer of the command buffer's size, wrapping.
void PlainStoresOfTheStripWords(benchmark::State& state) {
  constexpr std::size_t kWords = QL_DSM_COMMAND_BUFFER_BYTES / sizeof(DWORD);
  std::vector<DWORD> buffer(kWords);
  std::size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kStripVertices; ++i) {
      if (at + 12 > kWords) at = 0;
      DWORD* w = buffer.data() + at;
      const float x = static_cast<float>(i);
      w[0] = QL_RASTER_FOG;
      w[1] = bits(x * 0.01f);
      w[2] = QL_RASTER_COLOR4;
      w[3] = bits(0.5f);
      w[4] = bits(x);
      w[5] = bits(0.25f);
      w[6] = bits(1.0f);
      w[7] = QL_RASTER_VERTEX4;
      w[8] = bits(x * 2.0f);
      w[9] = bits(x);
      w[10] = bits(0.5f);
      w[11] = bits(2.0f);
      at += 12;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kStripVertices);
}
BENCHMARK(PlainStoresOfTheStripWords);

// A 256 x 256 surface of layout 0 described to the generic path as well,
// blending GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA.
void describeSurface(DsmPrivateContext* r, std::vector<DWORD>& surface) {
  r->pixelLayout = DSM_LAYOUT_8888;
  r->pixelBytesFb = 4;
  const DWORD shifts[4] = {16, 8, 0, 24};
  for (int c = 0; c < 4; ++c) {
    r->channelShift[c] = shifts[c];
    r->channelMask[c] = 0xFF;
  }
  r->colorWriteMask = 0xFFFFFFFF;
  r->blendSrc = GL_SRC_ALPHA;
  r->blendDst = GL_ONE_MINUS_SRC_ALPHA;
  r->remf = REMF_BLEND;
  r->colorBuffers[0] = surface.data();
  r->colorBufferCount = 1;
  for (std::size_t i = 0; i < surface.size(); ++i) surface[i] = 0x80000000u | static_cast<DWORD>(i * 2654435761u >> 8);
}

void Layout0Writer(benchmark::State& state) {
  RasterRecord raster;
  DsmPrivateContext* r = raster.record();
  std::vector<DWORD> surface(kFragments);
  describeSurface(r, surface);
  r->rmmf = RMMF_COLOR_RGBA | RMMF_FB_SIMPLE_WRITE;
  DsmFragment fragment{};
  for (auto _ : state) {
    for (int i = 0; i < kFragments; ++i) {
      DWORD* pixel = surface.data() + i;
      fragment.pixel = pixel;
      fragment.color[0] = 200.0f;
      fragment.color[1] = static_cast<float>(i & 0xFF);
      fragment.color[2] = 30.0f;
      fragment.color[3] = 128.0f;
      dsmBlend8888(*r, fragment);
      dsmFragmentDither(*r, fragment);
      const int* c = fragment.channels;
      *pixel = static_cast<DWORD>(c[3]) << 24 | static_cast<DWORD>(c[0]) << 16 | static_cast<DWORD>(c[1]) << 8 |
               static_cast<DWORD>(c[2]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFragments);
}
BENCHMARK(Layout0Writer);

void GenericStageDriver(benchmark::State& state) {
  RasterRecord raster;
  DsmPrivateContext* r = raster.record();
  std::vector<DWORD> surface(kFragments);
  describeSurface(r, surface);
  r->rmmf = RMMF_COLOR_RGBA;
  DsmFragment& fragment = r->fragment;
  for (auto _ : state) {
    for (int i = 0; i < kFragments; ++i) {
      fragment.pixelOffset = static_cast<DWORD>(i) * 4;
      fragment.color[0] = 200.0f;
      fragment.color[1] = static_cast<float>(i & 0xFF);
      fragment.color[2] = 30.0f;
      fragment.color[3] = 128.0f;
      dsmRunFragmentOps(*r, false);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFragments);
}
BENCHMARK(GenericStageDriver);

void PlainStoresOfOneWordPerFragment(benchmark::State& state) {
  std::vector<DWORD> surface(kFragments);
  for (auto _ : state) {
    for (int i = 0; i < kFragments; ++i) surface[static_cast<std::size_t>(i)] = 0x80C81E00u | static_cast<DWORD>(i & 0xFF);
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFragments);
}
BENCHMARK(PlainStoresOfOneWordPerFragment);

void ExpFogFactor(benchmark::State& state) {
  RasterRecord raster;
  DsmPrivateContext* r = raster.record();
  r->fogMode = GL_EXP;
  r->rmmf = RMMF_COLOR_RGBA;
  for (float& scale : r->channelScale) scale = 255.0f;
  DsmFragment fragment{};
  fragment.values = r->spanValues.values;
  std::vector<float> factors(kFragments);
  for (auto _ : state) {
    for (int i = 0; i < kFragments; ++i) {
      r->spanValues.values[DSM_SPAN_FOG] = static_cast<float>(i) * (1.0f / 4096.0f);
      dsmFragmentFogFactor(*r, fragment);
      factors[static_cast<std::size_t>(i)] = fragment.fogFactor;
    }
    benchmark::DoNotOptimize(factors.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFragments);
}
BENCHMARK(ExpFogFactor);

}  // namespace

BENCHMARK_MAIN();

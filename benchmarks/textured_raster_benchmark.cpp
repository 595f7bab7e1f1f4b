// The software-textured rasterizers into the command buffer (the kernel a
// stand-in that takes each submitted buffer at once).
//
// (a) A 256 x 256-pixel quad as a two-triangle strip through
//     _qlTalvorDSM_gpTexTriStrip with per-vertex colour and a 64 x 64 RGBA
//     texture under GL_MODULATE: GL_NEAREST (the fast form), GL_LINEAR, and
//     GL_LINEAR_MIPMAP_LINEAR on a quad seen at a slant (w 1 at its near edge,
//     3 at its far edge, the texture repeated eight times across).
// (b) One-pixel lines (256 GL_LINES of 256 pixels) and points (256 x 256
//     GL_POINTS) under GL_NEAREST, reported only.
// (c) The reference: plain stores of the words an unstippled 256 x 256 quad
//     costs (a span header a row, a run start, a colour word a further
//     pixel) into a buffer of the command buffer's size, and memcpy of the
//     same bytes.
//
// Items per second are fragments per second. Each case counts, in a first
// pass, the fragments its words carry and the command bytes they took
// (padding included), and reports the bytes per fragment.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/command_buffer.h"
#include "core/selection_words.h"
#include "dsm_record.h"
#include "escape/ogl_cmd.h"
#include "icd/ogl_texture.h"
#include "support/span_reader.h"
#include "texture_chain.h"
#include "texture/texel_conversion.h"
#include "texture/texture_images.h"
#include "texture/textured_rasterizers.h"

namespace {

constexpr int kScreen = 256;
constexpr int kTextureSide = 64;
constexpr int kLevels = 7;  // 64 down to 1
constexpr int kFragments = kScreen * kScreen;

// A private record drawing into a 256 x 256 window through a full viewport,
// with a bound 64 x 64 RGBA texture and its chain of levels.
class TexturedRecord {
 public:
  TexturedRecord(GLenum minFilter, GLenum magFilter)
      : chain_(*base_.record(), kTextureSide, kLevels, minFilter, magFilter, GL_REPEAT) {
    DsmPrivateContext& r = *base_.record();
    const bool simple = minFilter == GL_NEAREST && magFilter == GL_NEAREST;
    r.remf = REMF_TEXTURE_2D | (simple ? REMF_TEXTURE_SIMPLE : 0);
    r.rmmf = RMMF_COLOR_RGBA;
    r.maskBuffer = mask_.data();
    r.texEnvMode = GL_MODULATE;
    for (float& scale : r.channelScale) scale = 255.0f;
    r.viewportCentreX = r.viewportCentreY = kScreen / 2.0f;
    r.viewportHalfWidth = r.viewportHalfHeight = kScreen / 2.0f;
    r.depthScale = 16777215.0f;
    r.depthHalfRange = r.depthCentre = 16777215.0f / 2.0f;
    r.windowWidth = r.windowHeight = r.windowWidthCopy = r.windowHeightCopy = kScreen;
    r.clipRectCount = 1;
    r.clipRects = clipRect_;
    r.softLineWidth = 1.0f;
    r.softPointSize = 1.0f;
  }

  DsmPrivateContext* record() const { return base_.record(); }
  qlbench::DsmCommandRecord& base() { return base_; }

 private:
  qlbench::DsmCommandRecord base_;
  qlbench::TextureChain chain_;
  std::vector<DWORD> mask_ = std::vector<DWORD>(DSM_SPAN_PIXELS / 32);
  INT clipRect_[4] = {0, 0, kScreen, kScreen};
};

// A run of vertices with its blocks and headers as the client driver hands
// them over: one header for points and lines, one a member (three blocks
// from block j, odd members reversed) for a triangle strip.
struct Run {
  std::vector<PcmVertex> vertices;
  std::vector<PcmVertexPtrBlock> blocks;
  std::vector<PcmPrimHeader> headers;
  PcmPipelineRun run{};

  Run(std::size_t count, GLenum mode) : vertices(count), blocks(count) {
    for (std::size_t i = 0; i < count; ++i) blocks[i] = {&vertices[i], static_cast<DWORD>(i)};
    const DWORD kind = PCM_PRIM_KIND_OF_MODE[mode];
    if (mode == GL_TRIANGLE_STRIP) {
      for (std::size_t j = 0; j + 2 < count; ++j) {
        headers.push_back({&blocks[j], 3, mode, (j & 1) != 0 ? kind | PCM_PRIM_REVERSED : kind, 0});
      }
    } else {
      headers.push_back({blocks.data(), static_cast<DWORD>(count), mode, kind, 0});
    }
    run.header = headers.data();
  }
  INT vertexCount() const { return static_cast<INT>(blocks.size()); }
  INT primitiveCount() const { return static_cast<INT>(headers.size()); }
};

// A vertex at window pixel (x, y) with texture coordinates (s, t) at
// 1 / w = q (the client divided them by w already) and a colour.
void place(PcmVertex& v, float x, float y, float s, float t, float q) {
  v = PcmVertex{};
  v.nDCoord[0] = x / (kScreen / 2.0f) - 1.0f;
  v.nDCoord[1] = y / (kScreen / 2.0f) - 1.0f;
  v.nDCoord[2] = 0.25f;
  v.nDCoord[3] = 1.0f;
  v.color[0] = 0.9f;
  v.color[1] = 0.8f;
  v.color[2] = 0.7f;
  v.color[3] = 1.0f;
  v.texCoord[0] = s * q;
  v.texCoord[1] = t * q;
  v.texCoord[2] = 0.0f;
  v.texCoord[3] = q;
  v.wReciprocal = q;
  v.edgeFlag = 1;
}

// The quad's strip: the near edge at the bottom with 1 / w = 1, the far
// edge at the top with 1 / w = `farQ`; the texture `repeats` times across.
Run quadStrip(float farQ, float repeats) {
  Run run(4, GL_TRIANGLE_STRIP);
  const float n = kScreen;
  place(run.vertices[0], 0, 0, 0, 0, 1.0f);
  place(run.vertices[1], n, 0, repeats, 0, 1.0f);
  place(run.vertices[2], 0, n, 0, repeats, farQ);
  place(run.vertices[3], n, n, repeats, repeats, farQ);
  return run;
}

// The fragments a draw's words carry and the command bytes they took: the
// draw, then a flush, with every submitted buffer read through the span
// reader.
struct Cost {
  std::size_t fragments = 0;
  std::uint64_t bytes = 0;
};
template <typename Draw>
Cost measure(TexturedRecord& bench, Draw draw) {
  _qlTalvorDSM_flush();
  Cost cost;
  const std::uint64_t before = bench.base().submittedBytes();
  bench.base().observe([&cost](const DWORD* words, std::size_t bytes) {
    cost.fragments += qltest::spanPixelsOfWords({words, bytes / sizeof(DWORD)}).size();
  });
  draw();
  _qlTalvorDSM_flush();
  bench.base().observe(nullptr);
  cost.bytes = bench.base().submittedBytes() - before;
  return cost;
}

template <typename Draw>
void run(benchmark::State& state, TexturedRecord& bench, Draw draw) {
  const Cost cost = measure(bench, draw);
  if (cost.fragments == 0) {
    state.SkipWithError("the rasterizer sent no fragment");
    return;
  }
  int batches = 0;
  for (auto _ : state) {
    draw();
    if (++batches == 16) {
      bench.base().forget();
      batches = 0;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(cost.fragments));
  state.counters["fragments"] = static_cast<double>(cost.fragments);
  state.counters["bytes_per_fragment"] = static_cast<double>(cost.bytes) / static_cast<double>(cost.fragments);
}

void quad(benchmark::State& state, GLenum minFilter, GLenum magFilter, float farQ, float repeats) {
  TexturedRecord bench(minFilter, magFilter);
  DsmPrivateContext* r = bench.record();
  r->vdf = VDF_TEXTURE_PER_VERTEX | VDF_RGBA_PER_VERTEX | VDF_W_RECIPROCAL_PER_VERTEX;
  r->currentPrimitive = GL_TRIANGLE_STRIP;
  Run strip = quadStrip(farQ, repeats);
  run(state, bench, [&] {
    _qlTalvorDSM_gpTexTriStrip(strip.vertexCount(), strip.blocks.data(), strip.primitiveCount(), &strip.run);
  });
}

void BM_QuadNearest(benchmark::State& state) { quad(state, GL_NEAREST, GL_NEAREST, 1.0f, 1.0f); }
void BM_QuadLinear(benchmark::State& state) { quad(state, GL_LINEAR, GL_LINEAR, 1.0f, 1.0f); }
void BM_SlantedQuadLinearMipmapLinear(benchmark::State& state) {
  quad(state, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 1.0f / 3.0f, 8.0f);
}

void BM_OnePixelLines(benchmark::State& state) {
  TexturedRecord bench(GL_NEAREST, GL_NEAREST);
  DsmPrivateContext* r = bench.record();
  r->vdf = VDF_TEXTURE_PER_VERTEX | VDF_RGBA_PER_VERTEX;
  r->currentPrimitive = GL_LINES;
  Run lines(2 * kScreen, GL_LINES);
  for (int row = 0; row < kScreen; ++row) {
    const float y = static_cast<float>(row) + 0.5f;
    const float t = y / kScreen;
    place(lines.vertices[std::size_t(2 * row)], 0.0f, y, 0.0f, t, 1.0f);
    place(lines.vertices[std::size_t(2 * row + 1)], kScreen, y, 1.0f, t, 1.0f);
  }
  run(state, bench, [&] {
    _qlTalvorDSM_gpTexLines(lines.vertexCount(), lines.blocks.data(), lines.primitiveCount(), &lines.run);
  });
}

void BM_OnePixelPoints(benchmark::State& state) {
  TexturedRecord bench(GL_NEAREST, GL_NEAREST);
  DsmPrivateContext* r = bench.record();
  r->vdf = VDF_TEXTURE_PER_VERTEX | VDF_RGBA_PER_VERTEX;
  r->currentPrimitive = GL_POINTS;
  Run points(kFragments, GL_POINTS);
  for (int i = 0; i < kFragments; ++i) {
    const float x = static_cast<float>(i % kScreen) + 0.5f;
    const float y = static_cast<float>(i / kScreen) + 0.5f;
    place(points.vertices[std::size_t(i)], x, y, x / kScreen, y / kScreen, 1.0f);
  }
  run(state, bench, [&] {
    _qlTalvorDSM_gpTexPoints(points.vertexCount(), points.blocks.data(), points.primitiveCount(), &points.run);
  });
}

// The words of an unstippled 256 x 256 quad, one row a span, stored into a
// buffer of the command buffer's size (wrapping, without the page rule).
constexpr std::size_t kBufferWords = QL_DSM_COMMAND_BUFFER_BYTES / sizeof(DWORD);
constexpr std::size_t kRowWords = 2 * (6 + 3 + (kScreen - 1));

std::uint32_t floatBits(float v) {
  std::uint32_t w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

void storeRow(DWORD* w, int row) {
  const DWORD header[6][2] = {{0x08CC0100, 0x3F800000}, {0x08CC0108, 0},
                              {0x08CC0410, 0x3F800000}, {0x08CC0414, 0x3F800000},
                              {0x08CC00E0, floatBits(-static_cast<float>(row))}, {0x08CC01C8, 0}};
  for (const auto& pair : header) {
    *w++ = pair[0];
    *w++ = pair[1];
  }
  *w++ = 0x08CC00C0;
  *w++ = 0;
  *w++ = 0x08CC01C0;
  *w++ = 0x4A000000;
  *w++ = 0x08E0041C;
  *w++ = 0xFFE6CCB3u;
  for (int x = 1; x < kScreen; ++x) {
    *w++ = 0x08E00420;
    *w++ = 0xFFE6CCB3u ^ static_cast<DWORD>(x);
  }
}

void BM_PlainStoresOfTheQuadsWords(benchmark::State& state) {
  std::vector<DWORD> buffer(kBufferWords);
  std::size_t at = 0;
  for (auto _ : state) {
    for (int row = 0; row < kScreen; ++row) {
      if (at + kRowWords > kBufferWords) at = 0;
      storeRow(buffer.data() + at, row);
      at += kRowWords;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFragments);
  state.counters["bytes_per_fragment"] = static_cast<double>(kScreen * kRowWords * sizeof(DWORD)) / kFragments;
}

void BM_MemcpyOfTheQuadsBytes(benchmark::State& state) {
  std::vector<DWORD> words(kScreen * kRowWords);
  for (int row = 0; row < kScreen; ++row) storeRow(words.data() + std::size_t(row) * kRowWords, row);
  std::vector<DWORD> buffer(kBufferWords);
  const std::size_t chunk = kBufferWords - kBufferWords % kRowWords;
  for (auto _ : state) {
    for (std::size_t from = 0; from < words.size(); from += chunk) {
      const std::size_t n = words.size() - from < chunk ? words.size() - from : chunk;
      std::memcpy(buffer.data(), words.data() + from, n * sizeof(DWORD));
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFragments);
}

}  // namespace

BENCHMARK(BM_PlainStoresOfTheQuadsWords);
BENCHMARK(BM_MemcpyOfTheQuadsBytes);
BENCHMARK(BM_QuadNearest);
BENCHMARK(BM_QuadLinear);
BENCHMARK(BM_SlantedQuadLinearMipmapLinear);
BENCHMARK(BM_OnePixelLines);
BENCHMARK(BM_OnePixelPoints);

BENCHMARK_MAIN();

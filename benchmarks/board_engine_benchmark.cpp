// The board's 3D engine: command streams kicked on a board that draws them
// into a 256 x 256 window of its frame buffer. Triangles of 64 x 64 pixels
// (flat, smooth, smooth with the depth test; textured by the texture unit
// with nearest, linear and trilinear filters) count pixels written, beside
// plain stores of as many pixel words; strips of 8-pixel triangles count
// vertices, beside a memcpy of the stream's bytes. Lit strips (one light,
// eight), fogged triangles and smoothed lines each run beside a memcpy of
// their own words. A texture changed before each draw is taken in again by
// the texture unit, beside a memcpy of its texels. A level downloaded in
// the kernel's DMA form runs beside a memcpy of its texels too.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "memcpy_reference.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/board/registers.h"
#include "qlp/board/stream.h"
#include "support/engine_stream.h"
#include "support/private_machine.h"

namespace {

namespace board = qlp::board;

constexpr int kWindow = 256;
constexpr std::uint32_t kBlockBytes = 0x10000;
constexpr std::uint32_t kKickBytes = 0x8000;

// A board with a command block, set up for a window at (100, 100).
class Engine {
 public:
  Engine() : board_(board::machine().board(0)) {
    const auto at = board::machine().ram().allocate(kBlockBytes, kBlockBytes);
    if (at) {
      block_ = *at;
      host_ = static_cast<std::uint32_t*>(board::machine().map(block_, kBlockBytes));
    }
    board_.setLogCapacity(0);
    namespace reg = board::reg;
    board_.write32(reg::kDrawConfig, 0x74000);
    board_.write32(reg::kOrigin, static_cast<std::uint32_t>(100 + kWindow - 1) << 16 | 100);
    board_.write32(reg::kWriteControl, 1);
    board_.write32(reg::kWriteMask, 0xFFFFFF);
    board_.write32(reg::kClipWindowLow, 100u << 16 | 100);
    board_.write32(reg::kClipWindowHigh, static_cast<std::uint32_t>(100 + kWindow) << 16 | (100 + kWindow));
    qltest::EngineStream s;
    s.matrix(qltest::windowToDevice())
        .viewport(-0.5f, kWindow - 0.5f, 0.5f - kWindow, 0.5f)
        .depthRange(0.0f, 16777215.0f)
        .word(0xD21120, 7u << 28 | 0x100000);
    run(s.words());
  }

  bool ready() const { return host_ != nullptr; }
  board::Board& board() { return board_; }

  // Kicks the words in pieces of the block.
  void run(const std::vector<std::uint32_t>& words) {
    for (std::size_t at = 0; at < words.size(); at += kKickBytes / 4) {
      const std::size_t n = std::min<std::size_t>(kKickBytes / 4, words.size() - at);
      std::memcpy(host_, words.data() + at, n * 4);
      board_.write32(board::reg::kDmaAddress, block_ | 1);
      board_.write32(board::reg::kDmaControl, static_cast<std::uint32_t>(n * 4) << 16 | 3);
    }
  }

 private:
  board::Board& board_;
  board::PhysAddr block_ = 0;
  std::uint32_t* host_ = nullptr;
};

enum Kind { kFlat, kSmooth, kSmoothDepth };

// Sixteen right triangles with 64-pixel legs, in a 4 x 4 grid.
// `fragmentMode` adds to the fragment mode word.
std::vector<std::uint32_t> triangles(Kind kind, std::uint32_t fragmentMode = 0) {
  qltest::EngineStream s;
  s.word(0xCB0018, kind == kFlat ? 1u << 20 : 0).word(0xE00404, (kind == kSmoothDepth ? 0x200 : 0) | fragmentMode);
  s.begin(4);
  for (int k = 0; k < 16; ++k) {
    const float x = 64.0f * static_cast<float>(k % 4);
    const float y = 64.0f * static_cast<float>(k / 4);
    s.colour(1, 0, 0).vertex(x, y, 0.25f).colour(0, 1, 0).vertex(x + 64, y, 0.5f);
    s.colour(0, 0, 1).vertex(x, y + 64, 0.75f);
  }
  return s.end().words();
}

void Triangles64(benchmark::State& state) {
  qltest::PrivateMachine machine;
  Engine engine;
  if (!engine.ready()) {
    state.SkipWithError("no command block");
    return;
  }
  const std::vector<std::uint32_t> words = triangles(static_cast<Kind>(state.range(0)));
  engine.board().clearDrawingCounters();
  for (auto _ : state) engine.run(words);
  state.SetItemsProcessed(static_cast<std::int64_t>(engine.board().drawingCounters().pixelsWritten));
  state.SetLabel(state.range(0) == kFlat ? "flat" : state.range(0) == kSmooth ? "smooth" : "smooth, depth test");
}
BENCHMARK(Triangles64)->Arg(kFlat)->Arg(kSmooth)->Arg(kSmoothDepth)->Unit(benchmark::kMicrosecond);

enum Filter { kNearest, kLinear, kTrilinear };

// The sixteen triangles, smooth, with texture coordinates: one texel a
// pixel (nearest, linear), or 1.5 (trilinear, between levels 0 and 1).
std::vector<std::uint32_t> texturedTriangles(Filter filter) {
  const float rate = filter == kTrilinear ? 1.5f : 1.0f;
  qltest::EngineStream s;
  s.word(0xCB0018, 0);
  s.begin(4);
  for (int k = 0; k < 16; ++k) {
    const float x = 64.0f * static_cast<float>(k % 4);
    const float y = 64.0f * static_cast<float>(k / 4);
    s.floats(0xCA3040, {0, 0, 0, 1}).colour(1, 0, 0).vertex(x, y, 0.25f);
    s.floats(0xCA3040, {rate, 0, 0, 1}).colour(0, 1, 0).vertex(x + 64, y, 0.5f);
    s.floats(0xCA3040, {0, rate, 0, 1}).colour(0, 0, 1).vertex(x, y + 64, 0.75f);
  }
  return s.end().words();
}

void TexturedTriangles64(benchmark::State& state) {
  qltest::PrivateMachine machine;
  Engine engine;
  if (!engine.ready()) {
    state.SkipWithError("no command block");
    return;
  }
  const auto filter = static_cast<Filter>(state.range(0));
  const unsigned minFilter = filter == kNearest ? 0 : filter == kLinear ? 1 : 5;
  board::Board& b = engine.board();
  for (unsigned level = 0; level <= 6; ++level) {
    const unsigned n = 64u >> level;
    b.write32(0x4E1408, 1u << 8);
    b.write32(0x4E1404, (6 - level) << 16);
    b.write32(0x600C08, 32u << 16 | 0x9400);
    b.write32(0x64303C, 0x39393939);
    for (unsigned y = 0; y < n; ++y) {
      b.write32(0x600C10, y << 16);
      for (unsigned x = 0; x < n; ++x) b.write32(0x660000, 0xFF000000u | (x * 4) << 8 | y * 4 | level << 16);
    }
  }
  qltest::EngineStream unit;
  unit.word(0xCE1200, 1u << 8)
      .word(0xCE1204, 1u << 23 | 1u << 22 | minFilter << 19 | (filter != kNearest ? 1u << 18 : 0) | 0xD800 |
                          2u << 8 | 2u << 5)
      .word(0xCE1208, 7u << 24)
      .word(0xCE1214, 0x660660)
      .floats(0xC803B4, {64.0f, 64.0f, 65535.99f})
      .floats(0xC803A8, {0.0f, 0.0f, 0.0f})
      .word(0xE00408, 0x10000)
      .word(0xCB0008, 2u << 20 | (filter == kTrilinear ? 0x402000u : 0))
      .word(0xE00404, 0x10000000);
  engine.run(unit.words());
  const std::vector<std::uint32_t> words = texturedTriangles(filter);
  engine.board().clearDrawingCounters();
  for (auto _ : state) engine.run(words);
  state.SetItemsProcessed(static_cast<std::int64_t>(engine.board().drawingCounters().pixelsWritten));
  state.SetLabel(filter == kNearest ? "nearest" : filter == kLinear ? "linear" : "trilinear");
}
BENCHMARK(TexturedTriangles64)->Arg(kNearest)->Arg(kLinear)->Arg(kTrilinear)->Unit(benchmark::kMicrosecond);

// A 2D texture of 256 x 256 texels changed by one texel before each small
// textured triangle: the texture unit takes the level in again for each
// (items: its texels), beside a memcpy of the level's bytes.
constexpr unsigned kReloadSide = 256;

void TextureReload(benchmark::State& state) {
  qltest::PrivateMachine machine;
  Engine engine;
  if (!engine.ready()) {
    state.SkipWithError("no command block");
    return;
  }
  board::Board& b = engine.board();
  b.write32(0x4E1408, 1u << 8);
  b.write32(0x4E1404, 8u << 16);
  b.write32(0x600C08, 32u << 16 | 0x9400);
  b.write32(0x64303C, 0x39393939);
  for (unsigned y = 0; y < kReloadSide; ++y) {
    b.write32(0x600C10, y << 16);
    for (unsigned x = 0; x < kReloadSide; ++x) b.write32(0x660000, 0xFF000000u | x << 8 | y);
  }
  qltest::EngineStream unit;
  unit.word(0xCE1200, 1u << 8)
      .word(0xCE1204, 1u << 23 | 0xD800 | 2u << 8 | 2u << 5)
      .word(0xCE1208, 1u << 24)
      .word(0xCE1214, 0x880880)
      .floats(0xC803B4, {256.0f, 256.0f, 65535.99f})
      .floats(0xC803A8, {0.0f, 0.0f, 0.0f})
      .word(0xE00408, 0x10000)
      .word(0xCB0008, 2u << 20)
      .word(0xE00404, 0x10000000)
      .word(0xCB0018, 0);
  engine.run(unit.words());
  qltest::EngineStream s;
  s.begin(4);
  s.floats(0xCA3040, {0, 0, 0, 1}).colour(1, 0, 0).vertex(0, 0, 0.25f);
  s.floats(0xCA3040, {0.01f, 0, 0, 1}).colour(0, 1, 0).vertex(4, 0, 0.5f);
  s.floats(0xCA3040, {0, 0.01f, 0, 1}).colour(0, 0, 1).vertex(0, 4, 0.75f);
  const std::vector<std::uint32_t> words = s.end().words();
  std::uint32_t texel = 0;
  for (auto _ : state) {
    b.write32(0x600C10, 0);
    b.write32(0x660000, 0xFF000000u | ++texel);
    engine.run(words);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kReloadSide * kReloadSide);
}
BENCHMARK(TextureReload)->Unit(benchmark::kMicrosecond);

// The reference: a memcpy of the level's texel bytes (items: its texels).
void TextureLevelBytes(benchmark::State& state) {
  const std::vector<std::uint32_t> from(std::size_t{kReloadSide} * kReloadSide, 0xFF102030u);
  std::vector<std::uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kReloadSide * kReloadSide);
}
BENCHMARK(TextureLevelBytes)->Unit(benchmark::kMicrosecond);

// A 1024 x 1024 level of four-byte texels downloaded in the kernel's DMA
// form, one data word to a group: the port's set-up, then per row its
// position and its texels (items: texels), with the board's log off or
// kept up to its usual capacity (cleared before each download); beside a
// memcpy of the level's bytes.
constexpr unsigned kDownloadSide = 1024;

std::vector<std::uint32_t> texelDownload() {
  std::vector<std::uint32_t> words;
  const auto group = [&](std::uint32_t reg, std::uint32_t value) {
    words.push_back(board::makeHeader(1, reg));
    words.push_back(value);
  };
  group(0x4E1408, 1u << 8);
  group(0x4E1404, 10u << 16);
  group(0x600C08, 32u << 16 | 0x9400);
  group(0x64303C, 0x39393939);
  for (unsigned y = 0; y < kDownloadSide; ++y) {
    group(0x600C10, y << 16);
    for (unsigned x = 0; x < kDownloadSide; ++x) group(0x660000, 0xFF000000u | x << 8 | (y & 0xFF));
  }
  return words;
}

void TexelDownload(benchmark::State& state) {
  qltest::PrivateMachine machine;
  Engine engine;
  if (!engine.ready()) {
    state.SkipWithError("no command block");
    return;
  }
  const bool logged = state.range(0) != 0;
  if (logged) engine.board().setLogCapacity(std::size_t{1} << 20);
  const std::vector<std::uint32_t> words = texelDownload();
  for (auto _ : state) {
    if (logged) engine.board().clearLog();
    engine.run(words);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDownloadSide * kDownloadSide);
  state.SetLabel(logged ? "log kept" : "no log");
}
BENCHMARK(TexelDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference: a memcpy of the level's texel bytes (items: its texels).
void TexelDownloadBytes(benchmark::State& state) {
  memcpyReference(state, std::size_t{4} * kDownloadSide * kDownloadSide);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDownloadSide * kDownloadSide);
}
BENCHMARK(TexelDownloadBytes)->Unit(benchmark::kMillisecond);

// The reference: plain stores of as many pixel words as the triangles
// write, row by row into a plane of 2048-pixel rows.
void PixelStores(benchmark::State& state) {
  std::vector<std::uint32_t> plane(std::size_t{2048} * kWindow);
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    for (int k = 0; k < 16; ++k) {
      const int x0 = 64 * (k % 4);
      const int y0 = 64 * (k / 4);
      for (int r = 0; r < 64; ++r) {
        std::uint32_t* row = &plane[static_cast<std::size_t>(y0 + r) * 2048 + static_cast<std::size_t>(x0)];
        for (int i = 0; i < 64 - r; ++i) row[i] = 0xFF0000u | static_cast<std::uint32_t>(i + r);
        pixels += static_cast<std::uint64_t>(64 - r);
      }
    }
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
}
BENCHMARK(PixelStores)->Unit(benchmark::kMicrosecond);

// A strip of 1000 vertices whose triangles cover about 8 pixels each.
std::vector<std::uint32_t> strip() {
  qltest::EngineStream s;
  s.word(0xCB0018, 0).word(0xE00404, 0);
  for (int row = 0; row < 10; ++row) {
    s.begin(5);
    for (int k = 0; k < 100; ++k) {
      const float x = 2.0f + 2.0f * static_cast<float>(k / 2);
      const float y = 20.0f * static_cast<float>(row) + (k % 2 == 0 ? 2.0f : 10.0f);
      s.colour(static_cast<float>(k % 3) / 2, 0.5f, 1.0f).vertex(x, y, 0.5f);
    }
    s.end();
  }
  return s.words();
}

void Strips8(benchmark::State& state) {
  qltest::PrivateMachine machine;
  Engine engine;
  if (!engine.ready()) {
    state.SkipWithError("no command block");
    return;
  }
  const std::vector<std::uint32_t> words = strip();
  engine.board().clearDrawingCounters();
  for (auto _ : state) engine.run(words);
  const board::DrawingCounters n = engine.board().drawingCounters();
  state.SetItemsProcessed(static_cast<std::int64_t>(n.vertices));
  state.counters["pixels_per_triangle"] =
      static_cast<double>(n.pixelsWritten) / static_cast<double>(n.primitivesDrawn ? n.primitivesDrawn : 1);
}
BENCHMARK(Strips8)->Unit(benchmark::kMicrosecond);

// The reference: a memcpy of the strip's command words (items: its
// vertices).
void StripBytes(benchmark::State& state) {
  const std::vector<std::uint32_t> words = strip();
  std::vector<std::uint32_t> to(words.size());
  for (auto _ : state) {
    std::memcpy(to.data(), words.data(), words.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(StripBytes)->Unit(benchmark::kMicrosecond);

// Lighting, fog and smoothing: each stream beside a memcpy of its own
// command words (items: its vertices or pixels as the engine counts them).
enum Stream { kUnlitNormals, kOneLight, kEightLights, kSmoothTriangles, kFoggedTriangles, kLines, kSmoothLines };

const char* nameOf(Stream stream) {
  switch (stream) {
    case kUnlitNormals:
      return "strip with normals, unlit";
    case kOneLight:
      return "strip, one infinite light";
    case kEightLights:
      return "strip, eight lights (four positional, two spots)";
    case kSmoothTriangles:
      return "64-pixel triangles, smooth";
    case kFoggedTriangles:
      return "64-pixel triangles, smooth, linear fog";
    case kLines:
      return "lines";
    default:
      return "lines, smoothed";
  }
}

void lightWord(qltest::EngineStream& s, unsigned i, unsigned k, float value) {
  s.floats(0xC90000 + 0x20 * k + 4 * i, {value});
}

std::vector<std::uint32_t> streamOf(Stream stream) {
  qltest::EngineStream s;
  std::array<float, 16> identity{};
  identity[0] = identity[5] = identity[10] = identity[15] = 1;
  s.group(0xC802C0, std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(identity.data()), 16));
  s.floats(0xC80380, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  if (stream == kSmoothTriangles || stream == kFoggedTriangles) {
    if (stream == kFoggedTriangles) {
      s.word(0xD21134, 0x808080).word(0xCB0010, 1u << 28).floats(0xC80E18, {1, 0, 0, 2, -0.5f});
    }
    std::vector<std::uint32_t> words = s.words();
    const std::vector<std::uint32_t> body = triangles(kSmooth, stream == kFoggedTriangles ? 0x400000 : 0);
    words.insert(words.end(), body.begin(), body.end());
    return words;
  }
  if (stream == kLines || stream == kSmoothLines) {
    s.word(0xE0040C, stream == kSmoothLines ? 0x100 : 0).word(0xD21110, 0x245).word(0xE00404, 0x40).begin(1);
    for (int k = 0; k < 64; ++k) {
      const auto y = static_cast<float>(2 + 4 * k) + 0.3f;
      s.colour(1, 1, 1, 1).vertex(2, y).vertex(250, y + 3.7f);
    }
    return s.end().words();
  }
  const unsigned lights = stream == kUnlitNormals ? 0 : stream == kOneLight ? 1 : 8;
  std::uint32_t lightingMode = 0x4000000;
  std::uint32_t vertexMode = 0;
  for (unsigned i = 0; i < lights; ++i) {
    vertexMode |= 1u << i;
    for (unsigned k = 3; k < 9; ++k) lightWord(s, i, k, 0.5f);
    if (i >= 4) {
      // Positional, attenuated; the last two spot lights.
      lightingMode |= 1u << (8 + i);
      vertexMode |= 1u << (8 + i);
      lightWord(s, i, 9, 40.0f * static_cast<float>(i));
      lightWord(s, i, 10, 100);
      lightWord(s, i, 11, 50);
      lightWord(s, i, 17, 1);
      lightWord(s, i, 18, 0.01f);
      if (i >= 6) {
        lightingMode |= 1u << (16 + i);
        lightWord(s, i, 14, 1);
        lightWord(s, i, 15, 2);
        lightWord(s, i, 16, 0.5f);
      }
    } else {
      lightWord(s, i, 9, 0.6f);
      lightWord(s, i, 11, 0.8f);
    }
  }
  s.floats(0xC80C00, {0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f, 0.5f, 0.5f, 0.5f}).word(0xC80C38, 20);
  s.word(0xCB0010, lightingMode).word(0xCB0018, vertexMode).word(0xCB0008, lights != 0 ? 0x20 : 0);
  for (int row = 0; row < 10; ++row) {
    s.begin(5);
    for (int k = 0; k < 100; ++k) {
      const float x = 2.0f + 2.0f * static_cast<float>(k / 2);
      const float y = 20.0f * static_cast<float>(row) + (k % 2 == 0 ? 2.0f : 10.0f);
      s.colour(static_cast<float>(k % 3) / 2, 0.5f, 1.0f).floats(0xCA2080, {0.1f * static_cast<float>(k % 5), 0, 1});
      s.vertex(x, y, 0.5f);
    }
    s.end();
  }
  s.word(0xCB0008, 0);
  return s.words();
}

bool countsPixels(Stream stream) { return stream >= kSmoothTriangles; }

void Stages(benchmark::State& state) {
  qltest::PrivateMachine machine;
  Engine engine;
  if (!engine.ready()) {
    state.SkipWithError("no command block");
    return;
  }
  const auto stream = static_cast<Stream>(state.range(0));
  const std::vector<std::uint32_t> words = streamOf(stream);
  engine.run(words);
  engine.board().clearDrawingCounters();
  for (auto _ : state) engine.run(words);
  const board::DrawingCounters n = engine.board().drawingCounters();
  state.SetItemsProcessed(static_cast<std::int64_t>(countsPixels(stream) ? n.pixelsWritten : n.vertices));
  state.SetLabel(nameOf(stream));
}

// The reference: the same words stored with memcpy, counted as the engine
// counts them in one run.
void StageWords(benchmark::State& state) {
  const auto stream = static_cast<Stream>(state.range(0));
  const std::vector<std::uint32_t> words = streamOf(stream);
  std::uint64_t items = 0;
  {
    qltest::PrivateMachine machine;
    Engine engine;
    if (engine.ready()) {
      engine.run(words);
      engine.board().clearDrawingCounters();
      engine.run(words);
      const board::DrawingCounters n = engine.board().drawingCounters();
      items = countsPixels(stream) ? n.pixelsWritten : n.vertices;
    }
  }
  std::vector<std::uint32_t> to(words.size());
  for (auto _ : state) {
    std::memcpy(to.data(), words.data(), words.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.SetLabel(nameOf(stream));
}

void stageArgs(benchmark::internal::Benchmark* b) {
  for (int stream = kUnlitNormals; stream <= kSmoothLines; ++stream) b->Arg(stream);
}
BENCHMARK(Stages)->Apply(stageArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(StageWords)->Apply(stageArgs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

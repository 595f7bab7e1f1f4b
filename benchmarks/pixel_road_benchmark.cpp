// glDrawPixels and glReadPixels of a 512 x 512 GL_RGBA / GL_UNSIGNED_BYTE
// image through the client driver's exported entries and the device module,
// the kernel a stand-in that takes each request's client image with the
// kernel's own pixel converters, row by row into a span of frame-buffer
// words and out of one, and no board executing anything; beside memcpy of
// the same client bytes in the same run. Items are pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver_road.h"
#include "memcpy_reference.h"
#include "pixel_converters.h"

namespace {

constexpr GLsizei kSide = 512;
constexpr std::size_t kImageBytes = std::size_t{kSide} * kSide * 4;

// The road with the kernel's stand-in for the two pixel requests: the rows
// of the packet's image converted with the cell of its format and type
// (tightly packed rows of four-byte pixels, as the benchmark sends).
class PixelRoad : public qlbench::Road {
 public:
  PixelRoad() : Road(true, kSide, kSide), span_(kSide, 0x80402010u) {
    glDrawPixels = entry<decltype(glDrawPixels)>("glDrawPixels");
    glReadPixels = entry<decltype(glReadPixels)>("glReadPixels");
    glRasterPos2f = entry<decltype(glRasterPos2f)>("glRasterPos2f");
    handle(QLCMD_DRAW_PIXELS, [this](qlp::EscapeCall& call) {
      QlDrawPixelsPacket p{};
      if (call.input.size() < sizeof p) return 0;
      std::memcpy(&p, call.input.data(), sizeof p);
      const qlkx::PixelConverter convert =
          qlkx::converterAt(qlkx::kUnpackPlain, qlkx::OglFormatRow(p.format), qlkx::OglTypeColumn(p.type));
      const auto* image = reinterpret_cast<const std::uint8_t*>(p.pixels);
      for (DWORD row = 0; row < p.height && p.width <= span_.size(); ++row) {
        convert(image + std::size_t{row} * p.width * 4, span_.data(), p.width);
        benchmark::DoNotOptimize(span_.data());
      }
      pixels_ += std::uint64_t{p.width} * p.height;
      return 1;
    });
    handle(QLCMD_READ_PIXELS, [this](qlp::EscapeCall& call) {
      QlReadPixelsPacket p{};
      if (call.input.size() < sizeof p) return 0;
      std::memcpy(&p, call.input.data(), sizeof p);
      const qlkx::PixelConverter convert =
          qlkx::converterAt(qlkx::kPackNarrow, qlkx::OglFormatRow(p.format), qlkx::OglTypeColumn(p.type));
      auto* image = reinterpret_cast<std::uint8_t*>(p.pixels);
      for (DWORD row = 0; row < p.height && p.width <= span_.size(); ++row) {
        convert(span_.data(), image + std::size_t{row} * p.width * 4, p.width);
      }
      pixels_ += std::uint64_t{p.width} * p.height;
      return 1;
    });
  }
  bool ready() const {
    return Road::ready() && glDrawPixels != nullptr && glReadPixels != nullptr && glRasterPos2f != nullptr;
  }
  // The pixels the stand-in took so far.
  std::uint64_t pixels() const { return pixels_; }

  void (*glDrawPixels)(GLsizei, GLsizei, GLenum, GLenum, const GLvoid*) = nullptr;
  void (*glReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*) = nullptr;
  void (*glRasterPos2f)(GLfloat, GLfloat) = nullptr;

 private:
  std::vector<std::uint32_t> span_;
  std::uint64_t pixels_ = 0;
};

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kImageBytes));
}

void DrawPixels512(benchmark::State& state) {
  PixelRoad road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  std::vector<std::uint8_t> image(kImageBytes, 0x5A);
  road.glRasterPos2f(-1.0f, -1.0f);
  for (auto _ : state) road.glDrawPixels(kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  if (road.pixels() != static_cast<std::uint64_t>(state.iterations()) * kSide * kSide) {
    state.SkipWithError("the stand-in did not take every pixel");
  }
  report(state);
}
BENCHMARK(DrawPixels512)->Unit(benchmark::kMicrosecond);

void ReadPixels512(benchmark::State& state) {
  PixelRoad road;
  if (!road.ready()) {
    state.SkipWithError("no context");
    return;
  }
  std::vector<std::uint8_t> image(kImageBytes);
  for (auto _ : state) {
    road.glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    benchmark::DoNotOptimize(image.data());
  }
  if (road.pixels() != static_cast<std::uint64_t>(state.iterations()) * kSide * kSide) {
    state.SkipWithError("the stand-in did not take every pixel");
  }
  report(state);
}
BENCHMARK(ReadPixels512)->Unit(benchmark::kMicrosecond);

void MemcpyOfTheImage(benchmark::State& state) {
  memcpyReference(state, kImageBytes);
  report(state);
}
BENCHMARK(MemcpyOfTheImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

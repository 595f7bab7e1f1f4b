// Texel image conversion: 256 x 256 client images through the texSubImage2D
// slot into a level image (the texture has no device copy), each beside
// memcpy of the same client bytes in the same run. Items per second are
// texels per second.
//
// The fast converter: GL_RGBA, GL_RGB, GL_BGRA_EXT, GL_LUMINANCE and
// GL_LUMINANCE_ALPHA as GL_UNSIGNED_BYTE into the code their internal format
// is stored in. The per-pixel path: GL_RGBA as GL_FLOAT, and GL_RGBA as
// GL_UNSIGNED_BYTE with a red scale active.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel_record.h"
#include "texture/texel_conversion.h"
#include "texture/texture_images.h"

namespace {

constexpr int kSide = 256;
constexpr int kTexels = kSide * kSide;

// A 2D texture of one 256 x 256 level of `code`, with its margin.
struct Level {
  Level(DWORD code, int texelBytes)
      : image(std::size_t(kSide + 8) * std::size_t(kSide + 8) * std::size_t(texelBytes)) {
    texture.deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
    texture.targetIndex = 1;
    texture.levelCount = 1;
    OglTextureLevel& l = texture.levels[0];
    l.image = image.data();
    l.texelFormat = code;
    l.bytesPerTexel = static_cast<DWORD>(texelBytes);
    l.width = kSide;
    l.height = kSide;
  }
  OglTextureObject texture{};
  std::vector<BYTE> image;
};

std::vector<BYTE> clientImage(std::size_t bytes) {
  std::vector<BYTE> pixels(bytes);
  for (std::size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<BYTE>(i * 31 + 7);
  return pixels;
}

void convert(benchmark::State& state, GLenum format, GLenum type, DWORD code, bool scaled) {
  qlbench::PixelRecord p;
  if (scaled) {
    p.ogl().pixel.transfer.transferScaleBias[QL_RED_SCALE] = 0.5f;
    p.record().pixelPathFlags |= DSM_PIXEL_TRANSFER_ON;
  }
  const DsmTexelLayout layout = dsmTexelLayout(code);
  Level level(code, layout.components * layout.componentBytes);
  const std::size_t bytes = std::size_t{kTexels} * static_cast<std::size_t>(dsmClientPixelBytes(format, type));
  const std::vector<BYTE> pixels = clientImage(bytes);
  for (auto _ : state) {
    _qlTalvorDSM_texSubImage2D(&level.texture, 0, 4, 4, kSide, kSide, format, type, pixels.data());
    benchmark::DoNotOptimize(level.image.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTexels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The reference: memcpy of the client image's bytes.
void copy(benchmark::State& state, GLenum format, GLenum type) {
  const std::size_t bytes = std::size_t{kTexels} * static_cast<std::size_t>(dsmClientPixelBytes(format, type));
  const std::vector<BYTE> pixels = clientImage(bytes);
  std::vector<BYTE> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), pixels.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTexels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

#define QL_TEXEL_CASE(name, format, type, code, scaled)                                     \
  void name(benchmark::State& state) { convert(state, format, type, code, scaled); }        \
  BENCHMARK(name);                                                                          \
  void name##Memcpy(benchmark::State& state) { copy(state, format, type); }                 \
  BENCHMARK(name##Memcpy);

QL_TEXEL_CASE(RgbaBytes, GL_RGBA, GL_UNSIGNED_BYTE, DSM_TEXEL_RGBA, false)
QL_TEXEL_CASE(RgbBytes, GL_RGB, GL_UNSIGNED_BYTE, DSM_TEXEL_RGB, false)
QL_TEXEL_CASE(BgraBytes, GL_BGRA_EXT, GL_UNSIGNED_BYTE, DSM_TEXEL_RGBA, false)
QL_TEXEL_CASE(LuminanceBytes, GL_LUMINANCE, GL_UNSIGNED_BYTE, DSM_TEXEL_LUMINANCE8, false)
QL_TEXEL_CASE(LuminanceAlphaBytes, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, DSM_TEXEL_LUMINANCE_ALPHA16, false)
QL_TEXEL_CASE(RgbaFloats, GL_RGBA, GL_FLOAT, DSM_TEXEL_RGBA, false)
QL_TEXEL_CASE(RgbaBytesScaled, GL_RGBA, GL_UNSIGNED_BYTE, DSM_TEXEL_RGBA, true)

}  // namespace

BENCHMARK_MAIN();

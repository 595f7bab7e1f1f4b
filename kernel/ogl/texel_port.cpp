// The texel formats of the texel port: mode values, lane orders and packing
// per hardware format and per sub-image source, the conversion of a source
// texel into its port value and of a port value back into client bytes,
// and the selection of a writer.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "textures.h"

namespace qlkx {
namespace {

constexpr std::uint32_t kPackTwo = 1u << 24;   // two-byte texels, two to a word
constexpr std::uint32_t kPackFour = 1u << 25;  // one-byte texels, four to a word

// The table: code, source bytes, texel bytes, mode value, port lanes, DMA
// lanes, packing bit.
constexpr TexelFormat kTexelFormats[] = {
    {1, 4, 4, 0x9400, 0x39, 0x39, 0},
    {2, 4, 4, 0x9400, 0x39, 0x39, 0},
    {3, 4, 4, 0x6400, 0xB1, 0xB1, 0},
    {4, 2, 2, 0x5400, 0x4E, 0xE4, kPackTwo},
    {5, 2, 2, 0x2400, 0x1B, 0x4E, kPackTwo},
    {6, 2, 2, 0x2400, 0x1B, 0x4E, kPackTwo},
    {7, 2, 2, 0x2400, 0x1B, 0x4E, kPackTwo},
    {8, 2, 2, 0xE400, 0x1B, 0x4E, kPackTwo},
    {9, 1, 1, 0x1400, 0x1B, 0xE4, kPackFour},
    {10, 1, 1, 0x1400, 0x1B, 0xE4, kPackFour},
    {11, 1, 1, 0x1400, 0x1B, 0xE4, kPackFour},
    {12, 4, 4, 0xF400, 0x1B, 0x1B, 0},
    // Sub-image sources, all written as format 1.
    {-1, 3, 4, 0x9400, 0x1B, 0x1B, 0},  // R, G, B bytes
    {-2, 6, 4, 0x9400, 0x1B, 0x1B, 0},  // R, G, B of 16 bits
    {-3, 8, 4, 0x9400, 0x1B, 0x1B, 0},  // R, G, B, A of 16 bits
    {-4, 4, 4, 0x9400, 0x1B, 0x1B, 0},  // B, G, R, A bytes
    {-5, 3, 4, 0x9400, 0x1B, 0x1B, 0},  // B, G, R bytes
};

std::uint32_t byteAt(const std::byte* p, unsigned i) { return std::to_integer<std::uint32_t>(p[i]); }
std::uint32_t wordAt(const std::byte* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint32_t halfAt(const std::byte* p, unsigned i) {
  std::uint16_t v = 0;
  std::memcpy(&v, p + 2 * i, sizeof v);
  return v;
}
constexpr std::uint32_t kOpaque = 0xFF000000;

}  // namespace

const TexelFormat* texelFormat(std::int32_t code) {
  const auto it = std::find_if(std::begin(kTexelFormats), std::end(kTexelFormats),
                               [&](const TexelFormat& f) { return f.code == code; });
  return it != std::end(kTexelFormats) ? it : nullptr;
}

std::uint32_t portTexel(const TexelFormat& format, const std::byte* p) {
  switch (format.code) {
    case -1:
      return kOpaque | byteAt(p, 0) << 16 | byteAt(p, 1) << 8 | byteAt(p, 2);
    case -5:
      return kOpaque | byteAt(p, 2) << 16 | byteAt(p, 1) << 8 | byteAt(p, 0);
    case -2:
      return kOpaque | (halfAt(p, 0) >> 8) << 16 | (halfAt(p, 1) >> 8) << 8 | halfAt(p, 2) >> 8;
    case -3:
      return (halfAt(p, 3) >> 8) << 24 | (halfAt(p, 0) >> 8) << 16 | (halfAt(p, 1) >> 8) << 8 | halfAt(p, 2) >> 8;
    default:
      break;
  }
  switch (format.texelBytes) {
    case 1:
      return byteAt(p, 0);
    case 2:
      return halfAt(p, 0);
    default:
      return wordAt(p);
  }
}

void clientTexel(const TexelFormat& format, std::uint32_t value, std::byte* out) {
  switch (format.texelBytes) {
    case 1:
      out[0] = static_cast<std::byte>(value);
      break;
    case 2: {
      const auto half = static_cast<std::uint16_t>(value);
      std::memcpy(out, &half, sizeof half);
      break;
    }
    default:
      std::memcpy(out, &value, sizeof value);
      break;
  }
}

std::uint32_t writeModeWord(const TexelFormat& format, TexelKind kind) {
  const bool packed = kind == TexelKind::Image && format.texelBytes < 4;
  return static_cast<std::uint32_t>(kind) << 16 | format.modeValue | (packed ? format.packBit : 0u);
}

std::uint32_t readModeWord(const TexelFormat& format, TexelKind kind) {
  return writeModeWord(format, kind) & ~kModeWriteBit;
}

void selectWriter(OglBoard& board, std::uint32_t x, std::uint32_t y, const TexelFormat& format, TexelKind kind) {
  const OglEngine engine(board.record->info);
  engine.write(texreg::kWriteMode, writeModeWord(format, kind));
  engine.write(texreg::kWriteLanes, format.portLanes * kLanesEveryByte);
  engine.write(texreg::kWriteAddress, texelAddress(x, y));
}

}  // namespace qlkx

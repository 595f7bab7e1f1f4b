// The number of texture-memory blocks a texture needs: the kernel's
// placement counts with it, and the device module's size check asks it
// whether a texture fits into one bank (64 of the 128 blocks).
#pragma once

#include <bit>
#include <cstdint>

// The blocks of one bank of texture memory: the most a texture may need.
inline constexpr std::uint64_t QL_TEXTURE_BANK_BLOCKS = 64;

// Flags of the count.
inline constexpr std::uint32_t QL_TEXTURE_BLOCKS_BORDER = 0x1;
inline constexpr std::uint32_t QL_TEXTURE_BLOCKS_CHAIN = 0x2;  // the mip chain is counted

constexpr std::uint32_t qlTextureLog2(std::uint32_t size) { return size == 0 ? 0 : std::bit_width(size) - 1; }

constexpr std::uint64_t qlCeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// N(dimension, width, height, depth, bits per texel (8, 16 or 32), flags).
// Sizes are of level 0 without border; 0 for a dimension or texel size the
// count does not know.
constexpr std::uint64_t qlTextureBlocks(std::uint32_t dimension, std::uint32_t w, std::uint32_t h, std::uint32_t d,
                                        std::uint32_t bits, std::uint32_t flags) {
  if (bits != 8 && bits != 16 && bits != 32) return 0;
  const std::uint32_t bytesIndex = bits == 8 ? 0 : bits == 16 ? 1 : 2;
  switch (dimension) {
    case 1:
      return 2;
    case 2: {
      const std::uint32_t largest = qlTextureLog2(w > h ? w : h);
      if (largest <= (bits == 32 ? 8u : 9u)) {
        constexpr std::uint64_t kSmall[] = {2, 4, 2};
        return kSmall[bytesIndex];
      }
      constexpr std::uint32_t kTileWidth[] = {512, 512, 256};
      constexpr std::uint32_t kTileHeight[] = {512, 256, 256};
      std::uint64_t n = qlCeilDiv(h, kTileHeight[bytesIndex]) * qlCeilDiv(w, kTileWidth[bytesIndex]);
      if ((flags & QL_TEXTURE_BLOCKS_BORDER) != 0) n += 2;
      if ((flags & QL_TEXTURE_BLOCKS_CHAIN) != 0) {
        n += qlTextureBlocks(2, (w + 1) / 2, (h + 1) / 2, 0, bits, flags & ~QL_TEXTURE_BLOCKS_BORDER);
      }
      return n;
    }
    case 3: {
      const std::uint32_t wh = w > h ? w : h;
      const std::uint32_t largest = qlTextureLog2(wh > d ? wh : d);
      if (largest <= 6) {
        constexpr std::uint64_t kSmall[] = {2, 4, 8};
        return kSmall[bytesIndex];
      }
      constexpr std::uint32_t kBrickWidth[] = {64, 64, 64};
      constexpr std::uint32_t kBrickHeight[] = {64, 64, 32};
      constexpr std::uint32_t kBrickDepth[] = {64, 32, 32};
      std::uint64_t n = qlCeilDiv(w, kBrickWidth[bytesIndex]) * qlCeilDiv(h, kBrickHeight[bytesIndex]) *
                        qlCeilDiv(d, kBrickDepth[bytesIndex]);
      if ((flags & QL_TEXTURE_BLOCKS_BORDER) != 0) {
        n += 2 * (qlTextureBlocks(2, w, d, 0, bits, QL_TEXTURE_BLOCKS_BORDER) +
                  qlTextureBlocks(2, h, d, 0, bits, QL_TEXTURE_BLOCKS_BORDER) +
                  qlTextureBlocks(2, w, h, 0, bits, QL_TEXTURE_BLOCKS_BORDER));
      }
      if ((flags & QL_TEXTURE_BLOCKS_CHAIN) != 0) {
        n += qlTextureBlocks(3, (w + 1) / 2, (h + 1) / 2, (d + 1) / 2, bits, flags);
      }
      return n;
    }
    default:
      return 0;
  }
}

static_assert(qlTextureBlocks(2, 1024, 1024, 0, 32, QL_TEXTURE_BLOCKS_CHAIN) == 22);
static_assert(qlTextureBlocks(2, 2048, 2048, 0, 32, QL_TEXTURE_BLOCKS_CHAIN) == 86);
static_assert(qlTextureBlocks(2, 2048, 2048, 0, 32, 0) == 64);
static_assert(qlTextureBlocks(1, 65535, 0, 0, 8, QL_TEXTURE_BLOCKS_CHAIN) == 2);

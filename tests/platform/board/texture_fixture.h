// A drawing board whose texture unit the test programs: texels loaded
// through the texel port as the kernel writes them (a level's rows, or a
// border strip), and the unit's words for one texture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {

inline constexpr std::uint32_t kTextureDescriptor = 7;
inline constexpr std::uint32_t kTextureSubSlot = 2;

// A texel format as the unit's mode word names it and as the kernel writes
// it through the port: mode value with its packing bit, lane order, texels
// a data word carries, bits of a texel.
struct TexelFormat {
  const char* name;
  unsigned layout;
  unsigned size;
  std::uint32_t portMode;
  std::uint32_t lanes;
  unsigned perWord;
  unsigned bits;
};

inline constexpr TexelFormat kRgba8{"rgba8", 5, 0, 0x9400, 0x39, 1, 32};
inline constexpr TexelFormat kRgb8{"rgb8", 4, 0, 0x9400, 0x39, 1, 32};
inline constexpr TexelFormat kLuminanceAlpha16{"luminanceAlpha16", 3, 1, 0x6400, 0xB1, 1, 32};
inline constexpr TexelFormat kLuminanceAlpha8{"luminanceAlpha8", 3, 0, 0x5400 | 1u << 24, 0x4E, 2, 16};
inline constexpr TexelFormat kLuminance16{"luminance16", 2, 1, 0x2400 | 1u << 24, 0x1B, 2, 16};
inline constexpr TexelFormat kLuminance8{"luminance8", 2, 0, 0x1400 | 1u << 25, 0x1B, 4, 8};
inline constexpr TexelFormat kAlpha16{"alpha16", 1, 1, 0x2400 | 1u << 24, 0x1B, 2, 16};
inline constexpr TexelFormat kAlpha8{"alpha8", 1, 0, 0x1400 | 1u << 25, 0x1B, 4, 8};
inline constexpr TexelFormat kIntensity16{"intensity16", 0, 1, 0x2400 | 1u << 24, 0x1B, 2, 16};
inline constexpr TexelFormat kIntensity8{"intensity8", 0, 0, 0x1400 | 1u << 25, 0x1B, 4, 8};
inline constexpr TexelFormat kDepth16{"depth16", 6, 1, 0xE400 | 1u << 24, 0x1B, 2, 16};
inline constexpr TexelFormat kDepth32{"depth32", 6, 2, 0xF400, 0x1B, 1, 32};

// The words of the unit that a case sets.
struct TextureWords {
  unsigned dimension = 2;  // 1, 2, 3
  std::array<unsigned, 3> log2{};
  unsigned minFilter = 0;  // GL's order: NEAREST, LINEAR, NMN, LMN, NML, LML
  bool magLinear = false;
  std::array<unsigned, 3> wraps = {2, 2, 2};
  bool border = false;  // the texture has its own border texels
  unsigned levels = 1;
  std::uint32_t borderWord = 0;
  unsigned colourCode = 2;  // Ct
  unsigned alphaCode = 1;   // Af
  std::uint32_t envColour = 0;
  bool compare = false;
  bool atLeast = false;
};

// The unit's words for the texture into `s`: slot, mode, levels, border,
// sizes and coordinate scale, the environment, the coordinate set (in
// 0xCB0008, which `geometryMode` joins) and texturing on (in 0xE00404,
// which `fragmentMode` joins).
inline void textureWords(EngineStream& s, const TexelFormat& f, const TextureWords& u,
                         std::uint32_t geometryMode = 0, std::uint32_t fragmentMode = 0) {
  const std::uint32_t sizes = u.log2[0] << 8 | u.log2[1] << 4 | u.log2[2];
  const std::uint32_t mode = (u.compare ? 1u << 26 : 0) | (u.atLeast ? 1u << 25 : 0) | (u.dimension - 1) << 23 |
                             1u << 22 | u.minFilter << 19 | (u.magLinear ? 1u << 18 : 0) | f.size << 16 |
                             0x8000 | f.layout << 12 | (u.border ? 0 : 0x800) | u.wraps[0] << 8 |
                             u.wraps[1] << 5 | u.wraps[2] << 2;
  s.word(0xCE1200, kTextureDescriptor << 8 | kTextureSubSlot)
      .word(0xCE1204, mode)
      .word(0xCE1208, u.levels << 24)
      .word(0xCE120C, u.borderWord)
      .word(0xCE1214, sizes << 12 | sizes)
      .floats(0xC803B4, {static_cast<float>(1u << u.log2[0]), static_cast<float>(1u << u.log2[1]),
                         u.dimension == 3 ? static_cast<float>(1u << u.log2[2]) : 65535.99f})
      .floats(0xC803A8, {0.0f, 0.0f, 0.0f})
      .word(0xE00408, u.alphaCode << 24 | u.colourCode << 20 | 0x10000)
      .word(0xD21144, u.envColour)
      .word(0xCB0008, (u.compare ? 3u : u.dimension) << 20 | geometryMode)
      .word(0xE00404, 0x10000000 | fragmentMode);
}

class TextureFixture : public DrawingTest {
 protected:
  // Port values of one row of a level (or of a border strip) written as
  // the kernel's writer does: a piece word naming the level code and the
  // slice (or face code), the mode and lane order, then the data words.
  void loadRow(const TexelFormat& f, unsigned code, unsigned z, unsigned y, const std::vector<std::uint32_t>& texels,
               bool border = false) {
    write(0x4E1408, kTextureDescriptor << 8);
    write(0x4E1404, kTextureSubSlot << 24 | code << 16 | z);
    const unsigned perWord = border ? 1 : f.perWord;
    write(0x600C08, (border ? 34u : 32u) << 16 | (border ? f.portMode & 0xFFFF : f.portMode));
    write(0x64303C, f.lanes * 0x01010101u);
    write(0x600C10, y << 16);
    for (std::size_t i = 0; i < texels.size(); i += perWord) {
      std::uint32_t word = 0;
      for (unsigned k = 0; k < perWord; ++k) {
        const std::uint32_t v = i + k < texels.size() ? texels[i + k] : 0;
        word |= perWord == 1 ? v : v << (32 - f.bits * (k + 1));
      }
      write(0x660000, word);
    }
  }

  void program(const TexelFormat& f, const TextureWords& u) {
    EngineStream s;
    textureWords(s, f, u);
    draw(s);
  }
};

}  // namespace qltest

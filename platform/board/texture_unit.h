// The board's texture unit: the words the device module programs it with,
// the texture coordinates of each vertex, the sampling of texture memory
// and the texture environment.
//
// The board's own reading of the words, where the drivers leave the
// hardware open:
// - The unit textures the fragments of points, lines and polygons while
//   bit 28 of 0xA00404 (written at 0xE00404) is set and bits 21-20 of
//   0xCB0008 name a coordinate set (1 s, 2 s and t, 3 s, t and r), or the
//   positions are device positions (0xCB0008 bit 10: the vertex unit
//   passes the coordinates on as they come); never
//   the span unit's pixels (the device module textured them itself), and
//   never in the colour-index layouts. The on
//   and off words 0xEE23C0-C8 are the vertex processor's per-primitive
//   settings: recorded only.
// - 0xCE1200: descriptor in bits 15-8, sub-slot in bits 3-0: the texels
//   the kernel loaded under that descriptor and sub-slot, level i under the
//   level code L - i, L the log2 size in bits 11-8, 7-4 and 3-0 of 0xCE1214
//   (width, height, depth of level 0: the largest of the dimension's). Level
//   i is max(1, size >> i) texels along each side. 0xCE1208 bits 28-24: the
//   level count (levels up to count - 1 are sampled; 0 counts as 1).
// - 0xCE1204: bits 24-23 the dimension (0 1D, 1 2D, 2 3D), 21-19 the
//   minification filter and 18 the magnification filter (GL's order:
//   NEAREST, LINEAR, then the four mipmapped ones), 14-12 and 17-16 the
//   texel (below), 11 no border texels (the border colour of 0xCE120C
//   stands in for them), 10-8, 7-5 and 4-2 the wrap of s, t and r (2
//   GL_REPEAT, 4 GL_CLAMP_TO_BORDER, 5 GL_CLAMP, 6 GL_CLAMP_TO_EDGE; any
//   other code repeats), 26 the depth compare and 25 its function (0: a
//   texel passes when its depth is at most r, 1: at least r).
// - Texels as the kernel wrote them through the port (texture_memory.cpp):
//   layout 5 RGBA and 4 RGB (a << 24 | r << 16 | g << 8 | b; RGB reads
//   alpha 1), 3 luminance-alpha (l << 16 | a in 16 bits, l << 8 | a in 8),
//   2 luminance, 1 alpha, 0 intensity (one component), 6 depth (16 bits,
//   or 32 bits holding the depth's 24 bits above 8); size 0 is 8 bits a
//   component, 1 16 bits, 2 32 bits. Each expands to RGBA as GL 1.1's
//   texture functions read its base format: luminance (l, l, l, 1),
//   intensity (i, i, i, i), alpha (0, 0, 0, a); a depth texture without
//   the compare reads its depth as alpha.
// - The border colour 0xCE120C is packed as a texel of the texture's own
//   layout (a depth texture's in bits 31-24, as alpha). Border texels the
//   kernel loaded (a texture with a border) are its mode 34 strips: face
//   code 0 the corners (bit 0 x, bit 1 y, bit 2 z: 0 at -1, 1 at the
//   size), 2D codes 4 and 5 the rows below and above, 6 and 7 the columns
//   left and right; 3D codes 27 and 25 the slices in front and behind, 26
//   and 29 below and above, 28 and 30 left and right, and the edges 4-7
//   (in front), 9, 11, 12, 13 (behind) and 14, 15, 21, 23 (along r).
// - Coordinates: the current texture coordinates (0xCA3040-4C); with the
//   generation bits of 0xCB0008 (0x80000 s, 0x40000 t, 0x20000 r, 0x10000
//   q) a coordinate is the dot product of the object position with its
//   plane (0xC807C0 + 4c, + 0x10, + 0x20, + 0x30: the client driver keeps
//   eye planes times the modelview, so every plane is in object space),
//   except s and t while their sphere-map bits (28, 27 of 0xCB0018) are
//   set: those are GL's sphere map of the vertex's eye position and eye
//   normal (the eye matrix 0xC802C0; the normal matrix 0xC80380 with the
//   rescale and normalisation lighting takes, whether or not it lights;
//   vertex_unit.cpp), and come as sent with post-transform vertices. Then,
//   with 0x2 and 0x8000 of 0xCB0008, the texture matrix 0xC80300 (GL's
//   column order). Coordinates are interpolated perspective-correct with
//   q, and s, t, r divided by q; the texel coordinate of level 0 is
//   s · scale + offset (0xC803B4-BC, 0xC803A8-B0). A 1D or 2D texture's r
//   scale (65535.99) takes r into 16-bit depth units for the compare.
// - The level of detail is GL 1.1's: ρ the larger of the lengths of the
//   texel coordinates' derivatives along x and along y, λ = log2 ρ;
//   magnification while λ ≤ 0.5 with a linear magnification and a
//   GL_NEAREST_MIPMAP_* minification, λ ≤ 0 otherwise. A depth-compared
//   texture is filtered at one level (the device module programs it so).
// - The environment 0xE00408: colour code in bits 22-20 (0 Cf·Ct, 1 Cf,
//   2 Ct, 3 Cf·(1 - Ct) + Cc·Ct, 4 Cf·(1 - At) + Ct·At; others Cf), alpha
//   code in bits 26-24 (0 Af·At, 1 Af, 2 At, 3 Af·(1 - At) + Ac·At; others
//   Af), the environment colour Cc, Ac in 0xD21144 (a << 24 | r << 16 |
//   g << 8 | b). It runs first among the fragment stages; the fragments
//   of bitmaps and pixel rectangles take the raster position's texel that
//   the device module sampled (drawing.h).
// - Texture memory is read when the unit first textures after its words or
//   the memory changed, so a slot the kernel reloads (or gives to another
//   texture) samples what it now holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlp::board {

class Board;

// Texture coordinates of a fragment: s, t, r, q each times the window's
// 1/w, with their changes per pixel along x and y. Left unset until they
// are filled: a span without a texture never clears them.
struct TexturePlaneValues {
  std::array<double, 4> at;
  std::array<double, 4> du;
  std::array<double, 4> dv;
};

class TextureUnit {
 public:
  explicit TextureUnit(Board& board) : board_(board) {}

  // A register was written (after it was stored); false when it is not
  // one the unit decodes.
  bool written(std::uint32_t reg, std::uint32_t value);
  // The words the fragment stages share, as the engine decoded them:
  // 0xE00404, 0xE00408 and 0xCB0008.
  void stages(std::uint32_t fragmentMode, std::uint32_t environment, std::uint32_t geometryMode);
  void reset();

  // Whether the fragments of the next primitive are textured; reads
  // texture memory again when needed.
  bool prepare();
  bool active() const { return active_; }

  // Whether s or t is generated by the sphere map.
  bool sphereMapped() const { return sphereMapped_; }

  // The texture coordinates a vertex takes from the current ones and its
  // object position; `sphere` (when not null) the sphere map's s and t.
  std::array<double, 4> vertexCoordinates(const std::array<float, 4>& position,
                                          const std::array<double, 2>* sphere) const;

  // The texture environment applied to colour `c` (clamped RGBA) of a
  // fragment with these coordinates.
  void apply(std::array<double, 4>& c, const TexturePlaneValues& t) const;
  // The texture environment applied to colour `c` with the texture's
  // colour `texel` (RGBA in [0, 1]).
  void environment(std::array<double, 4>& c, const std::array<double, 4>& texel) const;

  // The texture's RGBA (as its base format expands) at texel-space
  // coordinates of level 0 and level of detail λ (log2 ρ); the sampler
  // itself, for tests.
  std::array<float, 4> sample(const std::array<double, 3>& u, double lambda) const;

  // Texture memory changed.
  void memoryChanged() { fresh_ = false; }

  // A level of the texture as read from texture memory: its sizes and its
  // texels, each expanded, with a shell of one border texel around.
  struct Level {
    std::array<int, 3> size{1, 1, 1};
    std::array<double, 3> scale{1, 1, 1};  // its texels per texel of level 0
    std::array<std::ptrdiff_t, 3> stride{};  // texels per step along x, y, z
    std::ptrdiff_t origin = 0;               // where texel (0, 0, 0) is
    // The texels with a border texel on each side along the texture's own
    // axes (an axis it does not have is read at 0 alone).
    std::vector<std::array<float, 4>> texels;
    const std::array<float, 4>& at(int i, int j, int k) const {
      return texels[static_cast<std::size_t>(origin + i * stride[0] + j * stride[1] + k * stride[2])];
    }
  };

 private:
  struct Words {
    std::uint32_t slot = 0;
    std::uint32_t mode = 0;
    std::uint32_t levels = 0;
    std::uint32_t border = 0;
    std::uint32_t size = 0;
    std::uint32_t env = 0;
    std::uint32_t envColour = 0;
    std::uint32_t fragmentMode = 0;
    std::uint32_t geometryMode = 0;
    std::uint32_t vertexMode = 0;
    std::array<float, 4> current{0, 0, 0, 1};
    std::array<float, 3> scale{};
    std::array<float, 3> offset{};
    std::array<float, 16> matrix{};
    std::array<std::array<float, 4>, 4> planes{};  // by coordinate
  };

  void decode();
  void load();
  void loadLevel(Level& level, unsigned code) const;
  std::array<float, 4> borderTexel() const;
  std::array<float, 4> fetch(const Level& level, const std::array<double, 3>& u, bool linear) const;
  std::array<float, 4> texelOf(std::uint32_t value) const;
  double lambdaOf(const TexturePlaneValues& t, const std::array<double, 3>& n) const;

  Board& board_;
  Words w_;
  bool active_ = false;
  bool deviceWords_ = false;
  bool sphereMapped_ = false;
  bool fresh_ = false;  // the levels are texture memory's as the words name it
  std::uint64_t generation_ = 0;  // texture memory's changes when they were read
  // Decoded from the words.
  unsigned dimension_ = 1;      // 1, 2 or 3
  unsigned coordinates_ = 0;    // the coordinates the set carries
  unsigned minFilter_ = 0;
  bool magLinear_ = false;
  std::array<unsigned, 3> wraps_{};
  bool compare_ = false;
  bool atLeast_ = false;
  bool mipmapped_ = false;
  bool lodNeeded_ = false;
  double magnifyUpTo_ = 0;
  std::array<double, 4> envColour_{};
  unsigned colourCode_ = 0;
  unsigned alphaCode_ = 0;
  std::vector<Level> levels_;
};

}  // namespace qlp::board

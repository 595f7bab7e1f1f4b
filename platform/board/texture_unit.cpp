// The texture unit's words, the texture coordinates of a vertex, texture
// memory read into levels and the texture environment (texture_unit.h).
#include "board/texture_unit.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qlp/board/board.h"

namespace qlp::board {
namespace {

namespace tex {
constexpr std::uint32_t kSlot = 0xCE1200;
constexpr std::uint32_t kMode = 0xCE1204;
constexpr std::uint32_t kLevels = 0xCE1208;
constexpr std::uint32_t kBorder = 0xCE120C;
constexpr std::uint32_t kSize = 0xCE1214;
constexpr std::uint32_t kEnvironmentColour = 0xD21144;
constexpr std::uint32_t kVertexMode = 0xCB0018;
constexpr std::uint32_t kCoordinates = 0xCA3040;  // s, t, r, q
constexpr std::uint32_t kOffset = 0xC803A8;       // three floats
constexpr std::uint32_t kScale = 0xC803B4;        // three floats
constexpr std::uint32_t kMatrix = 0xC80300;       // sixteen floats
constexpr std::uint32_t kPlanes = 0xC807C0;       // component k of coordinate c at + 0x10 k + 4 c
}  // namespace tex

// 0xA00404.
constexpr std::uint32_t kTextureApplied = 1u << 28;
// 0xCB0008.
constexpr std::uint32_t kMatrixInUse = 0x2;
constexpr std::uint32_t kMatrixNotIdentity = 0x8000;
// Indexed by coordinate, s first: s has the highest bit and q the lowest.
constexpr std::array<std::uint32_t, 4> kGenerated = {0x80000, 0x40000, 0x20000, 0x10000};
constexpr unsigned kSetShift = 20;
constexpr std::uint32_t kDeviceWords = 1u << 10;
// 0xCB0018: s and t sphere-mapped.
constexpr std::array<std::uint32_t, 2> kSphereMapped = {1u << 28, 1u << 27};
// 0xCE1204.
constexpr std::uint32_t kCompare = 1u << 26;
constexpr std::uint32_t kAtLeast = 1u << 25;
constexpr std::uint32_t kNoBorder = 1u << 11;
// Where the three-bit wrap code of s, t and r starts in the mode word: bits 10-8, 7-5 and 4-2.
constexpr std::array<unsigned, 3> kWrapShifts = {8, 5, 2};

// Layouts of 0xCE1204 bits 14-12.
enum Layout : unsigned { kIntensity, kAlpha, kLuminance, kLuminanceAlpha, kRgb, kRgba, kDepth };

// Minification filters.
constexpr unsigned kNearestMipmapNearest = 2;
constexpr unsigned kNearestMipmapLinear = 4;

// The face codes of the border strips and where their texels lie: a fixed
// coordinate (-1 or the size: kLow, kHigh), or the axis the port's x (or
// y) runs along.
enum Place : int { kLow = -1, kHigh = -2, kAlongX = -3, kAlongY = -4, kZero = -5 };
// One run of border texels. The code goes to the board in the argument that carries the slice for
// image rows, and place says for each axis how a texel's coordinate is found.
struct Strip {
  unsigned code;
  std::array<int, 3> place;  // x, y, z
};
constexpr Strip k2DStrips[] = {
    {4, {kAlongX, kLow, kZero}},
    {5, {kAlongX, kHigh, kZero}},
    {6, {kLow, kAlongX, kZero}},
    {7, {kHigh, kAlongX, kZero}},
};
// Six faces, which also run along y, and then twelve edges. The eight corners are not here;
// loadLevel takes them from a row of their own.
constexpr Strip k3DStrips[] = {
    {27, {kAlongX, kAlongY, kLow}}, {25, {kAlongX, kAlongY, kHigh}}, {26, {kAlongX, kLow, kAlongY}},
    {29, {kAlongX, kHigh, kAlongY}}, {28, {kLow, kAlongY, kAlongX}}, {30, {kHigh, kAlongY, kAlongX}},
    {4, {kAlongX, kLow, kLow}},      {5, {kAlongX, kHigh, kLow}},    {6, {kLow, kAlongX, kLow}},
    {7, {kHigh, kAlongX, kLow}},     {9, {kAlongX, kLow, kHigh}},    {11, {kAlongX, kHigh, kHigh}},
    {12, {kLow, kAlongX, kHigh}},    {13, {kHigh, kAlongX, kHigh}},  {14, {kLow, kLow, kAlongX}},
    {15, {kHigh, kLow, kAlongX}},    {21, {kLow, kHigh, kAlongX}},   {23, {kHigh, kHigh, kAlongX}},
};

// Maps 0 to 0.0 and the largest value of that many bits to 1.0, so 128 of 8 bits gives 128/255,
// about 0.502. The shift is done in 64 bits because bits may be 32. Callers mask the value first,
// or the result would pass 1.
float unitOf(std::uint32_t value, unsigned bits) {
  return static_cast<float>(static_cast<double>(value) / static_cast<double>((std::uint64_t{1} << bits) - 1));
}

// unitOf of each 8-bit value, the components of most texels.
const std::array<float, 256> kUnit8 = [] {
  std::array<float, 256> out{};
  for (std::uint32_t v = 0; v < 256; ++v) out[v] = unitOf(v, 8);
  return out;
}();

// The mask lets callers pass a shifted word without clearing the bits above the byte.
float unitOfByte(std::uint32_t value) { return kUnit8[value & 0xFF]; }

// Written so that NaN fails the first test and becomes 0.
double clampUnit(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

}  // namespace

// Stores a register's value and brings the derived state up to date. Matrix, plane, coordinate,
// offset and scale words return early, since they are read straight from w_ when used and decode
// takes nothing from them. The result is false for a register that is not one of the unit's words.
bool TextureUnit::written(std::uint32_t reg, std::uint32_t value) {
  const float f = std::bit_cast<float>(value);
  if (reg >= tex::kMatrix && reg < tex::kMatrix + 64) {
    w_.matrix[(reg - tex::kMatrix) / 4] = f;
    return true;
  }
  if (reg >= tex::kPlanes && reg < tex::kPlanes + 64) {
    // The planes arrive component by component but are kept by coordinate. An offset of 0x24 gives
    // k = 2 and c = 1, the z factor of t.
    const std::uint32_t k = (reg - tex::kPlanes) / 16;
    const std::uint32_t c = (reg - tex::kPlanes) % 16 / 4;
    w_.planes[c][k] = f;
    return true;
  }
  if (reg >= tex::kCoordinates && reg < tex::kCoordinates + 16) {
    w_.current[(reg - tex::kCoordinates) / 4] = f;
    return true;
  }
  if (reg >= tex::kOffset && reg < tex::kOffset + 12) {
    w_.offset[(reg - tex::kOffset) / 4] = f;
    return true;
  }
  if (reg >= tex::kScale && reg < tex::kScale + 12) {
    w_.scale[(reg - tex::kScale) / 4] = f;
    return true;
  }
  switch (reg) {
    case tex::kSlot:
      w_.slot = value;
      // Slot, mode, levels, border and size all shape the stored texels, so a write to any of them
      // makes prepare load again. The environment colour and vertex mode do not, and leave the
      // levels as they are.
      fresh_ = false;
      break;
    case tex::kMode:
      w_.mode = value;
      fresh_ = false;
      break;
    case tex::kLevels:
      w_.levels = value;
      fresh_ = false;
      break;
    case tex::kBorder:
      w_.border = value;
      fresh_ = false;
      break;
    case tex::kSize:
      w_.size = value;
      fresh_ = false;
      break;
    case tex::kEnvironmentColour:
      w_.envColour = value;
      break;
    case tex::kVertexMode:
      w_.vertexMode = value;
      break;
    default:
      return false;
  }
  decode();
  return true;
}

// Takes in the words shared with other stages. None of them changes how texels are decoded or laid
// out, so the loaded levels stay valid.
void TextureUnit::stages(std::uint32_t fragmentMode, std::uint32_t environment, std::uint32_t geometryMode) {
  w_.fragmentMode = fragmentMode;
  w_.env = environment;
  w_.geometryMode = geometryMode;
  decode();
}

void TextureUnit::reset() {
  w_ = Words{};
  fresh_ = false;
  levels_.clear();
  // Must follow the clearing of w_, so that the derived fields match the zeroed words.
  decode();
}

// Works out every derived field from the words alone, so it can be run again after any write. It
// does not touch the levels or fresh_.
void TextureUnit::decode() {
  const std::uint32_t mode = w_.mode;
  // Codes 0, 1 and 2 mean one, two and three dimensions; code 3 is held to three, the size of the
  // per-axis arrays.
  dimension_ = std::min<unsigned>((mode >> 23 & 3) + 1, 3);
  coordinates_ = w_.geometryMode >> kSetShift & 3;
  minFilter_ = std::min<unsigned>(mode >> 19 & 7, 5);
  magLinear_ = (mode >> 18 & 1) != 0;
  for (unsigned c = 0; c < 3; ++c) wraps_[c] = mode >> kWrapShifts[c] & 7;
  const unsigned layout = mode >> 12 & 7;
  compare_ = layout == kDepth && (mode & kCompare) != 0;
  atLeast_ = (mode & kAtLeast) != 0;
  unsigned min = minFilter_;
  // A compared depth texture uses level 0 only: filters 0 and 2 become nearest and the others
  // linear. This has to come before mipmapped_, lodNeeded_ and magnifyUpTo_, which are taken from
  // the folded value.
  if (compare_) min = min == 0 || min == kNearestMipmapNearest ? 0 : 1;
  minFilter_ = min;
  mipmapped_ = min >= kNearestMipmapNearest;
  // The level of detail matters only where minification and magnification
  // differ.
  lodNeeded_ = mipmapped_ || min != (magLinear_ ? 1u : 0u);
  // GL moves the switch from magnification to minification up to 0.5 when a linear magnifier meets
  // a filter that is nearest within a level. The other pairs switch at 0.
  magnifyUpTo_ = magLinear_ && (min == kNearestMipmapNearest || min == kNearestMipmapLinear) ? 0.5 : 0.0;
  // The word holds alpha in its top byte, then red, green and blue; the array is in red, green,
  // blue, alpha order.
  envColour_ = {static_cast<double>(w_.envColour >> 16 & 0xFF) / 255.0,
                static_cast<double>(w_.envColour >> 8 & 0xFF) / 255.0, static_cast<double>(w_.envColour & 0xFF) / 255.0,
                static_cast<double>(w_.envColour >> 24) / 255.0};
  colourCode_ = w_.env >> 20 & 7;
  alphaCode_ = w_.env >> 24 & 7;
  deviceWords_ = (w_.geometryMode & kDeviceWords) != 0;
  sphereMapped_ = false;
  for (unsigned c = 0; c < 2; ++c) {
    // Set only if s or t is both generated and sphere-mapped, the same two tests under which
    // vertexCoordinates reads its sphere argument.
    if ((w_.geometryMode & kGenerated[c]) != 0 && (w_.vertexMode & kSphereMapped[c]) != 0) sphereMapped_ = true;
  }
  active_ = (w_.fragmentMode & kTextureApplied) != 0 && (coordinates_ != 0 || deviceWords_);
}

// Starts from the current coordinates, replaces the generated ones, then applies the texture
// matrix. A coordinate that is not generated passes through to the matrix unchanged.
std::array<double, 4> TextureUnit::vertexCoordinates(const std::array<float, 4>& position,
                                                     const std::array<double, 2>* sphere) const {
  std::array<double, 4> t = {w_.current[0], w_.current[1], w_.current[2], w_.current[3]};
  for (unsigned c = 0; c < 4; ++c) {
    if ((w_.geometryMode & kGenerated[c]) == 0) continue;
    if (c < 2 && (w_.vertexMode & kSphereMapped[c]) != 0) {
      // Without sphere coordinates the current value stays in place.
      if (sphere != nullptr) t[c] = (*sphere)[c];
      continue;
    }
    const auto& p = w_.planes[c];
    t[c] = double{p[0]} * position[0] + double{p[1]} * position[1] + double{p[2]} * position[2] +
           double{p[3]} * position[3];
  }
  // Both bits are needed; with either one clear the matrix is skipped.
  if ((w_.geometryMode & kMatrixInUse) != 0 && (w_.geometryMode & kMatrixNotIdentity) != 0) {
    const auto& m = w_.matrix;
    std::array<double, 4> out{};
    for (unsigned j = 0; j < 4; ++j) {
      // The matrix is stored column by column, so m[4 + j] is row j of the second column. The
      // results go to out because each row needs all four old coordinates.
      out[j] = double{m[j]} * t[0] + double{m[4 + j]} * t[1] + double{m[8 + j]} * t[2] + double{m[12 + j]} * t[3];
    }
    t = out;
  }
  return t;
}

// ---- Texture memory ----

std::array<float, 4> TextureUnit::texelOf(std::uint32_t v) const {
  const unsigned layout = w_.mode >> 12 & 7;
  const unsigned size = w_.mode >> 16 & 3;
  const unsigned bits = size == 0 ? 8 : size == 1 ? 16 : 32;
  // Shifting a 32-bit one by 32 is undefined, so the full mask is written out for that size.
  const std::uint32_t one = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  switch (layout) {
    case kRgba:
    case kRgb: {
      const float a = layout == kRgb ? 1.0f : unitOfByte(v >> 24);
      return {unitOfByte(v >> 16), unitOfByte(v >> 8), unitOfByte(v), a};
    }
    case kLuminanceAlpha: {
      // Here the size counts each component, not the pair: with size code 0, 0xFF80 gives
      // luminance 1.0 and alpha 128/255.
      const unsigned half = bits == 8 ? 8 : 16;
      const float l = unitOf(v >> half & ((1u << half) - 1), half);
      return {l, l, l, unitOf(v & ((1u << half) - 1), half)};
    }
    case kLuminance: {
      const float l = unitOf(v & one, bits);
      return {l, l, l, 1.0f};
    }
    case kAlpha:
      return {0.0f, 0.0f, 0.0f, unitOf(v & one, bits)};
    case kIntensity: {
      const float i = unitOf(v & one, bits);
      return {i, i, i, i};
    }
    case kDepth: {
      // A 32-bit word carries its depth in the upper 24 bits, and the low byte is dropped.
      const float d = bits == 32 ? unitOf(v >> 8, 24) : unitOf(v & 0xFFFF, 16);
      return {d, d, d, d};
    }
    default:
      return {0.0f, 0.0f, 0.0f, 1.0f};
  }
}

std::array<float, 4> TextureUnit::borderTexel() const {
  if ((w_.mode >> 12 & 7) == kDepth) {
    // For depth layouts only the top byte of the border word counts, whatever the texel size:
    // 0x80000000 gives 128/255.
    const float d = unitOf(w_.border >> 24, 8);
    return {d, d, d, d};
  }
  return texelOf(w_.border);
}

// To be called before sampling: it loads the levels if a word or the board's texel generation has
// changed since the last load. An inactive unit returns first, so its texture memory is not read.
bool TextureUnit::prepare() {
  if (!active_) return false;
  if (!fresh_ || generation_ != board_.texelGeneration_) load();
  return !levels_.empty();
}

void TextureUnit::load() {
  fresh_ = true;
  generation_ = board_.texelGeneration_;
  // The levels' room is kept from one load to the next: a large texture
  // taken in again does not allocate (and touch) it anew.
  const std::array<unsigned, 3> log2 = {w_.size >> 8 & 0xF, w_.size >> 4 & 0xF, w_.size & 0xF};
  // The longest side among the axes in use sets how many levels can exist. With sizes 8 by 32 top
  // is 5, giving at most levels 0 to 5.
  unsigned top = log2[0];
  if (dimension_ >= 2) top = std::max(top, log2[1]);
  if (dimension_ >= 3) top = std::max(top, log2[2]);
  // A level count of 0 is taken as 1, which also keeps count - 1 from wrapping round.
  const unsigned count = std::max(1u, w_.levels >> 24 & 0x1F);
  const unsigned last = mipmapped_ ? std::min(count - 1, top) : 0;
  levels_.resize(last + 1);
  for (unsigned i = 0; i <= last; ++i) {
    Level& level = levels_[i];
    for (unsigned c = 0; c < 3; ++c) {
      // Each side halves per level but stops at 1, so 8 by 32 is 1 by 2 at level 4. Axes not in
      // use have length 1.
      level.size[c] = c < dimension_ ? std::max(1, static_cast<int>((1u << log2[c]) >> i)) : 1;
      // The ratio of real sizes, not a plain power of two, because a side may have stopped at 1.
      // Level 0 is sized first, so its lengths are ready for the later levels.
      level.scale[c] = static_cast<double>(level.size[c]) / static_cast<double>(levels_[0].size[c]);
    }
    // The board names a level by the log2 of its longest side, so the code falls as i rises.
    loadLevel(level, top - i);
  }
}

// Fills one level whose size is already set: first the border colour everywhere, then the image,
// then the texture's own border if it has one.
void TextureUnit::loadLevel(Level& level, unsigned code) const {
  const unsigned descriptor = w_.slot >> 8 & 0xFF;
  const unsigned subSlot = w_.slot & 0xF;
  const int w = level.size[0];
  const int h = level.size[1];
  const int d = level.size[2];
  const std::ptrdiff_t across = w + 2;
  const std::ptrdiff_t down = dimension_ >= 2 ? h + 2 : 1;
  const std::ptrdiff_t deep = dimension_ >= 3 ? d + 2 : 1;
  level.stride = {1, across, across * down};
  // Texels run from -1 to the size on each axis in use, and origin is the index of texel 0. A 4 by
  // 4 level has rows of 6 and origin 7, so (-1, -1) is index 0 and (4, 4) is 35, the last of 36.
  level.origin = 1 + (dimension_ >= 2 ? level.stride[1] : 0) + (dimension_ >= 3 ? level.stride[2] : 0);
  // Border texels the kernel did not load take the border colour.
  const std::array<float, 4> border = borderTexel();
  level.texels.assign(static_cast<std::size_t>(across * down * deep), border);
  auto put = [&](int i, int j, int k, std::uint32_t value) {
    level.texels[static_cast<std::size_t>(level.origin + i * level.stride[0] + j * level.stride[1] +
                                          k * level.stride[2])] = texelOf(value);
  };
  // The image: slice k, row j from texel 0.
  for (int k = 0; k < d; ++k) {
    for (int j = 0; j < h; ++j) {
      const TexelRow* row =
          board_.texelRow(descriptor, subSlot, code, static_cast<unsigned>(k), static_cast<unsigned>(j), false);
      for (int i = 0; i < w; ++i) {
        // A missing row, or one shorter than the level, supplies 0 for the texels it lacks, and
        // texelOf decodes that like any other value.
        put(i, j, k, row != nullptr && static_cast<std::size_t>(i) < row->size() ? (*row)[static_cast<std::size_t>(i)] : 0);
      }
    }
  }
  // With this bit set the border colour stays all round. Otherwise the strips and corners below
  // overwrite the whole border, with 0 where a row is missing or short.
  if ((w_.mode & kNoBorder) != 0) return;
  // The texture's own border texels, from their strips.
  const std::array<int, 3> size = {w, h, d};
  // Finds which axes x and y run along, then reads one row per y. For code 28 x runs along the
  // third axis and y along the second, with the first fixed at -1.
  auto strip = [&](const Strip& s) {
    int across = 1;
    int down = 1;
    int acrossAxis = -1;
    int downAxis = -1;
    for (int axis = 0; axis < 3; ++axis) {
      if (s.place[axis] == kAlongX) {
        across = size[axis];
        acrossAxis = axis;
      }
      if (s.place[axis] == kAlongY) {
        down = size[axis];
        downAxis = axis;
      }
    }
    for (int y = 0; y < down; ++y) {
      const TexelRow* row = board_.texelRow(descriptor, subSlot, code, s.code, static_cast<unsigned>(y), true);
      for (int x = 0; x < across; ++x) {
        std::array<int, 3> c{};
        for (int axis = 0; axis < 3; ++axis) {
          switch (s.place[axis]) {
            case kLow:
              c[axis] = -1;
              break;
            case kHigh:
              c[axis] = size[axis];
              break;
            case kZero:
              c[axis] = 0;
              break;
            default:
              c[axis] = axis == acrossAxis ? x : axis == downAxis ? y : 0;
              break;
          }
        }
        put(c[0], c[1], c[2], row != nullptr && static_cast<std::size_t>(x) < row->size() ? (*row)[static_cast<std::size_t>(x)] : 0);
      }
    }
  };
  // A 1D texture has no strips: its two border texels are the corners read below.
  if (dimension_ == 2) {
    for (const Strip& s : k2DStrips) strip(s);
  } else if (dimension_ == 3) {
    for (const Strip& s : k3DStrips) strip(s);
  }
  // The corners: bit 0 of the port's x the right side, bit 1 the top, bit
  // 2 the back.
  const TexelRow* corners = board_.texelRow(descriptor, subSlot, code, 0, 0, true);
  const unsigned cornerCount = 1u << dimension_;
  for (unsigned p = 0; p < cornerCount; ++p) {
    const int i = (p & 1) != 0 ? w : -1;
    const int j = dimension_ < 2 ? 0 : (p & 2) != 0 ? h : -1;
    const int k = dimension_ < 3 ? 0 : (p & 4) != 0 ? d : -1;
    // In 2D, p = 2 is the left side (-1) at the top (h).
    put(i, j, k, corners != nullptr && p < corners->size() ? (*corners)[p] : 0);
  }
}

// ---- The environment ----

void TextureUnit::apply(std::array<double, 4>& c, const TexturePlaneValues& t) const {
  const double q = t.at[3];
  // The texel coordinates of level 0: s, t and r divided by q, scaled.
  std::array<double, 3> u{};
  std::array<double, 3> n{};  // s, t, r
  // A q of 0 gives 0 for s, t and r, so the sample falls at the offset and no infinity reaches the
  // sampler from this division.
  const double w = q != 0.0 ? 1.0 / q : 0.0;
  // All three are worked out even for 1D and 2D textures, because the depth compare reads u[2] as
  // its reference.
  for (unsigned k = 0; k < 3; ++k) {
    n[k] = t.at[k] * w;
    u[k] = n[k] * double{w_.scale[k]} + double{w_.offset[k]};
  }
  const double lambda = lodNeeded_ ? lambdaOf(t, n) : 0.0;
  const std::array<float, 4> texel = sample(u, lambda);
  environment(c, {texel[0], texel[1], texel[2], texel[3]});
}

// Combines fragment colour c with texel ct, colour and alpha each by its own code. A code with no
// case keeps the incoming value.
void TextureUnit::environment(std::array<double, 4>& c, const std::array<double, 4>& ct) const {
  std::array<double, 4> out = c;
  switch (colourCode_) {
    case 0:
      for (unsigned k = 0; k < 3; ++k) out[k] = c[k] * ct[k];
      break;
    case 2:
      for (unsigned k = 0; k < 3; ++k) out[k] = ct[k];
      break;
    case 3:
      // Blend: with c = 0.8, texel 0.25 and environment 0.4 the result is 0.6 + 0.1 = 0.7.
      for (unsigned k = 0; k < 3; ++k) out[k] = c[k] * (1.0 - ct[k]) + envColour_[k] * ct[k];
      break;
    case 4:
      // Decal: the texel's alpha, not its colour, sets the mix.
      for (unsigned k = 0; k < 3; ++k) out[k] = c[k] * (1.0 - ct[3]) + ct[k] * ct[3];
      break;
    default:
      break;
  }
  switch (alphaCode_) {
    case 0:
      out[3] = c[3] * ct[3];
      break;
    case 2:
      out[3] = ct[3];
      break;
    case 3:
      out[3] = c[3] * (1.0 - ct[3]) + envColour_[3] * ct[3];
      break;
    default:
      break;
  }
  // c is written only here, so every formula above reads the incoming colour.
  for (unsigned k = 0; k < 4; ++k) c[k] = clampUnit(out[k]);
}

}  // namespace qlp::board

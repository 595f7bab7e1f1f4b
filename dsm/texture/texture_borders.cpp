// Border texels of the software texture images (see texture_borders.h).
#include "texture/texture_borders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "saturating_int.h"
#include "texture/texel_conversion.h"
#include "texture/texture_images.h"

// Scales by the largest value of the width, so 0.5 at 8 bits gives 127.5 and is stored as 127,
// while 2.0 gives 510 and is capped at 255.
std::uint32_t dsmBorderComponent(GLfloat value, int bits) {
  // The 32-bit scale is written out because shifting a 32-bit one by 32 is undefined. A double
  // holds 4294967295 exactly, which a float cannot.
  const double scale = bits == 32 ? 4294967295.0 : static_cast<double>((std::uint32_t{1} << bits) - 1);
  const double scaled = static_cast<double>(value) * scale;
  // The saturating conversion only keeps the value within 32 bits; the minimum then brings it down
  // to the component's own range.
  return std::min<std::uint32_t>(qlSaturatingUint32(scaled), static_cast<std::uint32_t>(scale));
}

namespace {

// The copy through memcpy needs no alignment of the target and stores the value in the host's byte
// order.
void put16(BYTE* at, std::uint32_t value) {
  const std::uint16_t v = static_cast<std::uint16_t>(value);
  std::memcpy(at, &v, 2);
}

// True when a component of `tag` still holds the layout marker: 0x81, or
// 0x0081 for 16-bit components (also 0x81 in every byte, as the client
// driver lays it out).
bool holdsMarker(const BYTE* tag, const DsmBorderTexel& value) {
  // Steps from component to component, not byte to byte, so that a 16-bit value is compared whole:
  // 0x8112 contains the byte 0x81 but is no marker.
  for (int at = 0; at < value.texelBytes; at += value.componentBytes) {
    switch (value.componentBytes) {
      case 1:
        if (tag[at] == 0x81) return true;
        break;
      case 2: {
        std::uint16_t c;
        std::memcpy(&c, tag + at, 2);
        if (c == 0x0081 || c == 0x8181) return true;
        break;
      }
      default: {
        std::uint32_t c;
        std::memcpy(&c, tag + at, 4);
        if (c == 0x81818181u) return true;
        break;
      }
    }
  }
  return false;
}

// The first texel of slice k of a 3D level (k from -1 to D in data
// coordinates).
BYTE* sliceOf(const DsmLevelImage& image, INT k) {
  // Slice -1 is the fourth slice of the allocation (index 3), since the margin precedes the data.
  // The product is formed in 64 bits because a large level can exceed 32.
  return image.image + std::int64_t{k + DSM_TEXTURE_MARGIN} * image.sliceBytes;
}

// Writes the border texel at (i, j) of a slice, in data coordinates (the
// slice's first data texel is (0, 0)).
void put(const DsmLevelImage& image, const DsmBorderTexel& value, INT i, INT j, BYTE* slice) {
  // For an RGBA level 8 texels wide a row is 4 * (8 + 2 * 4) = 64 bytes, so border texel (-1, -1)
  // lies at 3 * 64 + 3 * 4 = 204.
  BYTE* at = slice +
             std::int64_t{j + DSM_TEXTURE_MARGIN} * image.rowBytes +
             std::int64_t{i + DSM_TEXTURE_MARGIN} * image.texelBytes;
  std::memcpy(at, value.bytes, static_cast<std::size_t>(value.texelBytes));
}

// The ring of a slice (of a 1D or 2D level: its image): rows -1 and H over
// columns -1 .. W, columns -1 and W over the rows between.
void fillRing(const DsmLevelImage& image, const DsmBorderTexel& value, BYTE* slice) {
  // These two rows include the four corners, which is why the column loop below covers rows 0 to H
  // - 1 alone.
  for (INT i = -1; i <= image.width; ++i) {
    put(image, value, i, -1, slice);
    put(image, value, i, image.height, slice);
  }
  for (INT j = 0; j < image.height; ++j) {
    put(image, value, -1, j, slice);
    put(image, value, image.width, j, slice);
  }
}

// Unlike the ring this also covers the interior: the slices before and after the data hold no
// image texels, and a sample stepping out in depth can land anywhere on them.
void fillSlice(const DsmLevelImage& image, const DsmBorderTexel& value, BYTE* slice) {
  for (INT j = -1; j <= image.height; ++j) {
    for (INT i = -1; i <= image.width; ++i) put(image, value, i, j, slice);
  }
}

// The filler of every dimension: the tag test, then the shell.
void fillLevels(OglTextureObject* texture, const DsmBorderTexel& value, INT highestLevel, bool threeD) {
  // The caller's level may exceed the array, so it is capped at the last entry; a negative level
  // fills nothing.
  const INT last = std::min(highestLevel, OGL_TEXTURE_LEVELS - 1);
  for (INT level = 0; level <= last; ++level) {
    DsmLevelImage image{};
    // The value was built for level 0's code. A level with smaller texels is passed over, as each
    // write would spill into the neighbouring texel.
    if (!dsmLevelImage(texture, level, image) || image.texelBytes < value.texelBytes) continue;
    // A matching tag alone is not enough: in a newly laid out level the marker may equal the
    // border colour while the shell is still unwritten. The price is that a colour with a
    // component of 0x81 (129 of 255) is filled again on each call.
    if (std::memcmp(image.image, value.bytes, static_cast<std::size_t>(value.texelBytes)) == 0 &&
        !holdsMarker(image.image, value)) {
      continue;
    }
    // The tag sits in the outermost corner of the margin, while the shell starts three texels
    // further in, so the fill does not overwrite it.
    std::memcpy(image.image, value.bytes, static_cast<std::size_t>(value.texelBytes));
    if (!threeD) {
      fillRing(image, value, image.image);
      continue;
    }
    // Each data slice gets its own tag and ring; the two slices outside the data are filled whole
    // afterwards.
    for (INT k = 0; k < image.depth; ++k) {
      std::memcpy(sliceOf(image, k), value.bytes, static_cast<std::size_t>(value.texelBytes));
      fillRing(image, value, sliceOf(image, k));
    }
    fillSlice(image, value, sliceOf(image, -1));
    fillSlice(image, value, sliceOf(image, image.depth));
  }
}

bool isClamp(GLenum wrap) { return wrap == GL_CLAMP || wrap == GL_CLAMP_TO_BORDER || wrap == GL_CLAMP_TO_EDGE; }

}  // namespace

bool dsmBorderTexel(DWORD code, const GLfloat color[4], DsmBorderTexel& out) {
  // Clears all four bytes, so those beyond texelBytes are 0, and so is the whole value when the
  // code is refused.
  out = DsmBorderTexel{};
  const GLfloat r = color[0];
  const GLfloat a = color[3];
  switch (code) {
    case DSM_TEXEL_RGBA:
    case DSM_TEXEL_RGB:
      for (int c = 0; c < 3; ++c) out.bytes[c] = static_cast<BYTE>(dsmBorderComponent(color[c], 8));
      // RGB texels keep their padding byte at 0, whatever alpha the border colour has.
      out.bytes[3] = code == DSM_TEXEL_RGBA ? static_cast<BYTE>(dsmBorderComponent(a, 8)) : 0;
      out.texelBytes = 4;
      out.componentBytes = 1;
      return true;
    case DSM_TEXEL_LUMINANCE_ALPHA16:
      put16(out.bytes, dsmBorderComponent(r, 16));
      put16(out.bytes + 2, dsmBorderComponent(a, 16));
      out.texelBytes = 4;
      out.componentBytes = 2;
      return true;
    case DSM_TEXEL_LUMINANCE_ALPHA8:
      out.bytes[0] = static_cast<BYTE>(dsmBorderComponent(r, 8));
      out.bytes[1] = static_cast<BYTE>(dsmBorderComponent(a, 8));
      out.texelBytes = 2;
      out.componentBytes = 1;
      return true;
    case DSM_TEXEL_LUMINANCE16:
    case DSM_TEXEL_INTENSITY16:
    case DSM_TEXEL_ALPHA16:
    case DSM_TEXEL_DEPTH16:
      put16(out.bytes,
            dsmBorderComponent(code == DSM_TEXEL_LUMINANCE16 || code == DSM_TEXEL_INTENSITY16 ? r : a, 16));
      out.texelBytes = 2;
      out.componentBytes = 2;
      return true;
    case DSM_TEXEL_LUMINANCE8:
    case DSM_TEXEL_INTENSITY8:
    case DSM_TEXEL_ALPHA8:
      out.bytes[0] = static_cast<BYTE>(dsmBorderComponent(code == DSM_TEXEL_ALPHA8 ? a : r, 8));
      out.texelBytes = 1;
      out.componentBytes = 1;
      return true;
    case DSM_TEXEL_DEPTH32: {
      const std::uint32_t v = dsmBorderComponent(a, 32);
      std::memcpy(out.bytes, &v, 4);
      out.texelBytes = 4;
      out.componentBytes = 4;
      return true;
    }
    default:
      return false;
  }
}

void _qlTalvorDSM_fillBorder1D(OglTextureObject* texture, const DsmBorderTexel& value, INT highestLevel) {
  fillLevels(texture, value, highestLevel, false);
}

// Shares the 1D path: a 1D level image has a height of at least 1 and the same margin rows, so its
// ring is rows -1 and 1 around row 0.
void _qlTalvorDSM_fillBorder2D(OglTextureObject* texture, const DsmBorderTexel& value, INT highestLevel) {
  fillLevels(texture, value, highestLevel, false);
}

void _qlTalvorDSM_fillBorder3D(OglTextureObject* texture, const DsmBorderTexel& value, INT highestLevel) {
  fillLevels(texture, value, highestLevel, true);
}

// The cheap tests come first, so no level is touched unless a sampler could read the shell.
void dsmFillTextureBorders(OglTextureObject* texture, INT dimension, const OglTextureParams& params,
                           INT maxLevel) {
  if (texture == nullptr || dimension < 0 || dimension > 2) return;
  const OglTextureLevel& base = texture->levels[0];
  if (base.image == nullptr || base.border != 0) return;
  const OglTextureParams p = params;
  // GL_NEAREST_MIPMAP_LINEAR is left out on purpose of the test: it blends two levels but takes
  // one texel from each, so its footprint stays inside the image.
  const bool linear = p.minFilter == GL_LINEAR || p.minFilter == GL_LINEAR_MIPMAP_NEAREST ||
                      p.minFilter == GL_LINEAR_MIPMAP_LINEAR || p.magFilter == GL_LINEAR;
  // Clamping to the border reads the shell even with nearest filtering, so it counts on its own.
  const bool toBorder =
      p.wrapS == GL_CLAMP_TO_BORDER || p.wrapT == GL_CLAMP_TO_BORDER || p.wrapR == GL_CLAMP_TO_BORDER;
  if (!linear && !toBorder) return;
  // Matters for linear filtering only, because a border clamp has already passed as a clamp mode.
  // One clamped coordinate is enough to go on.
  if (!isClamp(p.wrapS) && !isClamp(p.wrapT) && !isClamp(p.wrapR)) return;
  DsmBorderTexel value{};
  // Level 0's code stands for the whole texture; the filler checks each level's texel size against
  // it.
  if (!dsmBorderTexel(base.texelFormat & 0xF, p.borderColor, value)) return;
  switch (dimension) {
    case 0:
      _qlTalvorDSM_fillBorder1D(texture, value, maxLevel);
      break;
    case 1:
      _qlTalvorDSM_fillBorder2D(texture, value, maxLevel);
      break;
    default:
      _qlTalvorDSM_fillBorder3D(texture, value, maxLevel);
      break;
  }
}

// Texel formats and the texture size check (see texel_formats.h).
#include "texture/texel_formats.h"

#include <cstdint>

#include "core/dsm_current.h"
#include "dsm/texture_blocks.h"

namespace {

// A stored form: texel code, component sizes in bytes, bytes per texel.
struct TexelForm {
  INT code;
  // Indexed as red (or luminance, intensity, depth), green, blue, alpha, so a form with alpha
  // alone fills index 3 and leaves the first three 0.
  INT sizes[4];
  INT bytes;
};
constexpr TexelForm kLuminance{6, {1, 0, 0, 0}, 1};
constexpr TexelForm kLuminanceAlpha{3, {2, 0, 0, 2}, 4};  // 16-bit components
// Four bytes for three colours: the fourth byte pads the texel to the RGBA stride, and its size is
// still listed as 1.
constexpr TexelForm kRgb{2, {1, 1, 1, 1}, 4};
constexpr TexelForm kRgba{1, {1, 1, 1, 1}, 4};
constexpr TexelForm kDepth{12, {4, 0, 0, 0}, 4};
constexpr TexelForm kAlpha{8, {0, 0, 0, 1}, 1};
constexpr TexelForm kIntensity{10, {1, 0, 0, 0}, 1};
// The 0 in bytes is what the size check tests to reject an internal format.
constexpr TexelForm kNone{0, {0, 0, 0, 0}, 0};

// Internal formats first..last, each kept in one form.
struct FormatRange {
  GLenum first;
  GLenum last;
  const TexelForm* form;
};
// Both ends of a range are inclusive and rely on the GL numbering sized formats consecutively:
// GL_RGB5_A1 (0x8057) is found between GL_RGBA2 (0x8055) and GL_RGBA16 (0x805B). The legacy
// component counts 1 to 4 have rows of their own.
constexpr FormatRange kFormats[] = {
    {1, 1, &kLuminance},
    {GL_LUMINANCE, GL_LUMINANCE, &kLuminance},
    {GL_LUMINANCE4, GL_LUMINANCE16, &kLuminance},
    {2, 2, &kLuminanceAlpha},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, &kLuminanceAlpha},
    {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16, &kLuminanceAlpha},
    {3, 3, &kRgb},
    {GL_RGB, GL_RGB, &kRgb},
    {GL_R3_G3_B2, GL_R3_G3_B2, &kRgb},
    {GL_RGB4, GL_RGB16, &kRgb},
    {GL_BGR_EXT, GL_BGR_EXT, &kRgb},
    {4, 4, &kRgba},
    {GL_RGBA, GL_RGBA, &kRgba},
    {GL_RGBA2, GL_RGBA16, &kRgba},
    {GL_BGRA_EXT, GL_BGRA_EXT, &kRgba},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, &kDepth},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, &kDepth},
    {GL_ALPHA, GL_ALPHA, &kAlpha},
    {GL_ALPHA4, GL_ALPHA16, &kAlpha},
    {GL_INTENSITY, GL_INTENSITY, &kIntensity},
    {GL_INTENSITY4, GL_INTENSITY16, &kIntensity},
};

// Scans the table in order and answers the first range that holds the value. The reference is to a
// constant of static lifetime, so callers may keep it.
const TexelForm& formOf(GLenum internalFormat) {
  for (const FormatRange& range : kFormats) {
    if (internalFormat >= range.first && internalFormat <= range.last) return *range.form;
  }
  return kNone;
}

// Hardware texel format by texel code (low four bits).
constexpr WORD kHardwareFormats[16] = {0, 1, 1, 3, 4, 5, 9, 7, 11, 6, 10, 8, 12, 0, 0, 0};

}  // namespace

// The requested precision does not select the form: GL_LUMINANCE16 is kept as code 6 with one
// byte, and GL_RGB5 as code 2 with four bytes and sizes 1, 1, 1, 1.
void _qlTalvorDSM_chooseTexFormat(GLenum internalFormat, GLenum, INT* texelFormat, INT* bytesPerTexel,
                                  INT* componentSizes) {
  const TexelForm& form = formOf(internalFormat);
  *texelFormat = form.code;
  *bytesPerTexel = form.bytes;
  if (componentSizes != nullptr) {
    for (int c = 0; c < 4; ++c) componentSizes[c] = form.sizes[c];
  }
}

INT _qlTalvorDSM_checkTextureSize(INT dimension, GLint, GLenum internalFormat, GLsizei width, GLsizei height,
                                  GLsizei depth, GLint border, GLenum, GLenum type) {
  // Negative sizes must go before the casts to unsigned below, which would turn -1 into
  // 4294967295.
  if (dimension < 0 || dimension > 2 || width < 0 || height < 0 || depth < 0) return 0;
  INT code = 0;
  INT bytes = 0;
  _qlTalvorDSM_chooseTexFormat(internalFormat, type, &code, &bytes, nullptr);
  if (bytes == 0) return 0;
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  // Without a current context the flag counts as clear, so the mip chain is included in the size.
  const bool bilinear = record != nullptr && (record->featureFlags & QL_FEATURE_FORCE_BILINEAR) != 0;
  const std::uint32_t flags = (border != 0 ? QL_TEXTURE_BLOCKS_BORDER : 0) | (bilinear ? 0 : QL_TEXTURE_BLOCKS_CHAIN);
  // The block count takes the number of dimensions (index 0 becomes 1) and bits per texel, so a
  // four-byte form passes 32.
  const std::uint64_t blocks =
      qlTextureBlocks(static_cast<std::uint32_t>(dimension) + 1, static_cast<std::uint32_t>(width),
                      static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(depth),
                      8 * static_cast<std::uint32_t>(bytes), flags);
  return blocks <= QL_TEXTURE_BANK_BLOCKS ? 1 : 0;
}

// The mask keeps the index inside the 16 entries. RGBA and RGB (codes 1 and 2) share hardware
// format 1.
WORD dsmHardwareTexelFormat(DWORD texelCode) { return kHardwareFormats[texelCode & 0xF]; }

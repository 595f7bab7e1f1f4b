// The texture validation (see texture_validation.h).
#include "texture/texture_validation.h"

#include "core/register_image.h"
#include "core/selection_bits.h"
#include "core/state_writers.h"
#include "icd/env_table.h"
#include "icd/icd_exports.h"
#include "icd/ogl_color_table.h"
#include "icd/ogl_texture.h"
#include "texture/texel_conversion.h"
#include "texture/texture_borders.h"
#include "texture/texture_unit.h"

namespace {

// Mask bit that makes _qlTalvorDSM_validateTexture run the capture again before its other steps,
// even when the record already has a texture state.
constexpr DWORD kCapture = 0x1000;
constexpr DWORD kReasonNotResident = 0x1;
constexpr DWORD kReasonsSoftwareGeometry = 0x2 | 0x4 | 0x8;
constexpr DWORD kFeaturesSoftwareGeometry = 0x1 | 0x800;
constexpr DWORD kFeatureNoHwTextureOff = 0x400;
constexpr int kDimension3D = 2;
constexpr int kHintPerspective = 0;

// The three bits are cleared together before one is set, so enabling one dimension also drops the
// previous one.
constexpr DWORD kTexturing = REMF_TEXTURE_1D | REMF_TEXTURE_2D | REMF_TEXTURE_3D;
// Indexed by the result of dsmTextureDimension, which must therefore stay within 0 to 2.
constexpr DWORD kDimensionBits[3] = {REMF_TEXTURE_1D, REMF_TEXTURE_2D, REMF_TEXTURE_3D};

// The texture-lighting modes of the environment that light before texturing.
constexpr GLint kPrelightModes[] = {0x8169, 0x2103};

// Raw texel component to colour-table index, by the code's component size.
float colorTableScale(DWORD code, DWORD entries) {
  // The largest raw value has to land on the last entry, hence the entry count less one. With 16
  // entries and one-byte components the scale is 15 / 255, so raw 255 gives index 15 and raw 0
  // gives index 0.
  const double count = static_cast<double>(entries) - 1.0;
  switch (dsmTexelLayout(code).componentBytes) {
    case 1:
      return static_cast<float>(count / 255.0);
    case 2:
      return static_cast<float>(count / 65535.0);
    case 4:
      return static_cast<float>(count / 4294967295.0);
    default:
      return 0.0f;
  }
}

void copyEnvironment(DsmPrivateContext* r, const OglTextureState& state) {
  r->texEnvMode = state.texEnvMode;
  for (int c = 0; c < 4; ++c) r->texEnvColor[c] = state.texEnvColor[c];
}

// The clamp range of one coordinate of a level by its wrap mode and size.
void clampRange(GLenum wrap, GLushort size, float& low, float& high) {
  // The full range stands for the other wrap modes and for a size of 0, which returns before the
  // division below.
  low = 0.0f;
  high = 1.0f;
  if (size == 0) return;
  // Half a texel in texture coordinates. For size 4 it is 0.125, so clamping to the edge gives
  // 0.125 to 0.875 and clamping to the border gives -0.125 to 1.125.
  const float half = 0.5f / static_cast<float>(size);
  if (wrap == GL_CLAMP_TO_EDGE) {
    low = half;
    high = 1.0f - half;
  } else if (wrap == GL_CLAMP_TO_BORDER) {
    low = -half;
    high = 1.0f + half;
  }
}

// Mask 0x1: the bound texture and its parameters.
void bindTexture(DsmPrivateContext* r, OglTextureObject* texture) {
  const int dimension = dsmTextureDimension(texture);
  OglTextureParams& params = r->textureState->textureParams[dimension];
  // Points into the context's texture state instead of copying it, so r->textureState must be set
  // before this runs; the capture in _qlTalvorDSM_validateTexture sees to that.
  r->textureParams = &params;
  const bool levels = params.minFilter != GL_NEAREST && params.minFilter != GL_LINEAR;
  // Bounded by the size of the level array, since the loop below indexes the texture's levels and
  // the clamp tables with it.
  const int count = texture->levelCount < OGL_TEXTURE_LEVELS ? texture->levelCount : OGL_TEXTURE_LEVELS;
  // An index, not a count: 9 for ten levels under a mipmap filter. GL_NEAREST and GL_LINEAR read
  // the base level alone, so they give 0, as does a texture without levels.
  r->maxLevel = static_cast<WORD>(levels && count > 0 ? count - 1 : 0);
  dsmFillTextureBorders(texture, dimension, params, r->maxLevel);

  const DWORD code = dsmTexelCode(texture);
  const bool simple = dimension == 1 && params.minFilter == GL_NEAREST && params.magFilter == GL_NEAREST &&
                      params.wrapS == GL_REPEAT && params.wrapT == GL_REPEAT &&
                      (code == DSM_TEXEL_RGBA || code == DSM_TEXEL_RGB);
  dsmSetRemf(r, REMF_TEXTURE_SIMPLE, simple);

  const bool depth = code == DSM_TEXEL_DEPTH16 || code == DSM_TEXEL_DEPTH32;
  const bool compare = depth && dimension != kDimension3D && params.compare != 0;
  // Both bits go first, so a texture without comparison, or with another operator, doesn't inherit
  // the test of the one bound before.
  dsmSetRmmf(r, RMMF_TEXTURE_LEQUAL_R | RMMF_TEXTURE_GEQUAL_R, false);
  if (compare && params.compareOperator == GL_TEXTURE_LEQUAL_R) dsmSetRmmf(r, RMMF_TEXTURE_LEQUAL_R, true);
  if (compare && params.compareOperator == GL_TEXTURE_GEQUAL_R) dsmSetRmmf(r, RMMF_TEXTURE_GEQUAL_R, true);

  const GLenum wraps[3] = {params.wrapS, params.wrapT, params.wrapR};
  // Runs over the levels present and not just up to maxLevel, so the ranges are filled even when
  // the filter uses the base level alone.
  for (int level = 0; level < count; ++level) {
    const OglTextureLevel& l = texture->levels[level];
    const GLushort sizes[3] = {l.width, l.height, l.depth};
    for (int c = 0; c < 3; ++c) clampRange(wraps[c], sizes[c], r->clampLow[c][level], r->clampHigh[c][level]);
  }

  const bool noAlpha = code == DSM_TEXEL_RGB || code == DSM_TEXEL_LUMINANCE16 || code == DSM_TEXEL_LUMINANCE8;
  // Depth texels count as having no colour. Codes in neither group leave both bits clear.
  const bool noColor = code == DSM_TEXEL_ALPHA16 || code == DSM_TEXEL_ALPHA8 || depth;
  dsmSetRmmf(r, RMMF_TEXTURE_NO_ALPHA, noAlpha);
  dsmSetRmmf(r, RMMF_TEXTURE_NO_COLOR, noColor);
}

// Mask 0x200: texturing on with the bound texture's dimension (3D only
// while the setting asks for software 3D texturing).
void enableTexturing(DsmPrivateContext* r, const OglTextureObject* texture) {
  const int dimension = dsmTextureDimension(texture);
  // Cleared before the 3D check, so a refused 3D texture leaves texturing off rather than on with
  // an earlier dimension.
  dsmSetRemf(r, kTexturing, false);
  const bool allowed =
      dimension != kDimension3D || qlEnvValue(_qlOgl_envTable[QL_ENV_QLOGLTEMP_TEXTURE3D]) != nullptr;
  if (allowed) dsmSetRemf(r, kDimensionBits[dimension], true);
}

// The bid flags of both faces: software texturing, software geometry and
// the tiled texture.
void bidFlags(DsmPrivateContext* r) {
  // Taken from the bits that the enable and disable steps write, so this must run after them.
  const bool texturing = (r->remf & kTexturing) != 0;
  const bool hardware = (r->hardwareCaps & QL_CAPS_TEXTURE) != 0;
  const DWORD reasons = r->softwareGeometryReasons;
  // Without texture hardware only the software-textured rasterizers can
  // texture, with the geometry accelerator or without it.
  const bool noHwTexture = (texturing && hardware && (reasons & kReasonNotResident) != 0) ||
                           (texturing && !hardware) || (!texturing && (r->featureFlags & kFeatureNoHwTextureOff) != 0);
  const bool software = (reasons & kReasonsSoftwareGeometry) != 0 || (r->featureFlags & kFeaturesSoftwareGeometry) != 0;
  const bool tiled = (reasons & QL_REASON_TILED_TEXTURE) != 0;
  const DWORD bits = BFD_NO_HW_TEXTURE | BFD_SOFTWARE_GEOMETRY | BFD_TILED_TEXTURE;
  const DWORD set = (noHwTexture ? BFD_NO_HW_TEXTURE : 0) | (software ? BFD_SOFTWARE_GEOMETRY : 0) |
                    (tiled ? BFD_TILED_TEXTURE : 0);
  dsmSetBidFlags(r, bits, set);
}

}  // namespace

int dsmTextureDimension(const OglTextureObject* texture) {
  // A target index of 3 or more is treated as 2D.
  return texture->targetIndex < 3 ? static_cast<int>(texture->targetIndex) : 1;
}

bool dsmPrelightMode(GLint mode) {
  for (GLint m : kPrelightModes) {
    if (m == mode) return true;
  }
  return false;
}

// With no table for any context, the DSM_TEXTURE_COLOR_TABLE step ends with both lookup bits
// clear.
const OglColorTable* dsmTextureColorTable(const OglContext*) { return nullptr; }

void dsmBindColorTable(DsmPrivateContext* r, const OglColorTable* table) {
  // Stored even when no texture is bound, so that a later texture load can pass the same table in
  // again and get its scale.
  r->colorTable = table;
  constexpr DWORD kLookups = REMF_PREFILTER_INDEX_TEXTURE | REMF_POSTFILTER_INDEX_TEXTURE;
  // Must come before the early returns: without a table, a texture or a suitable code, no lookup
  // may stay on.
  dsmSetRemf(r, kLookups, false);
  const OglTextureObject* texture = r->currentTexture;
  if (table == nullptr || texture == nullptr) return;
  const DWORD code = dsmTexelCode(texture);
  r->colorTableScale = table->entryCount > 0 ? colorTableScale(code, table->entryCount) : 0.0f;
  // A range test that relies on the indexable codes being numbered contiguously; a new code placed
  // between these two would be indexed too.
  const bool indexed = code >= DSM_TEXEL_LUMINANCE16 && code <= DSM_TEXEL_INTENSITY8;
  if (!indexed || table->entryCount == 0) return;
  dsmSetRemf(r, table->preFilter != 0 ? REMF_PREFILTER_INDEX_TEXTURE : REMF_POSTFILTER_INDEX_TEXTURE, true);
}

void _qlTalvorDSM_captureTextureState() {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  DsmPrivateContext* r = s.record;
  r->textureState = &s.ogl->texture;
  copyEnvironment(r, s.ogl->texture);
  // Starts with the 2D parameters; bindTexture replaces them with those of the bound texture's
  // dimension.
  r->textureParams = &s.ogl->texture.textureParams[1];
  r->currentTexture = s.ogl->currentTexture;
  r->maxLevel = 0;
  dsmSetRemf(r, REMF_TEXTURE_1D | REMF_TEXTURE_2D, false);
  dsmSetRmmf(r, RMMF_PERSPECTIVE_HINT_FAST | RMMF_PERSPECTIVE_HINT_NICE | RMMF_TEXTURE_NO_ALPHA |
                    RMMF_TEXTURE_NO_COLOR,
             false);
}

void _qlTalvorDSM_validateTexture(DWORD mask) {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  // The bound texture's levels are read, and their border texels written.
  DsmSharedTexturesLock textures(s.di);
  DsmPrivateContext* r = s.record;
  // Refreshed whatever the mask holds, because the steps below work on the record's texture.
  r->currentTexture = s.ogl->currentTexture;
  // Comes first because bindTexture dereferences r->textureState, and because a capture clears
  // bits that the later steps set.
  if ((mask & kCapture) != 0 || r->textureState == nullptr) _qlTalvorDSM_captureTextureState();
  OglTextureObject* texture = r->currentTexture;
  if ((mask & DSM_TEXTURE_LOADED) != 0 && texture != nullptr) {
    bindTexture(r, texture);
    // A texture of another code needs another colour-table scale.
    dsmBindColorTable(r, r->colorTable);
  }
  if ((mask & DSM_TEXTURE_COLOR_TABLE) != 0) dsmBindColorTable(r, dsmTextureColorTable(s.ogl));
  if ((mask & DSM_TEXTURE_ON) != 0 && texture != nullptr) enableTexturing(r, texture);
  // Follows the enable step, so a mask with both bits ends with texturing off.
  if ((mask & DSM_TEXTURE_OFF) != 0) dsmSetRemf(r, kTexturing, false);
  if ((mask & DSM_TEXTURE_ENVIRONMENT) != 0) {
    copyEnvironment(r, s.ogl->texture);
    dsmSetRemf(r, REMF_PRELIGHT_TEXTURE, dsmPrelightMode(s.ogl->texture.texEnvLightingMode));
  }
  if ((mask & DSM_TEXTURE_PERSPECTIVE_HINT) != 0) {
    const GLenum hint = s.ogl->hint.hints[kHintPerspective];
    // Any other hint, such as GL_DONT_CARE, clears both bits.
    dsmSetRmmf(r, RMMF_PERSPECTIVE_HINT_FAST, hint == GL_FASTEST);
    dsmSetRmmf(r, RMMF_PERSPECTIVE_HINT_NICE, hint == GL_NICEST);
  }
  // Done for every mask and last, as it combines the texturing bits just written with the record's
  // software reasons and feature flags.
  bidFlags(r);
}

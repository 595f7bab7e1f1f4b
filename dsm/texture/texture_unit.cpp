// The texture unit's texel-code words (see texture_unit.h).
#include "texture/texture_unit.h"

#include "texture/texel_conversion.h"
#include "texture/texture_borders.h"

namespace {

// The environment's (colour, alpha) codes by mode and class of texel code;
// -1 where the pair leaves both codes as they are.
struct EnvCodes {
  int colour;
  int alpha;
};
constexpr int kEnvModes = 4;
constexpr int kEnvClasses = 6;
constexpr GLenum kEnvModeNames[kEnvModes] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE};
constexpr EnvCodes kNone{-1, -1};
constexpr EnvCodes kEnvCodes[kEnvModes][kEnvClasses] = {
    // codes 1    2       3, 4    5, 6    7, 8, 11, 12  9, 10
    {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}, {0, 0}},  // GL_MODULATE
    {{4, 1}, {2, 1}, kNone, kNone, kNone, kNone},      // GL_DECAL
    {{3, 0}, {3, 1}, {3, 0}, {3, 1}, {1, 0}, {3, 3}},  // GL_BLEND
    {{2, 2}, {2, 1}, {2, 2}, {2, 1}, {1, 2}, {2, 2}},  // GL_REPLACE
};

// The class of a texel code in the table; -1 for a code that has none.
int envClass(DWORD code) {
  constexpr int kClasses[13] = {-1, 0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 4, 4};
  return code <= 12 ? kClasses[code] : -1;
}

}  // namespace

DWORD dsmPackBorderColor(DWORD code, const GLfloat color[4]) {
  const DWORD r8 = dsmBorderComponent(color[0], 8);
  const DWORD a8 = dsmBorderComponent(color[3], 8);
  const DWORD r16 = dsmBorderComponent(color[0], 16);
  const DWORD a16 = dsmBorderComponent(color[3], 16);
  switch (code) {
    case DSM_TEXEL_RGBA:
    case DSM_TEXEL_RGB:
      return a8 << 24 | r8 << 16 | dsmBorderComponent(color[1], 8) << 8 | dsmBorderComponent(color[2], 8);
    case DSM_TEXEL_LUMINANCE_ALPHA16:
      return r16 << 16 | a16;
    case DSM_TEXEL_LUMINANCE_ALPHA8:
      return r8 << 8 | a8;
    case DSM_TEXEL_LUMINANCE16:
    case DSM_TEXEL_INTENSITY16:
      return r16;
    case DSM_TEXEL_LUMINANCE8:
    case DSM_TEXEL_INTENSITY8:
      return r8;
    case DSM_TEXEL_ALPHA16:
      return a16;
    case DSM_TEXEL_ALPHA8:
      return a8;
    case DSM_TEXEL_DEPTH16:
    case DSM_TEXEL_DEPTH32:
      return a8 << 24;
    default:
      return 0;
  }
}

DWORD dsmTexEnvWord(DWORD word, GLenum mode, DWORD code) {
  const int cls = envClass(code);
  for (int m = 0; m < kEnvModes && cls >= 0; ++m) {
    if (kEnvModeNames[m] != mode) continue;
    const EnvCodes codes = kEnvCodes[m][cls];
    if (codes.colour >= 0) {
      word = (word & ~(DWORD{0x7} << 20 | DWORD{0x7} << 24)) | static_cast<DWORD>(codes.colour) << 20 |
             static_cast<DWORD>(codes.alpha) << 24;
    }
  }
  return (word & ~DWORD{0x20000}) | 0x10000;
}

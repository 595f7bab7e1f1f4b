/*
 * Supplies the start-up settings and turns the two texture lookup codes into a GL filter pair.
 */
#include "settings.h"

namespace qlgfx {

GfxSettings preloadSettings() {
  GfxSettings s{};
  s.caps = {1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0};
  s.destructiveFullSwap = 1;
  s.destructiveWinSwap = 1;
  s.bgraExt = 0;
  s.texSize = 256;
  s.bkgSize = 512;
  s.texLookup = 0;
  s.mmLookup = 0;
  return s;
}

TextureFilters textureFilters(int texLookup, int mmLookup) {
  static constexpr GLint kMin[2][3] = {
      {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
      {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
  };
  const int row = texLookup == 1 ? 1 : 0;
  const int column = mmLookup == 1 || mmLookup == 2 ? mmLookup : 0;
  // Magnification takes column 0, as GL allows no mipmap filter there: lookups 1 and 2 give
  // GL_LINEAR_MIPMAP_LINEAR and GL_LINEAR.
  return {kMin[row][column], kMin[row][0]};
}

}  // namespace qlgfx

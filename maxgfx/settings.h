// The plug-in's process-wide settings: the capability array the host asks
// through slot 6 and the values the render threads use.
#pragma once

#include <GL/gl.h>

#include <array>

namespace qlgfx {

// Entries of the capability array that settings fill.
enum GfxCapability : int {
  kCapTriStrips = 2,
  kCapDualPlanes = 3,
  kCapSwapModel = 4,
  kCapIncrUpdate = 5,
  kCapWireStrips = 11,
  kCapVertexArrays = 13,
  kCapAALines = 14,
  kCapCount = 15,
};

struct GfxSettings {
  std::array<int, kCapCount> caps;  // by capability number
  int destructiveFullSwap;
  int destructiveWinSwap;
  int bgraExt;
  int texSize;
  int bkgSize;
  int texLookup;
  int mmLookup;
};

// The values from the plug-in's load until the settings file is read.
GfxSettings preloadSettings();

// What the extension probe found (an entry point that was not answered
// counts as absent).
struct GfxExtensions {
  bool bgra = false;
  bool swapHint = false;
  bool bufferRegions = false;
  bool vertexArray = false;
};

struct TextureFilters {
  GLint min;
  GLint mag;
};
// The texture filters for a texel lookup (0 nearest, 1 linear) and a mipmap
// lookup (0 none, 1 nearest, 2 linear); a value outside these reads as 0.
TextureFilters textureFilters(int texLookup, int mmLookup);

}  // namespace qlgfx

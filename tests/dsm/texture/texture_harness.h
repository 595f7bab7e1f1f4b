// Texture objects laid out as the client driver lays them (the levels of the
// chain one after the other, each with a margin of 4 texels on every side)
// on a current pixel context, with the client driver's two texture services
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/pixel_harness.h"
#include "icd/ogl_texture.h"
#include "texture/texture_images.h"

namespace dsmtest {

class TextureTest : public PixelTest {
 public:
  void SetUp() override {
    PixelTest::SetUp();
    services() = {};
    context.di.mipmapsGenerated = &mipmapsGenerated;
    context.di.releaseHardwareTexture = &releaseHardwareTexture;
    context.dsmPublic.readBackTexture = &readBack;
  }

  struct Services {
    std::vector<std::pair<OglTextureObject*, INT>> mipmaps;
    std::vector<OglTextureObject*> released;
    std::vector<OglTextureObject*> readBack;
  };
  static Services& services() {
    static Services& s = *new Services;
    return s;
  }

  // A texture of `levels` levels of level-0 sizes w x h x d (1D: h 1,
  // 2D: d 0), its chain in `chain` filled with `fill`; no device handle.
  OglTextureObject* makeTexture(int dimension, int w, int h, int d, DWORD code, int texelBytes, int border = 0,
                                int levels = 1, BYTE fill = 0) {
    texture = OglTextureObject{};
    texture.targetIndex = static_cast<DWORD>(dimension);
    texture.deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
    texture.levelCount = static_cast<GLushort>(levels);
    std::size_t size = 0;
    std::vector<std::size_t> offsets;
    for (int i = 0, lw = w, lh = h, ld = d; i < levels; ++i) {
      offsets.push_back(size);
      OglTextureLevel& l = texture.levels[i];
      l.texelFormat = code;
      l.bytesPerTexel = static_cast<DWORD>(texelBytes);
      l.border = static_cast<DWORD>(border);
      l.width = static_cast<GLushort>(lw);
      l.height = static_cast<GLushort>(lh);
      l.depth = static_cast<GLushort>(ld);
      std::size_t texels = std::size_t(lw + 8) * std::size_t(lh + 8);
      if (dimension == 2) texels *= std::size_t(ld + 8);
      size += texels * std::size_t(texelBytes);
      lw = std::max(lw / 2, 1);
      if (dimension > 0) lh = std::max(lh / 2, 1);
      if (dimension == 2) ld = std::max(ld / 2, 1);
    }
    chain.assign(size, fill);
    for (int i = 0; i < levels; ++i) texture.levels[i].image = chain.data() + offsets[i];
    return &texture;
  }

  // The texel at (x, y, z) of a level (level-image coordinates).
  BYTE* at(int level, int x, int y, int z = 0) {
    DsmLevelImage image{};
    if (!dsmLevelImage(&texture, level, image)) return nullptr;
    return dsmTexelRect(image, x, y, z, 1, 1).data;
  }

  OglTextureObject texture{};
  std::vector<BYTE> chain;

 private:
  static void mipmapsGenerated(OglTextureObject* t, INT inDevice) { services().mipmaps.emplace_back(t, inDevice); }
  static void releaseHardwareTexture(OglTextureObject* t) { services().released.push_back(t); }
  static void readBack(OglTextureObject* t) { services().readBack.push_back(t); }
};

}  // namespace dsmtest

// A square RGBA texture for the benchmarks, with its chain of levels laid
// out level after level (each inside its margin) and filled with a
// pattern, bound to a device-module private record: the binding block, the
// highest level the filter may use, unit clamp ranges and a texel buffer.
#pragma once

#include <cstddef>
#include <vector>

#include "dsm/dsm_private_context.h"
#include "icd/ogl_texture.h"
#include "texture/texel_conversion.h"
#include "texture/texture_images.h"

namespace qlbench {

class TextureChain {
 public:
  TextureChain(DsmPrivateContext& r, int side, int levels, GLenum minFilter, GLenum magFilter, GLenum wrap) {
    std::size_t size = 0;
    std::vector<std::size_t> offsets;
    for (int level = 0, s = side; level < levels; ++level, s /= 2) {
      offsets.push_back(size);
      const std::size_t withMargin = std::size_t(s + 2 * DSM_TEXTURE_MARGIN);
      size += withMargin * withMargin * 4;
    }
    chain_.resize(size);
    for (std::size_t i = 0; i < size; ++i) chain_[i] = static_cast<BYTE>(i * 31 + 7);
    texture_.targetIndex = 1;
    texture_.levelCount = static_cast<GLushort>(levels);
    for (int level = 0, s = side; level < levels; ++level, s /= 2) {
      OglTextureLevel& l = texture_.levels[level];
      l.image = chain_.data() + offsets[static_cast<std::size_t>(level)];
      l.texelFormat = DSM_TEXEL_RGBA;
      l.bytesPerTexel = 4;
      l.width = static_cast<GLushort>(s);
      l.height = static_cast<GLushort>(s);
    }
    params_.minFilter = minFilter;
    params_.magFilter = magFilter;
    params_.wrapS = params_.wrapT = params_.wrapR = wrap;
    r.currentTexture = &texture_;
    r.textureParams = &params_;
    r.maxLevel = static_cast<WORD>(minFilter == GL_NEAREST || minFilter == GL_LINEAR ? 0 : levels - 1);
    for (int a = 0; a < 3; ++a) {
      for (int level = 0; level < 16; ++level) {
        r.clampLow[a][level] = 0.0f;
        r.clampHigh[a][level] = 1.0f;
      }
    }
    r.texelBuffer = texels_.data();
  }
  TextureChain(const TextureChain&) = delete;
  TextureChain& operator=(const TextureChain&) = delete;

  const float* texels() const { return texels_.data(); }

 private:
  OglTextureObject texture_{};
  OglTextureParams params_{};
  std::vector<BYTE> chain_;
  std::vector<float> texels_ = std::vector<float>(4 * DSM_SPAN_PIXELS);
};

}  // namespace qlbench

// Texture parameters, environment and coordinate generation.
#include "core/ogl_tex_params.h"

#include "core/ogl_tex_objects.h"

namespace {

constexpr OglTexGenRecord kTexGenDefaults[4] = {
    {GL_EYE_LINEAR, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},  // S
    {GL_EYE_LINEAR, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},  // T
    {GL_EYE_LINEAR, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // R
    {GL_EYE_LINEAR, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // Q
};

}  // namespace

void _qlOgl_initTextureStateDefaults(OglContext* ogl) {
  OglTextureState& texture = ogl->texture;
  for (int coord = 0; coord < 4; ++coord) texture.texGen[coord] = kTexGenDefaults[coord];
  for (OglTextureParams& params : texture.textureParams) params = QL_TEXTURE_PARAM_DEFAULTS;
  texture.texEnvMode = GL_MODULATE;
  for (GLfloat& c : texture.texEnvColor) c = 0.0f;
  texture.texEnvLightingMode = OGL_TEXTURE_LIGHTING_DEFAULT;
}

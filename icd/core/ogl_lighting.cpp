// Lighting.
#include "core/ogl_lighting.h"

namespace {

constexpr PcmMaterial kMaterialDefaults = {
    {0.2f, 0.2f, 0.2f, 1.0f},  // ambient
    {0.8f, 0.8f, 0.8f, 1.0f},  // diffuse
    {0.0f, 0.0f, 0.0f, 1.0f},  // specular
    {0.0f, 0.0f, 0.0f, 1.0f},  // emission
    0.0f,                      // shininess
    {0.0f, 1.0f, 1.0f},        // colour indexes
};

// Every light but GL_LIGHT0, which is white.
constexpr OglLight kLightDefaults = {
    {0.0f, 0.0f, 0.0f, 1.0f},  // ambient
    {0.0f, 0.0f, 0.0f, 1.0f},  // diffuse
    {0.0f, 0.0f, 0.0f, 1.0f},  // specular
    {0.0f, 0.0f, 1.0f, 0.0f},  // position: at infinity along +z
    1.0f,
    0.0f,
    0.0f,                 // attenuation
    {0.0f, 0.0f, -1.0f},  // spot direction
    0.0f,                 // spot exponent
    180.0f,               // spot cutoff
};
constexpr GLfloat kLight0Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

void _qlOgl_initLightingDefaults(OglContext* ogl) {
  OglLightingState& lighting = ogl->lighting;
  lighting.base = OglLightingBase{GL_AMBIENT_AND_DIFFUSE, GL_FRONT_AND_BACK, kMaterialDefaults, kMaterialDefaults};
  lighting.model = OglLightModel{GL_SMOOTH, {0.2f, 0.2f, 0.2f, 1.0f}, 0, 0};
  for (OglLight& light : lighting.lights) light = kLightDefaults;
  for (int c = 0; c < 4; ++c) {
    lighting.lights[0].diffuse[c] = kLight0Color[c];
    lighting.lights[0].specular[c] = kLight0Color[c];
  }
}

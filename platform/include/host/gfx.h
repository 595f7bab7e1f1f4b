// The modelling host's records that cross into a graphics-window plug-in:
// the window-setup record, the light, the material, the camera and the hit
// region.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/geom.h"
#include "win32/types.h"

// What the host fills before it asks a plug-in for a graphics window.
struct GfxWindowSetup {
  char caption[384];
  DWORD style;
  int width;
  int height;
  int x;
  int y;
  int id;
};
static_assert(offsetof(GfxWindowSetup, style) == 384);
static_assert(offsetof(GfxWindowSetup, width) == 388);
static_assert(offsetof(GfxWindowSetup, height) == 392);
static_assert(offsetof(GfxWindowSetup, x) == 396);
static_assert(offsetof(GfxWindowSetup, y) == 400);
static_assert(offsetof(GfxWindowSetup, id) == 404);

// A light as the host describes it to a graphics window (60 bytes).
struct LightDescription {
  int type;  // 0 omni, 1 spot, 2 directional
  float colour[3];
  int attenuationOn;
  float attenuationStart;
  float attenuationEnd;
  float multiplier;
  std::uint32_t word8;
  float coneAngle;  // degrees
  std::uint32_t words10to12[3];
  int affectsDiffuse;
  int affectsSpecular;
};
static_assert(sizeof(LightDescription) == 60);

// A light slot of a graphics window: 42 words and the transform in effect
// when it was set. The constructor zeroes every word.
struct QLP_API Light {
  std::uint32_t word[42];
  Matrix3 transform;

  Light();
};

// The host's material. The texture handle is a plug-in's pointer.
struct QLP_API Material {
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float shininess;
  float specularStrength;
  float stipple;
  float selfIllumination;
  int doubleSided;
  int shadingLimit;  // 0 wireframe, 1 flat
  std::uint32_t word15;
  std::uint32_t word16;
  void* texture;
  std::uint32_t word18;
  std::uint32_t word19;
  Matrix3 textureTransform;
  std::uint8_t tiling[3];  // u, v, w

  Material();
  ~Material();
  Material(const Material&) = default;
  Material& operator=(const Material&) = default;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(Material) == 136);
static_assert(offsetof(Material, texture) == 68);
static_assert(offsetof(Material, textureTransform) == 80);
static_assert(offsetof(Material, tiling) == 132);
#endif

// The host's camera (92 bytes): the projection, the perspective word (0 for
// a perspective camera), the near and far distances.
struct Camera {
  float projection[16];
  int orthographic;
  std::uint32_t words17to20[4];
  float nearDistance;
  float farDistance;
};
static_assert(sizeof(Camera) == 92);
static_assert(offsetof(Camera, nearDistance) == 84);

// The region a pick tests against (read only).
struct HitRegion {
  int type;      // 1 point, 2 rectangle, 4 circle, 8 fence
  int crossing;  // 0: wholly inside
  int size;      // point: pick distance; fence: number of points
  union {
    struct {
      int x, y;
    } point;
    RECT rect;
    struct {
      int x, y, radius;
    } circle;
    const int* fence;  // pairs of x, y
  };
};

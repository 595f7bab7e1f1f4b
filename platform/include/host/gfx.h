// The modelling host's records that cross into a graphics-window plug-in:
// the window-setup record, the light, the material, the camera and the hit
// region.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/geom.h"
#include "host/tab.h"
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

// A light slot of a graphics window: what the window keeps of a light
// (the description's words with the colour multiplied out), the words only
// construction sets, and the transform in effect when the light was set.
// The constructor zeroes every field.
struct QLP_API Light {
  int type;
  float colour[3];  // colour x multiplier
  int attenuationOn;
  float attenuationStart;
  float attenuationEnd;
  std::uint32_t unwritten;
  std::uint32_t words8to12[5];  // word 9 the cone angle
  int affectsDiffuse;
  int affectsSpecular;
  int on;
  std::uint32_t words16to41[26];
  Matrix3 transform;

  Light();
};
static_assert(sizeof(Light) == 42 * 4 + sizeof(Matrix3));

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

// Region types.
inline constexpr int POINT_RGN = 1;
inline constexpr int RECT_RGN = 2;
inline constexpr int CIRCLE_RGN = 4;
inline constexpr int FENCE_RGN = 8;

// The region a pick tests against (read only).
struct HitRegion {
  int type;      // POINT_RGN, RECT_RGN, CIRCLE_RGN or FENCE_RGN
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
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(HitRegion, fence) == 12);
#endif

// The host's region calls (window coordinates, y down). Non-zero answers
// mean inside or crossing; edges and corners count as inside.
extern "C" {
// The point within the region: a point region's pick distance in x and y,
// a rectangle, a circle, or a fence's triangles are not known here (0).
QLP_API int pointInRegion(int x, int y, const HitRegion* region);
// The point within the triangle (either winding) or on an edge.
QLP_API int insideTriangle(const IPoint3& a, const IPoint3& b, const IPoint3& c, const IPoint3& point);
// The depth of the triangle's plane at the point's x, y (rounded); the
// nearest vertex's depth for a triangle without area.
QLP_API int getZfromTriangle(const IPoint3& a, const IPoint3& b, const IPoint3& c, const IPoint3& point);
// The rectangle holding the region (a fence's points' bounds).
QLP_API void getRegionRect(const HitRegion* region, RECT* rect);
// The segment p0-p1 (pairs of x, y) meets the rectangle (edges included).
QLP_API int segCrossesRect(const RECT* rect, const int* p0, const int* p1);
// The same for a polyline's segment.
QLP_API int lineCrossesRect(const RECT* rect, const int* p0, const int* p1);
// The segment comes within the radius of the centre.
QLP_API int segCrossesCircle(int cx, int cy, int radius, const int* p0, const int* p1);
// The distance of the point from the segment, rounded; negative on the
// right of the segment's direction.
QLP_API int distToLine(int x, int y, const int* p0, const int* p1);
}

// A strip of a face list: its material index and three tables of vertex
// indices into the face-list context's arrays.
struct FaceStrip {
  std::uint16_t material;
  Tab<DWORD> positions;
  Tab<DWORD> uvws;
  Tab<DWORD> normals;
};
// A face list: a table of strips.
using FaceList = Tab<FaceStrip*>;

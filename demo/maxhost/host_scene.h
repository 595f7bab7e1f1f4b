// The scene the host stand-in draws through a viewport: camera, a light,
// a material, the transform, a z-buffered clear, a lit strip, triangles
// with normals and colours, a polyline with a stippled hidden edge, text, a
// marker, a textured quad and a face list; and a pick of the polyline.
#pragma once

#include <host/graphics_window.h>

#include <vector>

namespace qlmaxhost {

// Counts of what the scene hands the viewport, for a caller's expectations.
struct SceneShape {
  static constexpr int kStripVertices = 4;
  static constexpr int kTriangles = 2;
  static constexpr int kPolylinePoints = 4;
  static constexpr int kQuadVertices = 4;
  static constexpr int kFaceListVertices = 6;
};

// The scene's fixed geometry and face list (kept alive while drawn).
struct Scene {
  Scene();
  std::vector<Point3> strip, stripNormals;
  std::vector<Point3> triangles, triangleNormals, triangleColours;
  std::vector<Point3> polyline;
  std::vector<int> polylineEdges;
  std::vector<Point3> quad, quadNormals, quadUvw;
  std::vector<Point3> facePositions, faceNormals, faceUvw;
  std::vector<Material> faceMaterials;
  FaceStrip faceStrip;
  FaceList faceList;
};

// The render limits the scene draws with: shaded, z-buffered, per-vertex
// colours, hidden edges stippled; the objects without colours of their own
// (the strip, the quad, the face list) are drawn without per-vertex colours,
// lit in their materials' colours.
inline constexpr int kSceneLimits = 0x4422;

// The material the scene's strip is drawn with.
Material sceneMaterial();

// Draws one frame and swaps. The camera turns about the world's y axis
// with `frame`; one light at infinity, fixed in the world, lights the scene. `texture` (made
// by any viewport) covers the quad; null draws it untextured.
void drawScene(GraphicsWindow* viewport, const Scene& scene, unsigned frame, GfxTexture texture, int width,
               int height);

// Picks in pick mode at the projected first vertex of the polyline (the
// camera of `frame`): answers the hit flag; the limits go back after.
int pickPolyline(GraphicsWindow* viewport, const Scene& scene, unsigned frame, int* x = nullptr, int* y = nullptr);

// A 32-bit host bitmap of a checker, for the quad's texture.
std::vector<std::uint8_t> checkerBitmap(int width, int height);

}  // namespace qlmaxhost

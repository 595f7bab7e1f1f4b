#include "host_scene.h"

#include <host/bitmap.h>

#include <cmath>
#include <cstring>

namespace qlmaxhost {

namespace {

// The render-limit bit of per-vertex colours (the colour material).
constexpr int kColourVertices = 0x400;

// A turn by `radians` in the plane of axes i and j that takes axis j toward
// axis i (row vectors).
Matrix3 turn(int i, int j, double radians) {
  Matrix3 m;
  m.IdentityMatrix();
  m.m[i][i] = static_cast<float>(std::cos(radians));
  m.m[i][j] = static_cast<float>(-std::sin(radians));
  m.m[j][i] = static_cast<float>(std::sin(radians));
  m.m[j][j] = static_cast<float>(std::cos(radians));
  m.flags = Matrix3::kTranslationIdentity | Matrix3::kScaleIdentity;
  return m;
}

// The view of a frame: the camera turns about the world's y axis, a quarter
// of a radian a frame.
Matrix3 viewOf(unsigned frame) { return turn(0, 2, 0.25 * frame); }

// An orthographic camera looking down -z, with the frame's view. The
// plug-in loads the view times the projection and takes the view back out
// of every transform it is handed (the model-view is the transform times
// the view's inverse), so the view reaches what is drawn only through the
// transforms: as the modelling program does, the host hands each object's
// and each light's transform with the view applied.
void setCamera(GraphicsWindow* v, const Matrix3& view) {
  const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0, 1};
  v->setCameraMatrices(projection, view, 0, -10, 10);
}

// The light's own transform: its direction (its z axis) tilted 35 degrees
// from the world's z toward y, so that it meets the faces, whose normals lie
// along z, at an angle.
Matrix3 lightTransform() { return turn(1, 2, 35.0 * 3.14159265358979323846 / 180.0); }

// A directional light of 0.8 white: with the scene's ambient it leaves the
// lit colours below white.
LightDescription sceneLight() {
  LightDescription light{};
  light.type = 2;
  light.colour[0] = light.colour[1] = light.colour[2] = 0.8f;
  light.multiplier = 1;
  light.affectsDiffuse = light.affectsSpecular = 1;
  return light;
}

}  // namespace

Material sceneMaterial() {
  Material m;
  const float orange[3] = {0.9f, 0.55f, 0.2f};
  for (int c = 0; c < 3; ++c) {
    m.ambient[c] = orange[c];
    m.diffuse[c] = orange[c];
    m.specular[c] = 0.5f;
  }
  m.shininess = 20;
  m.specularStrength = 1;
  m.stipple = 1;
  m.shadingLimit = 2;
  return m;
}

Scene::Scene() {
  strip = {{-0.9f, 0.5f, 0}, {-0.9f, 0.9f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, 0.9f, 0}};
  stripNormals.assign(4, Point3{0, 0, 1});
  triangles = {{-0.4f, 0.5f, 0}, {0, 0.5f, 0}, {-0.2f, 0.9f, 0}, {0.1f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.3f, 0.9f, 0}};
  triangleNormals.assign(6, Point3{0, 0, 1});
  triangleColours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  polyline = {{-0.9f, -0.1f, 0}, {-0.5f, -0.1f, 0}, {-0.5f, 0.3f, 0}, {-0.9f, 0.3f, 0}};
  polylineEdges = {1, 2, 1, 1};
  quad = {{0.1f, -0.9f, 0}, {0.5f, -0.9f, 0}, {0.5f, -0.5f, 0}, {0.1f, -0.5f, 0}};
  quadNormals.assign(4, Point3{0, 0, 1});
  quadUvw = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < SceneShape::kFaceListVertices; ++i) {
    facePositions.push_back({0.6f + 0.06f * static_cast<float>(i), -0.2f + 0.3f * static_cast<float>(i % 2), 0});
    faceNormals.push_back({0, 0, 1});
    faceUvw.push_back({static_cast<float>(i) / 5, static_cast<float>(i % 2), 0});
    faceStrip.positions.Append(static_cast<DWORD>(i));
    faceStrip.normals.Append(static_cast<DWORD>(i));
    faceStrip.uvws.Append(static_cast<DWORD>(i));
  }
  faceMaterials.assign(2, sceneMaterial());
  const float teal[3] = {0.2f, 0.7f, 0.8f};
  for (int c = 0; c < 3; ++c) faceMaterials[1].ambient[c] = faceMaterials[1].diffuse[c] = teal[c];
  faceStrip.material = 1;
  faceList.Append(&faceStrip);
}

void drawScene(GraphicsWindow* v, const Scene& s, unsigned frame, GfxTexture texture, int width, int height) {
  v->setViewport(0, 0, width, height);
  const Matrix3 view = viewOf(frame);
  setCamera(v, view);
  const LightDescription light = sceneLight();
  v->setTransform(lightTransform() * view);
  v->setLight(0, &light);
  // The objects stand at the world's origin: their transform is the view.
  v->setTransform(view);
  // The strip is lit in its material's colour.
  v->setRenderLimits(kSceneLimits & ~kColourVertices);
  v->setMaterial(sceneMaterial());
  v->setColour(3, 0.1f, 0.1f, 0.2f);
  v->clearRect(nullptr, 0);

  v->drawStrip(SceneShape::kStripVertices, s.strip.data(), s.stripNormals.data(), nullptr);
  // The triangles take their vertices' colours.
  v->setRenderLimits(kSceneLimits);
  v->beginTriangles();
  for (int t = 0; t < SceneShape::kTriangles; ++t) {
    v->drawTriangleNormalsColours(&s.triangles[static_cast<std::size_t>(3 * t)],
                                  &s.triangleNormals[static_cast<std::size_t>(3 * t)],
                                  &s.triangleColours[static_cast<std::size_t>(3 * t)]);
  }
  v->endTriangles();
  v->drawPolylinePlain(SceneShape::kPolylinePoints, s.polyline.data(), 1, s.polylineEdges.data());
  const Point3 label{-0.9f, -0.5f, 0};
  v->drawText(&label, "qlmaxhost");
  const Point3 mark{-0.2f, -0.3f, 0};
  v->drawMarker(&mark, 13);

  // The quad and the face list are lit in their materials' colours; the
  // quad's texture, tiled, makes its material white.
  v->setRenderLimits((kSceneLimits & ~kColourVertices) | (texture != nullptr ? 0x10 : 0));
  Material quad = sceneMaterial();
  if (texture != nullptr) {
    quad.texture = texture;
    quad.tiling[0] = quad.tiling[1] = 1;
  }
  v->setMaterial(quad);
  v->drawPolygon(SceneShape::kQuadVertices, s.quad.data(), s.quadNormals.data(), s.quadUvw.data());
  v->setFaceListContext(1, s.facePositions.data(), s.faceNormals.data(), s.faceUvw.data(),
                        static_cast<int>(s.faceMaterials.size()), s.faceMaterials.data());
  v->drawFaceList(1, 0, &s.faceList, nullptr);
  v->addUpdateRect(nullptr);
  v->swapScreen();
}

int pickPolyline(GraphicsWindow* v, const Scene& s, unsigned frame, int* x, int* y) {
  const Matrix3 view = viewOf(frame);
  setCamera(v, view);
  v->setTransform(view);
  IPoint3 at;
  v->projectToWindow(s.polyline[0], &at);
  HitRegion region{};
  region.type = POINT_RGN;
  region.size = 2;
  region.point = {at.x, at.y};
  v->setHitRegion(&region);
  const int limits = v->getRequestedLimits();
  v->setRenderLimits(limits | 0x1000);
  v->clearHit();
  v->drawPolylinePlain(SceneShape::kPolylinePoints, s.polyline.data(), 1, s.polylineEdges.data());
  const int hit = v->getHit();
  v->setRenderLimits(limits);
  v->setHitRegion(nullptr);
  if (x != nullptr) *x = at.x;
  if (y != nullptr) *y = at.y;
  return hit;
}

std::vector<std::uint8_t> checkerBitmap(int width, int height) {
  std::vector<std::uint8_t> b(40 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  std::memcpy(b.data(), &h, sizeof h);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.data() + 40 + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
      const bool on = ((x / 4) + (y / 4)) % 2 == 0;
      p[0] = on ? 0xFF : 0x20;
      p[1] = on ? 0xC0 : 0x20;
      p[2] = on ? 0x40 : 0x20;
      p[3] = 0xFF;
    }
  }
  return b;
}

}  // namespace qlmaxhost

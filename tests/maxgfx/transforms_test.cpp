// The viewport, transforms, camera, lights, colours and materials: the
// host-side projection and what the render thread sends.
#include <cmath>
#include <limits>

#include "gfx_fixture.h"

namespace qlgfx::testing {
namespace {

using Strings = std::vector<std::string>;

// A perspective projection (row vectors) with near 1 and far 3: a point at
// z = -1 lies on the near plane exactly (Z = -W).
const float kPerspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};

// Vectors are rows, so the offset goes in the fourth row. It is written after IdentityMatrix,
// which would otherwise reset it.
Matrix3 translation(float x, float y, float z) {
  Matrix3 m;
  m.IdentityMatrix();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

Matrix3 identity() { return translation(0, 0, 0); }

// For a point (x, y, z) the matrix gives Z = -2z - 3 and W = -z. At (1, 1, -2) x / W is 0.5: the
// GL mapping gives 200 + 0.5 x 200 = 300, the window mapping 1.5 x 399 / 2 = 299.25, which rounds
// to 299. Window y counts downwards: 149.5 - 0.5 x 149.5 = 74.75, which rounds to 75.
TEST_F(GfxHost, ProjectionTable) {
  OglGfxWindow* w = openDrawing();
  w->setViewport(0, 0, 400, 300);
  // The three projections must answer the same clip flags, and a clipped point still gets
  // coordinates. Limit 0x20 asks for a depth; without it z stays 0.
  struct Case {
    const char* name;
    Point3 point;
    int perspective;
    int limits;
    DWORD flags;
    IPoint3 gl, window;
    Point3 windowFloat;
  };
  // Depth runs from 0 to 65535. At z = -2, Z is 1 and W is 2, so with perspective the depth is
  // (0.5 + 1) / 2 x 65535 = 49151.25. Without perspective Z is taken undivided: (1 + 1) / 2 x
  // 65535 = 65535. Just nearer than the near plane, z = -0.99 gives Z = -1.02, below -W = -0.99,
  // hence flag 0x1000.
  const Case cases[] = {
      {"centre", {0, 0, -2}, 1, 1, 0, {200, 150, 0}, {200, 150, 0}, {199.5f, 149.5f, 0}},
      {"half right and up: mappings A and B round apart", {1, 1, -2}, 1, 1, 0, {300, 225, 0}, {299, 75, 0},
       {299.25f, 74.75f, 0}},
      {"on the near plane", {0, 0, -1}, 1, 1, 0, {200, 150, 0}, {200, 150, 0}, {199.5f, 149.5f, 0}},
      {"nearer than the near plane", {0, 0, -0.99f}, 1, 1, 0x1000, {200, 150, 0}, {200, 150, 0},
       {199.5f, 149.5f, 0}},
      {"left of the view", {-3, 0, -2}, 1, 1, 0x100, {-100, 150, 0}, {-100, 150, 0}, {-99.75f, 149.5f, 0}},
      {"z-buffered, perspective: depth of Z / W", {0, 0, -2}, 1, 0x20, 0, {200, 150, 49151}, {200, 150, 49151},
       {199.5f, 149.5f, 49151.25f}},
      {"z-buffered, not perspective: depth of Z", {0, 0, -2}, 0, 0x20, 0, {200, 150, 65535}, {200, 150, 65535},
       {199.5f, 149.5f, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is shared by all rows, so limits and camera are set again for each one.
    w->setRenderLimits(c.limits);
    w->setCameraMatrices(kPerspective, identity(), c.perspective, 1, 3);
    IPoint3 gl, window;
    Point3 windowFloat;
    EXPECT_EQ(w->projectToGl(c.point, &gl), c.flags);
    EXPECT_EQ(w->projectToWindow(c.point, &window), c.flags);
    EXPECT_EQ(w->projectToWindowFloat(c.point, &windowFloat), c.flags);
    EXPECT_EQ(std::tie(gl.x, gl.y, gl.z), std::tie(c.gl.x, c.gl.y, c.gl.z));
    EXPECT_EQ(std::tie(window.x, window.y, window.z), std::tie(c.window.x, c.window.y, c.window.z));
    EXPECT_FLOAT_EQ(windowFloat.x, c.windowFloat.x);
    EXPECT_FLOAT_EQ(windowFloat.y, c.windowFloat.y);
    EXPECT_FLOAT_EQ(windowFloat.z, c.windowFloat.z);
  }
}

// The fraction given is measured on the screen and the one returned along the segment in space.
// With perspective 0.5 becomes 0.25, and z is -1 + 0.25 x (-2) = -1.5; without it the fraction
// comes back unchanged.
TEST_F(GfxHost, InterpolationWithAndWithoutPerspective) {
  OglGfxWindow* w = openDrawing();
  for (const int perspective : {1, 0}) {
    w->setCameraMatrices(kPerspective, identity(), perspective, 1, 3);
    Point3 out;
    const float t = w->interpolateAlongSegment({0, 0, -1}, {0, 0, -3}, 0.5f, &out);
    // W is 1 and 3 at the ends: t' = 1 x 0.5 / (3 - 0.5 x 2).
    EXPECT_FLOAT_EQ(t, perspective != 0 ? 0.25f : 0.5f);
    EXPECT_FLOAT_EQ(out.z, perspective != 0 ? -1.5f : -2.0f);
    // The output point is optional: with a null pointer the fraction is still returned.
    EXPECT_FLOAT_EQ(w->interpolateAlongSegment({0, 0, -1}, {0, 0, -3}, 0.5f, nullptr), t);
  }
}

TEST_F(GfxHost, CameraWithoutDepthRangeStaysFinite) {
  OglGfxWindow* w = openDrawing();
  Camera camera{};
  std::copy(std::begin(kPerspective), std::end(kPerspective), camera.projection);
  // Equal distances make far minus near zero, so dividing by the range would give no finite
  // result. A point inside the view must still project with no clip flags.
  camera.nearDistance = camera.farDistance = 2;
  w->setCamera(camera);
  float near = 0, far = 0;
  int perspective = 0;
  // The two matrix outputs may be null when the caller wants just the flag and the distances.
  w->getCameraMatrices(nullptr, nullptr, &perspective, &near, &far);
  EXPECT_EQ(perspective, 1);
  EXPECT_EQ(near, 2);
  IPoint3 p;
  EXPECT_EQ(w->projectToGl({0, 0, -2}, &p), 0u);
  EXPECT_TRUE(trace(w).empty());  // the camera queues nothing
}

// A repeated viewport is dropped as long as the virtual viewport is off. Once it is on, each
// setViewport is sent, even with equal numbers.
TEST_F(GfxHost, ViewportRedundancyAndZoom) {
  OglGfxWindow* w = openDrawing();
  const std::string full = call("glViewport", {"0", "0", "400", "300"});
  w->setViewport(0, 0, 400, 300);
  w->setViewport(0, 0, 400, 300);
  EXPECT_EQ(trace(w), (Strings{full}));
  startTrace(w);
  // Zoom 2 about the middle doubles 400 x 300 to 800 x 600 and shifts the origin by half the
  // growth: -0.5 x (800 - 400) = -200 and -0.5 x (600 - 300) = -150. Setting and enabling the zoom
  // sends nothing by itself; the new rectangle goes out with the next setViewport.
  w->setVirtualViewport(2, 0.5f, 0.5f);
  w->enableVirtualViewport(1);
  w->setViewport(0, 0, 400, 300);
  w->setViewport(0, 0, 400, 300);
  const std::string zoomed = call("glViewport", {"-200", "-150", "800", "600"});
  EXPECT_EQ(trace(w), (Strings{zoomed, zoomed}));
  EXPECT_EQ(w->queryCapability(3), 0);
}

// The view sits at z = 5, so its inverse takes 5 off the object's 3 and leaves -2 in the matrix
// sent.
TEST_F(GfxHost, TransformMirroringNormalizeAndTheInverseView) {
  OglGfxWindow* w = openDrawing();
  w->setCameraMatrices(kPerspective, translation(0, 0, 5), 1, 1, 3);
  startTrace(w);
  Matrix3 mirrored = translation(1, 2, 3);
  // One negated axis makes the determinant negative and reverses the winding of triangles, so the
  // front face must switch to clockwise. The unmirrored transform that follows has to switch it
  // back, since GL keeps the state.
  mirrored.m[0][0] = -1;
  mirrored.flags = 0;
  w->setTransform(mirrored);
  EXPECT_EQ(w->isTransformMirrored(), 1);
  Matrix3 plain = translation(1, 2, 3);
  w->setTransform(plain);
  EXPECT_EQ(w->isTransformMirrored(), 0);
  // Model-view = T x inverse view: the view's translation comes off.
  EXPECT_EQ(trace(w), (Strings{call("glLoadMatrixf", {floats({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -2, 1})}),
                               call("glEnable", {E(GL_NORMALIZE)}), call("glFrontFace", {E(GL_CW)}),
                               call("glLoadMatrixf", {floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -2, 1})}),
                               call("glDisable", {E(GL_NORMALIZE)}), call("glFrontFace", {E(GL_CCW)})}));
  Matrix3 got;
  // The getter answers the transform as it was set, with z = 3, not the model-view product with z
  // = -2.
  w->getTransform(&got);
  EXPECT_EQ(got.m[3][2], 3);
}

// A light that affects both diffuse and specular. The fields not set here stay zero, so
// attenuation is off until a test turns it on.
LightDescription light(int type, float r, float g, float b, float multiplier) {
  LightDescription d{};
  d.type = type;
  d.colour[0] = r;
  d.colour[1] = g;
  d.colour[2] = b;
  d.multiplier = multiplier;
  d.affectsDiffuse = 1;
  d.affectsSpecular = 1;
  return d;
}

// Colours are scaled by the multiplier without clamping: (1, 0.5, 0.25) x 2 is sent as (2, 1,
// 0.5). Index -1 means the ambient light, and an index outside the usable range sends nothing at
// all.
TEST_F(GfxHost, LightTable) {
  OglGfxWindow* w = openDrawing();
  const std::string light0 = E(GL_LIGHT0);
  const std::string black = floats({0, 0, 0, 1});
  const auto lightf = [&](unsigned name, float value) { return call("glLightf", {light0, E(name), A(value)}); };
  const auto lightfv = [&](unsigned name, const std::string& data) { return call("glLightfv", {light0, E(name), data}); };
  const auto localViewer = [](int on) { return call("glLightModeli", {E(GL_LIGHT_MODEL_LOCAL_VIEWER), A(on)}); };
  const std::string spotDown = lightfv(GL_SPOT_DIRECTION, floats({0, 0, -1}));

  LightDescription omni = light(0, 1, 0.5f, 0.25f, 2);
  LightDescription spot = light(1, 1, 1, 1, 1);
  spot.coneAngle = 30;
  spot.attenuationOn = 1;
  spot.attenuationStart = 10;
  // With the end at or below the start, start + 1 is used instead, so the linear factor is 4 / 11
  // rather than 4 / 5.
  spot.attenuationEnd = 5;  // not above the start: 11
  // A part the light does not affect is sent as black, not left out, because GL would otherwise
  // keep the colour from the light's previous use.
  spot.affectsDiffuse = 0;
  LightDescription directional = light(2, 0, 1, 0, 1);
  directional.affectsSpecular = 0;
  struct Case {
    const char* name;
    int index;
    const LightDescription* light;
    Strings calls;
  };
  // Position has w = 1 for omni and spot lights and w = 0 for a directional one, which GL treats
  // as a direction. The local viewer goes on for the first two kinds and off for the directional
  // one. The call order is part of what is compared.
  const Case cases[] = {
      {"omni", 0, &omni,
       {lightfv(GL_DIFFUSE, floats({2, 1, 0.5f, 1})), lightfv(GL_SPECULAR, floats({2, 1, 0.5f, 1})),
        lightfv(GL_POSITION, floats({0, 0, 0, 1})), lightf(GL_SPOT_CUTOFF, 180), lightf(GL_LINEAR_ATTENUATION, 0),
        call("glEnable", {light0}), localViewer(1)}},
      {"spot with attenuation, specular only", 0, &spot,
       {lightfv(GL_DIFFUSE, black), lightfv(GL_SPECULAR, floats({1, 1, 1, 1})),
        lightfv(GL_POSITION, floats({0, 0, 0, 1})), lightf(GL_SPOT_CUTOFF, 30),
        lightf(GL_LINEAR_ATTENUATION, 4.0f / 11), spotDown, call("glEnable", {light0}), localViewer(1)}},
      {"directional, diffuse only", 0, &directional,
       {lightfv(GL_DIFFUSE, floats({0, 1, 0, 1})), lightfv(GL_SPECULAR, black),
        lightfv(GL_POSITION, floats({0, 0, 1, 0})), lightf(GL_SPOT_CUTOFF, 180), lightf(GL_LINEAR_ATTENUATION, 0),
        spotDown, call("glEnable", {light0}), localViewer(0)}},
      {"off", 0, nullptr, {call("glDisable", {light0}), localViewer(0)}},
      {"ambient", -1, &omni, {call("glLightModelfv", {E(GL_LIGHT_MODEL_AMBIENT), floats({2, 1, 0.5f, 1})}), localViewer(0)}},
      {"ambient off", -1, nullptr, {call("glLightModelfv", {E(GL_LIGHT_MODEL_AMBIENT), black}), localViewer(0)}},
      {"below -1", -2, &omni, {}},
      {"past the usable lights", 8, &omni, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one window and light 0, so the trace restarts before each to hold that row's
    // calls alone.
    startTrace(w);
    w->setLight(c.index, c.light);
    EXPECT_EQ(trace(w), c.calls);
  }
}

// GL transforms a light's position by the model-view current when it is set, so a new camera makes
// the old positions stale. Each light is therefore sent again under the transform it was first
// placed with.
TEST_F(GfxHost, CameraChangeSendsEachLightAgainWithItsOwnDescription) {
  OglGfxWindow* w = openDrawing();
  const LightDescription omni = light(0, 0.5f, 0.25f, 0.125f, 2);
  const Matrix3 lightPlace = translation(0, 0, 7);
  w->setTransform(lightPlace);
  w->setLight(1, &omni);
  // Moves the current transform away from the light's, so a z of 7 in the trace can come only from
  // what was stored with the light.
  w->setTransform(identity());
  startTrace(w);
  w->setCameraMatrices(kPerspective, identity(), 1, 1, 3);
  // The same camera given again is not treated as redundant, which is why the counts below are 2.
  w->setCameraMatrices(kPerspective, identity(), 1, 1, 3);
  const Strings t = trace(w);
  const std::string diffuse = call("glLightfv", {E(GL_LIGHT1), E(GL_DIFFUSE), floats({1, 0.5f, 0.25f, 1})});
  EXPECT_EQ(std::count(t.begin(), t.end(), diffuse), 2);
  // The light's transform is the model-view again (and stays T).
  EXPECT_EQ(std::count(t.begin(), t.end(),
                       call("glLoadMatrixf", {floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 7, 1})})),
            2);
  // The camera change leaves the light's transform as the current one. Code that draws afterwards
  // has to set its own transform again.
  Matrix3 now;
  w->getTransform(&now);
  EXPECT_EQ(now.m[3][2], 7);
}

// A base material with specular, no texture, a full stipple and a shading limit of 2, which leaves
// the requested mode as it is. Tests change single fields from here.
Material material() {
  Material m;
  for (int c = 0; c < 3; ++c) {
    m.ambient[c] = 0.25f;
    m.diffuse[c] = 0.5f;
    m.specular[c] = 1;
  }
  m.shininess = 10;
  m.specularStrength = 0.5f;
  m.stipple = 1;
  m.shadingLimit = 2;
  m.tiling[0] = m.tiling[1] = 1;
  return m;
}

// Effective limits are worked out from the requested ones and the material, and the request itself
// stays untouched, so one material's restrictions do not carry over to the next.
TEST_F(GfxHost, MaterialLimitsAndQueuedRecords) {
  OglGfxWindow* w = openDrawing();
  int texture = 0;  // any handle: the queue carries it
  // Applies one change to a fresh base material and returns it, so a row shows just what differs.
  const auto with = [](auto change) {
    Material m = material();
    change(m);
    return m;
  };
  using Ops = std::vector<std::uint32_t>;
  struct Case {
    const char* name;
    int requested;
    Material m;
    int effective;
    Ops ops;
  };
  // Bit 0x08 is specular and goes when shininess or the specular colour is zero: 0x0A becomes
  // 0x02. A shading limit of 0 adds 0x01 and one of 1 adds 0x04, each with op 13 in front.
  // Double-sided adds 0x200. Bit 0x10 survives only with a texture and without wireframe, and
  // brings ops 24 and 23. In pick mode nothing is queued.
  const Case cases[] = {
      {"specular kept", 0x0A, material(), 0x0A, {22, 26, 39}},
      {"shininess 0 drops specular", 0x0A, with([](Material& m) { m.shininess = 0; }), 0x02, {22, 26, 39}},
      {"no specular colour", 0x0A, with([](Material& m) { m.specular[0] = m.specular[1] = m.specular[2] = 0; }),
       0x02, {22, 26, 39}},
      {"wireframe shading limit", 0x02, with([](Material& m) { m.shadingLimit = 0; }), 0x03, {13, 22, 26, 39}},
      {"flat shading limit", 0x02, with([](Material& m) { m.shadingLimit = 1; }), 0x06, {13, 22, 26, 39}},
      {"double-sided", 0x02, with([](Material& m) { m.doubleSided = 1; }), 0x202, {22, 26, 39}},
      {"textured", 0x52, with([&](Material& m) { m.texture = &texture; }), 0x52, {22, 24, 23, 26, 39}},
      {"textured without a texture", 0x12, material(), 0x02, {22, 26, 39}},
      {"textured wireframe", 0x12, with([&](Material& m) {
         m.texture = &texture;
         m.shadingLimit = 0;
       }),
       0x03, {13, 22, 26, 39}},
      {"pick mode", 0x1008, with([](Material& m) { m.shininess = 0; }), 0x1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->setRenderLimits(c.requested);
    startTrace(w);
    w->setMaterial(c.m);
    EXPECT_EQ(w->getEffectiveLimits(), c.effective);
    EXPECT_EQ(w->getRequestedLimits(), c.requested);
    EXPECT_EQ(queuedOps(w), c.ops);
  }
  // The last row leaves pick mode requested; this clears it before the fixture tears down.
  w->setRenderLimits(0);
}

TEST_F(GfxHost, MaterialStateReachesGl) {
  OglGfxWindow* w = openDrawing();
  const std::string front = E(GL_FRONT), both = E(GL_FRONT_AND_BACK);
  Material m = material();
  // Emission is self-illumination times diffuse, 0.5 x 0.5 = 0.25, and ambient is not reduced by
  // it. Specular is the colour times its strength, 1 x 0.5 = 0.5.
  m.selfIllumination = 0.5f;
  m.stipple = 0.5f;
  w->setRenderLimits(0x4A);  // shaded, specular, perspective
  startTrace(w);
  w->setMaterial(m);
  const Strings expected = {
      call("glBindTexture", {E(GL_TEXTURE_2D), "0"}),
      call("glHint", {E(GL_PERSPECTIVE_CORRECTION_HINT), E(GL_NICEST)}),
      call("glLightModeli", {E(GL_LIGHT_MODEL_TWO_SIDE), "0"}),
      call("glMaterialfv", {front, E(GL_AMBIENT), floats({0.25f, 0.25f, 0.25f, 1})}),
      call("glMaterialfv", {front, E(GL_DIFFUSE), floats({0.5f, 0.5f, 0.5f, 1})}),
      call("glMaterialfv", {front, E(GL_EMISSION), floats({0.25f, 0.25f, 0.25f, 1})}),
      call("glMaterialfv", {front, E(GL_SPECULAR), floats({0.5f, 0.5f, 0.5f, 1})}),
      call("glMaterialf", {front, E(GL_SHININESS), "10"}),
      call("glPolygonStipple", {"[" + std::string(32, '\0') + "]"}),  // replaced below
      call("glEnable", {E(GL_POLYGON_STIPPLE)}),
  };
  Strings got = trace(w);
  // Has to stop the test on a mismatch, because the loop and the check of entry 8 index both
  // lists.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Entry 8 carries the pattern's bytes, so only its call name is checked here; StipplePatterns
    // checks the contents.
    if (i == 8) continue;
    EXPECT_EQ(got[i], expected[i]);
  }
  EXPECT_TRUE(got[8].starts_with("glPolygonStipple([")) << got[8];

  // Two-sided and wireframe, without specular: black specular, both faces,
  // line polygon mode; an unchanged hint is not sent again.
  m.doubleSided = 1;
  // Wireframe is drawn in the diffuse colour, hence the glColor3fv ahead of the material calls.
  // The two-sided flag goes to GL as the raw bit 0x200, which counts as on because it is not zero.
  // Black specular has to be sent to replace the earlier 0.5.
  m.shadingLimit = 0;
  m.specularStrength = 0;
  m.stipple = 1;
  m.selfIllumination = 0;
  startTrace(w);
  w->setMaterial(m);
  EXPECT_EQ(trace(w), (Strings{call("glColor3fv", {floats({0.5f, 0.5f, 0.5f})}),
                               call("glBindTexture", {E(GL_TEXTURE_2D), "0"}),
                               call("glLightModeli", {E(GL_LIGHT_MODEL_TWO_SIDE), A(0x200)}),
                               call("glMaterialfv", {both, E(GL_AMBIENT), floats({0.25f, 0.25f, 0.25f, 1})}),
                               call("glMaterialfv", {both, E(GL_DIFFUSE), floats({0.5f, 0.5f, 0.5f, 1})}),
                               call("glMaterialfv", {both, E(GL_EMISSION), floats({0, 0, 0, 1})}),
                               call("glMaterialfv", {both, E(GL_SPECULAR), floats({0, 0, 0, 0})}),
                               call("glMaterialf", {both, E(GL_SHININESS), "10"}),
                               call("glDisable", {E(GL_POLYGON_STIPPLE)}),
                               call("glPolygonMode", {E(GL_FRONT_AND_BACK), E(GL_LINE)})}));
}

TEST_F(GfxHost, StipplePatterns) {
  struct Case {
    float value;
    int index;
  };
  // The value must be limited before it becomes an int, since converting -1e30 or NaN is undefined
  // in C++. Both end at 0, and values above 1 end at 63.
  for (const Case c : {Case{0.5f, 31}, Case{0, 0}, Case{-1, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
                       Case{0.94f, 59}, Case{2, 63}, Case{-1e30f, 0}}) {
    EXPECT_EQ(stippleIndex(c.value), c.index) << c.value;
  }
  // Pattern p lights p + 1 of the 64 pixels in an 8 x 8 cell, so 0.5, with index 31, covers
  // exactly half. Counting the first byte of the first eight rows is enough because the loop below
  // shows that the cell repeats.
  for (int p = 0; p < 64; ++p) {
    const StipplePattern& pattern = stipplePattern(p);
    int bits = 0;
    for (int row = 0; row < 8; ++row) bits += std::popcount(pattern[static_cast<std::size_t>(row * 4)]);
    EXPECT_EQ(bits, p + 1) << p;
    // GL takes a 32 x 32 bitmap, four bytes a row; every byte must equal the first one of the
    // matching row in the cell, or the tiling would show seams.
    for (int row = 0; row < 32; ++row) {
      for (int b = 0; b < 4; ++b) {
        ASSERT_EQ(pattern[static_cast<std::size_t>(row * 4 + b)], pattern[static_cast<std::size_t>((row % 8) * 4)]);
      }
    }
  }
  // Rank 0 sits at row 0, column 7: pattern 0 is that one pixel.
  EXPECT_EQ(stipplePattern(0)[0], 0x80);
}

TEST_F(GfxHost, SoftwareLightingWithoutLights) {
  OglGfxWindow* w = openDrawing();
  Material m = material();
  m.selfIllumination = 0.5f;
  m.diffuse[0] = 0.8f;
  m.diffuse[1] = 0.4f;
  m.diffuse[2] = 0.2f;
  m.ambient[0] = m.ambient[1] = m.ambient[2] = 1;
  w->setMaterial(m);
  Point3 colour;
  w->lightVertex({0, 0, 0}, {0, 0, 1}, &colour);
  EXPECT_FLOAT_EQ(colour.x, 0.7f);
  EXPECT_FLOAT_EQ(colour.y, 0.5f);
  EXPECT_FLOAT_EQ(colour.z, 0.4f);
}

// Five settings give three calls: the unchanged fill colour is dropped and the text colour is
// stored without a GL call. Fill and line both go through glColor3fv, because GL has a single
// current colour.
TEST_F(GfxHost, ColoursByKind) {
  OglGfxWindow* w = openDrawing();
  w->setColour(1, 0, 0.9f, 0);  // the fill colour it already has
  w->setColour(1, 1, 0, 0);
  w->setColour(2, 0, 0, 1);      // text: kept only
  w->setColour(3, 0.25f, 0, 0);  // clear
  w->setColour(0, 0, 1, 0);      // line
  EXPECT_EQ(trace(w), (Strings{call("glColor3fv", {floats({1, 0, 0})}),
                               call("glClearColor", {"0.25", "0", "0", "0"}), call("glColor3fv", {floats({0, 1, 0})})}));
}

}  // namespace
}  // namespace qlgfx::testing

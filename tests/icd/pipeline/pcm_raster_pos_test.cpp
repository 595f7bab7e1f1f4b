// The raster position: a one-point batch through the stage pipeline, seen
// through the GL state it leaves (the recording module's rasterPosToHw
// converts to window coordinates with the viewport and depth range) and the
// module calls it makes on each vertex path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "icd/gl_exports.h"
#include "pcm_fixture.h"

namespace {

using Floats = std::vector<GLfloat>;

class RasterPos : public pcmtest::PcmTest {
 protected:
  Floats position() const { return {std::begin(ogl->current.rasterPos), std::end(ogl->current.rasterPos)}; }
  Floats color() const { return {std::begin(ogl->current.rasterColor), std::end(ogl->current.rasterColor)}; }
  Floats texCoord() const {
    return {std::begin(ogl->current.rasterTexCoord), std::end(ogl->current.rasterTexCoord)};
  }
  // The position the pipeline was given: cache entry 0 keeps it after the
  // reset.
  Floats given() const {
    const GLfloat* p = pcm->vertexCache.positions[0];
    return {p, p + 4};
  }
  // The module calls that are part of a raster position, and the
  // rasterizer calls (there should be none).
  std::vector<std::string> rasterCalls() {
    std::vector<std::string> kept;
    for (const std::string& text : module().texts()) {
      if (text == "rasterPos" || text == "finishRasterPos" || text == "rasterPosToHw" ||
          text.rfind("rasterize", 0) == 0) {
        kept.push_back(text);
      }
    }
    return kept;
  }
  void colorIndexContext() {
    useFormat([](PIXELFORMATDESCRIPTOR& f) { f.iPixelType = PFD_TYPE_COLORINDEX, f.cColorBits = 8; });
    pcm = context->pcm;
  }
};

void expectNear(const Floats& actual, const Floats& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << " [" << i << "]";
}

// Every form gives four floats: z 0 and w 1 where not given, doubles
// rounded, integers and shorts exact (shorts sign-extended).
TEST_F(RasterPos, EveryFormPassesFourFloats) {
  const GLdouble d[] = {0.1, -2.5, 3.0, 4.0};
  const GLfloat f[] = {0.5f, -1.5f, 2.0f, 8.0f};
  const GLint i[] = {-7, 16777216, 3, 5};
  const GLshort s[] = {-1, 2, -32768, 32767};
  struct Case {
    const char* name;
    std::function<void()> call;
    Floats expected;
  };
  const float d0 = static_cast<float>(0.1);
  const Case cases[] = {
      {"2d", [] { glRasterPos2d(0.1, -2.5); }, {d0, -2.5f, 0, 1}},
      {"2dv", [&] { glRasterPos2dv(d); }, {d0, -2.5f, 0, 1}},
      {"3d", [] { glRasterPos3d(0.1, -2.5, 3.0); }, {d0, -2.5f, 3, 1}},
      {"3dv", [&] { glRasterPos3dv(d); }, {d0, -2.5f, 3, 1}},
      {"4d", [] { glRasterPos4d(0.1, -2.5, 3.0, 4.0); }, {d0, -2.5f, 3, 4}},
      {"4dv", [&] { glRasterPos4dv(d); }, {d0, -2.5f, 3, 4}},
      {"2f", [] { glRasterPos2f(0.5f, -1.5f); }, {0.5f, -1.5f, 0, 1}},
      {"2fv", [&] { glRasterPos2fv(f); }, {0.5f, -1.5f, 0, 1}},
      {"3f", [] { glRasterPos3f(0.5f, -1.5f, 2.0f); }, {0.5f, -1.5f, 2, 1}},
      {"3fv", [&] { glRasterPos3fv(f); }, {0.5f, -1.5f, 2, 1}},
      {"4f", [] { glRasterPos4f(0.5f, -1.5f, 2.0f, 8.0f); }, {0.5f, -1.5f, 2, 8}},
      {"4fv", [&] { glRasterPos4fv(f); }, {0.5f, -1.5f, 2, 8}},
      {"2i", [] { glRasterPos2i(-7, 16777216); }, {-7, 16777216.0f, 0, 1}},
      {"2iv", [&] { glRasterPos2iv(i); }, {-7, 16777216.0f, 0, 1}},
      {"3i", [] { glRasterPos3i(-7, 16777216, 3); }, {-7, 16777216.0f, 3, 1}},
      {"3iv", [&] { glRasterPos3iv(i); }, {-7, 16777216.0f, 3, 1}},
      {"4i", [] { glRasterPos4i(-7, 16777216, 3, 5); }, {-7, 16777216.0f, 3, 5}},
      {"4iv", [&] { glRasterPos4iv(i); }, {-7, 16777216.0f, 3, 5}},
      {"2s", [] { glRasterPos2s(-1, 2); }, {-1, 2, 0, 1}},
      {"2sv", [&] { glRasterPos2sv(s); }, {-1, 2, 0, 1}},
      {"3s", [] { glRasterPos3s(-1, 2, -32768); }, {-1, 2, -32768, 1}},
      {"3sv", [&] { glRasterPos3sv(s); }, {-1, 2, -32768, 1}},
      {"4s", [] { glRasterPos4s(-1, 2, -32768, 32767); }, {-1, 2, -32768, 32767}},
      {"4sv", [&] { glRasterPos4sv(s); }, {-1, 2, -32768, 32767}},
  };
  for (const Case& c : cases) {
    pcm->vertexCache.positions[0][0] = 99.0f;
    c.call();
    EXPECT_EQ(given(), c.expected) << c.name;
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR}) << c.name;
  }
  // Between glBegin and glEnd: refused, nothing computed.
  insideBegin(true);
  pcm->vertexCache.positions[0][0] = 99.0f;
  glRasterPos2s(0, 0);
  insideBegin(false);
  EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
  EXPECT_EQ(pcm->vertexCache.positions[0][0], 99.0f);
}

// Window coordinates (the harness's window is 640 x 480), validity and the
// raster distance, |ze / we| with the eye coordinates of the modelview alone.
TEST_F(RasterPos, WindowCoordinatesValidityAndDistance) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::array<GLfloat, 4> object;
    bool valid;
    Floats window;  // x, y, z and clip w
    GLfloat distance;
  };
  const GLfloat halfW[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};  // eye w = 2 w
  const GLfloat zeroW[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  auto deep = [] {
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
  };
  const Case cases[] = {
      {"identity: the window centre", [] {}, {0, 0, 0, 1}, true, {320, 240, 0.5f, 1}, 0},
      {"viewport and depth range",
       [] {
         glViewport(10, 20, 100, 50);
         glDepthRange(0.2, 0.6);
       },
       {0.5f, -0.5f, -1, 1}, true, {85, 32.5f, 0.2f, 1}, 1},
      {"eye w 2, eye z -4",
       [&] {
         deep();
         glLoadMatrixf(halfW);
       },
       {0, 0, -4, 1}, true, {320, 240, 0.6f, 2}, 2},
      {"eye w 0: the distance is eye z's magnitude", [&] {
         deep();
         glLoadMatrixf(zeroW);
       },
       {0, 0, -4, 1}, false, {}, 4},
      {"in front of the viewer", [] {}, {0, 0, -0.5f, 1}, true, {320, 240, 0.25f, 1}, 0.5f},
      {"behind the viewer", [] {}, {0.6f, -0.05f, 0.4f, 1}, true, {512, 228, 0.7f, 1}, 0.4f},
      {"on the far plane", [] {}, {0, 0, 1, 1}, true, {320, 240, 1, 1}, 1},
      {"just beyond the far plane", [] {}, {0, 0, 1.0001f, 1}, false, {}, 1.0001f},
      {"left of the volume", [] {}, {-1.5f, 0, 0, 1}, false, {}, 0},
  };
  for (const Case& c : cases) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, 640, 480);
    glDepthRange(0, 1);
    glRasterPos2f(-1, -1);  // a known valid position first: the window's corner
    ASSERT_EQ(position(), (Floats{0, 0, 0.5f, 1}));
    c.setUp();
    module().clear();
    glRasterPos4fv(c.object.data());
    EXPECT_EQ(ogl->current.rasterPosValid, c.valid ? 1 : 0) << c.name;
    EXPECT_FLOAT_EQ(ogl->current.rasterDistance, c.distance) << c.name;
    if (c.valid) {
      expectNear(position(), c.window, c.name);
      EXPECT_EQ(rasterCalls(), std::vector<std::string>{"rasterPosToHw"}) << c.name;
    } else {
      EXPECT_EQ(position(), (Floats{0, 0, 0.5f, 1})) << c.name << ": the position stays";
      EXPECT_TRUE(rasterCalls().empty()) << c.name;
    }
  }
  // Before the module's conversion the position is normalised: identity
  // gives (0, 0, 0, 1).
  glLoadIdentity();
  Floats normalised;
  module().onCall("rasterPosToHw", [&](const qltest::DsmCall&) { normalised = position(); });
  glRasterPos3f(0, 0, 0);
  EXPECT_EQ(normalised, (Floats{0, 0, 0, 1}));
  EXPECT_EQ(pcm->mode & (PCM_MODE_RASTER_POS | PCM_MODE_RASTER_POS_DEVICE), 0u);
  EXPECT_NE(pcm->mode & PCM_MODE_RENDER, 0u);
  EXPECT_EQ(pcm->cache->count, 0u);
}

// Colour and texture coordinates: the current values unlit, the lit colour
// of the point lit; an invalid position keeps what the last valid one set.
TEST_F(RasterPos, ColourAndTextureCoordinates) {
  // Unlit: the current values, given just before (the cache is flushed
  // first).
  glColor4f(0.25f, 0.5f, 0.75f, 0.125f);
  glTexCoord4f(9, 8, 7, 6);
  glRasterPos2f(0.5f, 0);
  EXPECT_EQ(color(), (Floats{0.25f, 0.5f, 0.75f, 0.125f}));
  EXPECT_EQ(texCoord(), (Floats{9, 8, 7, 6}));

  // A rejected position changes none of it.
  glColor3f(0, 1, 0);
  glTexCoord2f(1, 1);
  glRasterPos3f(0, 0, 2);
  EXPECT_EQ(ogl->current.rasterPosValid, 0);
  EXPECT_EQ(color(), (Floats{0.25f, 0.5f, 0.75f, 0.125f}));
  EXPECT_EQ(texCoord(), (Floats{9, 8, 7, 6}));

  // Generated coordinates: s from the object x.
  glTexCoord4f(9, 8, 7, 1);
  glEnable(GL_TEXTURE_GEN_S);
  glRasterPos2f(0.5f, 0);
  EXPECT_EQ(texCoord(), (Floats{0.5f, 8, 7, 1}));
  glDisable(GL_TEXTURE_GEN_S);

  // Lit by light 0 from +z: emission + ambient 0.2 x 0.2 + diffuse 0.8,
  // clamped to 1 by the lighting stage; alpha the diffuse alpha.
  const GLfloat emission[] = {1, 0, 0, 1};
  const GLfloat specular[] = {1, 1, 1, 1};
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glNormal3f(0, 0, 1);
  glMaterialfv(GL_FRONT, GL_EMISSION, emission);
  glRasterPos2f(0, 0);
  expectNear(color(), {1, 0.84f, 0.84f, 1}, "lit");

  // With the separate specular colour (as a complete texture under the
  // separate-specular environment would ask), the specular sum goes on r, g
  // and b unclamped.
  const GLfloat black[] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT, GL_EMISSION, black);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glRasterPos2f(0, 0);
  pcm->features |= PCM_FEATURE_TEXCOORDS;
  pcm->lightingState |= PCM_LIGHTING_SEPARATE_SPECULAR;
  _qlPcm_buildPipeline(context);
  ASSERT_NE(pcm->baseVertexData & VDF_SPECULAR_RGB_PER_VERTEX, 0u);
  glRasterPos2f(0, 0);
  expectNear(color(), {1.84f, 1.84f, 1.84f, 1}, "separate specular");
}

// The raster texture coordinates are the coordinates themselves, under a
// perspective projection or with w given too, texturing on or off: the
// pipeline holds them over w only for the module's rasterizers.
TEST_F(RasterPos, TextureCoordinatesAreNotDividedByW) {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -1, 1, 1, 3);
  glMatrixMode(GL_MODELVIEW);
  glTexCoord4f(0.25f, 0.5f, 0.75f, 1);
  for (const bool texturing : {false, true}) {
    SCOPED_TRACE(texturing ? "texturing on" : "texturing off");
    if (texturing) glEnable(GL_TEXTURE_2D);
    glRasterPos3f(0, 0, -2);  // clip w 2
    ASSERT_EQ(ogl->current.rasterPosValid, 1);
    EXPECT_EQ(texCoord(), (Floats{0.25f, 0.5f, 0.75f, 1}));
    glDisable(GL_TEXTURE_2D);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  glRasterPos4f(0, 0, 0, 4);
  EXPECT_EQ(texCoord(), (Floats{0.25f, 0.5f, 0.75f, 1})) << "w given";
  glDisable(GL_TEXTURE_2D);
}

// A primitive that ended with a colour after its last vertex leaves
// nothing that keeps the next raster position from being lit: no light,
// the material's ambient 0.2 x 0.2.
TEST_F(RasterPos, APositionAfterAColourLeftAtGlEndIsLit) {
  glBegin(GL_POINTS);
  glVertex2f(0, 0);
  glColor3f(0.5f, 0.25f, 1);
  glEnd();
  glEnable(GL_LIGHTING);
  glRasterPos2f(0.25f, -0.5f);
  expectNear(color(), {0.04f, 0.04f, 0.04f, 1}, "lit");
}

// Colour index: the current index unlit; lit, the lit index truncated
// toward zero and saturated.
TEST_F(RasterPos, ColourIndex) {
  colorIndexContext();
  glIndexi(5);
  glRasterPos2f(0, 0);
  EXPECT_EQ(ogl->current.rasterIndex, 5);

  struct Case {
    GLfloat index;
    GLint expected;
  };
  const Case cases[] = {{7.9f, 7}, {3e9f, 2147483647}, {-2.5f, -2}};
  glEnable(GL_LIGHTING);  // no light: the material's ambient index
  for (const Case& c : cases) {
    const GLfloat indexes[] = {c.index, c.index, c.index};
    glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, indexes);
    glRasterPos2f(0, 0);
    EXPECT_EQ(ogl->current.rasterIndex, c.expected) << c.index;
  }
}

// On the device path the module brings the current values up first and
// finishes after the first stages; the conversion comes last. Nothing is
// drawn on either path.
TEST_F(RasterPos, TheModuleCallsOnEachPath) {
  glRasterPos2f(0, 0);
  EXPECT_EQ(rasterCalls(), std::vector<std::string>{"rasterPosToHw"});

  device().deviceFlags = DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS;
  change({PCM_CHANGE_GEOMETRY_PATH});
  ASSERT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
  for (int round = 0; round < 2; ++round) {
    module().clear();
    glRasterPos2f(0, 0);
    EXPECT_EQ(rasterCalls(), (std::vector<std::string>{"rasterPos", "finishRasterPos", "rasterPosToHw"})) << round;
    EXPECT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
    EXPECT_EQ(pcm->mode & (PCM_MODE_RASTER_POS | PCM_MODE_RASTER_POS_DEVICE), 0u);
  }
  // The module finishes after the first stage made clip coordinates and
  // before the divide.
  Floats clipAtFinish, normalisedAtFinish;
  module().onCall("finishRasterPos", [&](const qltest::DsmCall&) {
    const PcmVertex& v = pcm->vertices[0];
    clipAtFinish.assign(v.clipCoord, v.clipCoord + 4);
    normalisedAtFinish.assign(v.nDCoord, v.nDCoord + 3);
  });
  std::fill(pcm->vertices[0].nDCoord, pcm->vertices[0].nDCoord + 4, 7.0f);
  glRasterPos4f(0.5f, 0.25f, 0, 2);
  module().onCall("finishRasterPos", {});
  EXPECT_EQ(clipAtFinish, (Floats{0.5f, 0.25f, 0, 2}));
  EXPECT_EQ(normalisedAtFinish, (Floats{7, 7, 7}));
  EXPECT_EQ(position(), (Floats{400, 270, 0.5f, 2}));

  // Rejected: the module still finishes, and converts nothing.
  module().clear();
  glRasterPos2f(3, 0);
  EXPECT_EQ(rasterCalls(), (std::vector<std::string>{"rasterPos", "finishRasterPos"}));
  EXPECT_EQ(ogl->current.rasterPosValid, 0);
}

}  // namespace

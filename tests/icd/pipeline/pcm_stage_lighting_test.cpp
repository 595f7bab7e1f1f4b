// The lighting stages against known values of the GL 1.1 lighting
// equation: attenuation, spot cones, the specular power and its table,
// two-sided lighting, colour material, per-vertex materials, clamping and
// the colour-index formula.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pcm_stage_fixture.h"

namespace {

using pcmtest::StageRun;
using pcmtest::StageTest;

using Color = std::vector<GLfloat>;

class LightingStages : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
  }
  // A lit triangle around the origin, counter-clockwise or not, every vertex
  // with the normal.
  StageRun triangle(const std::vector<GLfloat>& normal, bool ccw = true,
                    const std::function<void(int)>& perVertex = [](int) {}) {
    const GLfloat a[3] = {0, 0, 0}, b[3] = {0.01f, 0, 0}, c[3] = {0, 0.01f, 0};
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
      perVertex(i);
      glNormal3fv(normal.data());
      glVertex3fv(i == 0 ? a : ((i == 1) == ccw ? b : c));
    }
    glEnd();
    return only();
  }
  static Color colorOf(const PcmVertex& v) { return Color(v.color, v.color + 4); }
  // The fixture's context replaced by a fresh one of the format changed so,
  // validated as the fixture's first is, lighting on with GL_LIGHT0.
  void recreate(const std::function<void(PIXELFORMATDESCRIPTOR&)>& change) {
    ASSERT_NO_FATAL_FAILURE(StageTest::recreate(change));
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
  }
};

void expectNear(const Color& actual, const Color& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

TEST_F(LightingStages, KnownValues) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::vector<GLfloat> normal;
    Color expected;
  };
  auto attenuated = [](GLfloat c, GLfloat l, GLfloat q) {
    const GLfloat position[4] = {0, 0, 2, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, c);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, l);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, q);
  };
  auto specular = [](GLfloat shininess) {
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
  };
  // L (0.6, 0, -0.8) and the viewer along z give H along (3, 0, 1); the
  // normal of the cases below is at right angles to H.
  auto specularOnlyAside = [&](GLfloat shininess) {
    const GLfloat direction[4] = {0.6f, 0, -0.8f, 0};
    const GLfloat black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    glMaterialfv(GL_FRONT, GL_AMBIENT, black);
    specular(shininess);
  };
  // Every alpha of the material differs; the lit alpha is the diffuse one.
  auto translucent = [] {
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 0.7f};
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 0.4f};
    const GLfloat specular[4] = {0, 0, 0, 0.9f};
    const GLfloat emission[4] = {0, 0, 0, 0.2f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
  };
  auto spotAtInfinity = [](std::vector<GLfloat> direction, GLfloat cutoff) {
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction.data());
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, cutoff);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
  };
  const std::vector<Case> cases = {
      {"positional, attenuated", [&] { attenuated(1, 0.5f, 0.25f); }, {0, 0, 1}, {0.306667f, 0.306667f, 0.306667f, 1}},
      {"positional, attenuated, specular, shininess 0", [&] { attenuated(1, 0.5f, 0.25f); specular(0); },
       {0, 0, 1}, {0.64f, 0.64f, 0.64f, 1}},
      {"all attenuation factors 0", [&] { attenuated(0, 0, 0); }, {0, 0, 1}, {0.84f, 0.84f, 0.84f, 1}},
      {"shininess 0 where N.H is 0 and N.L is not", [&] { specularOnlyAside(0); },
       {0.316227766f, 0, -0.948683298f}, {1, 1, 1, 1}},
      {"shininess 128 where N.H is 0 and N.L is not", [&] { specularOnlyAside(128); },
       {0.316227766f, 0, -0.948683298f}, {0, 0, 0, 1}},
      {"spot 45 degrees off a 30-degree cone",
       [] {
         const GLfloat position[4] = {0.01f, 0, 0.01f, 1};  // 45 degrees above the first vertex
         const GLfloat down[3] = {0, 0, -1};
         const GLfloat white[4] = {1, 1, 1, 1};
         glLightfv(GL_LIGHT0, GL_POSITION, position);
         glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, down);
         glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30);
         glLightfv(GL_LIGHT0, GL_AMBIENT, white);
       },
       {0, 0, 1}, {0.04f, 0.04f, 0.04f, 1}},
      // Spot lights at infinity (the default light 0, along z): the cone is
      // about the light's own direction. Turned 30 degrees from the
      // reversed direction inside a 45-degree cone with exponent 2, the
      // light is scaled by cos^2 30 = 0.75; away from the vertices it gives
      // nothing; with a cut-off of 180 there is no cone.
      {"spot at infinity, 30 degrees inside a 45-degree cone", [&] { spotAtInfinity({0, 0.5f, -0.866025404f}, 45); },
       {0, 0, 1}, {0.64f, 0.64f, 0.64f, 1}},
      {"spot at infinity pointing away", [&] { spotAtInfinity({0, 0, 1}, 90); }, {0, 0, 1}, {0.04f, 0.04f, 0.04f, 1}},
      {"cut-off 180 at infinity pointing away", [&] { spotAtInfinity({0, 0, 1}, 180); }, {0, 0, 1},
       {0.84f, 0.84f, 0.84f, 1}},
      {"lit alpha from the diffuse material, infinite light", [&] { translucent(); }, {0, 0, 1},
       {0.84f, 0.84f, 0.84f, 0.4f}},
      {"lit alpha from the diffuse material, positional light", [&] { translucent(); attenuated(1, 0, 0); },
       {0, 0, 1}, {0.84f, 0.84f, 0.84f, 0.4f}},
      // N.H of 1e10 (a normal not of unit length, taken as given): the
      // power saturates the colour.
      {"N.H far above 1",
       [&] {
         specularOnlyAside(10);
         const GLfloat alongZ[4] = {0, 0, 1, 0};
         glLightfv(GL_LIGHT0, GL_POSITION, alongZ);
       },
       {0, 0, 1e10f}, {1, 1, 1, 1}},
      {"a channel above 1", [] {
         const GLfloat emission[4] = {0.5f, 0, -1, 1};
         glMaterialfv(GL_FRONT, GL_EMISSION, emission);
       }, {0, 0, 1}, {1, 0.84f, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.setup());
    const StageRun run = triangle(c.normal);
    EXPECT_TRUE(installed(PCM_STAGE_LIGHT_RGBA));
    expectNear(colorOf(run.vertices[0]), c.expected, 2e-6);
    TearDown();
    SetUp();
  }
}

// f(N.H) through the table or the power function: an infinite light and
// viewer along z, specular material only, normal at the angle whose cosine
// is x. Each case twice: with the material as set, on the stage's fast
// form, and with the specular colour given at every vertex, on its general
// form.
TEST_F(LightingStages, SpecularPower) {
  const GLfloat black[4] = {0, 0, 0, 1};
  const GLfloat white[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT, black);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
  glMaterialfv(GL_FRONT, GL_SPECULAR, white);
  struct Case {
    GLfloat shininess;
    GLfloat x;
    double expected;
    double tolerance;
  };
  const std::vector<Case> cases = {
      // (the derived half vector is unit within a few millionths)
      {1, 0.6f, 0.6f, 1e-5},        {0.5f, 0.64f, 0.8, 1e-5},  {128, 0.95f, 0, 0},
      {128, 1.0f, 1, 5e-3},      {10, 0.8f, std::pow(0.8, 10), 5e-3},
      {10, 0.9f, std::pow(0.9, 10), 5e-3}, {40, 0.97f, std::pow(0.97, 40), 5e-3},
      {10, 0.5f, 0, 0},  // below the threshold 512^(-1/10)
      {10, 0.5358f, 0, 0},  // just below it (0.535887), where the table's first segment would give 1/512
  };
  for (const bool perVertex : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "shininess " << c.shininess << ", N.H " << c.x
                                        << (perVertex ? ", specular given per vertex" : ""));
      glMaterialf(GL_FRONT, GL_SHININESS, c.shininess);
      const GLfloat sine = std::sqrt(1.0f - c.x * c.x);
      const StageRun run = triangle({sine, 0, c.x}, true, [&](int) {
        if (perVertex) glMaterialfv(GL_FRONT, GL_SPECULAR, white);
      });
      EXPECT_NEAR(run.vertices[0].color[0], c.expected, c.tolerance);
    }
  }
}

TEST_F(LightingStages, TwoSidedLightingAndMaterials) {
  const GLfloat red[4] = {1, 0, 0, 1};
  const GLfloat green[4] = {0, 1, 0, 1};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, red);
  glMaterialfv(GL_BACK, GL_DIFFUSE, green);
  struct Case {
    std::string name;
    bool twoSided;
    bool ccw;
    std::vector<GLfloat> normal;
    Color expected;
  };
  const std::vector<Case> cases = {
      {"two-sided, back-facing", true, false, {0, 0, -1}, {0.04f, 1, 0.04f, 1}},
      {"one-sided, back-facing", false, false, {0, 0, -1}, {0.04f, 0.04f, 0.04f, 1}},
      {"two-sided, front-facing", true, true, {0, 0, 1}, {1, 0.04f, 0.04f, 1}},
      {"one-sided, back-facing, lit normal", false, false, {0, 0, 1}, {1, 0.04f, 0.04f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, c.twoSided ? 1 : 0);
    const StageRun run = triangle(c.normal, c.ccw);
    for (const PcmVertex& v : run.vertices) expectNear(colorOf(v), c.expected, 2e-6);
  }
}

TEST_F(LightingStages, PerVertexMaterialAndColourMaterial) {
  // glMaterial between glBegin and glEnd, for the vertices after it.
  const GLfloat emission[4] = {0.5f, 0, 0, 1};
  StageRun run = triangle({0, 0, -1}, true, [&](int i) {
    if (i == 1) glMaterialfv(GL_FRONT, GL_EMISSION, emission);
  });
  expectNear(colorOf(run.vertices[0]), {0.04f, 0.04f, 0.04f, 1}, 2e-6);
  expectNear(colorOf(run.vertices[1]), {0.54f, 0.04f, 0.04f, 1}, 2e-6);
  expectNear(colorOf(run.vertices[2]), {0.54f, 0.04f, 0.04f, 1}, 2e-6);

  const GLfloat black[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT, GL_EMISSION, black);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  run = triangle({0, 0, 1}, true, [](int i) { glColor4f(0.5f, 0.25f * static_cast<GLfloat>(i), 0, 0.3f); });
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const GLfloat g = 0.25f * static_cast<GLfloat>(i);
    expectNear(colorOf(run.vertices[i]), {0.6f, g * 1.2f, 0, 0.3f}, 2e-6);
  }
}

// The colour-index formula, in a colour-index context.
TEST_F(LightingStages, ColourIndex) {
  ASSERT_NO_FATAL_FAILURE(recreate([](PIXELFORMATDESCRIPTOR& f) {
    f.iPixelType = PFD_TYPE_COLORINDEX;
    f.cColorBits = 8;
  }));
  ASSERT_EQ(pcm->mode & PCM_MODE_COLOR_INDEX, PCM_MODE_COLOR_INDEX);
  struct Case {
    GLfloat diffuse, specular;
    std::vector<GLfloat> indexes;  // ambient, diffuse, specular
    GLfloat expected;
  };
  const std::vector<GLfloat> ramp = {0, 32, 63};
  const std::vector<Case> cases = {
      {0.5f, 0, ramp, 16}, {0.5f, 2, ramp, 63}, {1, 0, ramp, 32}, {0, 0, ramp, 0}, {0, 0.5f, ramp, 31.5f},
      // at or above the specular index: the specular index
      {2, 0, ramp, 63}, {1, 0, {0, 63, 63}, 63}, {1.5f, 0, {0, 50, 63}, 63},
      // below the ambient index: no clamp
      {1, 0, {10, 2, 20}, 2}, {0.5f, 0, {10, -6, 20}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "diffuse " << c.diffuse << ", specular " << c.specular << ", indexes "
                                      << c.indexes[0] << " " << c.indexes[1] << " " << c.indexes[2]);
    glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, c.indexes.data());
    const GLfloat d[4] = {c.diffuse, c.diffuse, c.diffuse, 1};
    const GLfloat s[4] = {c.specular, c.specular, c.specular, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, d);
    glLightfv(GL_LIGHT0, GL_SPECULAR, s);
    const StageRun run = triangle({0, 0, 1});
    EXPECT_TRUE(installed(PCM_STAGE_LIGHT_INDEX));
    EXPECT_FALSE(installed(PCM_STAGE_LIGHT_RGBA));
    for (const PcmVertex& v : run.vertices) EXPECT_FLOAT_EQ(v.colorIndex, c.expected);
  }
}

// Twelve vertices of four triangles, counter-clockwise, with normals turned
// every way (some away from the lights) and one of length 2.
struct LitVertex {
  GLfloat position[3];
  GLfloat normal[3];
};
constexpr LitVertex kLitBatch[] = {
    {{-0.5f, -0.5f, -1}, {0, 0, 1}},          {{0.1f, -0.5f, -1.2f}, {0.6f, 0, 0.8f}},
    {{-0.5f, 0.1f, -0.8f}, {0, -0.6f, 0.8f}}, {{0.2f, 0.2f, -1}, {0.36f, 0.48f, 0.8f}},
    {{0.6f, 0.2f, -1.5f}, {-0.8f, 0, 0.6f}},  {{0.2f, 0.6f, -1}, {0, 0, -1}},
    {{-0.3f, 0.3f, -2}, {0.1f, 0.2f, 0.97f}}, {{0.3f, 0.3f, -2}, {0, 0, 2}},
    {{-0.3f, 0.7f, -2}, {0.48f, -0.36f, 0.8f}}, {{0, -0.4f, -0.5f}, {0.28f, 0.96f, 0}},
    {{0.4f, -0.4f, -0.6f}, {-0.6f, -0.64f, 0.48f}}, {{0, 0, -0.7f}, {0.05f, 0.1f, 0.99f}},
};

class LitBatches : public LightingStages {
 protected:
  // The batch, clockwise where back; with a colour per vertex where asked;
  // with the default emission given again per vertex where asked, which
  // changes no value but takes the lighting off its fast form.
  StageRun batch(bool back, bool colours, bool materialPerVertex, GLfloat w = 1) {
    const GLfloat noEmission[4] = {0, 0, 0, 1};
    glBegin(GL_TRIANGLES);
    if (materialPerVertex) glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, noEmission);
    for (int i = 0; i < 12; ++i) {
      const LitVertex& v = kLitBatch[back ? i - i % 3 + (3 - i % 3) % 3 : i];
      if (colours) glColor4f(0.1f * static_cast<GLfloat>(i % 7), 0.5f, 1.0f - 0.05f * static_cast<GLfloat>(i), 0.75f);
      glNormal3fv(v.normal);
      const GLfloat scale = w != 0 ? w : 1;  // at infinity, in the position's direction
      glVertex4f(v.position[0] * scale, v.position[1] * scale, v.position[2] * scale, w);
    }
    glEnd();
    return only();
  }
  // The fixture's context replaced by one whose lighting-space setting is
  // the one given.
  void useLightingSpace(const char* space) {
    endpoint->setUserSetting("QLOGL_LIGHTING_SPACE", space);
    _qlOgl_refillEnvTable();
    recreate([](PIXELFORMATDESCRIPTOR&) {});
  }
};

const GLfloat kWhite[4] = {1, 1, 1, 1};

// The fast form (infinite lights and viewer, one material for the run)
// against the general form on the same batch: the same bits.
TEST_F(LitBatches, TheFastFormEqualsTheGeneralForm) {
  auto specular = [](GLfloat shininess) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kWhite);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
  };
  auto sideLight = [] {
    const GLfloat direction[4] = {0.3f, 0.2f, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
  };
  struct Case {
    std::string name;
    std::function<void()> setup;
    bool back = false;
    bool colours = false;
  };
  const std::vector<Case> cases = {
      {"default light, shininess 20", [&] { specular(20); }},
      {"side light, shininess 0", [&] { sideLight(); specular(0); }},
      {"side light, shininess 1", [&] { sideLight(); specular(1); }},
      {"side light, shininess 0.5", [&] { sideLight(); specular(0.5f); }},
      {"side light, shininess 128", [&] { sideLight(); specular(128); }},
      {"two lights and a scene ambient",
       [&] {
         const GLfloat direction[4] = {-1, 1, 1, 0};
         const GLfloat warm[4] = {0.9f, 0.6f, 0.2f, 1};
         const GLfloat ambient[4] = {0.3f, 0.1f, 0.2f, 1};
         glEnable(GL_LIGHT1);
         glLightfv(GL_LIGHT1, GL_POSITION, direction);
         glLightfv(GL_LIGHT1, GL_DIFFUSE, warm);
         glLightfv(GL_LIGHT1, GL_SPECULAR, warm);
         glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
         glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
         specular(10);
       }},
      {"colour material, ambient and diffuse",
       [&] {
         glEnable(GL_COLOR_MATERIAL);
         glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
         specular(20);
       },
       false, true},
      {"two-sided, back-facing",
       [&] {
         const GLfloat green[4] = {0.1f, 0.9f, 0.2f, 0.5f};
         glMaterialfv(GL_BACK, GL_DIFFUSE, green);
         glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
         specular(40);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.setup());
    const StageRun fast = batch(c.back, c.colours, false);
    const StageRun general = batch(c.back, c.colours, true);
    EXPECT_TRUE(fast.fastLighting);
    EXPECT_FALSE(general.fastLighting);
    ASSERT_EQ(fast.vertices.size(), general.vertices.size());
    for (size_t i = 0; i < fast.vertices.size(); ++i) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(fast.vertices[i].color[k], general.vertices[i].color[k]) << "vertex " << i << ", component " << k;
      }
    }
    TearDown();
    SetUp();
  }
}

// The same scene lit in eye space and in object space under a modelview
// that scales uniformly: the same colours within single-precision rounding.
TEST_F(LitBatches, EyeAndObjectSpaceAgree) {
  auto positional = [] {
    const GLfloat position[4] = {0.5f, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.25f);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  };
  auto shiny = [] {
    glMaterialfv(GL_FRONT, GL_SPECULAR, kWhite);
    glMaterialf(GL_FRONT, GL_SHININESS, 20);
  };
  auto scaled = [] {
    glRotatef(30, 1, 2, 3);
    glScalef(2, 2, 2);
    glTranslatef(0.1f, 0.2f, 0.3f);
  };
  // A positional light with no attenuation but a constant one: GL gives a
  // vertex at infinity no distance from it.
  auto positionalConstant = [] {
    const GLfloat position[4] = {0.5f, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 2);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  };
  struct Case {
    std::string name;
    std::function<void()> setup;  // lights, material, then the modelview
    bool rawNormals;              // object space reads the cache normals as given
    GLfloat w = 1;                // each vertex sent as (x w, y w, z w, w), or (x, y, z, 0)
  };
  const std::vector<Case> cases = {
      {"positional, attenuated, local viewer, GL_NORMALIZE",
       [&] { positional(); shiny(); scaled(); glEnable(GL_NORMALIZE); }, false},
      {"positional, attenuated, local viewer, GL_RESCALE_NORMAL",
       [&] { positional(); shiny(); scaled(); glEnable(GL_RESCALE_NORMAL); }, true},
      {"positional, neither normalised nor rescaled", [&] { positional(); shiny(); scaled(); }, false},
      {"spot light",
       [&] {
         positional();
         const GLfloat down[3] = {-0.2f, -0.5f, -1};
         glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, down);
         glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 70);
         glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
         shiny();
         scaled();
         glEnable(GL_NORMALIZE);
       },
       false},
      {"spot light at infinity",
       [&] {
         const GLfloat direction[4] = {0.3f, 0.2f, 1, 0};
         glLightfv(GL_LIGHT0, GL_POSITION, direction);
         const GLfloat away[3] = {-0.2f, -0.5f, -1};
         glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, away);
         glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30);
         glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 3);
         shiny();
         scaled();
         glEnable(GL_NORMALIZE);
       },
       false},
      {"infinite light and viewer", [&] {
         const GLfloat direction[4] = {0.3f, 0.2f, 1, 0};
         glLightfv(GL_LIGHT0, GL_POSITION, direction);
         shiny();
         scaled();
         glEnable(GL_NORMALIZE);
       }, false},
      {"a rotation, normals as given", [&] { positional(); shiny(); glRotatef(30, 1, 2, 3); }, true},
      {"vertices with w = 2", [&] { positional(); shiny(); scaled(); glEnable(GL_NORMALIZE); }, false, 2},
      // Lit as directions: a point lies opposite the vertex's direction.
      {"vertices at infinity, a positional light and a local viewer",
       [&] { positionalConstant(); shiny(); scaled(); glEnable(GL_NORMALIZE); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StageRun> runs;
    for (const char* space : {"EC", "OC"}) {
      SCOPED_TRACE(space);
      ASSERT_NO_FATAL_FAILURE(useLightingSpace(space));
      ASSERT_NO_FATAL_FAILURE(c.setup());
      runs.push_back(batch(false, false, false, c.w));
      const bool eye = std::string(space) == "EC";
      EXPECT_EQ((pcm->lightingState & PCM_LIGHTING_EYE_SPACE) != 0, eye);
      if (!eye) {
        EXPECT_EQ((pcm->features & (PCM_FEATURE_NORMALIZE | PCM_FEATURE_RESCALE)) == 0, c.rawNormals);
      }
    }
    ASSERT_EQ(runs[0].vertices.size(), runs[1].vertices.size());
    ASSERT_FALSE(runs[0].vertices.empty());
    for (size_t i = 0; i < runs[0].vertices.size(); ++i) {
      SCOPED_TRACE(i);
      expectNear(colorOf(runs[1].vertices[i]), colorOf(runs[0].vertices[i]), 2e-6);
    }
  }
}

}  // namespace

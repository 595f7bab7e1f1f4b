// Lighting, the material read back from the board, fog and polygon offset,
// through every deliverable to the board.
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kLeft = 40;
constexpr int kTop = 30;
constexpr int kWidth = 64;
constexpr int kHeight = 64;

// Window pixel (x, y), y upwards, of the back buffer GL draws into.
std::uint32_t windowPixel(int x, int y) {
  return board::machine().board(0).frameBuffer().colourPixel(
             1, static_cast<std::uint32_t>(kLeft + x), static_cast<std::uint32_t>(kTop + kHeight - 1 - y)) &
         0xFFFFFF;
}

// A road case on the device vertex path or, with the module's acceleration
// off, on the post-transform path, in the test window with the viewport
// filling it.
class PathRoadTest : public RoadTest {
 protected:
  void openOnPath(GlWindow& w, bool accelerated) {
    if (!accelerated) {
      ASSERT_EQ(setenv("QLOGLINT_DSM_DISABLE_ACCELERATION", "1", 1), 0);
    }
    ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
    glViewport(0, 0, kWidth, kHeight);
  }
};

// ---- The material the board shows, read back into GL ----

struct ReadBackCase {
  const char* name;
  void (*setUp)();
  std::array<GLfloat, 3> normal;
  void (*inside)();  // between glBegin and the feedback vertex
  std::array<GLfloat, 4> colour;
};

void PrintTo(const ReadBackCase& c, std::ostream* out) { *out << c.name; }

// The material every case sets, and what glGetMaterialfv must give back.
struct Property {
  GLenum face;
  GLenum name;
  std::array<GLfloat, 4> value;
};
const Property kBackMaterial[] = {
    {GL_BACK, GL_AMBIENT, {0.1f, 0.15f, 0.2f, 0.5f}},  {GL_BACK, GL_DIFFUSE, {0.3f, 0.35f, 0.4f, 0.75f}},
    {GL_BACK, GL_SPECULAR, {0.45f, 0.5f, 0.55f, 0.25f}}, {GL_BACK, GL_EMISSION, {0.05f, 0.0f, 0.1f, 0.125f}},
    {GL_BACK, GL_SHININESS, {7.5f, 0, 0, 0}},
};

class ReadBackRoadTest : public RoadTest, public ::testing::WithParamInterface<ReadBackCase> {};

// After a draw on the device path the client driver reads the current
// values back from the board, the materials among them: a lit vertex fed
// back and the raster colour then take GL's lit colour, and every property
// of both faces reads as it was set.
TEST_P(ReadBackRoadTest, TheMaterialSurvivesTheReadBack) {
  const ReadBackCase& c = GetParam();
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  for (const Property& p : kBackMaterial) glMaterialfv(p.face, p.name, p.value.data());
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  c.setUp();
  // A triangle in the current colour (colour material tracks it).
  glNormal3f(c.normal[0], c.normal[1], c.normal[2]);
  glBegin(GL_TRIANGLES);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.0f, -0.5f);
  glVertex2f(-0.25f, 0.0f);
  glEnd();
  glFinish();

  std::vector<GLfloat> values(16, -7.0f);
  glFeedbackBuffer(static_cast<GLsizei>(values.size()), GL_3D_COLOR, values.data());
  ASSERT_EQ(glRenderMode(GL_FEEDBACK), 0);
  glBegin(GL_POINTS);
  c.inside();
  glNormal3f(c.normal[0], c.normal[1], c.normal[2]);
  glVertex3f(0, 0, 0);
  glEnd();
  ASSERT_EQ(glRenderMode(GL_RENDER), 8);
  for (unsigned k = 0; k < 4; ++k) EXPECT_NEAR(values[4 + k], c.colour[k], 1.0f / 255) << "fed back, channel " << k;

  glRasterPos3f(0, 0, 0);
  std::array<GLfloat, 4> raster{};
  glGetFloatv(GL_CURRENT_RASTER_COLOR, raster.data());
  for (unsigned k = 0; k < 4; ++k) EXPECT_NEAR(raster[k], c.colour[k], 1.0f / 255) << "raster colour, channel " << k;

  for (const Property& p : kBackMaterial) {
    std::array<GLfloat, 4> got{-1, -1, -1, -1};
    glGetMaterialfv(p.face, p.name, got.data());
    const unsigned n = p.name == GL_SHININESS ? 1 : 4;
    for (unsigned k = 0; k < n; ++k) EXPECT_EQ(got[k], p.value[k]) << std::hex << p.name << " " << k;
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

void nothing() {}
void shiny() {
  const GLfloat specular[4] = {0.9f, 0.9f, 0.9f, 1.0f};
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 20.0f);
}
void colourThenColourMaterial() {
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glColor3f(0.2f, 0.4f, 0.6f);
  glEnable(GL_COLOR_MATERIAL);
}
void colourMaterialThenColour() {
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glColor3f(0.2f, 0.4f, 0.6f);
}
void halfDiffuse() {
  const GLfloat diffuse[4] = {0.5f, 0.5f, 0.5f, 0.25f};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
}

// The default light 0 and the default front material unless set: scene
// ambient 0.2 times ambient 0.2, plus N·L times diffuse 0.8, plus
// (N·H)^shininess times the specular.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBackRoadTest,
    ::testing::Values(ReadBackCase{"facingTheLight", nothing, {0, 0, 1}, nothing, {0.84f, 0.84f, 0.84f, 1}},
                      ReadBackCase{"awayFromTheLight", nothing, {0, 0, -1}, nothing, {0.04f, 0.04f, 0.04f, 1}},
                      ReadBackCase{"specular", shiny, {0.6f, 0, 0.8f}, nothing, {0.6904f, 0.6904f, 0.6904f, 1}},
                      ReadBackCase{"colourBeforeColourMaterial", colourThenColourMaterial, {0, 0, 1}, nothing,
                                   {0.24f, 0.48f, 0.72f, 1}},
                      ReadBackCase{"colourAfterColourMaterial", colourMaterialThenColour, {0, 0, 1}, nothing,
                                   {0.24f, 0.48f, 0.72f, 1}},
                      ReadBackCase{"materialInsideBegin", nothing, {0, 0, 1}, halfDiffuse, {0.54f, 0.54f, 0.54f, 0.25f}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Light changes the board must follow ----

// A white quad at z 0 facing the viewer, corners (+-0.75, +-0.75), drawn
// with the default front material; `before` runs before a first quad is
// drawn (so its state is validated), `after` before the quad whose centre
// is read. The expected grey is GL's lit colour at the corners.
struct LightChangeCase {
  const char* name;
  void (*before)();
  void (*after)();
  double grey;
};

void PrintTo(const LightChangeCase& c, std::ostream* out) { *out << c.name; }

class LightChangeRoadTest : public PathRoadTest,
                            public ::testing::WithParamInterface<std::tuple<LightChangeCase, bool>> {};

TEST_P(LightChangeRoadTest, TheLitQuadTakesGlsColour) {
  const auto& [c, accelerated] = GetParam();
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openOnPath(w, accelerated));
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const auto quad = [] {
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-0.75f, -0.75f, 0);
    glVertex3f(0.75f, -0.75f, 0);
    glVertex3f(0.75f, 0.75f, 0);
    glVertex3f(-0.75f, 0.75f, 0);
    glEnd();
  };
  c.before();
  quad();
  glFinish();
  glClear(GL_COLOR_BUFFER_BIT);
  c.after();
  quad();
  glFinish();
  const std::uint32_t p = windowPixel(kWidth / 2, kHeight / 2);
  for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR((p >> (8 * k) & 0xFF) / 255.0, c.grey, 2.0 / 255) << std::hex << p;
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

void grey(GLenum light, GLenum name, GLfloat value) {
  const GLfloat v[4] = {value, value, value, 1};
  glLightfv(light, name, v);
}

// A 45-degree cut-off set while light 0 is directional, then the light
// placed at z 1: each corner lies outside the cone (its cosine is 1 over
// the root of 2.125), leaving scene ambient 0.2 times material ambient 0.2.
void spotCutOffWhileDirectional() { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45.0f); }
void placeTheLight() {
  const GLfloat position[4] = {0, 0, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
}
// The same with the cut-off at 60 degrees and the exponent at 2: each
// corner, inside the cone, takes 0.04 + 0.8 N.L cos^2 (N.L = cos).
void wideSpotWhileDirectional() {
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 60.0f);
  glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2.0f);
}

// Light 0's ambient 0.5 is drawn, then taken back to 0; light 1 then gets
// an ambient of 0.25: scene 0.04 plus 0.25 times 0.2, light 0 giving
// nothing (its diffuse is 0).
void ambientLightThenNone() {
  grey(GL_LIGHT0, GL_DIFFUSE, 0);
  grey(GL_LIGHT0, GL_AMBIENT, 0.5f);
  glBegin(GL_POINTS);
  glVertex3f(2, 2, 0);  // outside the view: only validates
  glEnd();
  grey(GL_LIGHT0, GL_AMBIENT, 0);
}
void anotherAmbientLight() {
  grey(GL_LIGHT1, GL_AMBIENT, 0.25f);
  glEnable(GL_LIGHT1);
}

// Light 0 at z 1 with every attenuation factor 0: a denominator of 0
// attenuates nothing, leaving 0.04 + 0.8 N.L at each corner.
void noAttenuationFactors() {
  placeTheLight();
  glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.0f);
}

// Light 0 given at (0, 0, 2, 2), which is the point (0, 0, 1).
void placeTheLightWithWTwo() {
  const GLfloat position[4] = {0, 0, 2, 2};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
}

const double kCornerCosine = 1.0 / std::sqrt(2.125);

INSTANTIATE_TEST_SUITE_P(
    Cases, LightChangeRoadTest,
    ::testing::Combine(
        ::testing::Values(
            LightChangeCase{"spotCutOffBeforeThePosition", spotCutOffWhileDirectional, placeTheLight, 0.04},
            LightChangeCase{"spotExponentBeforeThePosition", wideSpotWhileDirectional, placeTheLight,
                            0.04 + 0.8 * kCornerCosine * kCornerCosine * kCornerCosine},
            LightChangeCase{"ambientOffThenAnotherOn", ambientLightThenNone, anotherAmbientLight, 0.09},
            LightChangeCase{"zeroAttenuationFactors", nothing, noAttenuationFactors, 0.04 + 0.8 * kCornerCosine},
            LightChangeCase{"aLightPositionWithWTwo", nothing, placeTheLightWithWTwo, 0.04 + 0.8 * kCornerCosine}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Device" : "PostTransform");
    });

// ---- The board's lighting against the client driver's ----

// Points lit on the board, each against the colour GL_FEEDBACK gives for
// the same vertex (the client driver lights feedback itself). Window
// coordinates are eye coordinates; a case names its points and its steps,
// each a change of the lights, material or matrices after which the points
// are drawn and compared again.
struct LitPoint {
  std::array<GLfloat, 3> position;
  std::array<GLfloat, 3> normal;
};

struct LitAlikeCase {
  const char* name;
  std::vector<void (*)()> steps;
  std::vector<LitPoint> points;
  bool inAList = false;  // the points drawn by a display list (lit in object space where it can)
  bool backFacing = false;  // each point drawn as a small clockwise triangle around it
};

void PrintTo(const LitAlikeCase& c, std::ostream* out) { *out << c.name; }

class LitAlikeRoadTest : public RoadTest, public ::testing::WithParamInterface<LitAlikeCase> {};

TEST_P(LitAlikeRoadTest, TheBoardLightsAPointAsFeedbackDoes) {
  const LitAlikeCase& c = GetParam();
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -100, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // A back-facing triangle's corners, about its point: the point's pixel
  // lies inside and all three are lit alike under a directional light.
  constexpr GLfloat kCorners[3][2] = {{-1.5f, -1.5f}, {0, 2}, {1.5f, -1.5f}};
  const auto send = [&] {
    glBegin(c.backFacing ? GL_TRIANGLES : GL_POINTS);
    for (const LitPoint& p : c.points) {
      glNormal3fv(p.normal.data());
      if (!c.backFacing) {
        glVertex3fv(p.position.data());
        continue;
      }
      for (const auto& corner : kCorners) glVertex3f(p.position[0] + corner[0], p.position[1] + corner[1], p.position[2]);
    }
    glEnd();
  };
  // Feedback words per point: a point token and a vertex, or a polygon token,
  // its count and three vertices; the (first) vertex's x, y and colour.
  const std::size_t perPoint = c.backFacing ? 2 + 3 * 7 : 8;
  const std::size_t vertexAt = c.backFacing ? 2 : 1;
  if (c.inAList) {
    glNewList(1, GL_COMPILE);
    send();
    glEndList();
  }
  const auto points = [&] {
    if (c.inAList) {
      glCallList(1);
    } else {
      send();
    }
  };
  for (std::size_t step = 0; step < c.steps.size(); ++step) {
    SCOPED_TRACE("after step " + std::to_string(step));
    c.steps[step]();
    glClear(GL_COLOR_BUFFER_BIT);
    points();
    glFinish();
    std::vector<GLfloat> fed(perPoint * c.points.size(), -1.0f);
    glFeedbackBuffer(static_cast<GLsizei>(fed.size()), GL_3D_COLOR, fed.data());
    ASSERT_EQ(glRenderMode(GL_FEEDBACK), 0);
    points();
    ASSERT_EQ(glRenderMode(GL_RENDER), static_cast<GLint>(fed.size()));
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      const GLfloat* f = &fed[perPoint * i + vertexAt - 1];
      // A triangle is drawn about its point (under the identity modelview).
      const GLfloat x = c.backFacing ? c.points[i].position[0] : f[1];
      const GLfloat y = c.backFacing ? c.points[i].position[1] : f[2];
      const std::uint32_t p = windowPixel(static_cast<int>(x), static_cast<int>(y));
      const GLfloat rgb[3] = {f[6], f[5], f[4]};  // blue, green, red: bytes 0 to 2
      for (unsigned k = 0; k < 3; ++k) {
        EXPECT_NEAR((p >> (8 * k) & 0xFF) / 255.0, rgb[k], 1.5 / 255) << "point " << i << ", byte " << k;
      }
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

void lightAt(GLenum light, float x, float y, float z) {
  const GLfloat position[4] = {x, y, z, 1};
  glLightfv(light, GL_POSITION, position);
}
void shiny(float shininess) {
  grey(GL_LIGHT0, GL_SPECULAR, 1);
  const GLfloat specular[4] = {0.7f, 0.7f, 0.7f, 1};
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, shininess);
}

// About the origin, for a modelview that carries them to the window's centre.
const std::vector<LitPoint> kListPoints = {
    {{-10, -8, 0}, {0, 0, 1}},           {{12, -5, 2}, {0.6f, 0, 0.8f}},
    {{5, 10, -3}, {0, -0.6f, 0.8f}},     {{-7, 9, 1}, {-0.28f, 0.96f, 0}},
};

const std::vector<LitPoint> kPoints = {
    {{20.5f, 20.5f, 0}, {0, 0, 1}},       {{40.5f, 22.5f, 0}, {0.6f, 0, 0.8f}},
    {{30.5f, 44.5f, 5}, {0, -0.6f, 0.8f}}, {{10.5f, 50.5f, -5}, {-0.28f, 0.96f, 0}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, LitAlikeRoadTest,
    ::testing::Values(
        LitAlikeCase{"localViewerSpecular",
                     {[] {
                       lightAt(GL_LIGHT0, 32, 32, 40);
                       shiny(10);
                       glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
                     }},
                     kPoints},
        LitAlikeCase{"fractionalShininess",
                     {[] {
                       lightAt(GL_LIGHT0, 10, 10, 30);
                       shiny(7.5f);
                     }},
                     kPoints},
        LitAlikeCase{"spotWithAFractionalExponent",
                     {[] {
                       lightAt(GL_LIGHT0, 30, 30, 30);
                       glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 40);
                       glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2.5f);
                     }},
                     kPoints},
        LitAlikeCase{"attenuation",
                     {[] {
                       lightAt(GL_LIGHT0, 30, 30, 20);
                       glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.5f);
                       glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.01f);
                       glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.0005f);
                     }},
                     kPoints},
        LitAlikeCase{"threeColouredLights",
                     {[] {
                       const GLfloat red[4] = {0.8f, 0.1f, 0.1f, 1};
                       const GLfloat blue[4] = {0.1f, 0.2f, 0.9f, 1};
                       glLightfv(GL_LIGHT1, GL_DIFFUSE, red);
                       glLightfv(GL_LIGHT2, GL_AMBIENT, blue);
                       lightAt(GL_LIGHT1, 0, 64, 10);
                       glEnable(GL_LIGHT1);
                       glEnable(GL_LIGHT2);
                       const GLfloat scene[4] = {0.3f, 0.1f, 0.2f, 1};
                       glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene);
                     }},
                     kPoints},
        LitAlikeCase{"colourMaterialEmission",
                     {[] {
                       glColorMaterial(GL_FRONT, GL_EMISSION);
                       glEnable(GL_COLOR_MATERIAL);
                       glColor3f(0.3f, 0.2f, 0.1f);
                     }},
                     kPoints},
        LitAlikeCase{"scaledAndNormalised",
                     {[] {
                       glScalef(1, 1, 3);
                       glEnable(GL_NORMALIZE);
                       lightAt(GL_LIGHT0, 32, 32, 10);
                     }},
                     kPoints},
        LitAlikeCase{"objectSpaceInAList",
                     {[] {
                       lightAt(GL_LIGHT0, 40, 30, 25);
                       glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 60);
                       glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 3);
                       glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.02f);
                       shiny(12);
                       glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
                       glTranslatef(32, 32, 0);
                       glRotatef(60, 0.3f, 0.4f, 1);
                       glScalef(2, 2, 2);
                     }},
                     kListPoints, true},
        LitAlikeCase{"directionalInAListRescaled",
                     {[] {
                       const GLfloat direction[4] = {0.3f, 0.2f, 1, 0};
                       glLightfv(GL_LIGHT0, GL_POSITION, direction);
                       shiny(5);
                       grey(GL_LIGHT0, GL_DIFFUSE, 0.4f);
                       grey(GL_LIGHT0, GL_SPECULAR, 0.3f);
                       glEnable(GL_RESCALE_NORMAL);
                       glTranslatef(32, 32, 0);
                       glRotatef(-40, 1, 0.2f, 0.5f);
                       glScalef(1.5f, 1.5f, 1.5f);
                     }},
                     kListPoints, true},
        LitAlikeCase{"aSpotLightsChanges",
                     {[] {
                        lightAt(GL_LIGHT0, 30, 30, 30);
                        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 50);
                        glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
                      },
                      [] {
                        glDisable(GL_LIGHT0);
                        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 25);
                        grey(GL_LIGHT1, GL_DIFFUSE, 0.3f);
                        glEnable(GL_LIGHT1);
                      },
                      [] { glEnable(GL_LIGHT0); },
                      [] {
                        const GLfloat direction[4] = {0, 0, 1, 0};
                        glLightfv(GL_LIGHT0, GL_POSITION, direction);
                        glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 7);
                        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 35);
                      },
                      [] { lightAt(GL_LIGHT0, 20, 40, 25); },
                      [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180); }},
                     kPoints},
        LitAlikeCase{"attenuationOnAndOff",
                     {[] {
                        lightAt(GL_LIGHT0, 30, 30, 20);
                        glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 2);
                      },
                      [] { glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1); },
                      [] { glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.001f); },
                      [] {
                        const GLfloat direction[4] = {0.2f, 0, 1, 0};
                        glLightfv(GL_LIGHT0, GL_POSITION, direction);
                      },
                      [] { lightAt(GL_LIGHT0, 40, 20, 20); }},
                     kPoints},
        LitAlikeCase{"viewerAndModelChanges",
                     {[] {
                        lightAt(GL_LIGHT0, 32, 32, 40);
                        shiny(10);
                        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
                      },
                      [] { glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE); },
                      [] {
                        const GLfloat scene[4] = {0.4f, 0.2f, 0.1f, 1};
                        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene);
                        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
                        lightAt(GL_LIGHT0, 10, 50, 30);
                      },
                      [] {
                        grey(GL_LIGHT0, GL_AMBIENT, 0.3f);
                        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
                      }},
                     kPoints},
        LitAlikeCase{"colourMaterialChanges",
                     {[] {
                        glColorMaterial(GL_FRONT, GL_DIFFUSE);
                        glEnable(GL_COLOR_MATERIAL);
                        glColor3f(0.9f, 0.2f, 0.1f);
                      },
                      [] { glColorMaterial(GL_BACK, GL_DIFFUSE); },
                      [] { glColor3f(0.1f, 0.9f, 0.2f); },
                      [] {
                        glDisable(GL_COLOR_MATERIAL);
                        glColorMaterial(GL_FRONT, GL_AMBIENT);
                        glColor3f(0.2f, 0.3f, 0.9f);
                      },
                      [] { glEnable(GL_COLOR_MATERIAL); },
                      [] {
                        glColorMaterial(GL_FRONT_AND_BACK, GL_SPECULAR);
                        grey(GL_LIGHT0, GL_SPECULAR, 1);
                        glMaterialf(GL_FRONT, GL_SHININESS, 3);
                      }},
                     kPoints},
        LitAlikeCase{"materialChanges",
                     {[] {
                        lightAt(GL_LIGHT0, 30, 30, 30);
                        shiny(0);
                      },
                      [] { glMaterialf(GL_FRONT, GL_SHININESS, 20); },
                      [] { glMaterialf(GL_FRONT, GL_SHININESS, 0.5f); },
                      [] {
                        const GLfloat emission[4] = {0.1f, 0.2f, 0.05f, 1};
                        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
                        const GLfloat diffuse[4] = {0.3f, 0.5f, 0.2f, 0.5f};
                        glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
                      }},
                     kPoints},
        LitAlikeCase{"pushAndPopTheLighting",
                     {[] {
                        lightAt(GL_LIGHT0, 30, 30, 30);
                        shiny(8);
                      },
                      [] {
                        glPushAttrib(GL_LIGHTING_BIT);
                        lightAt(GL_LIGHT0, 5, 5, 10);
                        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45);
                        grey(GL_LIGHT0, GL_DIFFUSE, 0.2f);
                        glMaterialf(GL_FRONT, GL_SHININESS, 60);
                        glEnable(GL_LIGHT3);
                        grey(GL_LIGHT3, GL_AMBIENT, 0.5f);
                      },
                      [] { glPopAttrib(); }},
                     kPoints},
        LitAlikeCase{"modelviewChangesBetweenListCalls",
                     {[] {
                        lightAt(GL_LIGHT0, 40, 30, 25);
                        glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.02f);
                        shiny(6);
                        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
                        glTranslatef(32, 32, 0);
                        glRotatef(30, 0, 0, 1);
                      },
                      [] {
                        glLoadIdentity();
                        glTranslatef(30, 34, 2);
                        glRotatef(-70, 0.2f, 1, 0.3f);
                        glScalef(1.5f, 1.5f, 1.5f);
                      },
                      [] { glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE); },
                      [] { glScalef(1, 2, 1); }},
                     kListPoints, true},
        LitAlikeCase{"twoSidedBackFaces",
                     {[] {
                        const GLfloat direction[4] = {0.2f, 0.3f, -1, 0};
                        glLightfv(GL_LIGHT0, GL_POSITION, direction);
                        shiny(9);
                        const GLfloat back[4] = {0.2f, 0.6f, 0.3f, 1};
                        glMaterialfv(GL_BACK, GL_DIFFUSE, back);
                        const GLfloat backSpecular[4] = {0.5f, 0.1f, 0.4f, 1};
                        glMaterialfv(GL_BACK, GL_SPECULAR, backSpecular);
                        glMaterialf(GL_BACK, GL_SHININESS, 4);
                        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
                      },
                      [] { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE); },
                      [] {
                        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
                        glColorMaterial(GL_BACK, GL_AMBIENT_AND_DIFFUSE);
                        glEnable(GL_COLOR_MATERIAL);
                        glColor3f(0.7f, 0.3f, 0.9f);
                      }},
                     kPoints, false, true},
        LitAlikeCase{"projectiveModelview",
                     {[] {
                       lightAt(GL_LIGHT0, 30, 30, 30);
                       shiny(10);
                       glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
                       // w = 1 + x / 100 (1.1 to 1.4 for the points)
                       const GLfloat m[16] = {1, 0, 0, 0.01f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                       glMultMatrixf(m);
                     }},
                     kPoints}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Fog ----

// GL_LINEAR fog from 0 to 2 over a black quad at eye depth 1: half the
// (white) fog colour, on the device vertex path and, with the module's
// acceleration off, on the post-transform path.
class FogRoadTest : public PathRoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FogRoadTest, ALinearlyFoggedQuadTakesHalfTheFogColour) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openOnPath(w, GetParam()));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 0, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat white[4] = {1, 1, 1, 1};
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 2);
  glFogfv(GL_FOG_COLOR, white);
  glEnable(GL_FOG);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  glVertex3f(-0.5f, -0.5f, -1);
  glVertex3f(0.5f, -0.5f, -1);
  glVertex3f(0.5f, 0.5f, -1);
  glVertex3f(-0.5f, 0.5f, -1);
  glEnd();
  glFinish();
  for (const auto& [x, y] : {std::pair{32, 32}, {20, 20}, {43, 40}}) {
    const std::uint32_t p = windowPixel(x, y);
    for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR((p >> (8 * k) & 0xFF) / 255.0, 0.5, 2.0 / 255) << x << ", " << y;
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(Paths, FogRoadTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "device" : "postTransform"); });

// ---- Polygon offset ----

// A quad drawn over an identical one under GL_LESS: hidden, unless
// glPolygonOffset(-1, -1) brings it in front everywhere.
class OffsetRoadTest : public RoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OffsetRoadTest, AnOffsetQuadShowsOverItsTwin) {
  const bool offset = GetParam();
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const auto quad = [](float r, float g, float b) {
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex3f(-0.75f, -0.75f, -0.3f);
    glVertex3f(0.75f, -0.75f, 0.2f);
    glVertex3f(0.75f, 0.75f, 0.4f);
    glVertex3f(-0.75f, 0.75f, -0.1f);
    glEnd();
  };
  quad(1, 0, 0);
  if (offset) {
    glPolygonOffset(-1, -1);
    glEnable(GL_POLYGON_OFFSET_FILL);
  }
  quad(0, 1, 0);
  glFinish();
  int shown = 0;
  int hidden = 0;
  for (int y = 10; y < 54; ++y) {
    for (int x = 10; x < 54; ++x) (windowPixel(x, y) == 0x00FF00 ? shown : hidden) += 1;
  }
  EXPECT_EQ(offset ? hidden : shown, 0);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(Offsets, OffsetRoadTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "offset" : "none"); });

}  // namespace
}  // namespace qltest

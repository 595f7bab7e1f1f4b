// Lighting by GL 1.1's equations through every deliverable, on both paths:
// the board lighting the device module's words, and the client driver's own
// lighting with the module's acceleration off. Each case draws one lit quad
// in a fresh context and reads the colour at its centre (its corners are
// lit alike, so the centre takes their colour).
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kSize = 64;

// A material property of a face and the value glGetMaterialfv gives for it.
struct MaterialRead {
  GLenum face;
  GLenum name;
  std::array<GLfloat, 4> value;
};

struct LitCase {
  const char* name;
  std::function<void()> draw;
  std::array<double, 3> rgb;  // GL's lit colour at the quad's centre
  std::vector<MaterialRead> reads = {};  // after the draw
  std::optional<std::array<GLfloat, 4>> currentColour = {};  // GL_CURRENT_COLOR after the draw
};

// The quad at z 0 facing the viewer, corners (+-0.75, +-0.75), the normal
// along z; clockwise, it faces back.
void quad(bool clockwise = false) {
  const float x[4] = {-0.75f, 0.75f, 0.75f, -0.75f};
  const float y[4] = {-0.75f, -0.75f, 0.75f, 0.75f};
  glNormal3f(0, 0, clockwise ? -1.0f : 1.0f);
  glBegin(GL_QUADS);
  for (int k = 0; k < 4; ++k) {
    const int at = clockwise ? 3 - k : k;
    glVertex3f(x[at], y[at], 0);
  }
  glEnd();
}

void grey(GLenum light, GLenum name, GLfloat value) {
  const GLfloat v[4] = {value, value, value, 1};
  glLightfv(light, name, v);
}

class LightingRulesRoad : public BothPathsRoad {
 protected:
  // Each case in a fresh context over a window cleared to black, identity
  // matrices, lighting on with light 0 (its defaults: at infinity along z,
  // diffuse and specular 1) and the default material.
  void run(const std::vector<LitCase>& cases) {
    GlWindow w;
    ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
    for (const LitCase& c : cases) {
      SCOPED_TRACE(c.name);
      inFreshContext(w, [&] {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        c.draw();
        glFinish();
        GLubyte rgba[4] = {};
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR(rgba[k] / 255.0, c.rgb[k], 1.5 / 255) << "channel " << k;
        for (const MaterialRead& read : c.reads) {
          std::array<GLfloat, 4> got{-7, -7, -7, -7};
          glGetMaterialfv(read.face, read.name, got.data());
          for (unsigned k = 0; k < 4; ++k) {
            EXPECT_EQ(got[k], read.value[k]) << std::hex << "face " << read.face << ", " << read.name << std::dec
                                             << ", " << k;
          }
        }
        if (c.currentColour) {
          std::array<GLfloat, 4> got{-7, -7, -7, -7};
          glGetFloatv(GL_CURRENT_COLOR, got.data());
          EXPECT_EQ(got, *c.currentColour) << "the current colour";
        }
      });
    }
    EXPECT_TRUE(everyEscapeSucceeded());
    EXPECT_TRUE(boardClean());
    EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
    EXPECT_TRUE(qlp::destroyWindow(w.window));
  }
};

// ---- Spot lights at infinity ----

// Light 0 at infinity along z as a spot light of exponent 2: GL's cone is
// about the vector from the light to the vertex, here (0, 0, -1) for every
// vertex. The quad takes scene ambient 0.04 plus 0.8 (N.L = 1) times the
// spot factor: 1 along the spot direction, cos^2 30 = 0.75 turned 30
// degrees inside a 45-degree cone, nothing outside a 20-degree one or
// pointing away; a cut-off of 180 has no cone, wherever the direction.
void spotAtInfinity(std::array<GLfloat, 3> direction, GLfloat cutoff) {
  glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction.data());
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, cutoff);
  glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
  quad();
}

const std::array<GLfloat, 3> kTurned30 = {0, 0.5f, -0.866025404f};

const std::vector<LitCase> kSpotsAtInfinity = {
    {"along the spot direction", [] { spotAtInfinity({0, 0, -1}, 10); }, {0.84, 0.84, 0.84}},
    {"turned 30 degrees inside a 45-degree cone", [] { spotAtInfinity(kTurned30, 45); }, {0.64, 0.64, 0.64}},
    {"turned 30 degrees outside a 20-degree cone", [] { spotAtInfinity(kTurned30, 20); }, {0.04, 0.04, 0.04}},
    {"pointing away", [] { spotAtInfinity({0, 0, 1}, 90); }, {0.04, 0.04, 0.04}},
    {"cut-off 180, pointing away", [] { spotAtInfinity({0, 0, 1}, 180); }, {0.84, 0.84, 0.84}},
    // Placed with a modelview turned 90 degrees about x: the light lies
    // along -y in eye space, the spot direction 30 degrees from +y; drawn
    // from a list (lit where a list's calls light) under a quarter turn
    // about z, which leaves the quad where it was.
    {"placed under a rotation, drawn from a list",
     [] {
       glNewList(1, GL_COMPILE);
       quad();
       glEndList();
       glPushMatrix();
       glRotatef(90, 1, 0, 0);
       const GLfloat up[4] = {0, 0, 1, 0};  // eye (0, -1, 0)
       glLightfv(GL_LIGHT0, GL_POSITION, up);
       const GLfloat direction[3] = {0, 0.5f, -0.866025404f};  // eye (0, 0.866, 0.5)
       glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
       glPopMatrix();
       glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45);
       glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
       grey(GL_LIGHT0, GL_AMBIENT, 0.5f);
       glRotatef(90, 0, 0, 1);
       glCallList(1);
     },
     // N.L = 0: the light's ambient 0.5 times 0.2 times cos^2 30, plus 0.04.
     {0.115, 0.115, 0.115}},
};

TEST_P(LightingRulesRoad, SpotLightsAtInfinityHaveTheirCone) { run(kSpotsAtInfinity); }

// ---- Colour material with colours out of [0, 1] ----

// GL keeps a colour as given; colour material makes the tracked properties
// that colour, and only the lit colour is clamped. Light 0's diffuse is 0.4
// (N.L = 1): a tracked diffuse colour d gives 0.04 + 0.4 d, clamped; a
// tracked emission e gives e + 0.36; two-sided, a back face takes its
// tracked ambient and diffuse a, 0.2 a + 0.4 a. glGetMaterialfv after the
// draw gives the colour as given.
void colourMaterial(GLenum face, GLenum property, std::array<GLfloat, 4> colour, bool colourFirst = false) {
  grey(GL_LIGHT0, GL_DIFFUSE, 0.4f);
  glColorMaterial(face, property);
  if (colourFirst) glColor4fv(colour.data());
  glEnable(GL_COLOR_MATERIAL);
  if (!colourFirst) glColor4fv(colour.data());
}

const std::vector<LitCase> kColourMaterialOutOfRange = {
    {"diffuse above one",
     [] {
       colourMaterial(GL_FRONT, GL_DIFFUSE, {2, 0.375f, -0.5f, 1.5f});
       quad();
     },
     {0.84, 0.19, 0},
     {{GL_FRONT, GL_DIFFUSE, {2, 0.375f, -0.5f, 1.5f}}}},
    {"diffuse above one, the colour before colour material",
     [] {
       colourMaterial(GL_FRONT, GL_DIFFUSE, {2, 0.375f, -0.5f, 1.5f}, true);
       quad();
     },
     {0.84, 0.19, 0},
     {{GL_FRONT, GL_DIFFUSE, {2, 0.375f, -0.5f, 1.5f}}}},
    {"emission below zero",
     [] {
       colourMaterial(GL_FRONT, GL_EMISSION, {-0.25f, 0.25f, 1.5f, -1});
       quad();
     },
     {0.11, 0.61, 1},
     {{GL_FRONT, GL_EMISSION, {-0.25f, 0.25f, 1.5f, -1}}}},
    {"both faces, a back face lit",
     [] {
       glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
       colourMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, {1.5f, -0.25f, 0.5f, 2});
       quad(true);
     },
     {0.9, 0, 0.3},
     {{GL_BACK, GL_AMBIENT, {1.5f, -0.25f, 0.5f, 2}},
      {GL_BACK, GL_DIFFUSE, {1.5f, -0.25f, 0.5f, 2}},
      {GL_FRONT, GL_AMBIENT, {1.5f, -0.25f, 0.5f, 2}}}},
};

TEST_P(LightingRulesRoad, ColourMaterialTracksTheColourAsGiven) { run(kColourMaterialOutOfRange); }

// Signed-byte colours are kept as given too, -128 as -1 and 127 as 1,
// between glBegin and the first vertex or before glBegin: a tracked
// emission of -1 darkens the lit colour to 0.
void colouredQuad(const std::function<void()>& colour, bool inside) {
  if (!inside) colour();
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  if (inside) colour();
  const float x[4] = {-0.75f, 0.75f, 0.75f, -0.75f};
  const float y[4] = {-0.75f, -0.75f, 0.75f, 0.75f};
  for (int k = 0; k < 4; ++k) glVertex3f(x[k], y[k], 0);
  glEnd();
}

void emissionOf(const std::function<void()>& colour, bool inside) {
  colourMaterial(GL_FRONT, GL_EMISSION, {0, 0, 0, 1});
  colouredQuad(colour, inside);
}

const std::vector<LitCase> kSignedByteColours = {
    {"glColor3b before glBegin",
     [] { emissionOf([] { glColor3b(127, -128, 127); }, false); },
     {1, 0, 1},
     {{GL_FRONT, GL_EMISSION, {1, -1, 1, 1}}},
     std::array<GLfloat, 4>{1, -1, 1, 1}},
    {"glColor4b inside glBegin",
     [] { emissionOf([] { glColor4b(-128, -128, -128, 127); }, true); },
     {0, 0, 0},
     {{GL_FRONT, GL_EMISSION, {-1, -1, -1, 1}}},
     std::array<GLfloat, 4>{-1, -1, -1, 1}},
    {"glColor3bv inside glBegin",
     [] {
       emissionOf(
           [] {
             const GLbyte c[3] = {-128, 127, -128};
             glColor3bv(c);
           },
           true);
     },
     {0, 1, 0},
     {{GL_FRONT, GL_EMISSION, {-1, 1, -1, 1}}},
     std::array<GLfloat, 4>{-1, 1, -1, 1}},
    {"glColor4bv before glBegin",
     [] {
       emissionOf(
           [] {
             const GLbyte c[4] = {127, 127, -128, -128};
             glColor4bv(c);
           },
           false);
     },
     {1, 1, 0},
     {{GL_FRONT, GL_EMISSION, {1, 1, -1, -1}}},
     std::array<GLfloat, 4>{1, 1, -1, -1}},
};

TEST_P(LightingRulesRoad, SignedByteColoursAreKeptAsGiven) { run(kSignedByteColours); }

// ---- The material colour material leaves ----

// Once colour material is disabled, the property it tracked keeps the last
// colour it took, alpha included: glMaterial's alpha of 0.75, given before,
// is gone for the colour's 0.25. Light 0's diffuse is 0.4: a tracked
// ambient a gives 0.2 a + 0.32, a tracked specular or emission c gives
// c + 0.36 (the shininess is 0), a tracked diffuse d gives 0.04 + 0.4 d.
LitCase trackedThenDisabled(const char* name, GLenum property, std::array<double, 3> rgb) {
  return {name,
          [property] {
            const GLfloat before[4] = {0.5f, 0.5f, 0.5f, 0.75f};
            glMaterialfv(GL_FRONT, property, before);
            colourMaterial(GL_FRONT, property, {0.25f, 0.5f, 0.125f, 0.25f});
            quad();
            glDisable(GL_COLOR_MATERIAL);
          },
          rgb,
          {{GL_FRONT, property, {0.25f, 0.5f, 0.125f, 0.25f}}}};
}

// GL_AMBIENT_AND_DIFFUSE tracked on `face` from the same colour (d gives
// 0.6 d), disabled, then `after`: the ambient colour keeps the tracked
// alpha whatever the diffuse colour does since.
LitCase bothTrackedThenDisabled(const char* name, GLenum face, std::function<void()> after,
                                std::array<GLfloat, 4> diffuse) {
  const std::array<GLfloat, 4> colour = {0.25f, 0.5f, 0.125f, 0.25f};
  std::vector<MaterialRead> reads;
  for (GLenum read : {GL_FRONT, GL_BACK}) {
    if (face != GL_FRONT_AND_BACK && read != face) continue;
    reads.push_back({read, GL_AMBIENT, colour});
    reads.push_back({read, GL_DIFFUSE, diffuse});
  }
  return {name,
          [face, colour, after] {
            const GLfloat before[4] = {0.5f, 0.5f, 0.5f, 0.75f};
            glMaterialfv(face, GL_AMBIENT_AND_DIFFUSE, before);
            colourMaterial(face, GL_AMBIENT_AND_DIFFUSE, colour);
            quad();
            glDisable(GL_COLOR_MATERIAL);
            after();
          },
          {0.15, 0.3, 0.075},
          reads};
}

const std::array<GLfloat, 4> kTracked = {0.25f, 0.5f, 0.125f, 0.25f};
const std::array<GLfloat, 4> kNewDiffuse = {0.5f, 0.25f, 0.75f, 0.5f};

void newDiffuse(GLenum face) { glMaterialfv(face, GL_DIFFUSE, kNewDiffuse.data()); }
void diffuseTrackedAgain(GLenum face) {
  glColorMaterial(face, GL_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glColor4fv(kNewDiffuse.data());
}

const std::vector<LitCase> kTrackedThenDisabled = {
    trackedThenDisabled("ambient", GL_AMBIENT, {0.37, 0.42, 0.345}),
    trackedThenDisabled("specular", GL_SPECULAR, {0.61, 0.86, 0.485}),
    trackedThenDisabled("emission", GL_EMISSION, {0.61, 0.86, 0.485}),
    trackedThenDisabled("diffuse", GL_DIFFUSE, {0.14, 0.24, 0.09}),
    bothTrackedThenDisabled("ambient and diffuse", GL_FRONT, [] {}, kTracked),
    bothTrackedThenDisabled("ambient and diffuse, then glMaterial's diffuse", GL_FRONT, [] { newDiffuse(GL_FRONT); },
                            kNewDiffuse),
    bothTrackedThenDisabled("ambient and diffuse, then the diffuse tracked again", GL_FRONT,
                            [] { diffuseTrackedAgain(GL_FRONT); }, kNewDiffuse),
    bothTrackedThenDisabled("both faces, then glMaterial's diffuse", GL_FRONT_AND_BACK,
                            [] { newDiffuse(GL_FRONT_AND_BACK); }, kNewDiffuse),
    bothTrackedThenDisabled("both faces, then both diffuse colours tracked again", GL_FRONT_AND_BACK,
                            [] { diffuseTrackedAgain(GL_FRONT_AND_BACK); }, kNewDiffuse),
};

TEST_P(LightingRulesRoad, ADisabledColourMaterialLeavesTheLastColourTracked) { run(kTrackedThenDisabled); }

// ---- Vertices at infinity ----

// The quad's corners as directions, (+-0.5, +-0.5, -1, 0) in eye space,
// under a projection that keeps them in view (clip w = -z, clip z = 0),
// lit by light 0 at (0, 0, 5): GL's vector from a vertex at infinity to a
// point is the vertex's direction reversed, so N.L = 1 / sqrt(1.5) at every
// corner; GL gives the vertex no distance, so only a constant attenuation.
// The local viewer lies the same way from the vertex: H = L.
// byModelview: the corners given at w 1, (+-0.5, +-0.5, -1, 1), under a
// modelview whose last row (0, 0, 1, 1) takes them to the same directions
// in eye space (the normal matrix stays the identity).
void quadAtInfinity(bool byModelview = false) {
  glMatrixMode(GL_PROJECTION);
  const GLfloat keep[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0};
  glLoadMatrixf(keep);
  glMatrixMode(GL_MODELVIEW);
  if (byModelview) {
    const GLfloat toInfinity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
    glLoadMatrixf(toInfinity);
  }
  const GLfloat w = byModelview ? 1.0f : 0.0f;
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  glVertex4f(-0.5f, -0.5f, -1, w);
  glVertex4f(0.5f, -0.5f, -1, w);
  glVertex4f(0.5f, 0.5f, -1, w);
  glVertex4f(-0.5f, 0.5f, -1, w);
  glEnd();
}

void lightAtZ5() {
  const GLfloat position[4] = {0, 0, 5, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
}

// The highlight of a local viewer, with light 0's diffuse at 0.4 (times
// the material's 0.8): (N.H)^10 = (2/3)^5 times 0.3.
void localViewerHighlight() {
  grey(GL_LIGHT0, GL_DIFFUSE, 0.4f);
  const GLfloat specular[4] = {0.3f, 0.3f, 0.3f, 1};
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 10);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
}

constexpr double kCosineAtInfinity = 0.816496581;  // 1 / sqrt(1.5)
const double kHighlightAtInfinity = 0.04 + 0.32 * kCosineAtInfinity + 0.3 * 0.131687243;

// A light at infinity too: GL's vector from a vertex at infinity to it is
// the difference of the two directions, normalised. From a corner (+-0.5,
// +-0.5, -1) to the light (0, 0, d) it is (-+0.5, -+0.5, d + 1) over its
// length: N.L = (d + 1) / sqrt(0.5 + (d + 1)^2) at every corner. With the
// viewer at infinity (0, 0, 1) the highlight's N.H is (N.L + 1) / |L + (0,
// 0, 1)|.
double directionalCosine(double d) { return (d + 1) / std::sqrt(0.5 + (d + 1) * (d + 1)); }
double directionalLit(double d) { return 0.04 + 0.8 * directionalCosine(d); }
double directionalHighlight(double d) {
  const double nl = directionalCosine(d);
  const double side = std::sqrt(1 - nl * nl);  // |L - (N.L) N|
  const double nh = (nl + 1) / std::sqrt(side * side + (nl + 1) * (nl + 1));
  return 0.04 + 0.32 * nl + 0.3 * std::pow(nh, 10);
}

void lightAtInfinity(GLfloat d) {
  const GLfloat position[4] = {0, 0, d, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
}

const std::vector<LitCase> kAtInfinity = {
    {"a positional light",
     [] {
       lightAtZ5();
       quadAtInfinity();
     },
     {0.04 + 0.8 * kCosineAtInfinity, 0.04 + 0.8 * kCosineAtInfinity, 0.04 + 0.8 * kCosineAtInfinity}},
    {"a constant attenuation of 2",
     [] {
       lightAtZ5();
       glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 2);
       quadAtInfinity();
     },
     {0.04 + 0.4 * kCosineAtInfinity, 0.04 + 0.4 * kCosineAtInfinity, 0.04 + 0.4 * kCosineAtInfinity}},
    {"a local viewer's highlight",
     [] {
       lightAtZ5();
       localViewerHighlight();
       quadAtInfinity();
     },
     {kHighlightAtInfinity, kHighlightAtInfinity, kHighlightAtInfinity}},
    // Moved along z, which leaves directions as they are: lit in object
    // space where the setting asks for it, with the viewer and the light
    // carried there.
    {"a local viewer's highlight, moved",
     [] {
       lightAtZ5();
       localViewerHighlight();
       glTranslatef(0, 0, -3);
       quadAtInfinity();
     },
     {kHighlightAtInfinity, kHighlightAtInfinity, kHighlightAtInfinity}},
    {"a light at infinity",
     [] {
       lightAtInfinity(1);
       quadAtInfinity();
     },
     {directionalLit(1), directionalLit(1), directionalLit(1)}},
    // At w 1 as given: what lies at infinity is the vertex in eye space.
    {"a light at infinity, the corners taken to infinity by the modelview",
     [] {
       lightAtInfinity(1);
       quadAtInfinity(true);
     },
     {directionalLit(1), directionalLit(1), directionalLit(1)}},
    {"a positional light, the corners taken to infinity by the modelview",
     [] {
       lightAtZ5();
       quadAtInfinity(true);
     },
     {0.04 + 0.8 * kCosineAtInfinity, 0.04 + 0.8 * kCosineAtInfinity, 0.04 + 0.8 * kCosineAtInfinity}},
    // The light's direction as given, not made a unit vector first.
    {"a light at infinity given at length 2",
     [] {
       lightAtInfinity(2);
       quadAtInfinity();
     },
     {directionalLit(2), directionalLit(2), directionalLit(2)}},
    {"a light at infinity's highlight",
     [] {
       lightAtInfinity(1);
       grey(GL_LIGHT0, GL_DIFFUSE, 0.4f);
       const GLfloat specular[4] = {0.3f, 0.3f, 0.3f, 1};
       glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
       glMaterialf(GL_FRONT, GL_SHININESS, 10);
       quadAtInfinity();
     },
     {directionalHighlight(1), directionalHighlight(1), directionalHighlight(1)}},
    // Under a uniform scale of 2 (the normal normalised): the corners lie
    // at (+-1, +-1, -2) in eye space and the light at (0, 0, 2), so N.L is
    // that of a light at length 1.
    {"a light at infinity given at length 2, the quad scaled",
     [] {
       lightAtInfinity(2);
       glEnable(GL_NORMALIZE);
       glScalef(2, 2, 2);
       quadAtInfinity();
     },
     {directionalLit(1), directionalLit(1), directionalLit(1)}},
};

TEST_P(LightingRulesRoad, VerticesAtInfinityAreLitAsDirections) { run(kAtInfinity); }

// The same with lighting in object coordinates.
TEST_P(LightingRulesRoad, VerticesAtInfinityAreLitAsDirectionsInObjectSpace) {
  ASSERT_EQ(setenv("QLOGL_LIGHTING_SPACE", "OC", 1), 0);
  run(kAtInfinity);
  unsetenv("QLOGL_LIGHTING_SPACE");
}

INSTANTIATE_TEST_SUITE_P(BothPaths, LightingRulesRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest

// The fog, texture-generation and texture-matrix stages as validation
// installs them: the fog interpolant of each mode, the generated
// coordinates of each mode, the texture matrix by classification against
// the full product, and the division by clip w.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pcm_stage_fixture.h"
#include "pipeline/pcm_state_change.h"

namespace {

using pcmtest::StageRun;
using pcmtest::StageTest;

class FogTextureStages : public StageTest {
 protected:
  // Draws one point and returns the record of its batch. The attribute calls are made between
  // glBegin and glEnd, so they belong to this vertex and not to the state before it. The vertex
  // must have three or four components; with any other number no glVertex call is made.
  StageRun point(const std::function<void()>& attributes, const std::vector<GLfloat>& vertex) {
    glBegin(GL_POINTS);
    attributes();
    if (vertex.size() == 4) glVertex4fv(vertex.data());
    if (vertex.size() == 3) glVertex3fv(vertex.data());
    glEnd();
    return only();
  }
  // Generation of one coordinate (the setter's record and its state-change
  // code).
  void texGen(int coordinate, GLenum mode, std::vector<GLfloat> plane = {}) {
    // Writing the record directly means that no modelview is applied to an eye plane: the
    // coefficients stand as if given under identity, whatever matrix is current.
    OglTexGenRecord& record = ogl->texture.texGen[coordinate];
    record.mode = mode;
    if (!plane.empty()) {
      // Only GL_EYE_LINEAR fills the eye plane. An empty plane leaves both planes as they were,
      // which suits GL_SPHERE_MAP, as it reads neither.
      std::copy(plane.begin(), plane.end(), mode == GL_EYE_LINEAR ? record.eyePlane : record.objectPlane);
    }
    // The four GL_TEXTURE_GEN enumerants are consecutive, so 0 selects S and 1 selects T.
    glEnable(GL_TEXTURE_GEN_S + static_cast<GLenum>(coordinate));
    _qlPcm_markDirty(context, PCM_CHANGE_TEX_GEN);
  }
};

// The interpolant is compared before any clamp or exponential. Linear fog from 1 to 5 at depth 2
// gives (5 - 2) / (5 - 1) = 0.75, and at depth 9 it gives (5 - 9) / 4 = -1, not 0. The exponential
// modes give a negative value in proportion to the density: halving the density halves -2.88539 to
// about -1.442695.
TEST_F(FogTextureStages, FogInterpolant) {
  glEnable(GL_FOG);
  struct Case {
    std::string name;
    GLenum mode;
    GLfloat start, end, density;
    GLfloat z;
    int slot;
    GLfloat expected;
  };
  // An empty range, where start equals end, must give 0 and not the result of a division by zero.
  // Positive and negative z of the same size must agree.
  const std::vector<Case> cases = {
      {"linear", GL_LINEAR, 1, 5, 1, -2, PCM_STAGE_FOG_LINEAR, 0.75f},
      {"linear, positive z", GL_LINEAR, 1, 5, 1, 2, PCM_STAGE_FOG_LINEAR, 0.75f},
      {"linear, beyond the end", GL_LINEAR, 1, 5, 1, -9, PCM_STAGE_FOG_LINEAR, -1.0f},
      {"linear, start = end", GL_LINEAR, 3, 3, 1, -2, PCM_STAGE_FOG_LINEAR, 0.0f},
      {"exp", GL_EXP, 0, 1, 1, -2, PCM_STAGE_FOG_EXP, -2.88539f},
      {"exp, density 0.5", GL_EXP, 0, 1, 0.5f, -2, PCM_STAGE_FOG_EXP, static_cast<GLfloat>(-2.0 * 0.7213475f)},
      {"exp2", GL_EXP2, 0, 1, 1, -2, PCM_STAGE_FOG_EXP2, static_cast<GLfloat>(-2.0 * 1.2011224f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glFogi(GL_FOG_MODE, static_cast<GLint>(c.mode));
    glFogf(GL_FOG_START, c.start);
    glFogf(GL_FOG_END, c.end);
    glFogf(GL_FOG_DENSITY, c.density);
    const StageRun run = point([] {}, {0.25f, 0, c.z});
    // Each slot has its own wrapper, so this tells which fog stage was chosen even where two
    // stages could give the same number.
    EXPECT_TRUE(installed(c.slot));
    EXPECT_NEAR(run.vertices[0].fogInterpolant, c.expected, 1e-5);
  }
}

TEST_F(FogTextureStages, GeneratedCoordinates) {
  struct Case {
    std::string name;
    std::function<void()> setup;  // generation, then the modelview
    std::vector<GLfloat> normal;
    std::vector<GLfloat> vertex;
    std::vector<GLfloat> st;
  };
  // Object-linear T is 2 * -0.25 + 0.5 = 0, untouched by the rotation. Eye-linear sees the vertex
  // after the rotation, (0.75, -0.25) turned to (0.25, 0.75). In the mixed case the sphere-map T
  // stays 0.5, because neither the normal nor the vertex has a y component.
  const std::vector<Case> cases = {
      {"object-linear under a rotation",
       [&] {
         texGen(0, GL_OBJECT_LINEAR, {1, 0, 0, 0});
         texGen(1, GL_OBJECT_LINEAR, {0, 2, 0, 0.5f});
         glRotatef(90, 0, 0, 1);
       },
       {0, 0, 1}, {0.75f, -0.25f, 3}, {0.75f, 0}},
      {"eye-linear given under identity, then a rotation",
       [&] {
         texGen(0, GL_EYE_LINEAR, {1, 0, 0, 0});
         texGen(1, GL_EYE_LINEAR, {0, 1, 0, 0});
         glRotatef(90, 0, 0, 1);
       },
       {0, 0, 1}, {0.75f, -0.25f, 3}, {0.25f, 0.75f}},
      {"object-linear S beside a sphere-map T",
       [&] {
         texGen(0, GL_OBJECT_LINEAR, {1, 0, 0, 0});
         texGen(1, GL_SPHERE_MAP);
       },
       {0, 0, 1}, {0.75f, 0, -5}, {0.75f, 0.5f}},
      {"sphere map", [&] { texGen(0, GL_SPHERE_MAP); texGen(1, GL_SPHERE_MAP); }, {0, 0, 1}, {0, 0, -5}, {0.5f, 0.5f}},
      {"sphere map, oblique", [&] { texGen(0, GL_SPHERE_MAP); texGen(1, GL_SPHERE_MAP); }, {0, 0, 1}, {3, 0, -4},
       // u = (0.6, 0, -0.8), r = (0.6, 0, 0.8), m = 2 * sqrt(0.36 + 3.24)
       {static_cast<GLfloat>(0.6 / (2 * std::sqrt(3.6)) + 0.5), 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glMatrixMode(GL_MODELVIEW);
    // Clears the rotation of the previous case, which would otherwise turn the eye coordinates of
    // this one.
    glLoadIdentity();
    c.setup();
    const StageRun run = point([&] { glNormal3fv(c.normal.data()); }, c.vertex);
    EXPECT_TRUE(installed(PCM_STAGE_TEXGEN));
    EXPECT_NEAR(run.vertices[0].texCoord[0], c.st[0], 1e-6);
    EXPECT_NEAR(run.vertices[0].texCoord[1], c.st[1], 1e-6);
    // the coordinates without generation are the cache's (0, 1 by default)
    EXPECT_EQ(run.vertices[0].texCoord[3], 1.0f);
    // Each setup enables the coordinates it needs, so none may stay enabled from the case before.
    for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T}) glDisable(gen);
  }
}

// Each classification of the texture matrix gives what the full product
// gives, for q 1 and otherwise, and per-vertex or current coordinates.
TEST_F(FogTextureStages, TextureMatrixByClassification) {
  glEnable(GL_TEXTURE_2D);
  struct Case {
    std::string name;
    std::function<void()> matrix;
  };
  const std::vector<Case> cases = {
      {"identity", [] {}},
      {"diagonal", [] { glScalef(2, -0.5f, 3); }},
      {"axis rotation", [] { glRotatef(30, 0, 0, 1); }},
      {"translation", [] { glTranslatef(0.5f, 0, 0); }},
      {"translation and scale", [] { glTranslatef(0.5f, -0.25f, 2); glScalef(2, 3, 0.5f); }},
      {"general", [] { glRotatef(30, 1, 1, 0); glTranslatef(0.5f, 0.125f, 1); }},
      {"projective", [] {
         // Column-major, so the fourth number of each group belongs to the bottom row: q becomes
         // 0.5 s + 0.25 t + 2 q. For (0.25, 0.5, 0, 1) that is 2.25, while s becomes 0.25 + 0.5 =
         // 0.75.
         const GLfloat m[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0.25f, 0, 0, 1, 0, 0.5f, 0, 0, 2};
         glMultMatrixf(m);
       }},
  };
  const std::vector<std::vector<GLfloat>> coordinates = {
      {0.25f, 0.5f, 0, 1}, {0.3f, -0.7f, 0.2f, 1}, {0.3f, -0.7f, 0.2f, 2}, {0.1f, 0.2f, 0.3f, -0.5f}};
  for (const Case& c : cases) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    c.matrix();
    glMatrixMode(GL_MODELVIEW);
    const OglMatrix& m = *ogl->textureTop;
    for (const auto& given : coordinates) {
      for (bool perVertex : {true, false}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", (" << given[0] << ", " << given[1] << ", " << given[2]
                                          << ", " << given[3] << ")" << (perVertex ? "" : ", current"));
        // Set before glBegin, the coordinates are current state and the batch itself carries none,
        // which exercises the other source the stage can read from.
        if (!perVertex) glTexCoord4fv(given.data());
        const StageRun run = point([&] { if (perVertex) glTexCoord4fv(given.data()); }, {0.5f, 0.5f, 0});
        EXPECT_TRUE(installed(PCM_STAGE_TEXTURE_MATRIX) || installed(PCM_STAGE_TEXTURE_MATRIX_OVER_W));
        for (int r = 0; r < 4; ++r) {
          // The products are summed in double and rounded to single once. The comparison below is
          // exact, so a shortcut for a simpler class of matrix must give the same value as the
          // full product, not merely a close one.
          const GLfloat expected = static_cast<GLfloat>(
              static_cast<double>(m.m[r]) * given[0] + static_cast<double>(m.m[4 + r]) * given[1] +
              static_cast<double>(m.m[8 + r]) * given[2] + static_cast<double>(m.m[12 + r]) * given[3]);
          EXPECT_EQ(run.vertices[0].texCoord[r], expected) << "row " << r;
        }
      }
    }
  }
  // The example: glTexCoord2f under a translation by (0.5, 0, 0).
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(0.5f, 0, 0);
  glMatrixMode(GL_MODELVIEW);
  const StageRun run = point([] { glTexCoord2f(0.25f, 0.75f); }, {0, 0, 0});
  EXPECT_EQ(std::vector<GLfloat>(run.vertices[0].texCoord, run.vertices[0].texCoord + 4),
            (std::vector<GLfloat>{0.75f, 0.75f, 0, 1}));
}

// The texture matrix then the division by a clip w that varies.
TEST_F(FogTextureStages, TextureCoordinatesOverW) {
  // The stage is called through the extra slots, after the attribute copy, so the test does not
  // depend on validation choosing it.
  pcmtest::extraSlots() = {PCM_STAGE_TEXTURE_MATRIX_OVER_W};
  struct Case {
    std::vector<GLfloat> vertex;
    GLfloat wReciprocal;
    std::vector<GLfloat> texCoord;
  };
  // All four coordinates are scaled, q included: with w = 2, (0.5, 0.25, 0, 1) becomes (0.25,
  // 0.125, 0, 0.5). A w of 0 leaves them undivided, and a negative w carries its sign into them.
  const std::vector<Case> cases = {
      {{0.5f, 0, 0, 2}, 0.5f, {0.25f, 0.125f, 0, 0.5f}},
      {{0.5f, 0, 0, 0}, 0.0f, {0.5f, 0.25f, 0, 1}},
      {{0.5f, 0, 0, -4}, -0.25f, {-0.125f, -0.0625f, 0, -0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertex[3]);
    const StageRun run = point([] { glTexCoord2f(0.5f, 0.25f); }, c.vertex);
    // (the perspective divide after clipping writes its own 1 / w)
    if (c.vertex[3] != 0) {
      EXPECT_EQ(run.vertices[0].wReciprocal, c.wReciprocal);
    }
    // Exact equality holds because the inputs and the reciprocals 0.5 and -0.25 are powers of two,
    // so the products need no rounding.
    EXPECT_EQ(std::vector<GLfloat>(run.vertices[0].texCoord, run.vertices[0].texCoord + 4), c.texCoord);
  }
}

}  // namespace

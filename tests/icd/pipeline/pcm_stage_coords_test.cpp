// The coordinate and normal stages as validation installs them: clip
// coordinates of every form against a double-precision reference, the clip
// codes at their boundaries and the first stage's answer, eye coordinates
// and their w, normals transformed, normalised and rescaled, object
// coordinates and the perspective divide.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "pcm_stage_fixture.h"
#include "pipeline/pcm_lanes.h"

namespace {

using pcmtest::referencePoint;
using pcmtest::StageRun;
using pcmtest::StageTest;

// Column-major, with a bottom row of 0, 0, 0, 1, so the eye w equals the vertex w. The frustum
// projection supplies the perspective in the clip tests, and the eye test uses this matrix as its
// affine case.
constexpr GLfloat kFrustumModelview[16] = {0.8f, 0.1f, -0.3f, 0, -0.2f, 0.9f, 0.4f, 0, 0.3f, -0.4f, 0.85f, 0, 1.5f, -2, -7, 1};
// The bottom row is 0.25, -0.5, 0.125, 2, so the eye w depends on the position. For (0.3, -1.7,
// 0.55, 1) it is 0.075 + 0.85 + 0.06875 + 2 = 2.99375, which makes even a three-coordinate vertex
// need the divide.
constexpr GLfloat kProjectiveModelview[16] = {1, 0, 0, 0.25f, 0, 1, 0, -0.5f, 0, 0, 1, 0.125f, 0.5f, 0.25f, -3, 2};

class CoordStages : public StageTest {
 protected:
  // One point primitive of the given vertex calls.
  StageRun draw(GLenum mode, const std::function<void()>& vertices) {
    glBegin(mode);
    vertices();
    glEnd();
    return only();
  }
};

// Clip coordinates of every form: the composite times each vertex, rounded
// once, with w 1 for the affine forms of two and three coordinates.
TEST_F(CoordStages, ClipCoordinatesOfEveryFormMatchTheReference) {
  // The matrices and vertices are stored as calls, since they have to be issued to the context
  // when the case runs. The given doubles are widened from the same float literals, so the
  // reference starts from exactly the values the batch holds.
  struct Case {
    std::string name;
    std::function<void()> matrices;
    std::function<void()> vertices;
    std::vector<std::vector<double>> given;  // x, y, z, w as the batch is transformed
    bool unitW;                              // the affine form: w 1, codes against 1
  };
  // Neither glOrtho nor a rotation and translation touches the bottom row 0, 0, 0, 1, so the
  // composite leaves a vertex w of 1 at 1. This is the condition for the short form that does not
  // compute w.
  auto affine = [] {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-3, 5, -2, 4, -1, 9);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30, 0.2f, 0.5f, 1);
    glTranslatef(0.25f, -1, 2);
  };
  // glFrustum has a bottom row of 0, 0, -1, 0, so the clip w is the negated eye z. For (0.3, -1.7,
  // 0.55) the eye z is -0.09 - 0.68 + 0.4675 - 7 = -7.3025, giving a w of about 7.3.
  auto frustum = [] {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1.5, -1, 1, 1, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(kFrustumModelview);
  };
  // The mixed batch shows that one glVertex4f decides the form for the whole batch: its shorter
  // neighbours are filled up with z 0 and w 1, and their w is then computed like the others, so
  // unitW is false there.
  const std::vector<Case> cases = {
      {"affine, 2 coordinates", affine, [] { glVertex2f(0.3f, -1.7f); glVertex2f(2.1f, 0.9f); },
       {{0.3f, -1.7f, 0, 1}, {2.1f, 0.9f, 0, 1}}, true},
      {"affine, 3 coordinates", affine, [] { glVertex3f(0.3f, -1.7f, 0.55f); glVertex3f(-2.5f, 0.75f, 4.25f); },
       {{0.3f, -1.7f, 0.55f, 1}, {-2.5f, 0.75f, 4.25f, 1}}, true},
      {"affine, 4 coordinates", affine, [] { glVertex4f(0.3f, -1.7f, 0.55f, 0.5f); },
       {{0.3f, -1.7f, 0.55f, 0.5f}}, false},
      {"affine, mixed sizes use the largest", affine,
       [] { glVertex2f(0.3f, -1.7f); glVertex4f(1, 2, 3, 2); glVertex3f(0.5f, 0.25f, 3); },
       {{0.3f, -1.7f, 0, 1}, {1, 2, 3, 2}, {0.5f, 0.25f, 3, 1}}, false},
      {"projective, 2 coordinates", frustum, [] { glVertex2f(0.3f, -1.7f); },
       {{0.3f, -1.7f, 0, 1}}, false},
      {"projective, 3 coordinates", frustum, [] { glVertex3f(0.3f, -1.7f, 0.55f); glVertex3f(8, 9, 10); },
       {{0.3f, -1.7f, 0.55f, 1}, {8, 9, 10, 1}}, false},
      {"projective, 4 coordinates", frustum, [] { glVertex4f(0.3f, -1.7f, 0.55f, -2); },
       {{0.3f, -1.7f, 0.55f, -2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.matrices();
    const StageRun run = draw(GL_POINTS, c.vertices);
    ASSERT_EQ(run.vertices.size(), c.given.size());
    for (size_t i = 0; i < c.given.size(); ++i) {
      GLfloat expected[4];
      // The reference takes the context's own composite matrix, so what is compared is the
      // transform of the vertices and not how the two matrices were multiplied together.
      referencePoint(ogl->mvpMatrix.m, c.given[i].data(), expected);
      // Overwritten before the codes and the divide are derived below, because both must follow
      // the exact 1 of the affine form and not a w multiplied out by the reference.
      if (c.unitW) expected[3] = 1.0f;
      const PcmVertex& v = run.vertices[i];
      // Compared for equality, not within a tolerance: the stage must give the same float as the
      // reference's single rounding, so a sum rounded at intermediate steps could fail here.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(v.clipCoord[k], expected[k]) << "vertex " << i << " element " << k;
      // The codes follow the computed w.
      const GLfloat* e = expected;
      // Each axis has a pair of bits, lower plane first: 1 and 2 for x, 4 and 8 for y, 0x10 and
      // 0x20 for z. Both bits of a pair can be set when w is negative: with w -2 and x 0, 0 < 2
      // and 0 > -2 both hold. The vertex with w -2 under the frustum reaches this.
      const DWORD codes = (e[0] < -e[3] ? 1u : 0u) | (e[0] > e[3] ? 2u : 0u) | (e[1] < -e[3] ? 4u : 0u) |
                          (e[1] > e[3] ? 8u : 0u) | (e[2] < -e[3] ? 0x10u : 0u) | (e[2] > e[3] ? 0x20u : 0u);
      EXPECT_EQ(v.vClipCodes, codes) << "vertex " << i;
      // The divide after clipping.
      const double reciprocal = c.unitW ? 1.0 : static_cast<double>(static_cast<GLfloat>(1.0 / e[3]));
      EXPECT_EQ(v.wReciprocal, static_cast<GLfloat>(reciprocal));
      for (int k = 0; k < 3; ++k) EXPECT_EQ(v.nDCoord[k], static_cast<GLfloat>(e[k] * reciprocal));
    }
  }
}

// The outcodes at their boundaries, under identity matrices, without and
// with a user plane (which installs the other affine first stage), and the
// first stage's answer for the batch.
TEST_F(CoordStages, ClipCodesAtTheBoundaries) {
  // The nearest floats beyond 1 and -1. With w 1 they are the smallest steps that count as
  // outside, so a comparison that took in the boundary, or a result off by one unit in the last
  // place, shows up.
  const GLfloat above = std::nextafter(1.0f, 2.0f);
  const GLfloat below = std::nextafter(-1.0f, -2.0f);
  struct Case {
    std::vector<GLfloat> vertex;  // 3 or 4 coordinates
    DWORD codes;
  };
  // A coordinate equal to w or -w is inside. In {-2.5, 3, -2, 2} x lies below -2 and y above 2,
  // but z equals -w exactly, so only the left and top codes are expected.
  const std::vector<Case> cases = {
      {{1.0f, 0, 0}, 0},
      {{above, 0, 0}, PCM_CLIP_RIGHT},
      {{-1.0f, 0, 0}, 0},
      {{below, 0, 0}, PCM_CLIP_LEFT},
      {{0, above, 0}, PCM_CLIP_TOP},
      {{0, below, 0}, PCM_CLIP_BOTTOM},
      {{0, 0, above}, PCM_CLIP_FAR},
      {{0, 0, below}, PCM_CLIP_NEAR},
      {{0, 0, 1.0f}, 0},
      {{-0.0f, -0.0f, -0.0f}, 0},
      {{2, 0, 0, 2}, 0},
      {{2.5f, 0, 0, 2}, PCM_CLIP_RIGHT},
      {{-2.5f, 3, -2, 2}, PCM_CLIP_LEFT | PCM_CLIP_TOP},
      {{above, below, above}, PCM_CLIP_RIGHT | PCM_CLIP_BOTTOM | PCM_CLIP_FAR},
  };
  // With all four coefficients 0 the plane value is 0 for every vertex, which counts as inside.
  // The plane therefore changes which stage is installed without adding a plane code.
  const GLdouble insidePlane[4] = {0, 0, 0, 0};
  // The pass without a plane has to come first, because nothing in the loop disables the plane
  // once it is enabled.
  for (bool plane : {false, true}) {
    if (plane) {
      glClipPlane(GL_CLIP_PLANE0, insidePlane);
      glEnable(GL_CLIP_PLANE0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (plane ? "with a plane, " : "") << c.vertex[0] << ", " << c.vertex[1]
                                        << ", " << c.vertex[2]);
      const StageRun run = draw(GL_POINTS, [&] {
        if (c.vertex.size() == 4) {
          glVertex4fv(c.vertex.data());
        } else {
          glVertex3fv(c.vertex.data());
        }
      });
      EXPECT_TRUE(installed(plane ? PCM_STAGE_CLIP_COORDS_PLANES : PCM_STAGE_CLIP_COORDS));
      ASSERT_EQ(run.vertices.size(), 1u);
      EXPECT_EQ(run.vertices[0].vClipCodes, c.codes);
      EXPECT_EQ(run.vertices[0].mClipCodes, 0u);
      // With a single vertex, the codes it has are also the codes shared by the whole batch, so
      // the answer is 2 or 1 and the mixed answer 3 cannot occur.
      EXPECT_EQ(run.firstResult, c.codes != 0 ? 2 : 1);
    }
  }
}

// The answer is 1 when no vertex has a code, 2 when all vertices share a code and the batch can be
// dropped, and 3 otherwise. Vertices beyond the left, right and top planes have codes 1, 2 and 8;
// their AND is 0, so the answer is 3 although each vertex is outside.
TEST_F(CoordStages, FirstStageAnswersForTheBatch) {
  struct Case {
    std::string name;
    const GLdouble* plane;  // GL_CLIP_PLANE0 enabled with it, or none
    std::vector<std::vector<GLfloat>> triangle;
    int result;
    // The value ~0u marks a case whose vertices differ in their plane codes; it is checked vertex
    // by vertex below.
    DWORD planeCodes;  // of every vertex
  };
  static const GLdouble zero[4] = {0, 0, 0, 0};
  // Every vertex here has w 1, so the plane value is -1 throughout and all three vertices get the
  // code 0x40. A code shared by all gives the answer 2, just as for a frustum plane.
  static const GLdouble behind[4] = {0, 0, 0, -1};
  static const GLdouble halfSpace[4] = {1, 0, 0, 0};  // x >= 0
  const std::vector<Case> cases = {
      {"inside", nullptr, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, 1, 0},
      {"one vertex beyond the left plane", nullptr, {{-3, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, 3, 0},
      {"all beyond the far plane", nullptr, {{0, 0, 2}, {0.5f, 0, 3}, {0, 0.5f, 4}}, 2, 0},
      {"beyond different planes", nullptr, {{-2, 0, 0}, {2, 0, 0}, {0, 2, 0}}, 3, 0},
      {"plane (0, 0, 0, 0)", zero, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, 1, 0},
      {"plane (0, 0, 0, -1)", behind, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, 2, 0x40},
      {"plane x >= 0 crossing", halfSpace, {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, 3, ~0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both branches set the enable, so a plane left on by the case before cannot reach a case that
    // wants none.
    if (c.plane != nullptr) {
      glClipPlane(GL_CLIP_PLANE0, c.plane);
      glEnable(GL_CLIP_PLANE0);
    } else {
      glDisable(GL_CLIP_PLANE0);
    }
    const StageRun run = draw(GL_TRIANGLES, [&] {
      for (const auto& v : c.triangle) glVertex3fv(v.data());
    });
    EXPECT_EQ(run.firstResult, c.result);
    if (c.planeCodes != ~0u) {
      for (const PcmVertex& v : run.vertices) EXPECT_EQ(v.mClipCodes, c.planeCodes);
    } else {
      // At x = -0.5 the plane value is -0.5, which is outside; at x = 0.5 it is positive and
      // inside. As the code is not shared by all the vertices, the answer is 3.
      EXPECT_EQ(run.vertices[0].mClipCodes, 0x40u);
      EXPECT_EQ(run.vertices[1].mClipCodes, 0u);
    }
  }
}

// A plane value that is not a number is outside; a batch without coordinates
// is rejected and left untouched.
TEST_F(CoordStages, FirstStageOnOddInput) {
  const GLdouble plane[4] = {1, 0, 0, 0};
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  // The NaN in x makes the plane value NaN. A plain test for less than 0 would be false for it and
  // let the vertex count as inside, so the expected 0x40 pins down the opposite choice.
  StageRun run = draw(GL_POINTS, [] { glVertex3f(std::nanf(""), 0, 0); });
  EXPECT_EQ(run.vertices[0].mClipCodes, 0x40u);
  EXPECT_EQ(run.firstResult, 2);

  PcmVertexCache& cache = *pcm->cache;
  // Clears the record of what the batch was given, so the stages find no coordinates even though
  // the cache still holds those of the draw above.
  cache.anyGiven = 0;
  PcmVertex& vertex = pcm->vertices[0];
  // A marker value written beforehand; if a rejecting stage still stored codes, the check after
  // the loop would find it changed.
  vertex.vClipCodes = 0x55;
  PcmPipelineRun stageRun{};
  stageRun.pcm = pcm;
  stageRun.icd = context;
  // The slots are called directly, bypassing the draw, so each form is tried whichever one
  // validation would pick. Each is called with one vertex and with none, and both must give 2.
  for (int slot : {0, 1, 2, 3}) {
    EXPECT_EQ(pcm->stageTable.slots[slot](1, pcm->sequentialBlocks, 1, &stageRun), 2) << "slot " << slot;
    EXPECT_EQ(pcm->stageTable.slots[slot](0, pcm->sequentialBlocks, 0, &stageRun), 2) << "slot " << slot;
  }
  EXPECT_EQ(vertex.vClipCodes, 0x55u);
}

// Eye coordinates: the modelview times the vertex; four coordinates, and
// fewer under a projective modelview, are divided by an eye w other than +-0
// and 1.
TEST_F(CoordStages, EyeCoordinatesAndTheirW) {
  // Fog is the state this test turns on to have eye coordinates computed; the loop then checks
  // which of the two eye stages was installed.
  glEnable(GL_FOG);
  struct Case {
    std::string name;
    const GLfloat* modelview;
    std::vector<GLfloat> vertex;
    int slot;
    std::vector<double> given;
    bool divided;
  };
  // The bottom row is all zeros, so the eye w is 0 whatever the vertex. It is not 0, 0, 0, 1
  // either, which is why the projective slot is expected. Dividing here would give infinities, so
  // the coordinates must stay as multiplied.
  static const GLfloat wZero[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 0};  // eye w 0
  static const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The matrix alone decides the slot, and the number of coordinates decides whether the affine
  // stage looks at w. Under kFrustumModelview a vertex w of 4 gives an eye w of 4, so x, y and z
  // are scaled by 0.25 and w becomes 1.
  const std::vector<Case> cases = {
      {"affine, 3 coordinates", kFrustumModelview, {0.3f, -1.7f, 0.55f}, PCM_STAGE_EYE_COORDS,
       {0.3f, -1.7f, 0.55f, 1}, false},
      {"affine, 4 coordinates, w 4", kFrustumModelview, {0.3f, -1.7f, 0.55f, 4}, PCM_STAGE_EYE_COORDS,
       {0.3f, -1.7f, 0.55f, 4}, true},
      {"affine, 4 coordinates, w 1", identity, {0.3f, -1.7f, 0.55f, 1}, PCM_STAGE_EYE_COORDS, {0.3f, -1.7f, 0.55f, 1},
       false},
      {"eye w 0", wZero, {0.5f, 0.25f, 1, 0}, PCM_STAGE_EYE_COORDS_PROJECTIVE, {0.5f, 0.25f, 1, 0}, false},
      {"projective, 3 coordinates", kProjectiveModelview, {0.3f, -1.7f, 0.55f}, PCM_STAGE_EYE_COORDS_PROJECTIVE,
       {0.3f, -1.7f, 0.55f, 1}, true},
      {"projective, 2 coordinates", kProjectiveModelview, {0.3f, -1.7f}, PCM_STAGE_EYE_COORDS_PROJECTIVE,
       {0.3f, -1.7f, 0, 1}, true},
      {"projective, 4 coordinates", kProjectiveModelview, {0.3f, -1.7f, 0.55f, 2}, PCM_STAGE_EYE_COORDS_PROJECTIVE,
       {0.3f, -1.7f, 0.55f, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glLoadMatrixf(c.modelview);
    const StageRun run = draw(GL_POINTS, [&] {
      if (c.vertex.size() == 4) glVertex4fv(c.vertex.data());
      if (c.vertex.size() == 3) glVertex3fv(c.vertex.data());
      if (c.vertex.size() == 2) glVertex2fv(c.vertex.data());
    });
    EXPECT_TRUE(installed(c.slot));
    GLfloat expected[4];
    referencePoint(c.modelview, c.given.data(), expected);
    // The affine stage does not compute w for fewer than four coordinates, so the reference value
    // is replaced by the exact 1 it stores.
    if (c.slot == PCM_STAGE_EYE_COORDS && c.vertex.size() < 4) expected[3] = 1.0f;
    if (c.divided) {
      // Here the reciprocal stays in double and only the product is rounded to float, unlike the
      // perspective divide in the clip coordinate test, where the reciprocal itself is rounded
      // first.
      const double reciprocal = 1.0 / expected[3];
      for (int k = 0; k < 3; ++k) expected[k] = static_cast<GLfloat>(expected[k] * reciprocal);
      expected[3] = 1.0f;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(run.vertices[0].eyeCoord[k], expected[k]) << "element " << k;
  }
}

// Normals under lighting in eye space: the normal matrix applied, then
// normalised or rescaled as the enables say; per-vertex normals into each
// vertex, the current normal once into the context.
TEST_F(CoordStages, EyeNormals) {
  glEnable(GL_LIGHTING);
  struct Case {
    std::string name;
    std::function<void()> modelview;
    GLenum enable;  // GL_NORMALIZE, GL_RESCALE_NORMAL or 0
    std::vector<GLfloat> normal;
    // When false, the normal is set before glBegin and not inside it, so the batch carries no
    // normals of its own and the result is read from the context's single eye normal.
    bool perVertex;
    std::vector<double> expected;
    double tolerance;  // 0: exact
  };
  // Normals go through the inverse transpose, so a scale by 2 halves them: (0, 0, 1) becomes (0,
  // 0, 0.5), and rescaling brings it back to 1. The rescale factor is positive, so under a scale
  // by -2 the normal (0, 0.6, 0.8) becomes (0, -0.3, -0.4) and then (0, -0.6, -0.8), keeping its
  // flipped direction.
  const std::vector<Case> cases = {
      {"identity", [] {}, 0, {0.3f, -0.4f, 2}, true, {0.3f, -0.4f, 2}, 0},
      {"scaled by 2, untouched", [] { glScalef(2, 2, 2); }, 0, {0, 0, 1}, true, {0, 0, 0.5}, 0},
      {"scaled by 2, normalised", [] { glScalef(2, 2, 2); }, GL_NORMALIZE, {0, 3, 4}, true, {0, 0.6, 0.8}, 1e-7},
      {"scaled by 2, rescaled", [] { glScalef(2, 2, 2); }, GL_RESCALE_NORMAL, {0, 0, 1}, true, {0, 0, 1}, 1e-7},
      {"mirrored by -2, rescaled", [] { glScalef(-2, -2, -2); }, GL_RESCALE_NORMAL, {0, 0.6f, 0.8f}, true,
       {0, -0.6, -0.8}, 1e-6},
      {"mirrored by -2, normalised", [] { glScalef(-2, -2, -2); }, GL_NORMALIZE, {0, 0.6f, 0.8f}, true,
       {0, -0.6, -0.8}, 1e-6},
      // The figure glTranslate leaves (1) and the first element after a
      // rotation and glScale are not the scale.
      {"scaled by 2, moved, rescaled", [] { glScalef(2, 2, 2); glTranslatef(1, 2, 3); }, GL_RESCALE_NORMAL,
       {0, 0.6f, 0.8f}, true, {0, 0.6, 0.8}, 1e-6},
      {"rotated, then scaled by 2, rescaled", [] { glRotatef(90, 0, 0, 1); glScalef(2, 2, 2); }, GL_RESCALE_NORMAL,
       {0, 0.6f, 0.8f}, true, {-0.6, 0, 0.8}, 1e-6},
      {"rotated", [] { glRotatef(90, 0, 0, 1); }, 0, {1, 0, 0}, true, {0, 1, 0}, 1e-7},
      {"zero normal, normalised", [] {}, GL_NORMALIZE, {0, 0, 0}, true, {0, 0, 0}, 0},
      {"current normal, rotated", [] { glRotatef(90, 0, 0, 1); }, 0, {1, 0, 0}, false, {0, 1, 0}, 1e-7},
      {"current zero normal, normalised", [] {}, GL_NORMALIZE, {0, 0, 0}, false, {0, 0, 0}, 0},
      {"current normal, scaled and rescaled", [] { glScalef(0.5f, 0.5f, 0.5f); }, GL_RESCALE_NORMAL, {0, 1, 0},
       false, {0, 1, 0}, 1e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases build up the matrix with relative calls, so each one starts from the identity;
    // both normal enables are cleared below for the same reason.
    glLoadIdentity();
    c.modelview();
    glDisable(GL_NORMALIZE);
    glDisable(GL_RESCALE_NORMAL);
    if (c.enable != 0) glEnable(c.enable);
    if (!c.perVertex) glNormal3fv(c.normal.data());
    const StageRun run = draw(GL_POINTS, [&] {
      if (c.perVertex) glNormal3fv(c.normal.data());
      glVertex3f(0, 0, -1);
    });
    const GLfloat* n = c.perVertex ? run.vertices[0].processedNormal : run.currentEyeNormal;
    for (int k = 0; k < 3; ++k) {
      // A zero normal has length 0, and dividing by that would give NaN. The expected result is
      // that it stays zero.
      EXPECT_FALSE(std::isnan(n[k]));
      if (c.tolerance == 0) {
        EXPECT_EQ(n[k], static_cast<GLfloat>(c.expected[k])) << "element " << k;
      } else {
        EXPECT_NEAR(n[k], c.expected[k], c.tolerance) << "element " << k;
      }
    }
  }
}

// The object-space stages, as validation installs them for lighting in
// object space: the cache normals untouched, normalised or rescaled, and the
// object coordinates divided by a given w.
TEST_F(CoordStages, ObjectCoordinatesAndNormals) {
  // Written straight into the context so that the rescaling stage has a known factor: (0, 3, -4)
  // times 0.5 is (0, 1.5, -2).
  ogl->rescaleFactor = 0.5f;
  struct Case {
    std::string name;
    std::vector<int> slots;
    std::vector<GLfloat> vertex;
    std::vector<GLfloat> normal;
    std::vector<GLfloat> objCoord;
    std::vector<GLfloat> processedNormal;
  };
  // Each case runs one stage, and the field that stage does not write is expected to be zero. The
  // vertex (1, -3, 0.5, 4) is divided by 4 to (0.25, -0.75, 0.125, 1), and the normal (0, 3, -4)
  // by its length 5.
  const std::vector<Case> cases = {
      {"3 coordinates copied", {PCM_STAGE_OBJECT_COORDS}, {0.3f, -1.7f, 0.55f}, {0, 0, 1}, {0.3f, -1.7f, 0.55f, 1},
       {0, 0, 0}},
      {"4 coordinates divided", {PCM_STAGE_OBJECT_COORDS}, {1, -3, 0.5f, 4}, {0, 0, 1}, {0.25f, -0.75f, 0.125f, 1},
       {0, 0, 0}},
      {"normals normalised", {PCM_STAGE_NORMALIZE_NORMALS}, {0, 0, 0}, {0, 3, -4}, {0, 0, 0, 0}, {0, 0.6f, -0.8f}},
      {"normals rescaled", {PCM_STAGE_RESCALE_NORMALS}, {0, 0, 0}, {0, 3, -4}, {0, 0, 0, 0}, {0, 1.5f, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be set before the draw it applies to. The assignment replaces the list, so a stage
    // from the previous case does not run again.
    pcmtest::extraSlots() = c.slots;
    const StageRun run = draw(GL_POINTS, [&] {
      glNormal3fv(c.normal.data());
      if (c.vertex.size() == 4) glVertex4fv(c.vertex.data());
      if (c.vertex.size() == 3) glVertex3fv(c.vertex.data());
    });
    const PcmVertex& v = run.vertices[0];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v.objCoord[k], c.objCoord[k]) << "objCoord " << k;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.processedNormal[k], c.processedNormal[k], 1e-7) << "normal " << k;
  }
}

}  // namespace

namespace {

// Clip coordinates and codes of a batch longer than a group of lanes, its
// last group partly filled, with odd values spread over the lanes: each
// vertex as the one-at-a-time reference forms it, in every instruction-set
// form the processor has.
TEST_F(CoordStages, BatchesLongerThanAGroupInEveryForm) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  // Ordinary and odd points are interleaved, so a NaN, infinity, zero w or denormal sits beside
  // normal values in a group, and a lane that disturbed its neighbour would show. The two- and
  // three-coordinate passes use only the leading elements of each point.
  const std::vector<std::vector<GLfloat>> points = {
      {0.3f, -1.7f, 0.55f, 1},  {2, 0, 0, 0},     {nan, 0, 0, 1},   {inf, 1, 2, 1},    {-inf, 0, 0, 1},
      {0, 0, 0, 0},             {-0.0f, 0, 0, -0.0f}, {tiny, -tiny, tiny, tiny}, {1e30f, -1e30f, 1e30f, 1},
      {0.5f, 0.5f, 0.5f, -1},   {8, 9, 10, 1},    {-3, 2, 1, 2},    {1, 1, 1, 1},      {0.1f, 0.2f, 0.3f, 0.4f},
      {-1, -1, -1, 1},          {3, -3, 3, -3},   {0, nan, 0, 1},   {0, 0, inf, 1},    {5, 5, 5, 5},
      {0.25f, 0.75f, -0.5f, 1}, {7, -7, 0, 0.5f}, {-nan, 0, 0, 1}, {-inf, -inf, 0, 1},
  };
  const PcmLanesIsa widest = _qlPcm_widestLanesIsa();
  for (int coordinates : {2, 3, 4}) {
    for (bool projective : {false, true}) {
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      if (projective) glFrustum(-1, 1.5, -1, 1, 1, 20);
      glMatrixMode(GL_MODELVIEW);
      glLoadMatrixf(kFrustumModelview);
      if (!projective) {
        glLoadIdentity();
        glRotatef(30, 0.2f, 0.5f, 1);
        glTranslatef(0.25f, -1, 2);
      }
      // Walks the enumeration from 0 up to the widest form, which relies on its values being
      // ordered so that a processor with one form also has those below it.
      for (int form = 0; form <= static_cast<int>(widest); ++form) {
        _qlPcm_useLanesIsa(static_cast<PcmLanesIsa>(form));
        // Taken in eights, the 23 points leave 7 over, and the other counts leave 1, 0 and 7. This
        // covers a partly filled last group, an exactly full one, and a batch that never fills
        // one.
        for (std::size_t count : {points.size(), std::size_t{9}, std::size_t{8}, std::size_t{7}}) {
          SCOPED_TRACE(::testing::Message() << coordinates << " coordinates, projective " << projective << ", form "
                                            << form << ", " << count << " points");
          const StageRun run = draw(GL_POINTS, [&] {
            for (std::size_t i = 0; i < count; ++i) {
              const GLfloat* p = points[i].data();
              if (coordinates == 2) glVertex2fv(p);
              if (coordinates == 3) glVertex3fv(p);
              if (coordinates == 4) glVertex4fv(p);
            }
          });
          ASSERT_EQ(run.vertices.size(), count);
          const bool unitW = !projective && coordinates < 4;
          DWORD any = 0;
          // Starts with all bits set because it is narrowed by AND; the OR in any starts from 0.
          DWORD all = ~DWORD{0};
          for (std::size_t i = 0; i < count; ++i) {
            const double given[4] = {points[i][0], points[i][1], coordinates >= 3 ? points[i][2] : 0.0,
                                     coordinates == 4 ? points[i][3] : 1.0};
            GLfloat e[4];
            referencePoint(ogl->mvpMatrix.m, given, e);
            if (unitW) e[3] = 1.0f;
            const PcmVertex& v = run.vertices[i];
            for (int k = 0; k < 4; ++k) {
              // Compared as bit patterns, because a NaN never equals itself as a float, and 0 and
              // -0 would pass as equal.
              EXPECT_EQ(std::bit_cast<std::uint32_t>(v.clipCoord[k]), std::bit_cast<std::uint32_t>(e[k]))
                  << "vertex " << i << " element " << k;
            }
            DWORD codes = 0;
            for (int k = 0; k < 3; ++k) {
              // A coordinate (or w) that is not a number lies beyond the upper plane.
              const bool above = !(e[k] <= e[3]);
              // Shifting by 2k moves the pair 1, 2 to 4, 8 for y and to 0x10, 0x20 for z. A NaN
              // fails both comparisons, so it sets only the upper bit through the negation; with
              // all three coordinates NaN the codes are 0x2a.
              codes |= (e[k] < -e[3] ? 1u : 0u) << (2 * k) | (above ? 2u : 0u) << (2 * k);
            }
            EXPECT_EQ(v.vClipCodes, codes) << "vertex " << i;
            any |= codes;
            all &= codes;
          }
          // The shared codes are tested first, since a code common to all vertices is also in any
          // and would otherwise be reported as 3.
          EXPECT_EQ(run.firstResult, all != 0 ? 2 : any != 0 ? 3 : 1);
        }
      }
      _qlPcm_useLanesIsa(widest);
    }
  }
}

}  // namespace

// The instruction-set forms of the lanes stages (clip, eye and normal
// transforms, the fast lighting and the feedback output) give the same
// feedback values to the bit: random lit scenes drawn in GL_FEEDBACK once
// with each form the processor has.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "icd/gl_exports.h"
#include "pcm_fixture.h"
#include "pipeline/pcm_lanes.h"

namespace {

// One random scene: matrices, lights, material and lighting model,
// polygon modes, a feedback type and a few primitives of random vertices,
// some beyond the view volume.
class LitScene {
 public:
  explicit LitScene(unsigned seed) : seed_(seed) {}

  // The scene's feedback values (with glRenderMode's answer last).
  std::vector<GLfloat> feedback() {
    // Reseeding here makes every call replay the same sequence of draws, so one seed always gives
    // one scene. A draw added or removed anywhere below shifts all that follow it.
    random_.seed(seed_);
    // The filler leaves the unwritten tail the same in every run, so callers can compare whole
    // buffers whatever length GL filled.
    std::vector<GLfloat> buffer(kBufferFloats, -7.0f);
    // GL requires the buffer before feedback mode is entered and refuses to change it while in
    // that mode.
    glFeedbackBuffer(kBufferFloats, pick({GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE}),
                     buffer.data());
    glRenderMode(GL_FEEDBACK);
    state();
    const int primitives = 1 + static_cast<int>(below(4));
    for (int p = 0; p < primitives; ++p) draw();
    // Leaving feedback mode returns the number of values written, or a negative number if the
    // buffer overflowed.
    buffer.push_back(static_cast<GLfloat>(glRenderMode(GL_RENDER)));
    return buffer;
  }

 private:
  static constexpr GLsizei kBufferFloats = 60000;

  // Gives 0 to n - 1. n must be at least 1, since 0 would wrap to the largest unsigned value.
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  GLfloat real(GLfloat low, GLfloat high) { return std::uniform_real_distribution<GLfloat>(low, high)(random_); }
  GLenum pick(std::initializer_list<GLenum> choices) { return choices.begin()[below(choices.size())]; }

  // Sets the capability either way, because GL state outlives the scene and a leftover enable
  // would make a replay differ.
  void toggle(GLenum cap, double p) {
    if (chance(p)) {
      glEnable(cap);
    } else {
      glDisable(cap);
    }
  }

  void state() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (chance(0.5)) {
      glFrustum(-1, 1, -1, 1, 1, 10);
      // Moves the scene in front of the viewer. An eye z of 2.2 becomes -0.8, still nearer than
      // the near plane at -1, so some vertices need clipping.
      glTranslatef(0, 0, -3);
    } else {
      glOrtho(-2, 2, -2, 2, -2, 2);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The fixed z of 1 keeps the rotation axis from having zero length.
    glRotatef(real(-180, 180), real(-1, 1), real(-1, 1), 1);
    if (chance(0.3)) glScalef(real(0.5f, 2), real(0.5f, 2), real(0.5f, 2));
    glEnable(GL_LIGHTING);
    toggle(GL_NORMALIZE, 0.3);
    // The material whole, before colour material may take the current colour.
    glDisable(GL_COLOR_MATERIAL);
    const GLfloat material[4] = {real(0, 1), real(0, 1), real(0, 1), real(0, 1)};
    const GLfloat emission[4] = {real(0, 0.2f), real(0, 0.2f), real(0, 0.2f), 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glColor4f(real(0, 1), real(0, 1), real(0, 1), 1);
    // Once enabled, the material follows the current colour, so the per-vertex colours in draw()
    // change the material within a primitive.
    toggle(GL_COLOR_MATERIAL, 0.15);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, chance(0.3) ? 1 : 0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, chance(0.15) ? 1 : 0);
    const GLfloat ambient[4] = {real(0, 0.4f), real(0, 0.4f), real(0, 0.4f), 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const unsigned lights = 1 + below(3);
    // Visits all three lights even when fewer are used, to turn off those an earlier scene left
    // on.
    for (unsigned i = 0; i < 3; ++i) {
      const GLenum light = GL_LIGHT0 + i;
      if (i >= lights) {
        glDisable(light);
        continue;
      }
      glEnable(light);
      // A w of 0 makes the light directional and 1 positional. GL transforms the position by the
      // modelview matrix of this moment, so the matrix has to be set first.
      const GLfloat position[4] = {real(-1, 1), real(-1, 1), real(0.2f, 1), chance(0.2) ? 1.0f : 0.0f};
      glLightfv(light, GL_POSITION, position);
      const GLfloat diffuse[4] = {real(0, 1), real(0, 1), real(0, 1), 1};
      const GLfloat specular[4] = {real(0, 1), real(0, 1), real(0, 1), 1};
      glLightfv(light, GL_DIFFUSE, diffuse);
      glLightfv(light, GL_SPECULAR, specular);
    }
    // Runs from 0, where the specular power is constant, to 128, the largest exponent GL accepts.
    const GLfloat shininess[] = {0, 0.5f, 1, 5.5f, 30, 128};
    const GLfloat specular[4] = {real(0, 1), real(0, 1), real(0, 1), 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, shininess[below(6)]);
    glMaterialf(GL_BACK, GL_SHININESS, shininess[below(6)]);
    // Fill is listed twice, so each face is filled half the time and drawn as lines or points a
    // quarter each.
    const GLenum modes[] = {GL_FILL, GL_FILL, GL_LINE, GL_POINT};
    glPolygonMode(GL_FRONT, modes[below(4)]);
    glPolygonMode(GL_BACK, modes[below(4)]);
  }

  void draw() {
    // The primitive modes are the consecutive values 0 (GL_POINTS) to 9 (GL_POLYGON).
    const GLenum mode = below(10);
    const unsigned count = 1 + below(mode == GL_POLYGON ? 40 : 300);
    const bool normals = chance(0.85);
    const bool colors = chance(0.2);
    const bool w = chance(0.15);
    // Gives primitives without per-vertex normals a known one, not the last normal of the previous
    // primitive.
    glNormal3f(real(-1, 1), real(-1, 1), 1);
    glBegin(mode);
    for (unsigned i = 0; i < count; ++i) {
      if (normals) glNormal3f(real(-1, 1), real(-1, 1), real(-1, 1));
      if (colors) glColor4f(real(0, 1), real(0, 1), real(0, 1), real(0, 1));
      glTexCoord2f(real(0, 1), real(0, 1));
      const GLfloat x = real(-1.3f, 1.3f), y = real(-1.3f, 1.3f), z = real(-1.3f, 1.3f);
      if (w) {
        glVertex4f(x, y, z, real(0.5f, 2));
      } else {
        glVertex3f(x, y, z);
      }
    }
    glEnd();
  }

  unsigned seed_;
  std::mt19937 random_;
};

class LanesForms : public pcmtest::PcmTest {
 protected:
  // Runs even after a failed assertion, so a form forced by one test does not carry over to the
  // next.
  void TearDown() override {
    _qlPcm_useLanesIsa(_qlPcm_widestLanesIsa());
    pcmtest::PcmTest::TearDown();
  }
};

TEST_F(LanesForms, EveryFormFeedsBackTheSameBits) {
  glViewport(0, 0, 300, 200);
  // Baseline is compared with itself too: a mismatch there means the scene does not replay, not
  // that a form computes differently.
  const PcmLanesIsa forms[] = {PcmLanesIsa::Baseline, PcmLanesIsa::Avx2, PcmLanesIsa::Avx512};
  for (unsigned seed = 1; seed <= 48; ++seed) {
    SCOPED_TRACE(seed);
    // The previous seed leaves the last accepted form selected, so the reference run must select
    // the baseline again.
    ASSERT_EQ(_qlPcm_useLanesIsa(PcmLanesIsa::Baseline), PcmLanesIsa::Baseline);
    const std::vector<GLfloat> baseline = LitScene(seed).feedback();
    // Rules out an overflowed buffer and a scene that fed nothing back, either of which would make
    // the comparison worthless.
    ASSERT_GT(baseline.back(), 0.0f);
    for (const PcmLanesIsa form : forms) {
      if (_qlPcm_useLanesIsa(form) != form) continue;  // the processor lacks it
      const std::vector<GLfloat> values = LitScene(seed).feedback();
      ASSERT_EQ(values.size(), baseline.size());
      // Comparing bytes tells 0 from -0 and accepts identical NaNs, which comparing floats would
      // not.
      EXPECT_EQ(std::memcmp(values.data(), baseline.data(), sizeof(GLfloat) * values.size()), 0)
          << "form " << static_cast<int>(form);
    }
  }
  // GL keeps an error until it is read, so one check covers all the seeds.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The transpositions between eight quads and four groups, in every form:
// group k lane j is quad j element k, and back again.
TEST_F(LanesForms, QuadsAndGroupsTradePlaces) {
  const PcmLanesIsa forms[] = {PcmLanesIsa::Baseline, PcmLanesIsa::Avx2, PcmLanesIsa::Avx512};
  GLfloat values[kPcmLanes][4];
  // Each value names its place: lane 3 element 2 holds 32.5. No two are equal, so a misplaced
  // element shows.
  for (DWORD j = 0; j < kPcmLanes; ++j)
    for (int k = 0; k < 4; ++k) values[j][k] = static_cast<GLfloat>(10 * j + static_cast<DWORD>(k)) + 0.5f;
  for (const PcmLanesIsa form : forms) {
    if (_qlPcm_useLanesIsa(form) != form) continue;  // the processor lacks it
    SCOPED_TRACE(static_cast<int>(form));
    GLfloat groups[4][kPcmLanes];
    GLfloat quads[kPcmLanes][4];
    pcmLanes([&]() QL_PCM_INLINE {
      PcmFloatGroup g[4];
      pcmLoadGroups([&](DWORD j) QL_PCM_INLINE { return values[j]; }, g);
      // The results are copied to plain arrays so that the expectations can run outside the lanes
      // code.
      std::memcpy(groups, g, sizeof groups);
      PcmFloatQuad q[kPcmLanes];
      pcmGroupsToQuads(g, q);
      std::memcpy(quads, q, sizeof quads);
    });
    for (DWORD j = 0; j < kPcmLanes; ++j) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(groups[k][j], values[j][k]) << "group " << k << " lane " << j;
        // The quads are checked against the source values, not the groups, so each failure names
        // the step that went wrong.
        EXPECT_EQ(quads[j][k], values[j][k]) << "quad " << j << " element " << k;
      }
    }
  }
}

}  // namespace

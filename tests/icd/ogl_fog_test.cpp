// glFog* through the exported entry points: the mode through a float, the
// colour clamped on its bit patterns, the index kept as given, the
// ranges (only the density must not be negative), and what each marks.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "core/ocm_context.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using Color = std::array<GLfloat, 4>;

// The tests tell kNaN from -kNaN by the sign bit, which the minus flips. No ordinary comparison
// can separate the two.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Fixture for the fog tests: the base supplies the context and the recorded marks, and this class
// adds known index bits and a reader for the stored colour.
class Fog : public icdtest::StateTest {
 protected:
  void SetUp() override {
    // The base goes first, because the next statement already reaches through context.
    icdtest::StateTest::SetUp();
    // An 8-bit colour-index format's index bits.
    context->ocm->indexBits = 0xFF;
  }
  // Copies the colour into an array so that one == covers all four components. That comparison
  // takes -0 for 0, so a test about the sign of zero has to look at the bits.
  Color color() const { return {ogl->fog.fogColor[0], ogl->fog.fogColor[1], ogl->fog.fogColor[2], ogl->fog.fogColor[3]}; }
};

TEST_F(Fog, TheSettersStoreAndMarkOnlyChanges) {
  struct Step {
    const char* what;
    std::function<void()> call;
    GLenum error;
    Codes marks;
  };
  const GLfloat given[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  // Integer components map to about (2c + 1) / 2^32: INT_MAX gives 1, INT_MIN about -1 and so 0
  // after the clamp, 2^30 - 1 rounds to 0.5, and 0 gives 2^-32. Only that last component differs
  // from the colour stored before it, so it alone earns the mark.
  const GLint intColor[4] = {INT_MAX, INT_MIN, (1 << 30) - 1, 0};
  const GLint index = -2;
  // The order matters, since each step is judged against the value the earlier ones left. 2049.7
  // truncates to 2049, GL_EXP2, while 2047.9 truncates to 2047; rounding would have made it 2048,
  // the valid GL_EXP. For the density, -NaN is refused although it is not less than zero, and -0
  // is accepted although its sign bit is set.
  const Step steps[] = {
      {"the mode through glFogi", [] { glFogi(GL_FOG_MODE, GL_LINEAR); }, GL_NO_ERROR, {PCM_CHANGE_FOG_MODE}},
      {"the same mode through glFogf", [] { glFogf(GL_FOG_MODE, GL_LINEAR); }, GL_NO_ERROR, {}},
      {"2049.7 is GL_EXP2", [] { glFogf(GL_FOG_MODE, 2049.7f); }, GL_NO_ERROR, {PCM_CHANGE_FOG_MODE}},
      {"2047.9 is no mode", [] { glFogf(GL_FOG_MODE, 2047.9f); }, GL_INVALID_ENUM, {}},
      {"NaN is no mode", [] { glFogf(GL_FOG_MODE, kNaN); }, GL_INVALID_ENUM, {}},
      {"beyond the integers is no mode", [] { glFogf(GL_FOG_MODE, 1e20f); }, GL_INVALID_ENUM, {}},
      {"the colour, clamped", [&] { glFogfv(GL_FOG_COLOR, given); }, GL_NO_ERROR, {PCM_CHANGE_FOG_COLOR}},
      {"the same colour", [&] { glFogfv(GL_FOG_COLOR, given); }, GL_NO_ERROR, {}},
      {"an integer colour", [&] { glFogiv(GL_FOG_COLOR, intColor); }, GL_NO_ERROR, {PCM_CHANGE_FOG_COLOR}},
      {"the density", [] { glFogf(GL_FOG_DENSITY, 0.25f); }, GL_NO_ERROR, {PCM_CHANGE_FOG_RANGE}},
      {"a negative density", [] { glFogf(GL_FOG_DENSITY, -1.0f); }, GL_INVALID_VALUE, {}},
      {"a negative NaN density", [] { glFogf(GL_FOG_DENSITY, -kNaN); }, GL_INVALID_VALUE, {}},
      {"a density of -0", [] { glFogf(GL_FOG_DENSITY, -0.0f); }, GL_NO_ERROR, {PCM_CHANGE_FOG_RANGE}},
      {"a negative start", [] { glFogf(GL_FOG_START, -1.0f); }, GL_NO_ERROR, {PCM_CHANGE_FOG_RANGE}},
      {"a negative end", [] { glFogi(GL_FOG_END, -5); }, GL_NO_ERROR, {PCM_CHANGE_FOG_RANGE}},
      {"the same end", [] { glFogf(GL_FOG_END, -5.0f); }, GL_NO_ERROR, {}},
      {"the index", [] { glFogf(GL_FOG_INDEX, 300.9f); }, GL_NO_ERROR, {PCM_CHANGE_FOG_INDEX}},
      {"an integer index", [&] { glFogiv(GL_FOG_INDEX, &index); }, GL_NO_ERROR, {PCM_CHANGE_FOG_INDEX}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Drops the marks of earlier steps, so that the set compared below belongs to this call alone.
    forgetMarks();
    step.call();
    EXPECT_EQ(error(), step.error);
    EXPECT_EQ(marked(), step.marks);
  }
  // The last accepted mode; the three refused ones after it left it alone.
  EXPECT_EQ(ogl->fog.fogMode, GLenum{GL_EXP2});
  EXPECT_EQ(color(), (Color{1.0f, 0.0f, 0.5f, 0x1p-32f}));
  // Compared as bits because -0 == 0 would hold for either zero.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ogl->fog.fogDensity), 0x80000000u);
  EXPECT_EQ(ogl->fog.fogStart, -1.0f);
  EXPECT_EQ(ogl->fog.fogEnd, -5.0f);
  EXPECT_EQ(ogl->fog.fogIndex, -2.0f);
  // The fog stays with validation: the device module hears nothing yet.
  EXPECT_TRUE(module().texts().empty());
}

TEST_F(Fog, TheColourIsClampedOnItsBitPatterns) {
  struct Case {
    Color given;
    Color stored;
  };
  // A NaN goes to the end its sign names, like the infinities. The last row sits right at the
  // limits: the float just above 1 drops to 1, the smallest positive denormal survives, and its
  // negative becomes 0.
  const Case cases[] = {
      {{2.0f, -1.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.5f, 1.0f}},
      {{kNaN, -kNaN, kInfinity, -kInfinity}, {1.0f, 0.0f, 1.0f, 0.0f}},
      {{1.0000001f, 0.9999999f, 1e-45f, -1e-45f}, {1.0f, 0.9999999f, 1e-45f, 0.0f}},
  };
  for (const Case& c : cases) {
    glFogfv(GL_FOG_COLOR, c.given.data());
    EXPECT_EQ(color(), c.stored);
  }
  // Red still holds 1 from the last case, so this -0 is a real change and has to be stored.
  const GLfloat minusZero[4] = {-0.0f, 0.0f, 0.0f, 0.0f};
  glFogfv(GL_FOG_COLOR, minusZero);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ogl->fog.fogColor[0]), 0x80000000u);  // -0 stays
}

// GL keeps the fog index as a real number, as it was given, whatever index
// bits the pixel format has (an RGBA one has none): it is truncated and
// masked only where an index is written.
TEST_F(Fog, TheIndexIsKeptAsGiven) {
  struct Case {
    const char* name;
    DWORD indexBits;
    std::function<void()> call;
    float stored;
  };
  // 4660 in decimal; masking with 0xFF would leave 0x34, or 52, so a masked index cannot pass for
  // the given one.
  const GLint big = 0x1234;
  const Case cases[] = {
      {"a fraction", 0xFF, [] { glFogf(GL_FOG_INDEX, 300.9f); }, 300.9f},
      {"a negative fraction", 0xFF, [] { glFogf(GL_FOG_INDEX, -1.5f); }, -1.5f},
      {"beyond the integers", 0xFF, [] { glFogf(GL_FOG_INDEX, 1e20f); }, 1e20f},
      {"an integer beyond the index bits", 0xFF, [] { glFogi(GL_FOG_INDEX, 0x1234); }, 4660.0f},
      {"an integer vector", 0xFF, [&] { glFogiv(GL_FOG_INDEX, &big); }, 4660.0f},
      {"an RGBA format's", 0, [] { glFogf(GL_FOG_INDEX, 5.0f); }, 5.0f},
      {"an RGBA format's integer", 0, [] { glFogi(GL_FOG_INDEX, 7); }, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fixture's index bits before the call, so a setter that consulted them would
    // show it.
    context->ocm->indexBits = c.indexBits;
    c.call();
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(ogl->fog.fogIndex, c.stored);
    // No case stores -7, so a query that writes nothing fails the comparison.
    GLfloat got = -7;
    glGetFloatv(GL_FOG_INDEX, &got);
    EXPECT_EQ(got, c.stored);
  }
  glFogf(GL_FOG_INDEX, kNaN);
  // A NaN never equals itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(ogl->fog.fogIndex));
}

// The scalar and integer forms refuse a parameter they do not take before
// they look at glBegin; glFogfv looks at glBegin first.
TEST_F(Fog, TheOrderOfTheChecks) {
  const GLint ints[4] = {1, 1, 1, 1};
  // As a mode, 1 names no fog mode, which makes the GL_FOG_MODE case below a bad value under a
  // good pname.
  const GLfloat floats[4] = {1, 1, 1, 1};
  struct Case {
    const char* what;
    std::function<void()> call;
    // The error expected outside glBegin, then the one expected between glBegin and glEnd.
    GLenum outside;
    GLenum inside;
  };
  // GL_FOG and 0x0B67 lie directly below and above the run of fog parameters from GL_FOG_INDEX to
  // GL_FOG_COLOR, so they probe both ends of the range. The scalar forms refuse the colour, which
  // needs four values. Where both errors apply, the inside column shows which check comes first.
  const Case cases[] = {
      {"glFogi of the colour", [] { glFogi(GL_FOG_COLOR, 1); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glFogf of the colour", [] { glFogf(GL_FOG_COLOR, 1); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glFogi before the index", [] { glFogi(GL_FOG, 1); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glFogiv past the colour", [&] { glFogiv(0x0B67, ints); }, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"glFogi of a good pname", [] { glFogi(GL_FOG_START, 1); }, GL_NO_ERROR, GL_INVALID_OPERATION},
      {"glFogfv of a bad pname", [&] { glFogfv(0x0B67, floats); }, GL_INVALID_ENUM, GL_INVALID_OPERATION},
      {"glFogfv of a bad mode", [&] { glFogfv(GL_FOG_MODE, floats); }, GL_INVALID_ENUM, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectErrors(c.call, c.outside, c.inside);
  }
}

}  // namespace

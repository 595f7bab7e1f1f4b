// The samplers' shared numeric steps, for ordinary and for non-finite
// values.
#include "texture/texture_sampling.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TextureSamplingStepsTest, FloorAndClampHaveAResultForEveryFloat) {
  struct FloorCase {
    float x;
    INT floor;
  };
  const FloorCase floors[] = {{2.5f, 2},   {-0.25f, -1}, {-3.0f, -3}, {kNaN, 0}, {kInf, 2147483647},
                              {-kInf, -2147483647 - 1},  {3e9f, 2147483647}};
  for (const FloorCase& c : floors) EXPECT_EQ(_qlTalvorDSM_floor(c.x), c.floor) << c.x;

  struct ClampCase {
    float x;
    float clamped;
  };
  const ClampCase clamps[] = {{0.5f, 0.5f}, {-1.0f, 0.0f}, {2.0f, 1.0f}, {kNaN, 0.0f}, {kInf, 1.0f}, {-kInf, 0.0f}};
  for (const ClampCase& c : clamps) EXPECT_EQ(_qlTalvorDSM_clampFloat(0.0f, 1.0f, c.x), c.clamped) << c.x;
}

TEST(TextureSamplingStepsTest, WrapRepeatsOrClamps) {
  struct Case {
    GLenum mode;
    float x;
    float wrapped;
  };
  const Case cases[] = {
      {GL_REPEAT, -0.25f, 0.75f},      {GL_REPEAT, 1.25f, 0.25f},       {GL_REPEAT, 3.0f, 0.0f},
      {GL_REPEAT, -1e-10f, 0.0f},      {GL_REPEAT, kNaN, 0.0f},         {GL_REPEAT, -kInf, 0.0f},
      {GL_CLAMP, -0.25f, 0.0f},        {GL_CLAMP, 1.5f, 1.0f},          {GL_CLAMP_TO_EDGE, kNaN, 0.0f},
      {GL_CLAMP_TO_BORDER, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_qlTalvorDSM_wrapCoordinate(c.mode, c.x, 0.0f, 1.0f), c.wrapped) << std::hex << c.mode << " " << c.x;
  }
}

TEST(TextureSamplingStepsTest, RoundLog2TurnsAtTheSquareRootOfTwo) {
  struct Case {
    float rho;
    INT level;
  };
  const Case cases[] = {{1.0f, 0},  {1.4f, 0},   {1.5f, 1}, {1.4142135f, 1}, {1.4142134f, 0}, {2.0f, 1},
                        {10.0f, 3}, {0.5f, -1},  {0.0f, 0}, {-4.0f, 0},      {kNaN, 0},       {kInf, 128}};
  for (const Case& c : cases) EXPECT_EQ(_qlTalvorDSM_roundLog2(c.rho), c.level) << c.rho;
}

}  // namespace

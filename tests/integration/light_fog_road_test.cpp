// The material read back from the board, through every deliverable to the
// board.
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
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
  glNormal3f(c.normal[0], c.normal[1], c.normal[2]);
  triangle(1.0f, 1.0f, 1.0f, -0.5f, -0.5f);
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

}  // namespace
}  // namespace qltest

// Texture coordinates generated from vertices given with a w other than 1,
// on both paths: the board's generation and the client driver's stage. GL
// 1.1 2.10.4 takes the object coordinates (xo, yo, zo, wo) as given for
// GL_OBJECT_LINEAR and the eye coordinates (xe, ye, ze, we) for
// GL_EYE_LINEAR: a vertex (2x, 2y, 0, 2) stands for the point (x, y, 0)
// but generates twice the coordinate of (x, y, 0, 1).
#include <array>
#include <functional>
#include <vector>

#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kSize = 64;

// An 8 x 1 texture, texel k of colour (32 k, 255 - 32 k, 128).
constexpr int kTexels = 8;
std::array<int, 3> texel(int k) { return {32 * k, 255 - 32 * k, 128}; }

struct GenerationCase {
  const char* name;
  std::function<void()> draw;
  // s at window column x (the centre of a pixel): each probe's texel is
  // floor(8 s), clamped.
  double (*s)(double x);
};

// The quad over window pixels [8, 56) with every vertex given as (2x, 2y,
// 0, 2).
void quadAtW2() {
  glBegin(GL_QUADS);
  glVertex4f(16, 16, 0, 2);
  glVertex4f(112, 16, 0, 2);
  glVertex4f(112, 112, 0, 2);
  glVertex4f(16, 112, 0, 2);
  glEnd();
}

// s from the plane (1/64, 0, 0, 0); t constant.
const GLfloat kSPlane[4] = {1.0f / 64, 0, 0, 0};
const GLfloat kTPlane[4] = {0, 0, 0, 0.5f};

void generate(GLenum mode) {
  const GLenum plane = mode == GL_EYE_LINEAR ? GL_EYE_PLANE : GL_OBJECT_PLANE;
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, static_cast<GLint>(mode));
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, static_cast<GLint>(mode));
  glTexGenfv(GL_S, plane, kSPlane);
  glTexGenfv(GL_T, plane, kTPlane);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
}

const std::vector<GenerationCase> kCases = {
    // s = 2x / 64 at window x.
    {"object-linear",
     [] {
       generate(GL_OBJECT_LINEAR);
       quadAtW2();
     },
     [](double x) { return x / 32; }},
    // The plane given under the identity, the quad moved 4 to the right:
    // eye x = 2x + 8 with we = 2, window x + 4.
    {"eye-linear under a translation",
     [] {
       generate(GL_EYE_LINEAR);
       glTranslatef(4, 0, 0);
       quadAtW2();
     },
     [](double x) { return x / 32; }},
};

class TextureGenerationRoad : public BothPathsRoad {};

TEST_P(TextureGenerationRoad, GenerationTakesTheCoordinatesAsGiven) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
  for (const GenerationCase& c : kCases) {
    SCOPED_TRACE(c.name);
    inFreshContext(w, [&] {
      glMatrixMode(GL_PROJECTION);
      glOrtho(0, kSize, 0, kSize, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      std::vector<GLubyte> texels;
      for (int k = 0; k < kTexels; ++k) {
        for (int channel : texel(k)) texels.push_back(static_cast<GLubyte>(channel));
        texels.push_back(255);
      }
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexels, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glEnable(GL_TEXTURE_2D);
      c.draw();
      glFinish();
      // Columns away from the texel boundaries of both readings.
      for (const int x : {12, 20, 26}) {
        const double s = c.s(x + 0.5);
        const int k = s < 0 ? 0 : s * kTexels >= kTexels ? kTexels - 1 : static_cast<int>(s * kTexels);
        GLubyte rgba[4] = {};
        glReadPixels(x, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        for (unsigned channel = 0; channel < 3; ++channel) {
          EXPECT_NEAR(rgba[channel], texel(k)[channel], 1) << "column " << x << " (texel " << k << "), channel "
                                                          << channel;
        }
      }
    });
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(w.window));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TextureGenerationRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest

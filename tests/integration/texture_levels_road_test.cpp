// Texture levels on the road, on both paths (the board's geometry and the
// device module's own): what glGetTexLevelParameter tells of a level's
// components, what the copies from the frame buffer store under the pixel
// transfer, and the texel that textured bitmaps and images take after the
// texture is given new texels.
#include <array>
#include <functional>
#include <vector>

#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kSize = 64;

// The component sizes, in bits, of every internal format of a base format:
// the resolution the board stores (8 bits a component, the luminance-alpha
// forms 16), none for a component the base format lacks.
struct SizeRow {
  const char* base;
  std::vector<GLint> formats;
  // red, green, blue, alpha, luminance, intensity
  std::array<GLint, 6> bits;
};
const GLenum kSizeNames[6] = {GL_TEXTURE_RED_SIZE,   GL_TEXTURE_GREEN_SIZE,     GL_TEXTURE_BLUE_SIZE,
                              GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE};
const SizeRow kSizeRows[] = {
    {"alpha", {GL_ALPHA, GL_ALPHA4, GL_ALPHA8, GL_ALPHA12, GL_ALPHA16}, {0, 0, 0, 8, 0, 0}},
    {"luminance", {1, GL_LUMINANCE, GL_LUMINANCE4, GL_LUMINANCE8, GL_LUMINANCE12, GL_LUMINANCE16}, {0, 0, 0, 0, 8, 0}},
    {"luminance-alpha",
     {2, GL_LUMINANCE_ALPHA, GL_LUMINANCE4_ALPHA4, GL_LUMINANCE6_ALPHA2, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE12_ALPHA4,
      GL_LUMINANCE12_ALPHA12, GL_LUMINANCE16_ALPHA16},
     {0, 0, 0, 16, 16, 0}},
    {"intensity", {GL_INTENSITY, GL_INTENSITY4, GL_INTENSITY8, GL_INTENSITY12, GL_INTENSITY16}, {0, 0, 0, 0, 0, 8}},
    {"RGB",
     {3, GL_RGB, GL_R3_G3_B2, GL_RGB4, GL_RGB5, GL_RGB8, GL_RGB10, GL_RGB12, GL_RGB16},
     {8, 8, 8, 0, 0, 0}},
    {"RGBA",
     {4, GL_RGBA, GL_RGBA2, GL_RGBA4, GL_RGB5_A1, GL_RGBA8, GL_RGB10_A2, GL_RGBA12, GL_RGBA16},
     {8, 8, 8, 8, 0, 0}},
};

using TextureLevelsRoad = BothPathsRoad;

// Each internal format's level, and the proxy level described with it.
TEST_P(TextureLevelsRoad, ComponentSizesAreBitsOfTheBaseFormatsComponents) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  ASSERT_NO_FATAL_FAILURE(open(w, 40, 40, kSize, kSize));
  const GLubyte texels[2 * 2 * 4] = {};
  for (const SizeRow& row : kSizeRows) {
    for (const GLint format : row.formats) {
      SCOPED_TRACE(::testing::Message() << row.base << " internal format 0x" << std::hex << format);
      glTexImage2D(GL_TEXTURE_2D, 0, format, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
      glTexImage2D(GL_PROXY_TEXTURE_2D, 0, format, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      for (const GLenum target : {GL_TEXTURE_2D, GL_PROXY_TEXTURE_2D}) {
        for (int k = 0; k < 6; ++k) {
          GLint bits = -1;
          GLfloat asFloat = -1;
          glGetTexLevelParameteriv(target, 0, kSizeNames[k], &bits);
          glGetTexLevelParameterfv(target, 0, kSizeNames[k], &asFloat);
          EXPECT_EQ(bits, row.bits[k]) << "target 0x" << std::hex << target << ", name 0x" << kSizeNames[k];
          EXPECT_EQ(asFloat, static_cast<GLfloat>(row.bits[k]));
        }
      }
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

// The copies take the frame buffer's pixels as glCopyPixels takes them:
// through the scales, the biases and the colour maps. The window holds
// (200, 100, 50); the transfer is reset before the read-back, which would
// apply it again.
struct CopyCase {
  const char* what;
  std::function<void()> transfer;
  std::function<void()> copy;
  GLenum target;
  int texels;
  std::array<int, 3> rgb;
};

// A map of two entries: 1 gives 0.5. The other colour maps keep their one
// entry 0.
const GLfloat kHalfRamp[2] = {0.0f, 0.5f};

const CopyCase kCopyCases[] = {
    {"glCopyTexImage2D under a red scale", [] { glPixelTransferf(GL_RED_SCALE, 0.5f); },
     [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0); }, GL_TEXTURE_2D, 16, {100, 100, 50}},
    {"glCopyTexImage2D under a green bias", [] { glPixelTransferf(GL_GREEN_BIAS, 0.2f); },
     [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 4, 4, 0); }, GL_TEXTURE_2D, 16, {200, 151, 50}},
    {"glCopyTexSubImage2D under a red scale", [] { glPixelTransferf(GL_RED_SCALE, 0.5f); },
     [] {
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
     },
     GL_TEXTURE_2D, 16, {100, 100, 50}},
    {"glCopyTexImage2D through the red map",
     [] {
       glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, kHalfRamp);
       glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
     },
     [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0); }, GL_TEXTURE_2D, 16, {128, 0, 0}},
    {"glCopyTexImage1D under a red scale", [] { glPixelTransferf(GL_RED_SCALE, 0.5f); },
     [] { glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 0, 0, 4, 0); }, GL_TEXTURE_1D, 4, {100, 100, 50}},
    {"glCopyTexSubImage1D under a blue bias", [] { glPixelTransferf(GL_BLUE_BIAS, 0.4f); },
     [] {
       glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 0, 0, 0, 4);
     },
     GL_TEXTURE_1D, 4, {200, 100, 152}},
};

TEST_P(TextureLevelsRoad, CopiesTakeThePixelTransfer) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.what);
    inFreshContext(w, [&] {
      glClearColor(200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      c.transfer();
      c.copy();
      glPixelTransferf(GL_RED_SCALE, 1.0f);
      glPixelTransferf(GL_GREEN_BIAS, 0.0f);
      glPixelTransferf(GL_BLUE_BIAS, 0.0f);
      glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
      std::vector<GLubyte> back(static_cast<std::size_t>(4 * c.texels), 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(c.target, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
      for (int i = 0; i < c.texels; ++i) {
        for (int channel = 0; channel < 3; ++channel) {
          EXPECT_NEAR(back[static_cast<std::size_t>(4 * i + channel)], c.rgb[static_cast<std::size_t>(channel)], 1)
              << "texel " << i << ", channel " << channel;
        }
      }
      // The copy's own pixels stay as they were.
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      GLubyte pixel[4] = {};
      glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
      EXPECT_EQ(pixel[0], 200);
      EXPECT_EQ(pixel[1], 100);
      EXPECT_EQ(pixel[2], 50);
    });
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(w.window));
}

// A 2 x 2 texture red, drawn on a quad (which puts it in texture memory),
// then given green texels: a quad, a bitmap and an image drawn after that,
// all textured with GL_REPLACE, show green.
struct RenewalCase {
  const char* what;
  std::function<void()> renew;
};

const GLubyte kGreen[2 * 2 * 4] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};

const RenewalCase kRenewals[] = {
    {"a new image of the same size",
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kGreen); }},
    {"a sub-image", [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, kGreen); }},
    {"a copy of green pixels",
     [] {
       glDisable(GL_TEXTURE_2D);
       glColor3f(0.0f, 1.0f, 0.0f);
       glRecti(56, 56, 64, 64);
       glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 60, 60, 2, 2);
       glColor3f(1.0f, 1.0f, 1.0f);
       glEnable(GL_TEXTURE_2D);
     }},
};

void windowUnits() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void quadAt(int x) {
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2i(x, 0);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2i(x + 8, 0);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2i(x + 8, 8);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2i(x, 8);
  glEnd();
}

TEST_P(TextureLevelsRoad, TexturedBitmapsAndImagesTakeTheTexelsTheTextureNowHas) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
  for (const RenewalCase& c : kRenewals) {
    SCOPED_TRACE(c.what);
    inFreshContext(w, [&] {
      windowUnits();
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      const GLubyte red[2 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glEnable(GL_TEXTURE_2D);
      glColor3f(1.0f, 1.0f, 1.0f);
      quadAt(0);
      glFinish();
      c.renew();
      quadAt(16);
      glTexCoord2f(0.25f, 0.25f);
      glRasterPos2i(32, 0);
      const GLubyte bits[4] = {0xF0, 0xF0, 0xF0, 0xF0};
      glBitmap(4, 4, 0.0f, 0.0f, 0.0f, 0.0f, bits);
      glRasterPos2i(48, 0);
      const std::vector<GLubyte> white(4 * 4 * 4, 255);
      glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
      glFinish();
      glDisable(GL_TEXTURE_2D);
      const struct {
        const char* what;
        int x;
      } probes[] = {{"the first quad", 2}, {"the quad after", 18}, {"the bitmap", 33}, {"the image", 49}};
      for (const auto& probe : probes) {
        GLubyte rgba[4] = {};
        glReadPixels(probe.x, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        const bool first = probe.x == 2;
        EXPECT_EQ(rgba[0], first ? 255 : 0) << probe.what;
        EXPECT_EQ(rgba[1], first ? 0 : 255) << probe.what;
        EXPECT_EQ(rgba[2], 0) << probe.what;
      }
      glDeleteTextures(1, &name);
    });
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(w.window));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TextureLevelsRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest

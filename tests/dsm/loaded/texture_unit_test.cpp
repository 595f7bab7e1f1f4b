// The texture unit as an application programs it: a textured quad with its
// parameters, environment, coordinate generation and texture matrix, drawn
// with the texture placed by the scripted kernel, gives the unit's words in
// their order, every batch within the engine's and the page-tail rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "loaded_module.h"
#include "texture/texture_kernel.h"

namespace {

using loadedtest::RegWrite;
using texturetest::Placement;
using texturetest::TextureKernel;

DWORD bits(float f) { return std::bit_cast<DWORD>(f); }

class LoadedTextureUnitTest : public loadedtest::LoadedModuleTest {
 protected:
  void SetUp() override {
    LoadedModuleTest::SetUp();
    kernel = std::make_unique<TextureKernel>(*endpoint);
  }
  // The index of the first write to `reg` at or after `from`; writes.size()
  // when there is none.
  static std::size_t find(const std::vector<RegWrite>& ws, DWORD reg, std::size_t from = 0) {
    for (std::size_t i = from; i < ws.size(); ++i) {
      if (ws[i].reg == reg) return i;
    }
    return ws.size();
  }

  std::unique_ptr<TextureKernel> kernel;
};

TEST_F(LoadedTextureUnitTest, ATexturedQuadProgramsTheUnitInOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NE(record()->hardwareCaps & 0x80, 0u);
  auto genTextures = entry<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = entry<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texImage2D = entry<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)>(
      "glTexImage2D");
  auto texParameteri = entry<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto texEnvi = entry<void (*)(GLenum, GLenum, GLint)>("glTexEnvi");
  auto texGeni = entry<void (*)(GLenum, GLenum, GLint)>("glTexGeni");
  auto texGenfv = entry<void (*)(GLenum, GLenum, const GLfloat*)>("glTexGenfv");
  auto matrixMode = entry<void (*)(GLenum)>("glMatrixMode");
  auto scalef = entry<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef");
  auto enable = entry<void (*)(GLenum)>("glEnable");

  GLuint name = 0;
  const DWORD texels[8 * 4] = {};
  genTextures(1, &name);
  bindTexture(GL_TEXTURE_2D, name);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  const GLfloat plane[4] = {0.5f, 0.0f, 0.0f, 0.25f};
  texGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  texGenfv(GL_S, GL_OBJECT_PLANE, plane);
  enable(GL_TEXTURE_GEN_S);
  matrixMode(GL_TEXTURE);
  scalef(2.0f, 2.0f, 1.0f);
  matrixMode(GL_MODELVIEW);
  enable(GL_TEXTURE_2D);
  kernel->placements = {Placement{1, 0, 0x123}};
  mark();
  gl.glBegin(GL_QUADS);
  gl.glTexCoord2f(0.0f, 0.0f);
  gl.glVertex2f(0.0f, 0.0f);
  gl.glTexCoord2f(1.0f, 0.0f);
  gl.glVertex2f(0.5f, 0.0f);
  gl.glTexCoord2f(1.0f, 1.0f);
  gl.glVertex2f(0.5f, 0.5f);
  gl.glTexCoord2f(0.0f, 1.0f);
  gl.glVertex2f(0.0f, 0.5f);
  gl.glEnd();
  const std::vector<RegWrite> ws = drawn();
  const DsmPrivateContext* r = record();

  // The unit switched on with the textured words, then the coordinate scale,
  // the size and level words, and the unit's group: slot, mode,
  // environment, border, fragment mode, geometry mode, vertex mode.
  const std::size_t on = find(ws, 0xEE23C0);
  ASSERT_LT(on, ws.size());
  EXPECT_EQ((std::vector<DWORD>{ws[on].value, ws[on + 1].value, ws[on + 2].value}),
            (std::vector<DWORD>{r->vpcWords[3], r->vpcWords[4], r->vpcWords[5]}));
  const std::size_t scale = find(ws, 0xC803B4, on);
  ASSERT_LT(scale + 5, ws.size());
  EXPECT_EQ(ws[scale].value, bits(8.0f));
  EXPECT_EQ(ws[scale + 1].value, bits(4.0f));
  EXPECT_EQ(ws[scale + 2].value, 0x477FFFFDu);
  const std::size_t size = find(ws, 0xCE1214, scale);
  ASSERT_LT(size + 2, ws.size());
  EXPECT_EQ(ws[size].value, 0x320320u);
  EXPECT_EQ(ws[size + 1].reg, 0xCE1208u);
  EXPECT_EQ(ws[size + 1].value, 4u << 24);  // levels 8 x 4 down to 1 x 1
  const std::size_t group = find(ws, 0xCE1200, size);
  ASSERT_LT(group + 7, ws.size());
  std::vector<DWORD> regs;
  for (std::size_t i = group; i < group + 8; ++i) regs.push_back(ws[i].reg);
  EXPECT_EQ(regs, (std::vector<DWORD>{0xCE1200, 0xCE1204, 0xE00408, 0xCE120C, 0xE00404, 0xCB0008,
                                      r->vertexModeRegister, r->vertexModeRegister + 4}));
  EXPECT_EQ(ws[group].value, 0x1203u);  // slot 0x123
  const DWORD mode = ws[group + 1].value;
  EXPECT_EQ(mode >> 19 & 7, 1u);  // GL_LINEAR
  EXPECT_EQ(mode >> 18 & 1, 0u);  // GL_NEAREST
  EXPECT_EQ(mode >> 23 & 3, 1u);  // 2D
  EXPECT_EQ((std::vector<DWORD>{mode >> 8 & 7, mode >> 5 & 7}), (std::vector<DWORD>{2, 5}));
  EXPECT_EQ(ws[group + 2].value, 2u << 20 | 2u << 24 | 0x10000);  // GL_REPLACE over RGBA
  EXPECT_NE(ws[group + 4].value & 0x10000000, 0u);
  const DWORD geometry = ws[group + 5].value;
  EXPECT_EQ(geometry >> 20 & 3, 2u);
  EXPECT_EQ(geometry & (0x2 | 0x8000 | 0x80000), 0x2u | 0x8000 | 0x80000);
  EXPECT_EQ(r->textureActive, 1);
  EXPECT_EQ(r->softwareGeometryReasons, 0u);

  // The texture matrix and the S plane went out before the unit's group.
  const std::size_t matrix = find(ws, 0xC80300);
  ASSERT_LT(matrix, group);
  EXPECT_EQ(ws[matrix].value, bits(2.0f));
  const std::size_t planeAt = find(ws, 0xC807C0);
  ASSERT_LT(planeAt, group);
  EXPECT_EQ(ws[planeAt].value, bits(0.5f));
  EXPECT_EQ(ws[find(ws, 0xC807F0)].value, bits(0.25f));
}

// The environment's function codes and the fog equation share one
// register: whichever is set last, the register keeps both.
TEST_F(LoadedTextureUnitTest, EnvironmentAndFogShareTheirRegister) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto genTextures = entry<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = entry<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texImage2D = entry<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)>(
      "glTexImage2D");
  auto texEnvi = entry<void (*)(GLenum, GLenum, GLint)>("glTexEnvi");
  auto fogi = entry<void (*)(GLenum, GLint)>("glFogi");
  auto enable = entry<void (*)(GLenum)>("glEnable");
  GLuint name = 0;
  const DWORD texels[4 * 4] = {};
  genTextures(1, &name);
  bindTexture(GL_TEXTURE_2D, name);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  enable(GL_TEXTURE_2D);
  kernel->placements = {Placement{1, 0, 0x123}};
  const auto quad = [this] {
    gl.glBegin(GL_QUADS);
    static constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.5f}};
    for (const auto& v : kCorners) {
      gl.glTexCoord2f(v[0], v[1]);
      gl.glVertex2f(v[0], v[1]);
    }
    gl.glEnd();
  };
  const auto environment = [&] {
    texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    quad();
  };
  const auto fog = [&] {
    fogi(GL_FOG_MODE, GL_EXP2);
    enable(GL_FOG);
    quad();
  };
  constexpr DWORD kReplaceOverRgba = 2u << 20 | 2u << 24;
  constexpr DWORD kExp2 = 0x30;
  struct Case {
    const char* name;
    bool fogFirst;
  };
  for (const Case& c : {Case{"fog after the environment", false}, Case{"the environment after fog", true}}) {
    SCOPED_TRACE(c.name);
    mark();
    if (c.fogFirst) {
      fog();
      environment();
    } else {
      environment();
      fog();
    }
    const std::vector<RegWrite> ws = drawn();
    DWORD last = 0;
    bool written = false;
    for (const RegWrite& w : ws) {
      if (w.reg != 0xE00408) continue;
      last = w.value;
      written = true;
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(last & (0x77u << 20), kReplaceOverRgba);
    EXPECT_EQ(last & 0x30, kExp2);
    EXPECT_EQ(last & 0x10000, 0x10000u);
    // Back to the defaults for the other ordering.
    texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    entry<void (*)(GLenum)>("glDisable")(GL_FOG);
    fogi(GL_FOG_MODE, GL_EXP);
    quad();
  }
}

}  // namespace

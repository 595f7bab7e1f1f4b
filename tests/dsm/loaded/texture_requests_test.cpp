// The texture-memory requests as an application reaches them: a textured
// draw creates the texture in the kernel, glAreTexturesResident places it,
// glPrioritizeTextures re-prioritises a resident texture, glDeleteTextures
// drops it after the pending commands.
#include <gtest/gtest.h>

#include <vector>

#include "loaded_module.h"
#include "texture/texture_kernel.h"

namespace {

using texturetest::makeResident;
using texturetest::Placement;
using texturetest::Request;
using texturetest::slotOp;
using texturetest::TextureKernel;

class LoadedTextureRequestsTest : public loadedtest::LoadedModuleTest {
 protected:

  void SetUp() override {
    LoadedModuleTest::SetUp();
    kernel = std::make_unique<TextureKernel>(*endpoint);
  }

  // A complete 4 x 4 RGBA texture (no mipmaps asked for), bound and enabled, drawn once.
  void drawTextured() {
    auto genTextures = entry<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bindTexture = entry<void (*)(GLenum, GLuint)>("glBindTexture");
    auto texImage2D = entry<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)>(
        "glTexImage2D");
    auto texParameteri = entry<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
    auto enable = entry<void (*)(GLenum)>("glEnable");
    genTextures(1, &name);
    bindTexture(GL_TEXTURE_2D, name);
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    enable(GL_TEXTURE_2D);
    gl.glBegin(GL_TRIANGLES);
    gl.glTexCoord2f(0.0f, 0.0f);
    gl.glVertex2f(0.0f, 0.0f);
    gl.glVertex2f(1.0f, 0.0f);
    gl.glVertex2f(0.0f, 1.0f);
    gl.glEnd();
    glFlush();
  }

  std::unique_ptr<TextureKernel> kernel;
  GLuint name = 0;
  DWORD texels[16] = {};
};

TEST_F(LoadedTextureRequestsTest, ATextureFromDrawToDeletion) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NE(record()->hardwareCaps & 0x80, 0u);
  drawTextured();

  // The textured draw named the texture to the kernel, and the texture unit
  // asked for a place (the kernel had none).
  ASSERT_EQ(kernel->messages.size(), 1u);
  const DsmTextureMessage create = kernel->messages[0];
  const INT_PTR handle = create.handle;
  EXPECT_EQ(kernel->requests,
            (std::vector<Request>{{QLCMD_TEXTURE_CREATE, QL_TEXTURE_OP_CREATE, -1, handle}, makeResident(handle)}));
  EXPECT_NE(handle, -1);
  EXPECT_EQ(create.flags, 0x1u);
  EXPECT_EQ(create.dimension, 2);
  EXPECT_EQ(create.width, 4);
  EXPECT_EQ(create.height, 4);
  EXPECT_EQ(create.levels, 3);
  EXPECT_EQ(create.hwFormat, 1);
  EXPECT_EQ(create.priority, 65535);

  // Asking whether it is resident places it; once placed nothing is asked.
  auto areResident = entry<GLboolean (*)(GLsizei, const GLuint*, GLboolean*)>("glAreTexturesResident");
  kernel->requests.clear();
  kernel->placements = {Placement{1, QL_TEXTURE_RESIDENT, 0x23}};
  GLboolean residences[1] = {GL_FALSE};
  EXPECT_EQ(areResident(1, &name, residences), GL_TRUE);
  EXPECT_EQ(residences[0], GL_TRUE);
  EXPECT_EQ(areResident(1, &name, residences), GL_TRUE);
  EXPECT_EQ(kernel->requests, std::vector<Request>{makeResident(handle)});

  // A priority goes out for the resident texture.
  auto prioritize = entry<void (*)(GLsizei, const GLuint*, const GLclampf*)>("glPrioritizeTextures");
  kernel->requests.clear();
  const GLclampf half = 0.5f;
  prioritize(1, &name, &half);
  EXPECT_EQ(kernel->requests, (std::vector<Request>{slotOp(0, 0x23, handle), slotOp(3, 0x23, handle, 32767)}));

  // Deleted: the pending commands first, as it had a slot.
  auto deleteTextures = entry<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
  kernel->requests.clear();
  endpoint->clearRecords();
  deleteTextures(1, &name);
  EXPECT_EQ(kernel->requests, (std::vector<Request>{{QLCMD_TEXTURE_DELETE, QL_TEXTURE_OP_DELETE, -1, handle}}));
  std::vector<DWORD> subCommands;
  for (const auto& r : endpoint->records()) {
    if (r.subCommand == QLCMD_MAKE_CURRENT || r.subCommand == QLCMD_TEXTURE_DELETE) subCommands.push_back(r.subCommand);
  }
  EXPECT_EQ(subCommands, (std::vector<DWORD>{QLCMD_MAKE_CURRENT, QLCMD_TEXTURE_DELETE}));
}

TEST_F(LoadedTextureRequestsTest, AnUntexturedObjectIsNotResident) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto genTextures = entry<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = entry<void (*)(GLenum, GLuint)>("glBindTexture");
  auto areResident = entry<GLboolean (*)(GLsizei, const GLuint*, GLboolean*)>("glAreTexturesResident");
  genTextures(1, &name);
  bindTexture(GL_TEXTURE_2D, name);
  GLboolean residences[1] = {GL_TRUE};
  EXPECT_EQ(areResident(1, &name, residences), GL_FALSE);
  EXPECT_EQ(residences[0], GL_FALSE);
  EXPECT_TRUE(kernel->requests.empty());
}

}  // namespace

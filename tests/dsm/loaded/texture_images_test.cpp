// Texture images through the client driver's exported entry points into the
// module's slots: a level stored and read back, a bordered level read back
// with its border, a chain built from level 0, and the polygon stipple
// under LSB first.
#include <gtest/gtest.h>

#include <vector>

#include "loaded_module.h"

namespace {

// Each test uploads pixel data through function pointers looked up by name in the driver, reads it
// back through the matching query and compares bytes. The fixture fills those pointers in SetUp
// and sets pixel packing there, so the test bodies can treat their buffers as tightly packed
// arrays. Pixel store settings and texture parameters persist between calls, so a test sets them
// before the upload or read they are meant to affect.
constexpr GLenum kGenerateMipmap = 0x8191;

class TextureImages : public loadedtest::LoadedModuleTest {
 protected:
  void SetUp() override {
    LoadedModuleTest::SetUp();
    // A fatal failure inside open() only returns from open(); the macro makes SetUp return too,
    // before any lookup uses the module.
    ASSERT_NO_FATAL_FAILURE(open());
    glTexImage2D = entry<decltype(glTexImage2D)>("glTexImage2D");
    glGetTexImage = entry<decltype(glGetTexImage)>("glGetTexImage");
    glPixelStorei = entry<decltype(glPixelStorei)>("glPixelStorei");
    glTexParameteri = entry<decltype(glTexParameteri)>("glTexParameteri");
    glPolygonStipple = entry<decltype(glPolygonStipple)>("glPolygonStipple");
    glGetPolygonStipple = entry<decltype(glGetPolygonStipple)>("glGetPolygonStipple");
    glGetError = entry<decltype(glGetError)>("glGetError");
    // GL's default alignment of 4 would pad the 10-byte luminance rows to 12 bytes and run past
    // the 100-byte buffers.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  template <typename Proc>
  Proc entry(const char* name) {
    auto proc = reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(icd, name)));
    EXPECT_NE(proc, nullptr) << name;
    return proc;
  }

  void (*glTexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*) = nullptr;
  void (*glGetTexImage)(GLenum, GLint, GLenum, GLenum, GLvoid*) = nullptr;
  void (*glPixelStorei)(GLenum, GLint) = nullptr;
  void (*glTexParameteri)(GLenum, GLenum, GLint) = nullptr;
  void (*glPolygonStipple)(const GLubyte*) = nullptr;
  void (*glGetPolygonStipple)(GLubyte*) = nullptr;
  GLenum (*glGetError)() = nullptr;
};

// The multiplier 13 is odd, so values repeat only after 256 bytes and a shifted or swapped texel
// shows up. The sequence starts 5, 18, 31, 44.
std::vector<GLubyte> pattern(std::size_t bytes) {
  std::vector<GLubyte> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<GLubyte>(i * 13 + 5);
  return v;
}

TEST_F(TextureImages, LevelReadsBackAsItWasStored) {
  const std::vector<GLubyte> texels = pattern(4 * 4 * 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  std::vector<GLubyte> back(texels.size(), 0);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back, texels);
  // GL_BGRA_EXT comes back with red and blue exchanged.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back[0], texels[2]);
  EXPECT_EQ(back[2], texels[0]);
  // GL keeps an error flag until it is queried, so this one check also covers the calls before it.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureImages, BorderedLevelReadsBackWithItsBorder) {
  // An 8 x 8 level with its border: 10 x 10 luminance texels.
  const std::vector<GLubyte> texels = pattern(10 * 10);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 10, 10, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  // The extra last byte is a guard: it must still be 0xEE after the read.
  std::vector<GLubyte> back(texels.size() + 1, 0xEE);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(std::vector<GLubyte>(back.begin(), back.end() - 1), texels);
  EXPECT_EQ(back.back(), 0xEE);
}

TEST_F(TextureImages, GeneratedChainHoldsTheRoundedMeans) {
  // Set before the upload, because storing level 0 is what triggers building the chain.
  glTexParameteri(GL_TEXTURE_2D, kGenerateMipmap, GL_TRUE);
  const GLubyte texels[4] = {0, 1, 1, 1};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
  GLubyte built = 0xEE;
  glGetTexImage(GL_TEXTURE_2D, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, &built);
  // The mean is 3 / 4 = 0.75, which rounds to 1; truncation would give 0.
  EXPECT_EQ(built, 1);
}

TEST_F(TextureImages, StippleRoundTripsUnderLsbFirst) {
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
  glPixelStorei(GL_PACK_LSB_FIRST, GL_TRUE);
  // The stipple is 32 x 32 bits, which is 128 bytes.
  const std::vector<GLubyte> mask = pattern(128);
  glPolygonStipple(mask.data());
  std::vector<GLubyte> back(128, 0);
  glGetPolygonStipple(back.data());
  EXPECT_EQ(back, mask);
  // Read without LSB first, each byte has its bits reversed.
  glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
  glGetPolygonStipple(back.data());
  EXPECT_EQ(back[0], 0xA0);  // 0x05
}

}  // namespace

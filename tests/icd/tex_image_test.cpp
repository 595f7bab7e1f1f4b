// Texture images through the exported entry points: the layout of the level
// storage (the chain of level 0, levels with storage of their own, the moves
// between them), what reaches the device module's image slots, the argument
// checks, proxy levels, the services the module calls back, and what
// validation makes of the stored levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ogl_tex_image.h"
#include "core/ogl_tex_objects.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using icdtest::CountingHeap;

constexpr int kBytes = 4;  // every format is stored in 4 bytes per texel
constexpr int kTexelFormat = 9;

class TextureImages : public icdtest::StateTest {
 protected:
  void SetUp() override {
    icdtest::StateTest::SetUp();
    module().onCall("chooseTexFormat", [](const qltest::DsmCall& call) {
      *qltest::argumentPointer<INT>(call.args[2]) = kTexelFormat;
      *qltest::argumentPointer<INT>(call.args[3]) = kBytes;
    });
  }
  OglTextureObject* bound(int target) const { return ogl->boundTextures[target]; }
  const OglTextureLevel& level(int target, int i) const { return bound(target)->levels[i]; }
  BYTE* chain(int target) const { return static_cast<BYTE*>(bound(target)->levels[0].image); }
  // The byte offset of a level's storage in the chain.
  std::ptrdiff_t offsetOf(int target, int i) const { return static_cast<BYTE*>(level(target, i).image) - chain(target); }
  static void image2D(GLint lvl, GLsizei width, GLsizei height, GLint border = 0, const void* pixels = nullptr,
                      GLenum internalFormat = GL_RGBA) {
    glTexImage2D(GL_TEXTURE_2D, lvl, static_cast<GLint>(internalFormat), width, height, border, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
  }
  std::vector<std::string> slotTexts(std::string_view slot) {
    std::vector<std::string> texts;
    for (const qltest::DsmCall& call : module().calls(slot)) texts.push_back(call.text);
    return texts;
  }
  static std::string object(const void* pointer) { return qltest::formatArgument(pointer); }
};

// Chain sizes: the margin of 4 texels on every side, a 1D level counting 9
// rows, and sizes that would wrap in 32 bits.
TEST_F(TextureImages, ChainSizesAndOffsets) {
  struct Case {
    const char* what;
    int dimension;
    GLint width, height, depth;
    int bytes;
    int level;
    GLushort levels;
    std::uint64_t total;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"2D 8 x 4", 1, 8, 4, 0, 4, 2, 4, 1932, 1248},
      {"1D 8", 0, 8, 1, 0, 4, 3, 4, (16 + 12 + 10 + 9) * 9 * 4, (16 + 12 + 10) * 9 * 4},
      {"3D 8 x 8 x 8", 2, 8, 8, 8, 2, 1, 4, (4096 + 1728 + 1000 + 729) * 2, 4096 * 2},
      {"3D 2 x 2 x 8: the depth sets the count", 2, 2, 2, 8, 1, 3, 4, 10 * 10 * 16 + 9 * 9 * (12 + 10 + 9),
       10 * 10 * 16 + 9 * 9 * (12 + 10)},
      {"a zero size", 1, 0, 0, 0, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLushort levels = 99;
    std::uint64_t offset = 99;
    EXPECT_EQ(_qlOgl_texChainSize(c.dimension, c.width, c.height, c.depth, OGL_TEXTURE_MARGIN, c.bytes, c.level,
                                  &levels, &offset),
              c.total);
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(offset, c.offset);
  }
  // 32776 x 32776 x 4 bytes is past 2^32.
  EXPECT_EQ(_qlOgl_texLevelSize(1, 32768, 32768, 0, 4, OGL_TEXTURE_MARGIN), 4297064704ull);

  // The same layout through glTexImage2D: the block's size, the level's place.
  image2D(0, 8, 4);
  EXPECT_EQ(bound(1)->levelCount, 4);
  EXPECT_EQ(CountingHeap::sizeOf(chain(1)), 1932u);
  image2D(2, 2, 1);
  EXPECT_EQ(offsetOf(1, 2), 1248);
  EXPECT_EQ(level(1, 2).ownAllocation, 0u);
  EXPECT_EQ(level(1, 2).widthLog2, 1);
  // A 1D level: 9 rows, height 1.
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(CountingHeap::sizeOf(chain(0)), std::size_t{(16 + 12 + 10 + 9) * 9 * 4});
  EXPECT_EQ(level(0, 0).height, 1);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// How levels take their places: in the chain when they fit, in storage of
// their own otherwise, and moving when level 0 changes shape.
TEST_F(TextureImages, LevelsMoveBetweenTheChainAndStorageOfTheirOwn) {
  // Level 2 first: a chain for an 8 x 8 level 0, which has storage but no
  // image of its own yet.
  image2D(2, 2, 2);
  EXPECT_EQ(bound(1)->levelCount, 4);
  EXPECT_EQ(level(1, 0).width, 8);
  EXPECT_NE(level(1, 0).image, nullptr);
  EXPECT_EQ(offsetOf(1, 2), (16 * 16 + 12 * 12) * kBytes);
  EXPECT_EQ(level(1, 2).ownAllocation, 0u);
  EXPECT_EQ(*static_cast<BYTE*>(level(1, 2).image), 0x81);  // the marker

  // A level 1 of the wrong size: storage of its own, its texels kept when
  // level 0 changes to a shape it fits.
  image2D(1, 8, 8);
  ASSERT_EQ(level(1, 1).ownAllocation, 1u);
  void* own = level(1, 1).image;
  static_cast<BYTE*>(own)[100] = 0x5A;
  image2D(0, 16, 16);
  EXPECT_EQ(bound(1)->levelCount, 5);
  EXPECT_EQ(level(1, 1).ownAllocation, 0u);
  EXPECT_EQ(offsetOf(1, 1), 24 * 24 * kBytes);
  EXPECT_EQ(static_cast<BYTE*>(level(1, 1).image)[100], 0x5A);
  const std::vector<void*> frees = CountingHeap::frees();
  EXPECT_NE(std::find(frees.begin(), frees.end(), own), frees.end());
  // Level 2 (2 x 2) no longer fits the 16 x 16 chain: it keeps its texels in
  // storage of its own.
  EXPECT_EQ(level(1, 2).ownAllocation, 1u);
  EXPECT_EQ(*static_cast<BYTE*>(level(1, 2).image), 0x81);

  // A 1 x 1 level beyond the chain has storage of its own.
  image2D(0, 8, 8);
  image2D(4, 1, 1);
  EXPECT_EQ(level(1, 4).ownAllocation, 1u);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});

  // A 3D object whose first image is level 1 of 4 x 4 x 4: an 8 x 8 x 8 chain
  // that the level fits.
  glTexImage3DEXT(GL_TEXTURE_3D_EXT, 1, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(level(2, 0).depth, 8);
  EXPECT_EQ(level(2, 1).ownAllocation, 0u);
  EXPECT_EQ(offsetOf(2, 1), 16 * 16 * 16 * kBytes);
  EXPECT_EQ(marked(), (Codes{PCM_CHANGE_TEX_IMAGE_2D, PCM_CHANGE_TEX_IMAGE_3D}));
}

// A chain or level that cannot be had leaves the object as it was.
TEST_F(TextureImages, StorageThatCannotBeHadChangesNothing) {
  image2D(0, 8, 8);
  image2D(1, 4, 4);
  void* before = chain(1);
  // The 16 x 16 chain is refused.
  CountingHeap::state().failSize = _qlOgl_texChainSize(1, 16, 16, 0, OGL_TEXTURE_MARGIN, kBytes, 0, nullptr, nullptr);
  image2D(0, 16, 16);
  EXPECT_EQ(error(), GLenum{GL_OUT_OF_MEMORY});
  EXPECT_EQ(chain(1), before);
  EXPECT_EQ(level(1, 0).width, 8);
  EXPECT_EQ(bound(1)->levelCount, 4);
  EXPECT_EQ(offsetOf(1, 1), 16 * 16 * kBytes);
  // Storage of its own is refused: the level keeps its place.
  CountingHeap::state().failSize = _qlOgl_texLevelSize(1, 2, 2, 0, kBytes, OGL_TEXTURE_MARGIN);
  image2D(1, 2, 2);
  EXPECT_EQ(error(), GLenum{GL_OUT_OF_MEMORY});
  EXPECT_EQ(level(1, 1).width, 4);
  EXPECT_EQ(offsetOf(1, 1), 16 * 16 * kBytes);
  CountingHeap::state().failSize = 0;

  // A first image whose sizes, scaled up to level 0, pass 32768.
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA, 16384, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), GLenum{GL_OUT_OF_MEMORY});
  EXPECT_EQ(chain(1), nullptr);
  EXPECT_EQ(level(1, 2).width, 0);
  EXPECT_EQ(bound(1)->levelCount, 0);
}

// Whole images reach the module at 4 - border, sub-images at offset + 4; a
// non-zero answer means the device holds the texels.
TEST_F(TextureImages, TheModuleGetsTheImagesAtTheirPlaceInTheMargin) {
  const GLubyte texels[18 * 18 * 4] = {};
  const std::string pixels = qltest::formatArgument(static_cast<const void*>(texels));
  const std::string texture = object(bound(1));
  module().setResult("texSubImage2D", 1);
  image2D(0, 10, 10, 1, texels);
  EXPECT_EQ(slotTexts("texSubImage2D"),
            std::vector<std::string>{"texSubImage2D(" + texture + ", 0, 3, 3, 10, 10, 6408, 5121, " + pixels + ")"});
  EXPECT_NE(bound(1)->flags & OGL_TEX_DEVICE_LOADED, 0u);
  EXPECT_EQ(level(1, 0).border, 1u);

  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    std::string text;  // of the texSubImage2D call, empty for none
  };
  const Case cases[] = {
      {"the whole level from the border", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, -1, -1, 10, 10, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_NO_ERROR, "texSubImage2D(" + texture + ", 0, 3, 3, 10, 10, 6408, 5121, " + pixels + ")"},
      {"a part", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 5, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_NO_ERROR, "texSubImage2D(" + texture + ", 0, 6, 9, 3, 1, 6408, 5121, " + pixels + ")"},
      {"past the border", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 10, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_INVALID_VALUE, ""},
      {"before the border", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, -2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_INVALID_VALUE, ""},
      {"a negative width", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_INVALID_VALUE, ""},
      {"a level without storage", [&] { glTexSubImage2D(GL_TEXTURE_2D, 5, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_INVALID_OPERATION, ""},
      {"level 16", [&] { glTexSubImage2D(GL_TEXTURE_2D, 16, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_INVALID_VALUE, ""},
      {"the stencil format", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, texels); },
       GL_INVALID_ENUM, ""},
      {"a bitmap of colours", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_BITMAP, texels); },
       GL_INVALID_ENUM, ""},
      {"the 1D target", [&] { glTexSubImage2D(GL_TEXTURE_1D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels); },
       GL_INVALID_ENUM, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module().clear();
    forgetMarks();
    c.call();
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(slotTexts("texSubImage2D"), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text});
    EXPECT_EQ(marked(), Codes{});
  }

  // 1D, and the copies.
  module().clear();
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 10, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexSubImage1D(GL_TEXTURE_1D, 0, 7, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  const std::string texture1D = object(bound(0));
  EXPECT_EQ(slotTexts("texSubImage1D"),
            (std::vector<std::string>{"texSubImage1D(" + texture1D + ", 0, 3, 10, 6408, 5121, " + pixels + ")",
                                      "texSubImage1D(" + texture1D + ", 0, 11, 2, 6408, 5121, " + pixels + ")"}));
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 20, 30, 4, 4, 0);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 5, 6, 3, 2);
  glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 7, 8, 6, 1);
  glCopyTexSubImage1D(GL_TEXTURE_1D, 0, -1, 9, 9, 6);
  EXPECT_EQ(slotTexts("copyTexSubImage2D"),
            (std::vector<std::string>{"copyTexSubImage2D(" + texture + ", 0, 4, 4, 20, 30, 4, 4)",
                                      "copyTexSubImage2D(" + texture + ", 0, 5, 6, 5, 6, 3, 2)"}));
  EXPECT_EQ(slotTexts("copyTexSubImage1D"),
            (std::vector<std::string>{"copyTexSubImage1D(" + texture1D + ", 0, 3, 7, 8, 6)",
                                      "copyTexSubImage1D(" + texture1D + ", 0, 3, 9, 9, 6)"}));
  EXPECT_EQ(module().calls("chooseTexFormat").back().args[1], std::to_string(0xFFFFFFFFu));  // type -1
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// Level 0 loaded first when the module asks for it; mipmaps built after every
// image while the target's parameter says so; the 3D image without either.
TEST_F(TextureImages, EarlyLoadsAndMipmapGeneration) {
  const GLubyte texels[8 * 8 * 8 * 4] = {};
  context->dsmPublic->fasterDownload = 1;
  image2D(0, 8, 8, 0, texels);
  image2D(1, 4, 4, 0, texels);
  std::vector<std::string> texts = module().texts();
  texts.erase(std::remove_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("choose"); }),
              texts.end());
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "loadTexture(" + object(bound(1)) + ")");
  EXPECT_TRUE(texts[1].starts_with("texSubImage2D"));
  EXPECT_EQ(bound(1)->deviceHandle, reinterpret_cast<std::intptr_t>(bound(1)));

  module().clear();
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
  image2D(1, 4, 4, 0, texels);
  image2D(1, 4, 4, 0, nullptr);  // no pixels: nothing reaches the module
  glCopyTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA, 0, 0, 2, 2, 0);
  EXPECT_EQ(slotTexts("generateMipmaps").size(), 2u);
  glTexImage3DEXT(GL_TEXTURE_3D_EXT, 0, GL_RGBA, 8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  EXPECT_EQ(slotTexts("generateMipmaps").size(), 2u);
  EXPECT_EQ(slotTexts("loadTexture").size(), 0u);
  EXPECT_EQ(slotTexts("texSubImage3D").size(), 1u);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// A sub-image or a copy into level 0 changes the level the others are built
// from: with the parameter set the chain is built again; a change to
// another level, or with the parameter clear, builds nothing.
TEST_F(TextureImages, SubImagesOfLevelZeroRebuildGeneratedMipmaps) {
  const GLubyte texels[8 * 8 * 4] = {};
  image2D(0, 8, 8, 0, texels);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
  glTexParameteri(GL_TEXTURE_1D, GL_GENERATE_MIPMAP, 1);
  image2D(1, 4, 4, 0, texels);
  glTexImage1D(GL_TEXTURE_1D, 1, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  struct Case {
    const char* name;
    std::function<void()> call;
    std::size_t built;
    GLenum error = GL_NO_ERROR;
  };
  const Case cases[] = {
      {"2D level 0", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels); }, 1},
      {"2D level 1", [&] { glTexSubImage2D(GL_TEXTURE_2D, 1, 1, 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels); }, 0},
      {"2D copy, level 0", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 4, 2, 2); }, 1},
      {"2D copy, level 1", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 3, 4, 2, 2); }, 0},
      {"1D level 0", [&] { glTexSubImage1D(GL_TEXTURE_1D, 0, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, texels); }, 1},
      {"1D copy, level 0", [] { glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 0, 3, 4, 2); }, 1},
      {"refused", [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 7, 7, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels); }, 0,
       GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module().clear();
    c.call();
    EXPECT_EQ(slotTexts("generateMipmaps").size(), c.built);
    EXPECT_EQ(error(), c.error);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
  module().clear();
  glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 4, 2, 2);
  EXPECT_TRUE(slotTexts("generateMipmaps").empty()) << "the parameter clear";
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// The argument checks, in their order: the first failure is the error.
TEST_F(TextureImages, TheFirstRefusedArgumentGivesTheError) {
  struct Case {
    const char* what;
    GLenum target;
    GLint level;
    GLint internalFormat;
    GLsizei width;
    GLint border;
    GLenum format;
    GLenum type;
    GLenum error;
  };
  const Case cases[] = {
      {"the target before anything", GL_TEXTURE_1D, -1, 0, 3, 9, 0, 0, GL_INVALID_ENUM},
      {"level -1", GL_TEXTURE_2D, -1, GL_RGBA, 4, 0, 0, 0, GL_INVALID_VALUE},
      {"level 16", GL_TEXTURE_2D, 16, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"border 4", GL_TEXTURE_2D, 0, GL_RGBA, 9, 4, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"border -1", GL_TEXTURE_2D, 0, GL_RGBA, 4, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"border 2", GL_TEXTURE_2D, 0, GL_RGBA, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"border 3", GL_TEXTURE_2D, 0, GL_RGBA, 7, 3, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"a type past GL_FLOAT", GL_TEXTURE_2D, 0, GL_RGBA, 4, 0, 0, 0x1407, GL_INVALID_ENUM},
      {"a bitmap of colours", GL_TEXTURE_2D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
      {"a bitmap of indexes", GL_TEXTURE_2D, 0, GL_RGBA, 4, 0, GL_COLOR_INDEX, GL_BITMAP, GL_NO_ERROR},
      {"the stencil format", GL_TEXTURE_2D, 0, GL_RGBA, 4, 0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      // The value the copies pass for their frame-buffer pixels is no
      // format of a client image: no size of its pixels could be told.
      {"the format of the copies", GL_TEXTURE_2D, 0, GL_RGBA, 4, 0, 1, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"a depth format from the copies' format", GL_TEXTURE_2D, 0, 0x81A6, 4, 0, 1, GL_FLOAT, GL_INVALID_ENUM},
      {"BGRA", GL_TEXTURE_2D, 0, GL_BGRA_EXT, 4, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, GL_NO_ERROR},
      {"internal format 5", GL_TEXTURE_2D, 0, 5, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"the gap after GL_INTENSITY16", GL_TEXTURE_2D, 0, 0x804E, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"GL_RGBA16", GL_TEXTURE_2D, 0, GL_RGBA16, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
      {"a colour format from depths", GL_TEXTURE_2D, 0, GL_RGBA8, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
       GL_INVALID_OPERATION},
      {"a depth format from colours", GL_TEXTURE_2D, 0, 0x81A6, 4, 0, GL_RGBA, GL_FLOAT, GL_INVALID_OPERATION},
      {"a depth format from depths", GL_TEXTURE_2D, 0, 0x81A7, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GL_NO_ERROR},
      {"a width of no power of two", GL_TEXTURE_2D, 0, GL_RGBA, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"a width less than the borders", GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"a width of the borders alone", GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
      {"a level before a type", GL_TEXTURE_2D, 20, GL_RGBA, 4, 0, GL_RGBA, 0, GL_INVALID_VALUE},
      {"a type before a format", GL_TEXTURE_2D, 0, GL_RGBA, 4, 0, 0, 0, GL_INVALID_ENUM},
      {"a format before a size", GL_TEXTURE_2D, 0, GL_RGBA, 5, 0, 0, GL_FLOAT, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module().clear();
    glTexImage2D(c.target, c.level, c.internalFormat, c.width, c.width, c.border, c.format, c.type, nullptr);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(module().calls("chooseTexFormat").size(), c.error == GL_NO_ERROR ? 1u : 0u);
  }
  // A width 2 with border 1 is stored without texels inside the border.
  EXPECT_EQ(level(1, 0).width, 0);
  EXPECT_EQ(level(1, 0).border, 1u);
  // Client pixels of the copies' format reach no image slot, in 1D either;
  // the copies themselves take colour and depth internal formats.
  const GLubyte pixels[4] = {};
  module().clear();
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 1, 0, 1, GL_UNSIGNED_BYTE, pixels);
  EXPECT_EQ(error(), GLenum{GL_INVALID_ENUM});
  EXPECT_TRUE(module().texts().empty());
  glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 0, 0, 4, 0);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  glCopyTexImage2D(GL_TEXTURE_2D, 1, 0x81A6, 0, 0, 2, 2, 0);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  expectErrors([] { image2D(0, 4, 4); }, GL_NO_ERROR, GL_INVALID_OPERATION);
}

// The copies take no count of components for an internal format: the
// command records GL_INVALID_VALUE and the texture keeps its image.
TEST_F(TextureImages, TheCopiesRefuseACountOfComponents) {
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  image2D(0, 8, 8);
  for (const GLenum count : {1u, 2u, 3u, 4u}) {
    for (const int dimension : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << count << " components, dimension " << dimension);
      module().clear();
      if (dimension == 0) {
        glCopyTexImage1D(GL_TEXTURE_1D, 0, count, 0, 0, 4, 0);
      } else {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, count, 0, 0, 4, 4, 0);
      }
      EXPECT_EQ(error(), GLenum{GL_INVALID_VALUE});
      EXPECT_TRUE(module().texts().empty());
      EXPECT_EQ(level(dimension, 0).width, 8);
      EXPECT_EQ(level(dimension, 0).internalFormat, GL_RGBA);
    }
  }
  // The same counts pass for client images.
  image2D(0, 4, 4, 0, nullptr, 3);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(level(1, 0).internalFormat, 3);
}

// Proxy levels are described, never stored, and kept as they were by a
// refused command; list compilation's check asks the module and refuses
// silently for a proxy target.
TEST_F(TextureImages, ProxyLevelsAreDescribedNeverStored) {
  OglTextureObject* proxy2D = ogl->proxyTextures[1];
  glTexImage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGB5, 32770, 4, 1, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  const OglTextureLevel& described = proxy2D->levels[3];
  EXPECT_EQ(described.width, 32768);
  EXPECT_EQ(described.height, 2);
  EXPECT_EQ(described.border, 1u);
  EXPECT_EQ(described.internalFormat, GL_RGB5);
  EXPECT_EQ(described.texelFormat, DWORD{kTexelFormat});
  EXPECT_EQ(described.bytesPerTexel, DWORD{kBytes});
  EXPECT_EQ(described.image, nullptr);
  EXPECT_EQ(marked(), Codes{});
  EXPECT_EQ(chain(1), nullptr);

  // A refused command records its error and leaves the level as the last
  // image it took described it.
  glTexImage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGB5, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  struct Refused {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  const Refused refusals[] = {
      {"a width -8",
       [] { glTexImage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGB5, -8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
       GL_INVALID_VALUE},
      {"a height -8", [] { glTexImage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGB5, 8, -8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
       GL_INVALID_VALUE},
      {"a width of no power of two",
       [] { glTexImage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGB5, 6, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
       GL_INVALID_VALUE},
      {"border 2", [] { glTexImage2D(GL_PROXY_TEXTURE_2D, 3, GL_RGB5, 12, 12, 2, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
       GL_INVALID_VALUE},
      {"internal format 5", [] { glTexImage2D(GL_PROXY_TEXTURE_2D, 3, 5, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
       GL_INVALID_ENUM},
      {"a copy into internal format 3", [] { glCopyTexImage2D(GL_PROXY_TEXTURE_2D, 3, 3, 0, 0, 4, 4, 0); },
       GL_INVALID_VALUE},
  };
  for (const Refused& refused : refusals) {
    SCOPED_TRACE(refused.what);
    refused.call();
    EXPECT_EQ(error(), refused.error);
    EXPECT_EQ(described.width, 8);
    EXPECT_EQ(described.height, 8);
    EXPECT_EQ(described.internalFormat, GL_RGB5);
    EXPECT_EQ(described.bytesPerTexel, DWORD{kBytes});
  }
  // A level out of range touches no level.
  proxy2D->levels[15].width = 5;
  glTexImage2D(GL_PROXY_TEXTURE_2D, 16, GL_RGB5, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), GLenum{GL_INVALID_VALUE});
  EXPECT_EQ(proxy2D->levels[15].width, 5);
  // 1D: no height; the copies choose with type -1.
  module().clear();
  glCopyTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_RGBA, 0, 0, 16, 0);
  EXPECT_EQ(ogl->proxyTextures[0]->levels[0].width, 16);
  EXPECT_EQ(ogl->proxyTextures[0]->levels[0].height, 0);
  ASSERT_EQ(module().texts().size(), 1u);
  EXPECT_EQ(module().calls("chooseTexFormat")[0].args[1], "4294967295");

  struct Case {
    const char* what;
    GLenum target;
    long long fits;
    bool result;
    GLenum error;
  };
  const Case cases[] = {
      {"a proxy that does not fit", GL_PROXY_TEXTURE_2D, 0, false, GL_NO_ERROR},
      {"a texture that does not fit", GL_TEXTURE_2D, 0, false, GL_INVALID_VALUE},
      {"a proxy that fits", GL_PROXY_TEXTURE_2D, 1, true, GL_NO_ERROR},
      {"a 3D texture that fits", GL_TEXTURE_3D_EXT, 1, true, GL_NO_ERROR},
      {"no texture target", GL_TEXTURE_ENV, 1, false, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module().setResult("checkTextureSize", c.fits);
    EXPECT_EQ(_qlOgl_checkTexImage(c.target, 0, GL_RGBA, 32768, 32768, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE), c.result);
    EXPECT_EQ(error(), c.error);
  }
}

// The 3D sub-images are checked as the 2D ones are, with the third
// coordinate's range, and reach the module at their place in the margin.
TEST_F(TextureImages, TheThreeDimensionalSubImagesReachTheModule) {
  const GLubyte texels[6 * 6 * 6 * 4] = {};
  const std::string pixels = qltest::formatArgument(static_cast<const void*>(texels));
  module().setResult("texSubImage3D", 1);
  glTexImage3DEXT(GL_TEXTURE_3D_EXT, 0, GL_RGBA, 6, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  OglTextureObject* texture = bound(2);
  const std::string name = object(texture);
  ASSERT_EQ(texture->flags & OGL_TEX_DEVICE_LOADED, 0u);
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    std::string text;  // of the module's call, empty for none
  };
  const auto sub = [&](GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
                       GLenum format) {
    return [=, &texels] { glTexSubImage3DEXT(target, level, x, y, z, w, h, d, format, GL_UNSIGNED_BYTE, texels); };
  };
  const Case cases[] = {
      {"the whole level with its border", sub(GL_TEXTURE_3D_EXT, 0, -1, -1, -1, 6, 6, 6, GL_RGBA), GL_NO_ERROR,
       "texSubImage3D(" + name + ", 0, 3, 3, 3, 6, 6, 6, 6408, 5121, " + pixels + ")"},
      {"a BGR box", sub(GL_TEXTURE_3D_EXT, 0, 1, 2, 3, 2, 1, 1, GL_BGR_EXT), GL_NO_ERROR,
       "texSubImage3D(" + name + ", 0, 5, 6, 7, 2, 1, 1, 32992, 5121, " + pixels + ")"},
      {"another target", sub(GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1, GL_RGBA), GL_INVALID_ENUM, ""},
      {"an undefined level", sub(GL_TEXTURE_3D_EXT, 1, 0, 0, 0, 1, 1, 1, GL_RGBA), GL_INVALID_OPERATION, ""},
      {"a bad format", sub(GL_TEXTURE_3D_EXT, 0, 0, 0, 0, 1, 1, 1, GL_STENCIL_INDEX), GL_INVALID_ENUM, ""},
      {"past the depth", sub(GL_TEXTURE_3D_EXT, 0, 0, 0, 4, 1, 1, 4, GL_RGBA), GL_INVALID_VALUE, ""},
      {"below the border in z", sub(GL_TEXTURE_3D_EXT, 0, 0, 0, -2, 1, 1, 1, GL_RGBA), GL_INVALID_VALUE, ""},
      {"a negative depth", sub(GL_TEXTURE_3D_EXT, 0, 0, 0, 0, 1, 1, -1, GL_RGBA), GL_INVALID_VALUE, ""},
      {"inside a primitive",
       [&] {
         insideBegin(true);
         sub(GL_TEXTURE_3D_EXT, 0, 0, 0, 0, 1, 1, 1, GL_RGBA)();
         insideBegin(false);
       },
       GL_INVALID_OPERATION, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module().clear();
    c.call();
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(slotTexts("texSubImage3D"), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text});
  }
  EXPECT_NE(texture->flags & OGL_TEX_DEVICE_LOADED, 0u) << "the module's answer kept";

  // The copy: one slice at the place the offsets give.
  module().clear();
  glCopyTexSubImage3DEXT(GL_TEXTURE_3D_EXT, 0, 2, 1, 4, 7, 8, 3, 2);
  glCopyTexSubImage3DEXT(GL_TEXTURE_3D_EXT, 0, 0, 0, -1, 7, 8, 3, 2);  // the first slice, of the border
  glCopyTexSubImage3DEXT(GL_TEXTURE_3D_EXT, 0, 0, 0, 5, 7, 8, 3, 2);   // past the depth
  glCopyTexSubImage3DEXT(GL_TEXTURE_3D_EXT, 0, 5, 0, 0, 7, 8, 3, 2);   // past the width
  glCopyTexSubImage3DEXT(GL_TEXTURE_1D, 0, 0, 0, 0, 7, 8, 3, 2);
  EXPECT_EQ(slotTexts("copyTexSubImage3D"),
            (std::vector<std::string>{"copyTexSubImage3D(" + name + ", 0, 6, 5, 8, 7, 8, 3, 2)",
                                      "copyTexSubImage3D(" + name + ", 0, 4, 4, 3, 7, 8, 3, 2)"}));
  EXPECT_EQ(error(), GLenum{GL_INVALID_VALUE});
}

// The services the device module calls back.
TEST_F(TextureImages, TheModulesServices) {
  image2D(0, 8, 8);
  image2D(1, 2, 2);  // storage of its own
  OglTextureObject* texture = bound(1);
  texture->deviceHandle = reinterpret_cast<std::intptr_t>(texture);
  module().clear();

  // Built on the device: the device copy stays.
  _qlOgl_mipmapsGenerated(texture, 1);
  EXPECT_NE(texture->flags & OGL_TEX_DEVICE_LOADED, 0u);
  EXPECT_TRUE(slotTexts("deleteTexture").empty());
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(level(1, i).width, 8 >> i);
    EXPECT_EQ(level(1, i).ownAllocation, 0u);
    EXPECT_EQ(offsetOf(1, i),
              static_cast<std::ptrdiff_t>(_qlOgl_texLevelOffset(1, 8, 8, 0, kBytes, OGL_TEXTURE_MARGIN, i)));
  }
  // Built in software: the device copy is stale.
  _qlOgl_mipmapsGenerated(texture, 0);
  EXPECT_EQ(texture->flags & OGL_TEX_DEVICE_LOADED, 0u);
  EXPECT_EQ(slotTexts("deleteTexture"), std::vector<std::string>{"deleteTexture(" + object(texture) + ")"});

  // A 1 x 1 level past the chain is left alone.
  image2D(4, 1, 1);
  _qlOgl_mipmapsGenerated(texture, 0);
  EXPECT_EQ(level(1, 4).ownAllocation, 1u);

  module().clear();
  forgetMarks();
  _qlOgl_releaseHardwareTexture(texture);
  EXPECT_EQ(texture->deviceHandle, OGL_TEX_NO_DEVICE_HANDLE);
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_TEXTURE_BINDING});
  _qlOgl_releaseHardwareTexture(texture);
  EXPECT_EQ(slotTexts("deleteTexture").size(), 1u);
}

// What validation makes of the current texture: a complete one gets its
// handle and is loaded; an incomplete one is off; without texture hardware
// a loaded one is read back first.
TEST_F(TextureImages, ValidationLoadsCompleteTexturesOnly) {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 3);
  OglTextureObject* texture = bound(1);
  auto validate = [&] {
    module().clear();
    _qlPcm_markDirty(context, PCM_CHANGE_TEXTURE_BINDING);
    _qlPcm_validate(context);
    const auto notices = module().calls("textureStateChanged");
    return notices.empty() ? 0ul : std::stoul(notices.back().args[0]) & (DSM_TEXTURE_ON | DSM_TEXTURE_OFF | 1);
  };
  context->dsmPublic->deviceFlags |= DSM_DEVICE_TEXTURE_HW;
  struct Step {
    const char* what;
    std::function<void()> change;
    unsigned long notice;
    bool loads;
  };
  const Step steps[] = {
      {"no image", [] {}, DSM_TEXTURE_OFF, false},
      {"level 0 alone with a mipmap filter", [] { image2D(0, 4, 4); }, DSM_TEXTURE_OFF, false},
      {"a linear filter", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
       DSM_TEXTURE_ON | DSM_TEXTURE_LOADED, true},
      {"loaded already", [] {}, DSM_TEXTURE_ON | DSM_TEXTURE_LOADED, false},
      {"a mipmap filter with every level",
       [] {
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
         image2D(1, 2, 2);
         image2D(2, 1, 1);
       },
       DSM_TEXTURE_ON | DSM_TEXTURE_LOADED, false},
      {"a level in storage of its own", [] { image2D(1, 4, 4); }, DSM_TEXTURE_OFF, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(validate(), step.notice);
    EXPECT_EQ(slotTexts("loadTexture").size(), step.loads ? 1u : 0u);
  }
  EXPECT_EQ(texture->deviceHandle, reinterpret_cast<std::intptr_t>(texture));

  // Without texture hardware, a texture loaded on the device is read back
  // before it is used.
  context->dsmPublic->deviceFlags &= ~DSM_DEVICE_TEXTURE_HW;
  texture->flags |= OGL_TEX_DEVICE_LOADED;
  validate();
  EXPECT_EQ(slotTexts("readBackTexture"), std::vector<std::string>{"readBackTexture(" + object(texture) + ")"});
}

}  // namespace

// The hardware texture road: a textured quad on the default board creates
// its texture in the kernel and has it placed in texture memory; the board
// holds the texels at the slot the texture unit's words name, glGetTexImage
// gives the image back, and deleting the texture and the context leaves the
// kernel's texture-memory manager as it started.
#include <cstring>
#include <vector>

#include "dsm/dsm_texture_handle.h"
#include "escape/escape_send.h"
#include "road_fixture.h"
#include "support/worker.h"

namespace qltest {
namespace {

constexpr int kSide = 8;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kGrey = 0x80808080;  // both the same in any byte order

// The red, green and blue of the current window's pixel (32, 32).
std::vector<int> middlePixel() {
  std::uint8_t pixel[4] = {};
  glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return std::vector<int>{pixel[0], pixel[1], pixel[2]};
}

// The texture-memory manager's tables as the kernel dumps them.
struct ManagerState {
  std::vector<std::uint32_t> descriptors = std::vector<std::uint32_t>(QL_TEXTURE_DUMP_DESCRIPTOR_WORDS);
  std::vector<std::uint8_t> records = std::vector<std::uint8_t>(QL_TEXTURE_DUMP_RECORD_BYTES);
  std::vector<std::uint32_t> blocks = std::vector<std::uint32_t>(QL_TEXTURE_DUMP_BLOCK_WORDS);
};

ManagerState dumpManager() {
  ManagerState state;
  QlTextureDumpStatePacket packet{};
  packet.descriptors = reinterpret_cast<ULONG_PTR>(state.descriptors.data());
  packet.records = reinterpret_cast<ULONG_PTR>(state.records.data());
  packet.blockMap = reinterpret_cast<ULONG_PTR>(state.blocks.data());
  HDC desktop = GetDC(nullptr);
  EXPECT_TRUE(qlSendOglCmd<QLCMD_TEXTURE_DUMP_STATE>(desktop, packet, nullptr, 0).ok) << "the texture tables dumped";
  ReleaseDC(nullptr, desktop);
  return state;
}

// The texture bound, replacing the fragment's colour, and a square of it
// drawn over a green clear and sent: the square's middle pixel.
std::vector<int> drawnWith(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  texturedSquare(0.5f);
  glFinish();
  return middlePixel();
}

// The bound texture filtered without mipmaps.
void nearestFilters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Textures of a descriptor each (two of the 128 blocks), each a row of
// texels of `format`, placed one after another (bound and validated for a
// raster position, with nothing drawn) and sent: more than texture memory
// holds. Answers their names.
std::vector<GLuint> fillTextureMemory(GLenum format, GLsizei width, const std::vector<std::uint8_t>& texels) {
  constexpr GLsizei kFills = 96;
  std::vector<GLuint> fills(kFills);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(kFills, fills.data());
  for (GLuint fill : fills) {
    glBindTexture(GL_TEXTURE_2D, fill);
    nearestFilters();
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, 1, 0, format, GL_UNSIGNED_BYTE, texels.data());
    glRasterPos2f(0.0f, 0.0f);
  }
  glFinish();
  return fills;
}

TEST_F(RoadTest, ATexturedQuadsTextureLivesInTextureMemory) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  const ManagerState start = dumpManager();
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 128, 128));

  std::vector<std::uint32_t> checker(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) checker[std::size_t(y * kSide + x)] = (x / 2 + y / 2) % 2 == 0 ? kWhite : kGrey;
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glColor3f(1.0f, 1.0f, 1.0f);
  texturedSquare(0.5f);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(escapesOf(QLCMD_TEXTURE_CREATE), 1u);
  EXPECT_GE(escapesOf(QLCMD_TEXTURE_MAKE_RESIDENT), 1u);
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());

  // Resident, at the slot the unit's slot word names.
  const DsmPrivateContext* record = privateRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->residentTexture, nullptr);
  const INT slot = record->residentTexture->slot;
  ASSERT_GE(slot, 0);
  const std::uint32_t slotWord = lastExecuted(0xCE1200);
  EXPECT_EQ(slotWord, (std::uint32_t(slot) >> 4 & 0xFF) << 8 | (std::uint32_t(slot) & 0xF));
  EXPECT_EQ(record->softwareGeometryReasons, 0u);
  EXPECT_NE(lastExecuted(0xE00404) & 0x10000000, 0u) << "texturing applied";
  const unsigned descriptor = static_cast<unsigned>(slot) >> 4;
  const unsigned subSlot = static_cast<unsigned>(slot) & 0xF;
  const unsigned levelCode = 3;  // log2 of the 8-texel side
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      SCOPED_TRACE(::testing::Message() << "texel " << x << ", " << y);
      EXPECT_EQ(hw().texel(descriptor, subSlot, levelCode, 0, x, y), checker[y * kSide + x]);
    }
  }

  // The image comes back as it was given.
  std::vector<std::uint32_t> back(kSide * kSide);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back, checker);

  glDeleteTextures(1, &name);
  EXPECT_EQ(escapesOf(QLCMD_TEXTURE_DELETE), 1u);
  close(w);
  const ManagerState end = dumpManager();
  // Every descriptor empty again (an empty one keeps the key it last had),
  // every block free again, no record left.
  constexpr std::size_t kDescriptorWords = 53;
  constexpr std::size_t kOccupancy = 1;
  for (std::size_t d = 0; d < QL_TEXTURE_DUMP_DESCRIPTOR_WORDS / kDescriptorWords; ++d) {
    EXPECT_EQ(end.descriptors[d * kDescriptorWords + kOccupancy], start.descriptors[d * kDescriptorWords + kOccupancy])
        << "descriptor " << d;
  }
  EXPECT_EQ(end.blocks, start.blocks);
  EXPECT_EQ(end.records, start.records);
  EXPECT_TRUE(everyEscapeSucceeded());
}

// A window copied into a texture keeps its colours, red in red; the window
// has no alpha planes, so an RGBA texel's alpha is 1. The same whether the
// texture is resident (the engine copies into texture memory) or not (the
// copy goes through the level image), and the same when the texture is
// drawn.
TEST_F(RoadTest, AWindowCopiedIntoATextureKeepsItsColours) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 64, 64));
  GLint alphaBits = -1;
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  ASSERT_EQ(alphaBits, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  struct Case {
    GLenum internalFormat;
    bool resident;
  };
  for (const Case c : {Case{GL_RGBA, false}, Case{GL_RGBA, true}, Case{GL_RGB, false}, Case{GL_RGB, true}}) {
    SCOPED_TRACE(::testing::Message() << (c.internalFormat == GL_RGBA ? "RGBA" : "RGB")
                                      << (c.resident ? ", resident" : ", not resident"));
    const std::vector<std::uint32_t> grey(kSide * kSide, kGrey);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 grey.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (c.resident) {
      glEnable(GL_TEXTURE_2D);
      texturedSquare(1.0f);
      glDisable(GL_TEXTURE_2D);
      glFinish();
      const DsmPrivateContext* record = privateRecord();
      ASSERT_NE(record, nullptr);
      ASSERT_NE(record->residentTexture, nullptr);
    }
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSide, kSide / 2);
    const GLenum readFormat = c.internalFormat == GL_RGBA ? GL_RGBA : GL_RGB;
    const std::size_t components = c.internalFormat == GL_RGBA ? 4 : 3;
    std::vector<std::uint8_t> back(kSide * kSide * components);
    glGetTexImage(GL_TEXTURE_2D, 0, readFormat, GL_UNSIGNED_BYTE, back.data());
    const std::vector<int> red = {255, 0, 0, 255};
    const std::size_t at = (kSide + 1) * components;  // texel (1, 1)
    const std::vector<int> copied(back.begin() + at, back.begin() + at + components);
    EXPECT_EQ(copied, std::vector<int>(red.begin(), red.begin() + components)) << "a copied texel";
    EXPECT_EQ(back[components * kSide * kSide - 1], 0x80) << "outside the copied rectangle";

    // Drawn over a cleared window, the copied half shows red.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    texturedSquare(1.0f);
    glDisable(GL_TEXTURE_2D);
    std::uint8_t pixel[4] = {};
    glReadPixels(32, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{255, 0, 0})) << "drawn";
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    glDeleteTextures(1, &name);
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  close(w);
}

// A texture whose mipmaps are generated, changed in level 0 by a sub-image
// and by a window copy: the next level follows each change, whether the
// texture is resident or not.
TEST_F(RoadTest, GeneratedMipmapsFollowLevelZerosSubImages) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 64, 64));
  for (const bool resident : {false, true}) {
    SCOPED_TRACE(resident ? "resident" : "not resident");
    const std::vector<std::uint32_t> white(kSide * kSide, kWhite);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    if (resident) {
      glEnable(GL_TEXTURE_2D);
      glBegin(GL_TRIANGLES);
      glTexCoord2f(0.0f, 0.0f);
      glVertex2f(-0.5f, -0.5f);
      glTexCoord2f(1.0f, 0.0f);
      glVertex2f(0.5f, -0.5f);
      glTexCoord2f(1.0f, 1.0f);
      glVertex2f(0.5f, 0.5f);
      glEnd();
      glDisable(GL_TEXTURE_2D);
      glFinish();
    }
    std::vector<std::uint8_t> level1(kSide / 2 * kSide / 2 * 3);
    auto texel = [&](int x, int y) {
      glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level1.data());
      const std::size_t at = std::size_t(y * kSide / 2 + x) * 3;
      return std::vector<int>{level1[at], level1[at + 1], level1[at + 2]};
    };
    EXPECT_EQ(texel(0, 0), (std::vector<int>{255, 255, 255}));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 6, 6, 0, 0, 2, 2);
    EXPECT_EQ(texel(3, 3), (std::vector<int>{0, 0, 255})) << "after the copy";
    const std::vector<std::uint32_t> black(4, 0xFF000000);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    EXPECT_EQ(texel(0, 0), (std::vector<int>{0, 0, 0})) << "after the sub-image";
    EXPECT_EQ(texel(3, 3), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(texel(1, 1), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    glDeleteTextures(1, &name);
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  close(w);
}

// A window copied into level 0 of a resident texture with generated
// mipmaps: the copy and the levels below are built in texture memory (the
// texture stays there), and every level reads back as the box filter of
// the one above, for glCopyTexSubImage2D and glCopyTexImage2D alike.
TEST_F(RoadTest, AWindowCopiedIntoAResidentMipmappedTextureBuildsItsLevelsInTextureMemory) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, 64, 64));
  // The window's bottom-left 8 x 8: red 30 x, green 30 y, blue a checker.
  std::vector<std::uint8_t> pattern;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      pattern.insert(pattern.end(), {std::uint8_t(30 * x), std::uint8_t(30 * y), std::uint8_t((x + y) % 2 * 255), 255});
    }
  }
  // Per level: red of column i (green of row i), blue everywhere.
  const std::vector<std::vector<int>> ramps = {{15, 75, 135, 195}, {45, 165}, {105}};
  const int blue = 128;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (const bool wholeImage : {false, true}) {
    SCOPED_TRACE(wholeImage ? "glCopyTexImage2D" : "glCopyTexSubImage2D");
    const std::vector<std::uint32_t> grey(kSide * kSide, kGrey);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
    glEnable(GL_TEXTURE_2D);
    texturedSquare(0.5f);
    glDisable(GL_TEXTURE_2D);
    glFinish();
    const DsmPrivateContext* record = privateRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->residentTexture, nullptr);

    glRasterPos2f(-1.0f, -1.0f);
    glDrawPixels(kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
    const std::size_t built = escapesOf(QLCMD_TEXTURE_GENERATE_MIPMAPS);
    const std::size_t deleted = escapesOf(QLCMD_TEXTURE_DELETE);
    if (wholeImage) {
      glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, kSide, kSide, 0);
    } else {
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSide, kSide);
    }
    EXPECT_EQ(escapesOf(QLCMD_TEXTURE_GENERATE_MIPMAPS), built + 1) << "the levels built in texture memory";
    EXPECT_EQ(escapesOf(QLCMD_TEXTURE_DELETE), deleted) << "the texture stays in texture memory";

    for (int level = 1; level <= 3; ++level) {
      SCOPED_TRACE(::testing::Message() << "level " << level);
      const int side = kSide >> level;
      std::vector<std::uint8_t> back(std::size_t(side * side * 3));
      glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, back.data());
      const std::vector<int>& ramp = ramps[std::size_t(level - 1)];
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const std::size_t at = std::size_t(y * side + x) * 3;
          EXPECT_EQ((std::vector<int>{back[at], back[at + 1], back[at + 2]}),
                    (std::vector<int>{ramp[std::size_t(x)], ramp[std::size_t(y)], blue}))
              << "texel " << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    glDeleteTextures(1, &name);
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  close(w);
}

// Two contexts share a texture, each current on a thread of its own. When
// one context's change drops the texture's copy in texture memory (a
// sub-image converted into the level image) and another texture takes the
// place, the other context's next textured square, drawn with no state
// changed in between, shows the changed image, not the texels now in the
// place it drew from before.
TEST_F(RoadTest, AContextDrawsATextureAnotherDroppedFromTextureMemoryAsItNowIs) {
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, 64));

  const std::vector<std::uint32_t> white(kSide * kSide, kWhite);
  GLuint shared = 0;
  glGenTextures(1, &shared);
  glBindTexture(GL_TEXTURE_2D, shared);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  glFinish();

  Worker other;
  // The centre pixel of the other context's square, drawn with nothing
  // changed but the clear.
  auto drawInB = [&] {
    return other.run([&] {
      glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      texturedSquare(0.5f);
      glFinish();
      std::uint8_t pixel[4] = {};
      glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
      return std::vector<int>{pixel[0], pixel[1], pixel[2]};
    });
  };
  ASSERT_TRUE(other.run([&] {
    if (!wglMakeCurrent(b.dc, b.context)) return false;
    glBindTexture(GL_TEXTURE_2D, shared);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    return true;
  }));
  EXPECT_EQ(drawInB(), (std::vector<int>{255, 255, 255})) << "first drawn";

  // A blue image in RGB bytes, converted into the level image: the copy in
  // texture memory goes. A red texture drawn here takes a place.
  const std::vector<std::uint8_t> blue = [] {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < kSide * kSide; ++i) rgb.insert(rgb.end(), {0, 0, 255});
    return rgb;
  }();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGB, GL_UNSIGNED_BYTE, blue.data());
  const std::vector<std::uint32_t> red(kSide * kSide, 0xFF0000FF);
  GLuint mine = 0;
  glGenTextures(1, &mine);
  glBindTexture(GL_TEXTURE_2D, mine);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  texturedSquare(0.5f);
  glFinish();

  EXPECT_EQ(drawInB(), (std::vector<int>{0, 0, 255})) << "drawn after the change";
  other.run([&] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteTextures(1, &mine);
  glDeleteTextures(1, &shared);
  closeSharing(b, a);
}

// Two contexts share a texture, each current on a thread of its own. One
// context's square drawn with it waits unsent while the other gives the
// texture an image of another size (which drops its copy in texture memory)
// and draws with it and with another texture of that size: the square, sent
// after, shows the texture's old image or its new one, never the place's
// next texels or an emptied place.
TEST_F(RoadTest, ASquareWaitingToBeSentKeepsTheTexturePlaceAnotherContextDropped) {
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, 64));

  GLuint textures[2] = {};
  glGenTextures(2, textures);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const std::vector<std::uint32_t> white(kSide * kSide, kWhite);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glFinish();

  Worker other;
  ASSERT_TRUE(other.run([&] {
    if (!wglMakeCurrent(b.dc, b.context)) return false;
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    return true;
  }));
  EXPECT_EQ(other.run([&] {
    glClear(GL_COLOR_BUFFER_BIT);
    texturedSquare(0.5f);
    glFinish();
    const std::vector<int> drawn = middlePixel();
    glClear(GL_COLOR_BUFFER_BIT);
    texturedSquare(0.5f);
    return drawn;
  }),
            (std::vector<int>{255, 255, 255}))
      << "first drawn";

  // A blue image of twice the size, then a red texture of that size.
  const std::vector<std::uint32_t> blue(4 * kSide * kSide, 0xFFFF0000);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2 * kSide, 2 * kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
  texturedSquare(0.5f);
  glFinish();
  const std::vector<std::uint32_t> red(4 * kSide * kSide, 0xFF0000FF);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2 * kSide, 2 * kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
  texturedSquare(0.5f);
  glFinish();

  const std::vector<int> sent = other.run([&] {
    glFinish();
    return middlePixel();
  });
  EXPECT_TRUE(sent == (std::vector<int>{255, 255, 255}) || sent == (std::vector<int>{0, 0, 255}))
      << "the square sent after: " << sent[0] << ", " << sent[1] << ", " << sent[2];
  EXPECT_EQ(other.run([&] {
    glClear(GL_COLOR_BUFFER_BIT);
    texturedSquare(0.5f);
    glFinish();
    return middlePixel();
  }),
            (std::vector<int>{0, 0, 255}))
      << "drawn again";
  other.run([&] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteTextures(2, textures);
  closeSharing(b, a);
}

// A texture deleted while another context of the process, current on a
// thread of its own, is idle keeps its place in texture memory only until
// that context has sent its words: a finish with nothing waiting to be sent
// is enough, the kernel then holds no more than before the texture was made.
TEST_F(RoadTest, ATextureDeletedBesideAnIdleContextIsFreedOnceThatContextFinishes) {
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, 64));
  const std::vector<std::uint32_t> white(kSide * kSide, kWhite);
  auto drawDeleted = [&] {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glEnable(GL_TEXTURE_2D);
    texturedSquare(0.5f);
    glFinish();
    glDeleteTextures(1, &texture);
    glFinish();
  };
  Worker other;
  ASSERT_TRUE(other.run([&] {
    if (!wglMakeCurrent(b.dc, b.context)) return false;
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    return true;
  }));
  // What the road keeps for the context's life once it has textured
  // settles first.
  drawDeleted();
  other.run([] { glFinish(); });
  const std::size_t before = qlp::kernelAllocations();

  drawDeleted();
  EXPECT_GT(qlp::kernelAllocations(), before) << "the place waits for the idle context";
  other.run([] { glFinish(); });
  EXPECT_EQ(qlp::kernelAllocations(), before) << "after the idle context finished";

  other.run([&] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  closeSharing(b, a);
}
// Two contexts share textures, each current on a thread of its own. The
// other context draws with a texture, then binds another. This context
// deletes the first texture, whose node in the device module's table of
// textures goes back to its free list, and draws a square with a new
// texture, which takes that node; the square waits unsent. The other
// context then binds its new texture (validated for a raster position, with
// nothing drawn) and places one texture after another until texture memory
// has been filled over. The waiting square, sent after, shows its own
// texture: the node the other context remembered is no longer its own, so
// its bind leaves the new texture marked in use, and the texture keeps its
// place.
TEST_F(RoadTest, ASquareWaitingToBeSentKeepsItsPlaceWhileAnotherContextFillsTextureMemory) {
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, 64));

  // The first texture, which the other context draws with, and the one it
  // binds next.
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  const std::vector<std::uint32_t> white(kSide * kSide, kWhite);
  for (GLuint texture : textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    nearestFilters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();

  Worker other;
  EXPECT_EQ(other.run([&] {
    if (!wglMakeCurrent(b.dc, b.context)) return std::vector<int>{};
    const std::vector<int> drawn = drawnWith(textures[0]);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    return drawn;
  }),
            (std::vector<int>{255, 255, 255}))
      << "first drawn";

  // The first texture goes; a luminance texture of its own key takes its
  // node, and a square drawn with it waits.
  glDeleteTextures(1, &textures[0]);
  constexpr std::uint8_t kMine = 0x40;
  const std::vector<std::uint8_t> mineTexels(kSide * kSide, kMine);
  GLuint mine = 0;
  glGenTextures(1, &mine);
  glBindTexture(GL_TEXTURE_2D, mine);
  nearestFilters();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, kSide, kSide, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, mineTexels.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  texturedSquare(0.5f);

  constexpr GLsizei kFillWidth = 512;
  std::vector<GLuint> fills;
  other.run([&] {
    glRasterPos2f(0.0f, 0.0f);
    fills = fillTextureMemory(GL_LUMINANCE, kFillWidth, std::vector<std::uint8_t>(kFillWidth, 0xC0));
  });

  glFinish();
  EXPECT_EQ(middlePixel(), (std::vector<int>{kMine, kMine, kMine})) << "the square sent after the other context's textures";
  other.run([&] {
    glDeleteTextures(static_cast<GLsizei>(fills.size()), fills.data());
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteTextures(1, &mine);
  glDeleteTextures(1, &textures[1]);
  closeSharing(b, a);
}

// What this context does to the texture the other context's square samples,
// before it fills texture memory.
enum class Drop {
  Rebound,            // binds another texture while the square waits unsent
  ReboundBeforehand,  // binds another texture before the other context sends its words and draws the square
  Reshaped,           // as ReboundBeforehand, then gives the texture an image of another size (its
                      // copy in texture memory goes) while the square waits
};
struct PlaceCase {
  const char* name;
  Drop drop;
};
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class TexturePlaceRoad : public OnPathRoad<std::tuple<Path, PlaceCase>> {};

// Two contexts share textures, each current on a thread of its own, and both
// have drawn with one of them. The other context's square drawn with it
// waits unsent while this context binds another texture (or has bound it
// before, and may give the first another image of the same colour) and then
// places one texture after another until texture memory has been filled
// over. The square, sent after, shows its own texture, not one of the
// textures placed meanwhile.
TEST_P(TexturePlaceRoad, AnotherContextsWaitingSquareKeepsItsTextureWhileThisContextFillsTextureMemory) {
  const PlaceCase& c = std::get<1>(GetParam());
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, 64));

  auto rgbaTexels = [](int count, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < count; ++i) texels.insert(texels.end(), {r, g, b, 0xFF});
    return texels;
  };
  const std::vector<int> kShared = {0x33, 0x99, 0xCC};
  GLuint shared = 0;
  glGenTextures(1, &shared);
  glBindTexture(GL_TEXTURE_2D, shared);
  nearestFilters();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgbaTexels(kSide * kSide, 0x33, 0x99, 0xCC).data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glClear(GL_COLOR_BUFFER_BIT);
  texturedSquare(0.5f);
  glFinish();
  EXPECT_EQ(middlePixel(), kShared) << "drawn here first";

  Worker other;
  EXPECT_EQ(other.run([&] {
    if (!wglMakeCurrent(b.dc, b.context)) return std::vector<int>{};
    return drawnWith(shared);
  }),
            kShared)
      << "drawn in the other context first";

  // A luminance texture (another descriptor's), bound here, given its
  // image and sent; then validated for a raster position, with nothing
  // drawn (the bind takes back the first texture's in-use mark).
  GLuint another = 0;
  glGenTextures(1, &another);
  glBindTexture(GL_TEXTURE_2D, another);
  nearestFilters();
  const std::vector<std::uint8_t> anotherTexels(kSide * kSide, 0x40);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, kSide, kSide, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, anotherTexels.data());
  glFinish();
  if (c.drop != Drop::Rebound) {
    glRasterPos2f(0.0f, 0.0f);
    glFinish();
  }
  other.run([] {
    glFinish();
    glClear(GL_COLOR_BUFFER_BIT);
    texturedSquare(0.5f);
  });
  if (c.drop == Drop::Rebound) glRasterPos2f(0.0f, 0.0f);
  if (c.drop == Drop::Reshaped) {
    glBindTexture(GL_TEXTURE_2D, shared);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2 * kSide, 2 * kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgbaTexels(4 * kSide * kSide, 0x33, 0x99, 0xCC).data());
  }

  constexpr GLsizei kFillWidth = 256;
  const std::vector<GLuint> fills = fillTextureMemory(GL_RGBA, kFillWidth, rgbaTexels(kFillWidth, 0xF0, 0x01, 0x02));

  EXPECT_EQ(other.run([] {
    glFinish();
    return middlePixel();
  }),
            kShared)
      << "the other context's square sent after the textures placed here";
  other.run([&] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteTextures(static_cast<GLsizei>(fills.size()), fills.data());
  glDeleteTextures(1, &another);
  glDeleteTextures(1, &shared);
  closeSharing(b, a);
}

INSTANTIATE_TEST_SUITE_P(
    BothPaths, TexturePlaceRoad,
    ::testing::Combine(::testing::Values(Path::Hardware, Path::Software),
                       ::testing::Values(PlaceCase{"Rebound", Drop::Rebound},
                                         PlaceCase{"ReboundBeforehand", Drop::ReboundBeforehand},
                                         PlaceCase{"Reshaped", Drop::Reshaped})),
    [](const ::testing::TestParamInfo<std::tuple<Path, PlaceCase>>& info) {
      return BothPathsRoad::pathName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace qltest

// Client images compiled into display lists on the real chain: each table
// row's calls made immediately, compiled then called, and compiled and
// executed then called, from fresh contexts, compared by the first error,
// the current values and what the row reads back (texture images through
// glGetTexImage, pixels through glReadPixels). The client data is spoiled
// after the calls, so a list that kept too little of an image shows it.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "icd/icd_extensions.h"
#include "road_fixture.h"
#include "support/dl_differential.h"

namespace qltest {
namespace {

// The client data the rows' images come from.
struct Client {
  GLubyte bytes[512];
  GLushort shorts[256];
  GLfloat floats[64];
  void fill() {
    for (int i = 0; i < 512; ++i) bytes[i] = static_cast<GLubyte>(i * 37 + 11);
    for (int i = 0; i < 256; ++i) shorts[i] = static_cast<GLushort>(i * 4099 + 7);
    for (int i = 0; i < 64; ++i) floats[i] = 0.015625f * static_cast<GLfloat>((i * 5) % 64);
  }
  void spoil() {
    std::fill(std::begin(bytes), std::end(bytes), GLubyte{0xEE});
    std::fill(std::begin(shorts), std::end(shorts), GLushort{0xEEEE});
    std::fill(std::begin(floats), std::end(floats), 0.5f);
  }
};
Client& client() {
  static Client data;
  return data;
}

template <typename Proc>
Proc extension(const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

void texImage3D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  extension<PFN_glTexImage3DEXT>("glTexImage3DEXT")(target, level, internalFormat, width, height, depth, border,
                                                     format, type, pixels);
}

void texSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width, GLsizei height,
                   GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels) {
  extension<PFN_glTexSubImage3DEXT>("glTexSubImage3DEXT")(target, level, x, y, z, width, height, depth, format, type,
                                                           pixels);
}

DlRow imageRow(const char* name, void (*calls)(), std::vector<GLfloat> (*readings)()) {
  DlRow row{name, [calls] {
              client().fill();
              calls();
              client().spoil();
            }};
  row.readings = readings;
  return row;
}

// The level-0 images of the three targets as RGBA bytes.
std::vector<GLfloat> textureImages() {
  std::vector<GLfloat> values;
  for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D_EXT}) {
    std::vector<GLubyte> texels(4 * 4 * 4 * 4, 0x55);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    values.insert(values.end(), texels.begin(), texels.end());
  }
  return values;
}

class ListImageRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    arms.freshContext = [this](bool) {
      if (w.context != nullptr) close(w);
      ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 64, 64));
    };
  }
  void TearDown() override {
    if (w.context != nullptr) close(w);
    RoadTest::TearDown();
  }
  GlWindow w;
  DlArms arms;
};

TEST_F(ListImageRoad, TextureImagesOfEveryComponentOrderActAsTheImmediateCalls) {
  const DlRow rows[] = {
      imageRow("BGR and BGRA images of each target",
               [] {
                 glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 4, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, client().bytes);
                 glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, client().bytes);
                 texImage3D(GL_TEXTURE_3D_EXT, 0, GL_RGB, 4, 4, 4, 0, GL_BGR_EXT, GL_UNSIGNED_SHORT, client().shorts);
               },
               textureImages),
  };
  for (const DlRow& row : rows) dlCompareArms(row, arms);
}

// Sub-images and pixel rectangles in every format the immediate calls take.
TEST_F(ListImageRoad, SubImagesAndPixelRectanglesTakeWhatTheImmediateCallsTake) {
  const DlRow rows[] = {
      imageRow("BGR and BGRA sub-images",
               [] {
                 glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes + 100);
                 glTexSubImage1D(GL_TEXTURE_1D, 0, 1, 2, GL_BGR_EXT, GL_UNSIGNED_BYTE, client().bytes);
                 glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes + 200);
                 glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 3, GL_BGRA_EXT, GL_UNSIGNED_BYTE, client().bytes);
               },
               textureImages),
      imageRow("a depth sub-image",
               [] {
                 glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                              client().floats);
                 glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, client().floats + 20);
               },
               [] {
                 GLfloat depths[16] = {};
                 glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
                 return std::vector<GLfloat>(std::begin(depths), std::end(depths));
               }),
      imageRow("BGR and BGRA pixel rectangles",
               [] {
                 glRasterPos2f(-1, -1);
                 glDrawPixels(4, 2, GL_BGR_EXT, GL_UNSIGNED_BYTE, client().bytes);
                 glRasterPos2f(-1, 0);
                 glDrawPixels(3, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, client().bytes + 40);
               },
               [] {
                 std::vector<GLubyte> pixels(64 * 2 * 4, 0x55);
                 glReadPixels(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                 glReadPixels(0, 32, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data() + 64);
                 return std::vector<GLfloat>(pixels.begin(), pixels.end());
               }),
  };
  for (const DlRow& row : rows) dlCompareArms(row, arms);
}

// A list's texture image is given again by each call of the list: what a
// sub-image or a copy made to the bound texture after one call is gone
// after the next, as it is when the image call is made again at once.
TEST_F(ListImageRoad, EachCallOfAListGivesItsTextureImageAgain) {
  struct Case {
    const char* what;
    GLenum target;
    void (*change)();
  };
  const Case cases[] = {
      {"a 2D sub-image", GL_TEXTURE_2D,
       [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes + 300); }},
      {"a 2D copy", GL_TEXTURE_2D, [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 0, 0, 3, 2); }},
      {"a 1D sub-image", GL_TEXTURE_1D,
       [] { glTexSubImage1D(GL_TEXTURE_1D, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes + 300); }},
      {"a 1D copy", GL_TEXTURE_1D, [] { glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 1, 0, 0, 2); }},
  };
  auto image = [](GLenum target) {
    std::vector<GLubyte> texels(4 * 4 * 4, 0x55);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arms.freshContext(false);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    client().fill();
    glNewList(1, GL_COMPILE);
    if (c.target == GL_TEXTURE_2D) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
    } else {
      glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, client().bytes);
    }
    glEndList();
    glCallList(1);
    const std::vector<GLubyte> given = image(c.target);
    c.change();
    EXPECT_NE(image(c.target), given) << "the change made";
    glCallList(1);
    EXPECT_EQ(image(c.target), given) << "the image given again";
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
}

// A box of a 3D texture replaced by a sub-image (skipping the client's
// first image) reads back in its place, the rest as it was; compiled into a
// list it gives the same.
TEST_F(ListImageRoad, AThreeDimensionalSubImageReadsBackInItsPlace) {
  constexpr int kSide = 4;
  constexpr int kBoxX = 1, kBoxY = 2, kBoxZ = 1, kBoxW = 2, kBoxH = 1, kBoxD = 2;
  auto calls = [] {
    std::vector<GLubyte> base(kSide * kSide * kSide * 4, 0x10);
    texImage3D(GL_TEXTURE_3D_EXT, 0, GL_RGBA, kSide, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, base.data());
    glPixelStorei(GL_UNPACK_SKIP_IMAGES_EXT, 1);
    texSubImage3D(GL_TEXTURE_3D_EXT, 0, kBoxX, kBoxY, kBoxZ, kBoxW, kBoxH, kBoxD, GL_RGBA, GL_UNSIGNED_BYTE,
                  client().bytes);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES_EXT, 0);
  };
  arms.freshContext(false);
  client().fill();
  calls();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  std::vector<GLubyte> back(kSide * kSide * kSide * 4, 0x55);
  glGetTexImage(GL_TEXTURE_3D_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  for (int z = 0; z < kSide; ++z) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const bool inBox = x >= kBoxX && x < kBoxX + kBoxW && y >= kBoxY && y < kBoxY + kBoxH && z >= kBoxZ &&
                           z < kBoxZ + kBoxD;
        // The client's images are kBoxW x kBoxH texels; the first is skipped.
        const int source = ((z - kBoxZ + 1) * kBoxH + (y - kBoxY)) * kBoxW + (x - kBoxX);
        for (int c = 0; c < 4; ++c) {
          const GLubyte expected = inBox ? client().bytes[source * 4 + c] : GLubyte{0x10};
          EXPECT_EQ(back[std::size_t(((z * kSide + y) * kSide + x) * 4 + c)], expected)
              << "texel " << x << ", " << y << ", " << z << " component " << c;
        }
      }
    }
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  dlCompareArms(imageRow("a 3D sub-image", calls, textureImages), arms);
}

}  // namespace
}  // namespace qltest

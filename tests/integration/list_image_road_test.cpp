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

}  // namespace
}  // namespace qltest

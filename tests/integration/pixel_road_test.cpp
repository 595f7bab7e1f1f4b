// glBitmap, glCopyPixels and glRasterPos through every deliverable to the
// board's frame buffer: the bitmap's set bits at the raster position less
// the origin in the raster colour, clipped to the window; the copy's source
// rectangle at the raster position; the raster colour from the current
// colour the hardware vertex path holds.
#include <algorithm>

#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kLeft = 64;
constexpr int kTop = 48;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::uint32_t backPixel(int x, int y) {
  return board::machine().board(0).frameBuffer().colourPixel(1, static_cast<std::uint32_t>(kLeft + x),
                                                            static_cast<std::uint32_t>(kTop + kHeight - 1 - y));
}

// One unit per pixel over the window, cleared to black.
void windowUnitsOnBlack() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, kWidth, 0.0, kHeight, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

TEST_F(RoadTest, ABitmapAndItsCopyLeaveGlsPixelsInTheFrameBuffer) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  // The current colour lives in the hardware; the raster position brings
  // it back as the raster colour.
  glColor3f(1.0f, 0.5f, 0.25f);
  glRasterPos2i(20, 30);
  GLfloat raster[4] = {};
  glGetFloatv(GL_CURRENT_RASTER_COLOR, raster);
  EXPECT_FLOAT_EQ(raster[0], 1.0f);
  EXPECT_FLOAT_EQ(raster[1], 0.5f);
  EXPECT_FLOAT_EQ(raster[2], 0.25f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLubyte bits[3 * 2] = {0xA5, 0x80, 0xFF, 0x00, 0x01, 0x80};
  glBitmap(9, 3, 2.0f, 1.0f, 0.0f, 0.0f, bits);
  glRasterPos2i(100, 120);
  glCopyPixels(18, 29, 9, 3, GL_COLOR);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  const std::uint32_t colour = 0xFF8040;  // (1, 0.5, 0.25) to the nearest 8-8-8
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 9; ++i) {
      const bool set = (bits[2 * j + i / 8] >> (7 - i % 8) & 1) != 0;
      SCOPED_TRACE(::testing::Message() << "bit " << i << ", " << j);
      EXPECT_EQ(backPixel(18 + i, 29 + j) & 0xFFFFFF, set ? colour : 0u);
      EXPECT_EQ(backPixel(100 + i, 120 + j) & 0xFFFFFF, set ? colour : 0u);
    }
  }
  EXPECT_EQ(backPixel(17, 29) & 0xFFFFFF, 0u);
  EXPECT_TRUE(boardClean());
  close(w);
}

// glDrawPixels of an RGBA image through the kernel's draw chain (the module
// sets the data port's byte lanes for colour around it) and glReadPixels of
// the same rectangle back: the frame buffer holds the image at the raster
// position, the client the same bytes, and a second read of a wider
// rectangle the clear colour beside it.
TEST_F(RoadTest, DrawnPixelsReachTheFrameBufferAndReadBackAsTheyWere) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  constexpr int kImageWidth = 5;
  constexpr int kImageHeight = 3;
  GLubyte image[kImageHeight][kImageWidth][4];
  for (int j = 0; j < kImageHeight; ++j) {
    for (int i = 0; i < kImageWidth; ++i) {
      image[j][i][0] = static_cast<GLubyte>(40 * i + 10);
      image[j][i][1] = static_cast<GLubyte>(70 * j + 5);
      image[j][i][2] = static_cast<GLubyte>(255 - 30 * i - 20 * j);
      image[j][i][3] = 255;
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glRasterPos2i(40, 50);
  glDrawPixels(kImageWidth, kImageHeight, GL_RGBA, GL_UNSIGNED_BYTE, image);
  GLubyte back[kImageHeight][kImageWidth + 1][4] = {};
  glReadPixels(40, 50, kImageWidth + 1, kImageHeight, GL_RGBA, GL_UNSIGNED_BYTE, back);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  for (int j = 0; j < kImageHeight; ++j) {
    for (int i = 0; i < kImageWidth; ++i) {
      SCOPED_TRACE(::testing::Message() << "pixel " << i << ", " << j);
      const std::uint32_t rgb = std::uint32_t{image[j][i][0]} << 16 | std::uint32_t{image[j][i][1]} << 8 |
                                image[j][i][2];
      EXPECT_EQ(backPixel(40 + i, 50 + j) & 0xFFFFFF, rgb);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(back[j][i][c], image[j][i][c]) << c;
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back[j][kImageWidth][c], 0) << "beside row " << j;
  }
  EXPECT_EQ(backPixel(39, 50) & 0xFFFFFF, 0u);

  // Stencil values after the colour draw: the data port's words pack four
  // of them, the first at the top; they read back in their order.
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  if (stencilBits >= 4) {
    const GLubyte stencil[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    glRasterPos2i(60, 70);
    glDrawPixels(8, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    GLubyte stencilBack[8] = {};
    glReadPixels(60, 70, 8, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencilBack);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(stencilBack[i], stencil[i]) << "stencil " << i;
  }
  EXPECT_TRUE(boardClean());
  close(w);
}

// An image wider than the kernel converts in one row, its raster position
// moved far left of the window (a glBitmap move keeps it valid): every
// window column shows its pixel, also those past the image's first 1600.
TEST_F(RoadTest, AnImageWiderThanTheKernelsRowIsDrawnWhole) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  constexpr int kImageWidth = 2000;
  std::vector<std::uint32_t> image(2 * kImageWidth);
  // Pixel i: red its low byte, green its high byte (never black).
  auto red = [](int i) { return static_cast<std::uint32_t>(i & 0xFF); };
  auto green = [](int i) { return static_cast<std::uint32_t>(i >> 8 | 0x10); };
  auto colour = [&](int i) { return red(i) << 16 | green(i) << 8; };  // as the board holds it
  for (int i = 0; i < kImageWidth; ++i) image[i] = image[kImageWidth + i] = 0xFF000000u | green(i) << 8 | red(i);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glRasterPos2f(100.25f, 10.25f);
  glBitmap(0, 0, 0.0f, 0.0f, -1600.0f, 0.0f, nullptr);  // x -1499.75: pixel 1500 in column 0
  glDrawPixels(kImageWidth, 2, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  for (int y = 10; y < 12; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(backPixel(x, y) & 0xFFFFFF, colour(1500 + x)) << "column " << x << ", row " << y;
    }
  }
  EXPECT_EQ(backPixel(0, 12) & 0xFFFFFF, 0u);
  EXPECT_TRUE(boardClean());
  close(w);
}

// Images from a raster position left of the window: the pixels left of
// column 0 are left out, not moved in. A stencil row at x -2.75 shows its
// fourth value in column 0; a colour row zoomed by 2 there covers column 0
// with its second pixel alone (the column's centre lies in it), then two
// columns each.
TEST_F(RoadTest, PixelsLeftOfTheWindowAreLeftOutNotMovedIn) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  auto fromLeftOfTheWindow = [](float y) {
    glRasterPos2f(1.25f, y);
    glBitmap(0, 0, 0.0f, 0.0f, -4.0f, 0.0f, nullptr);
  };
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  if (stencilBits >= 4) {
    const GLubyte stencil[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    fromLeftOfTheWindow(30.25f);
    glDrawPixels(8, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    GLubyte back[5] = {};
    glReadPixels(0, 30, 5, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], stencil[3 + i]) << "stencil column " << i;
  }
  const GLubyte colours[4][4] = {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}};
  fromLeftOfTheWindow(40.25f);
  glPixelZoom(2.0f, 1.0f);
  glDrawPixels(4, 1, GL_RGBA, GL_UNSIGNED_BYTE, colours);
  glPixelZoom(1.0f, 1.0f);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  const int reds[6] = {20, 30, 30, 40, 40, 0};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(backPixel(x, 40) >> 16 & 0xFF, static_cast<std::uint32_t>(reds[x])) << x;
  EXPECT_TRUE(boardClean());
  close(w);
}

// Stencil indices keep the buffer's bits wherever they are written: drawn
// with their high bits, or copied with an index offset that carries them
// past the buffer's largest value, they read back masked, and a clear
// leaves no bits of theirs behind, so that a copy repeated after it gives
// what the first gave.
TEST_F(RoadTest, StencilIndicesKeepTheBuffersBits) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  ASSERT_GT(stencilBits, 0);
  const GLuint largest = (1u << stencilBits) - 1;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const GLubyte drawn[4] = {0x51, 0x12, 0xFF, 0x0A};
  glRasterPos2i(10, 10);
  glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, drawn);
  GLubyte back[4] = {};
  glReadPixels(10, 10, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], drawn[i] & largest) << "drawn " << i;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glPixelTransferi(GL_INDEX_OFFSET, 80);
    glRasterPos2i(0, 0);
    glCopyPixels(0, 0, 4, 4, GL_STENCIL);
    glPixelTransferi(GL_INDEX_OFFSET, 0);
    glReadPixels(0, 0, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], 80 & largest) << "copied " << i;
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(boardClean());
  close(w);
}

// glDrawPixels of GL_DEPTH_COMPONENT: fragments at the raster colour whose
// depths are the image's, through the depth test into the depth buffer. A
// row of float depths and a row of unsigned shorts read back as drawn; a
// quad at depth 0.5 drawn after them with GL_LESS is hidden where the
// image is nearer and covers it where it is farther; with the depth mask
// off the image writes no depth; under a depth scale and bias it writes
// the scaled and biased depths. Both the board's geometry path and the
// module's software path give the same answers.
using DepthPixelsRoad = BothPathsRoad;

TEST_P(DepthPixelsRoad, DrawnDepthsReadBackAndHideWhatLiesBehindThem) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  constexpr int kCount = 4;
  const GLfloat floats[kCount] = {0.25f, 0.75f, 0.0f, 0.5f - 1.0f / 64};
  const GLushort shorts[kCount] = {0x4000, 0xC000, 0xFFFF, 0x8400};  // 0.25, 0.75, 1, about 0.516
  glColor3f(0.0f, 1.0f, 0.0f);
  glRasterPos2i(10, 20);
  glDrawPixels(kCount, 1, GL_DEPTH_COMPONENT, GL_FLOAT, floats);
  glRasterPos2i(10, 21);
  glDrawPixels(kCount, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, shorts);
  glDepthMask(GL_FALSE);
  glRasterPos2i(10, 22);
  glDrawPixels(kCount, 1, GL_DEPTH_COMPONENT, GL_FLOAT, floats);
  glDepthMask(GL_TRUE);
  glPixelTransferf(GL_DEPTH_SCALE, 0.5f);
  glPixelTransferf(GL_DEPTH_BIAS, 0.1f);
  glRasterPos2i(10, 23);
  glDrawPixels(kCount, 1, GL_DEPTH_COMPONENT, GL_FLOAT, floats);
  glPixelTransferf(GL_DEPTH_SCALE, 1.0f);
  glPixelTransferf(GL_DEPTH_BIAS, 0.0f);

  GLfloat back[4][kCount] = {};
  glReadPixels(10, 20, kCount, 4, GL_DEPTH_COMPONENT, GL_FLOAT, back);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(::testing::Message() << "column " << i);
    EXPECT_NEAR(back[0][i], floats[i], 1e-6);
    EXPECT_NEAR(back[1][i], shorts[i] / 65535.0, 1e-6);
    EXPECT_NEAR(back[2][i], 1.0, 1e-6) << "drawn with the depth mask off";
    EXPECT_NEAR(back[3][i], floats[i] * 0.5 + 0.1, 1e-6) << "drawn under a depth scale and bias";
    // The image's fragments take the raster colour.
    for (int row = 20; row < 24; ++row) EXPECT_EQ(backPixel(10 + i, row) & 0xFFFFFF, 0x00FF00u) << row;
  }

  // A red quad at window depth 0.5 over all three rows, depth-tested.
  glDepthFunc(GL_LESS);
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_QUADS);
  glVertex3f(5.0f, 15.0f, 0.0f);
  glVertex3f(30.0f, 15.0f, 0.0f);
  glVertex3f(30.0f, 30.0f, 0.0f);
  glVertex3f(5.0f, 30.0f, 0.0f);
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(::testing::Message() << "column " << i);
    const std::uint32_t overFloat = floats[i] < 0.5f ? 0x00FF00u : 0xFF0000u;
    const std::uint32_t overShort = shorts[i] < 0x8000 ? 0x00FF00u : 0xFF0000u;
    EXPECT_EQ(backPixel(10 + i, 20) & 0xFFFFFF, overFloat);
    EXPECT_EQ(backPixel(10 + i, 21) & 0xFFFFFF, overShort);
    EXPECT_EQ(backPixel(10 + i, 22) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(backPixel(10 + i, 23) & 0xFFFFFF, 0x00FF00u) << "every scaled depth lies below 0.5";
  }
  EXPECT_EQ(backPixel(9, 20) & 0xFFFFFF, 0xFF0000u);
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, DepthPixelsRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

// Zoomed images, drawn and copied: image pixel (i, j) becomes the fragments
// whose centres lie between x_r + zx i and x_r + zx (i + 1) across and
// between y_r + zy j and y_r + zy (j + 1) up, the lower and left edges
// included, whichever way the zoom points. The copy's source is the image
// drawn unzoomed elsewhere in the window.
using ZoomedPixelsRoad = BothPathsRoad;

TEST_P(ZoomedPixelsRoad, EachImagePixelCoversTheFragmentsItsZoomedRectangleEncloses) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  constexpr int kImageWidth = 3;
  constexpr int kImageHeight = 4;
  GLubyte image[kImageHeight][kImageWidth][4];
  auto rgb = [](int i, int j) {
    return static_cast<std::uint32_t>(60 * i + 30) << 16 | static_cast<std::uint32_t>(50 * j + 40) << 8 | 200u;
  };
  for (int j = 0; j < kImageHeight; ++j) {
    for (int i = 0; i < kImageWidth; ++i) {
      const std::uint32_t c = rgb(i, j);
      image[j][i][0] = static_cast<GLubyte>(c >> 16);
      image[j][i][1] = static_cast<GLubyte>(c >> 8);
      image[j][i][2] = static_cast<GLubyte>(c);
      image[j][i][3] = 255;
    }
  }
  constexpr int kRasterX = 40;
  constexpr int kRasterY = 40;
  constexpr int kSourceX = 200;
  constexpr int kSourceY = 100;
  // The image pixel whose zoomed rectangle holds the centre of window pixel
  // (x, y), or -1.
  auto covering = [](float zoom, int raster, int count, int at) {
    for (int n = 0; n < count; ++n) {
      const float a = static_cast<float>(raster) + zoom * static_cast<float>(n);
      const float b = a + zoom;
      const float centre = static_cast<float>(at) + 0.5f;
      if (std::min(a, b) <= centre && centre < std::max(a, b)) return n;
    }
    return -1;
  };
  struct Zoom {
    float x;
    float y;
  };
  const Zoom zooms[] = {{1, -1}, {1, -2}, {1, -0.5f}, {2, -1}, {-1, -1}, {-2, 0.5f}, {1, 2}};
  for (const bool copy : {false, true}) {
    for (const Zoom& z : zooms) {
      SCOPED_TRACE(::testing::Message() << (copy ? "copied" : "drawn") << " at zoom " << z.x << " x " << z.y);
      glClear(GL_COLOR_BUFFER_BIT);
      if (copy) {
        glRasterPos2i(kSourceX, kSourceY);
        glDrawPixels(kImageWidth, kImageHeight, GL_RGBA, GL_UNSIGNED_BYTE, image);
      }
      glRasterPos2i(kRasterX, kRasterY);
      glPixelZoom(z.x, z.y);
      if (copy) {
        glCopyPixels(kSourceX, kSourceY, kImageWidth, kImageHeight, GL_COLOR);
      } else {
        glDrawPixels(kImageWidth, kImageHeight, GL_RGBA, GL_UNSIGNED_BYTE, image);
      }
      glPixelZoom(1, 1);
      glFinish();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      int wrong = 0;
      for (int y = kRasterY - 12; y < kRasterY + 12; ++y) {
        for (int x = kRasterX - 12; x < kRasterX + 12; ++x) {
          const int i = covering(z.x, kRasterX, kImageWidth, x);
          const int j = covering(z.y, kRasterY, kImageHeight, y);
          const std::uint32_t want = i >= 0 && j >= 0 ? rgb(i, j) : 0u;
          const std::uint32_t got = backPixel(x, y) & 0xFFFFFF;
          if (got != want && wrong++ == 0) {
            ADD_FAILURE() << "window pixel " << x << ", " << y << ": " << std::hex << got << ", not " << want;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "pixels wrong";
    }
  }
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ZoomedPixelsRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

// Stencil indices drawn and copied go through the stencil write mask as a
// fragment's stencil writes do: the planes it leaves out keep what the
// clear put there. The copy's source is drawn beforehand with every plane
// enabled.
using StencilWriteMaskRoad = BothPathsRoad;

TEST_P(StencilWriteMaskRoad, DrawnAndCopiedIndicesChangeOnlyThePlanesTheMaskEnables) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWidth, kHeight));
  windowUnitsOnBlack();
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  ASSERT_GE(stencilBits, 4);
  const GLuint largest = (1u << stencilBits) - 1;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  struct Case {
    const char* name;
    GLuint cleared;
    GLuint mask;
    GLubyte index;
  };
  const Case cases[] = {
      {"the low two planes over 0", 0, 3, 5},
      {"the low two planes over 12", 12, 3, 5},
      {"planes 1 and 3 over 6", 6, 0xA, 9},
      {"no plane", 9, 0, 6},
      {"every plane", 12, largest, 5},
  };
  constexpr int kCount = 4;
  for (const bool copy : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (copy ? "copied: " : "drawn: ") << c.name);
      const std::vector<GLubyte> row(kCount, c.index);
      glStencilMask(largest);
      glClearStencil(static_cast<GLint>(c.cleared));
      glClear(GL_STENCIL_BUFFER_BIT);
      if (copy) {
        glRasterPos2i(100, 100);
        glDrawPixels(kCount, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, row.data());
      }
      glStencilMask(c.mask);
      glRasterPos2i(10, 10);
      if (copy) {
        glCopyPixels(100, 100, kCount, 1, GL_STENCIL);
      } else {
        glDrawPixels(kCount, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, row.data());
      }
      glStencilMask(largest);
      GLubyte back[kCount + 1] = {};
      glReadPixels(10, 10, kCount + 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      const GLuint want = ((c.cleared & ~c.mask) | (c.index & c.mask)) & largest;
      for (int i = 0; i < kCount; ++i) EXPECT_EQ(back[i], want) << "column " << i;
      EXPECT_EQ(back[kCount], c.cleared) << "beside the image";
    }
  }
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, StencilWriteMaskRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

// A colour that the pixel maps give, through the index-to-RGBA maps or
// through the colour maps under GL_MAP_COLOR, is stored as every colour
// is: the nearest of c (2^8 - 1). So is one that a scale gives, and one
// drawn as it is. Red 0.75, green 0.95 and blue 0.01 lie where a step of
// 1/256 would land one step high or low.
struct MappedColourCase {
  const char* name;
  void (*draw)();
};

constexpr GLfloat kMappedRgb[3] = {0.75f, 0.95f, 0.01f};

const MappedColourCase kMappedColourCases[] = {
    {"an index through the index-to-RGBA maps",
     [] {
       const GLenum maps[4] = {GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B, GL_PIXEL_MAP_I_TO_A};
       for (int c = 0; c < 4; ++c) {
         const GLfloat values[2] = {0.0f, c < 3 ? kMappedRgb[c] : 1.0f};
         glPixelMapfv(maps[c], 2, values);
       }
       const GLubyte index = 1;
       glDrawPixels(1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &index);
     }},
    {"a colour through the colour maps",
     [] {
       const GLenum maps[3] = {GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G, GL_PIXEL_MAP_B_TO_B};
       for (int c = 0; c < 3; ++c) {
         const GLfloat values[2] = {0.0f, kMappedRgb[c]};
         glPixelMapfv(maps[c], 2, values);
       }
       glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
       const GLfloat white[4] = {1, 1, 1, 1};
       glDrawPixels(1, 1, GL_RGBA, GL_FLOAT, white);
     }},
    {"a colour scaled",
     [] {
       glPixelTransferf(GL_RED_SCALE, kMappedRgb[0]);
       glPixelTransferf(GL_GREEN_SCALE, kMappedRgb[1]);
       glPixelTransferf(GL_BLUE_SCALE, kMappedRgb[2]);
       const GLfloat white[4] = {1, 1, 1, 1};
       glDrawPixels(1, 1, GL_RGBA, GL_FLOAT, white);
     }},
    {"a colour as it is",
     [] {
       const GLfloat colour[4] = {kMappedRgb[0], kMappedRgb[1], kMappedRgb[2], 1};
       glDrawPixels(1, 1, GL_RGBA, GL_FLOAT, colour);
     }},
};

using MappedColoursRoad = BothPathsRoad;

TEST_P(MappedColoursRoad, AMappedColourIsStoredAsTheNearestStep) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w, kLeft, kTop, kWidth, kHeight));
  constexpr std::uint32_t kWant = 191u << 16 | 242u << 8 | 3u;
  for (const MappedColourCase& c : kMappedColourCases) {
    SCOPED_TRACE(c.name);
    inFreshContext(w, [&] {
      windowUnitsOnBlack();
      glRasterPos2i(30, 40);
      c.draw();
      glFinish();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      EXPECT_EQ(backPixel(30, 40) & 0xFFFFFF, kWant) << std::hex << backPixel(30, 40);
    });
  }
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(w.window));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, MappedColoursRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest

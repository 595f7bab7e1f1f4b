// The fragments of glBitmap and glDrawPixels on the road: GL 1.1 3.6.4 and
// 3.7 make them fragments like any other, which take the raster position's
// texture coordinates and fog (3.8, 3.9). Each case draws a bitmap or a
// pixel rectangle and reads the board's pixels against GL's colour, on the
// device vertex path and with the module's acceleration off, on a board
// with its texture unit and on one without (where the device module
// textures itself). Texture images of colour indexes go through the same
// pixel path (3.8 with 3.6.3): every index becomes RGBA through the
// index-to-RGBA maps.
#include <array>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"

namespace qltest {
namespace {

constexpr int kLeft = 40;
constexpr int kTop = 30;
constexpr int kWindow = 64;
constexpr int kCorner = 20;  // the rectangle's lower left pixel
constexpr int kSide = 16;

using Rgba = std::array<double, 4>;

// The raster colour and the pixel rectangle's colour.
constexpr Rgba kColour = {0.8, 0.6, 0.4, 1.0};
// The 2 x 2 texture's texels, row t = 0 first; the raster position's
// texture coordinates (0.75, 0.25) take texel (1, 0).
constexpr std::uint8_t kTexels[4][4] = {
    {0x10, 0x20, 0x30, 0xFF}, {0xFF, 0x80, 0x40, 0x80}, {0x50, 0x60, 0x70, 0xFF}, {0x90, 0xA0, 0xB0, 0xFF}};
constexpr Rgba kTexel = {1.0, 128 / 255.0, 64 / 255.0, 128 / 255.0};
constexpr Rgba kEnvColour = {0.2, 0.9, 0.5, 1.0};
// GL_LINEAR fog from 2 to 10 at eye distance 4: f = 3/4.
constexpr Rgba kFogColour = {0.0, 0.2, 1.0, 1.0};
constexpr double kFogFactor = 0.75;

// A bitmap, a pixel rectangle of colours, one of depths (its fragments
// take the raster colour).
enum class Kind { Bitmap, Pixels, Depths };

struct PixelCase {
  const char* name;
  Kind kind;
  GLenum environment;  // 0: not textured
  bool fog;
  bool polygonOffset = false;  // GL_POLYGON_OFFSET_FILL on (no pixel takes it)
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

// GL's colour of the case's fragments (GL 1.1's texture functions on an
// RGBA texture, then fog).
Rgba glColour(const PixelCase& c) {
  Rgba out = kColour;
  const Rgba& t = kTexel;
  for (unsigned k = 0; k < 3; ++k) {
    switch (c.environment) {
      case GL_MODULATE:
        out[k] = kColour[k] * t[k];
        break;
      case GL_REPLACE:
        out[k] = t[k];
        break;
      case GL_DECAL:
        out[k] = kColour[k] * (1 - t[3]) + t[k] * t[3];
        break;
      case GL_BLEND:
        out[k] = kColour[k] * (1 - t[k]) + kEnvColour[k] * t[k];
        break;
      default:
        break;
    }
  }
  if (c.fog) {
    for (unsigned k = 0; k < 3; ++k) out[k] = kFogFactor * out[k] + (1 - kFogFactor) * kFogColour[k];
  }
  return out;
}

// Where the case runs: the geometry acceleration on or off, the board with
// or without its texture unit.
struct Side {
  bool accelerated;
  bool unit;
};

std::string sideName(const Side& s) {
  return std::string(s.accelerated ? "accelerated" : "unaccelerated") + (s.unit ? "" : "WithoutTextureUnit");
}

void PrintTo(const Side& s, std::ostream* out) { *out << sideName(s); }

// The side of a case's parameter: the parameter itself, or its last member.
const Side& sideOf(const Side& side) { return side; }
template <typename Param>
const Side& sideOf(const Param& param) {
  return std::get<1>(param);
}

// A road case run on one side.
template <typename Param>
class SideRoad : public RoadTest, public ::testing::WithParamInterface<Param> {
 protected:
  void SetUp() override {
    const Side& side = sideOf(this->GetParam());
    if (!side.unit) this->fitWithoutTextureUnit();
    if (!side.accelerated) {
      ASSERT_EQ(setenv("QLOGLINT_DSM_DISABLE_ACCELERATION", "1", 1), 0);
    }
    RoadTest::SetUp();
  }
  void TearDown() override {
    RoadTest::TearDown();
    unsetenv("QLOGLINT_DSM_DISABLE_ACCELERATION");
  }

  // Window pixel (x, y), y upwards, of the back buffer.
  static std::uint32_t windowPixel(int x, int y) {
    return hw().frameBuffer().colourPixel(1, static_cast<std::uint32_t>(kLeft + x),
                                          static_cast<std::uint32_t>(kTop + kWindow - 1 - y)) &
           0xFFFFFF;
  }

  // The window in a current context, its viewport and projection window
  // coordinates, the back buffer cleared.
  void openWindow(GlWindow& w) {
    ASSERT_NO_FATAL_FAILURE(bootDisplay());
    ASSERT_NO_FATAL_FAILURE(open(w, kLeft, kTop, kWindow, kWindow));
    glViewport(0, 0, kWindow, kWindow);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWindow, 0, kWindow, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
};

using PixelFragmentsRoad = SideRoad<std::tuple<PixelCase, Side>>;

TEST_P(PixelFragmentsRoad, FragmentsTakeTheRasterPositionsTextureAndFog) {
  const PixelCase& c = std::get<0>(GetParam());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w));
  glTranslatef(0, 0, -4);
  if (c.environment != 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(c.environment));
    const GLfloat envColour[4] = {static_cast<GLfloat>(kEnvColour[0]), static_cast<GLfloat>(kEnvColour[1]),
                                  static_cast<GLfloat>(kEnvColour[2]), static_cast<GLfloat>(kEnvColour[3])};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
    glEnable(GL_TEXTURE_2D);
  }
  if (c.fog) {
    const GLfloat fogColour[4] = {static_cast<GLfloat>(kFogColour[0]), static_cast<GLfloat>(kFogColour[1]),
                                  static_cast<GLfloat>(kFogColour[2]), 1};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 2);
    glFogf(GL_FOG_END, 10);
    glFogfv(GL_FOG_COLOR, fogColour);
    glEnable(GL_FOG);
  }
  if (c.polygonOffset) {
    glPolygonOffset(1, 1);
    glEnable(GL_POLYGON_OFFSET_FILL);
  }
  glColor4f(static_cast<GLfloat>(kColour[0]), static_cast<GLfloat>(kColour[1]), static_cast<GLfloat>(kColour[2]), 1);
  glTexCoord2f(0.75f, 0.25f);
  glRasterPos3f(kCorner + 0.5f, kCorner + 0.5f, 0);
  if (c.kind == Kind::Bitmap) {
    const std::vector<GLubyte> ones(kSide * kSide / 8, 0xFF);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBitmap(kSide, kSide, 0, 0, 0, 0, ones.data());
  } else if (c.kind == Kind::Depths) {
    const std::vector<GLfloat> depths(kSide * kSide, 0.5f);
    glDrawPixels(kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  } else {
    std::vector<GLubyte> pixels;
    for (int k = 0; k < kSide * kSide; ++k) {
      for (unsigned channel = 0; channel < 4; ++channel) {
        pixels.push_back(static_cast<GLubyte>(kColour[channel] * 255 + 0.5));
      }
    }
    glDrawPixels(kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  const Rgba want = glColour(c);
  int wrong = 0;
  for (int y = kCorner; y < kCorner + kSide; ++y) {
    for (int x = kCorner; x < kCorner + kSide; ++x) {
      const std::uint32_t p = windowPixel(x, y);
      bool near = true;
      for (unsigned k = 0; k < 3; ++k) {
        near = near && std::abs(static_cast<int>(p >> (16 - 8 * k) & 0xFF) - static_cast<int>(want[k] * 255 + 0.5)) <= 2;
      }
      if (!near && wrong++ == 0) {
        ADD_FAILURE() << "(" << x << ", " << y << ") holds " << std::hex << p << ", GL's colour is "
                      << static_cast<int>(want[0] * 255 + 0.5) << " " << static_cast<int>(want[1] * 255 + 0.5) << " "
                      << static_cast<int>(want[2] * 255 + 0.5);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Nothing beside the rectangle.
  EXPECT_EQ(windowPixel(kCorner - 1, kCorner), 0u);
  EXPECT_EQ(windowPixel(kCorner + kSide, kCorner + kSide - 1), 0u);
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<PixelCase, Side>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + sideName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Untextured, PixelFragmentsRoad,
                         ::testing::Combine(::testing::Values(PixelCase{"bitmapFogged", Kind::Bitmap, 0, true},
                                                              PixelCase{"pixelsFogged", Kind::Pixels, 0, true},
                                                              PixelCase{"depthsFogged", Kind::Depths, 0, true},
                                                              PixelCase{"depthsBesidePolygonOffset", Kind::Depths, 0,
                                                                        false, true}),
                                            ::testing::Values(Side{true, true}, Side{false, true}, Side{true, false},
                                                              Side{false, false})),
                         caseName);

std::vector<PixelCase> textureCases() {
  std::vector<PixelCase> out;
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"bitmap", Kind::Bitmap}, {"pixels", Kind::Pixels}, {"depths", Kind::Depths}};
  const struct {
    const char* name;
    GLenum mode;
  } functions[] = {{"Modulate", GL_MODULATE}, {"Replace", GL_REPLACE}, {"Decal", GL_DECAL}, {"Blend", GL_BLEND}};
  static std::vector<std::string> names;
  names.reserve(3 * 5);
  for (const auto& kind : kinds) {
    for (const auto& f : functions) {
      names.push_back(std::string(kind.name) + f.name);
      out.push_back({names.back().c_str(), kind.kind, f.mode, false});
    }
    names.push_back(std::string(kind.name) + "ModulateFogged");
    out.push_back({names.back().c_str(), kind.kind, GL_MODULATE, true});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Texture, PixelFragmentsRoad,
                         ::testing::Combine(::testing::ValuesIn(textureCases()),
                                            ::testing::Values(Side{true, true}, Side{false, true}, Side{true, false},
                                                              Side{false, false})),
                         caseName);

// ---- The fragment operations of a bitmap ----

// GL 1.1 3.7: a bitmap's fragments take the raster position's colour and
// window z and go through every per-fragment operation of chapter 4. Each
// case clears the window to kBackground, sets its state, draws (among other
// things) a 16 x 16 bitmap of ones at kCorner with the raster colour
// kBitmapColour at window z 0.5, and reads a pixel inside the bitmap and
// one beside it.
constexpr Rgba kBackground = {0.2, 0.4, 0.6, 0.0};
constexpr Rgba kBitmapColour = {0.8, 0.6, 0.4, 0.5};

struct Probe {
  int x;
  int y;
  Rgba rgb;
};

struct BitmapCase {
  const char* name;
  void (*draw)();
  std::vector<Probe> probes;
  int seen = -1;  // the occlusion test's result after the draw: 1 or 0; -1 not read
};

// The whole window in one colour at object z `z` (window z 0.5 - z / 20).
void wholeWindow(double r, double g, double b, float z) {
  glColor3d(r, g, b);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, z);
  glVertex3f(kWindow, 0, z);
  glVertex3f(kWindow, kWindow, z);
  glVertex3f(0, kWindow, z);
  glEnd();
}

void bitmapOfOnes() {
  glColor4d(kBitmapColour[0], kBitmapColour[1], kBitmapColour[2], kBitmapColour[3]);
  glRasterPos3f(kCorner + 0.5f, kCorner + 0.5f, 0);
  const std::vector<GLubyte> ones(kSide * kSide / 8, 0xFF);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBitmap(kSide, kSide, 0, 0, 0, 0, ones.data());
}

constexpr int kInside = kCorner + 2;
constexpr int kBeside = kCorner + kSide + 2;
constexpr Rgba kGreen = {0, 1, 0, 1};
constexpr Rgba kRed = {1, 0, 0, 1};

const BitmapCase kBitmapCases[] = {
    {"hidden by the depth test behind a nearer quad",
     [] {
       glEnable(GL_DEPTH_TEST);
       wholeWindow(0, 1, 0, 5);  // window z 0.25
       bitmapOfOnes();
     },
     {{kInside, kInside, kGreen}, {kBeside, kInside, kGreen}}},
    {"in front of a farther quad, its depth hides a quad drawn later",
     [] {
       glEnable(GL_DEPTH_TEST);
       wholeWindow(0, 1, 0, -5);  // 0.75
       bitmapOfOnes();
       wholeWindow(1, 0, 0, -2);  // 0.6
     },
     {{kInside, kInside, kBitmapColour}, {kBeside, kInside, kRed}}},
    {"blended over the background",
     [] {
       glEnable(GL_BLEND);
       glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       bitmapOfOnes();
     },
     {{kInside, kInside, {0.5, 0.5, 0.5, 1}}, {kBeside, kInside, kBackground}}},
    {"refused by the alpha test",
     [] {
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_GREATER, 0.6f);
       bitmapOfOnes();
     },
     {{kInside, kInside, kBackground}}},
    {"refused by the stencil test",
     [] {
       glEnable(GL_STENCIL_TEST);
       glStencilFunc(GL_EQUAL, 1, 0xF);
       bitmapOfOnes();
     },
     {{kInside, kInside, kBackground}}},
    {"its stencil operation marks where a later quad is drawn",
     [] {
       glEnable(GL_STENCIL_TEST);
       glStencilFunc(GL_ALWAYS, 5, 0xF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
       bitmapOfOnes();
       glStencilFunc(GL_EQUAL, 5, 0xF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
       wholeWindow(0, 1, 0, 0);
     },
     {{kInside, kInside, kGreen}, {kBeside, kInside, kBackground}}},
    {"combined by the logic op",
     [] {
       glEnable(GL_COLOR_LOGIC_OP);
       glLogicOp(GL_XOR);  // 0xCC9966 ^ 0x336699
       bitmapOfOnes();
     },
     {{kInside, kInside, {1, 1, 1, 1}}}},
    {"under a colour mask",
     [] {
       glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
       bitmapOfOnes();
     },
     {{kInside, kInside, {kBitmapColour[0], kBackground[1], kBitmapColour[2], 1}}}},
    {"within the scissor box",
     [] {
       glEnable(GL_SCISSOR_TEST);
       glScissor(0, 0, kCorner + kSide / 2, kWindow);
       bitmapOfOnes();
     },
     {{kInside, kInside, kBitmapColour}, {kCorner + kSide - 2, kInside, kBackground}}},
    {"seen by the occlusion test",
     [] {
       glEnable(GL_OCCLUSION_TEST_QL);
       bitmapOfOnes();
       glDisable(GL_OCCLUSION_TEST_QL);
     },
     {{kInside, kInside, kBitmapColour}},
     1},
    {"behind a nearer quad, not seen by the occlusion test",
     [] {
       glEnable(GL_DEPTH_TEST);
       wholeWindow(0, 1, 0, 5);
       glEnable(GL_OCCLUSION_TEST_QL);
       bitmapOfOnes();
       glDisable(GL_OCCLUSION_TEST_QL);
     },
     {{kInside, kInside, kGreen}},
     0},
};

using BitmapOperationsRoad = SideRoad<Side>;

TEST_P(BitmapOperationsRoad, FragmentsGoThroughEveryFragmentOperation) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(RoadTest::openWindow(w, kLeft, kTop, kWindow, kWindow));
  for (const BitmapCase& c : kBitmapCases) {
    SCOPED_TRACE(c.name);
    inFreshContext(w, [&] {
      glViewport(0, 0, kWindow, kWindow);
      glMatrixMode(GL_PROJECTION);
      glOrtho(0, kWindow, 0, kWindow, -10, 10);
      glMatrixMode(GL_MODELVIEW);
      glClearColor(static_cast<GLfloat>(kBackground[0]), static_cast<GLfloat>(kBackground[1]),
                   static_cast<GLfloat>(kBackground[2]), 0);
      glClearStencil(0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      c.draw();
      glFinish();
      if (c.seen >= 0) {
        GLboolean seen = 2;
        glGetBooleanv(GL_OCCLUSION_TEST_RESULT_QL, &seen);
        EXPECT_EQ(seen, c.seen != 0 ? GL_TRUE : GL_FALSE) << "the occlusion test's result";
      }
      for (const Probe& probe : c.probes) {
        const std::uint32_t p = windowPixel(probe.x, probe.y);
        for (unsigned k = 0; k < 3; ++k) {
          EXPECT_NEAR(static_cast<int>(p >> (16 - 8 * k) & 0xFF), probe.rgb[k] * 255, 2)
              << "(" << probe.x << ", " << probe.y << ") channel " << k << ": " << std::hex << p;
        }
      }
    });
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(w.window));
}

INSTANTIATE_TEST_SUITE_P(Sides, BitmapOperationsRoad,
                         ::testing::Values(Side{true, true}, Side{false, true}, Side{true, false}, Side{false, false}),
                         [](const auto& info) { return sideName(info.param); });

// ---- Texture images of colour indexes ----

// A 2 x 2 texture of the indexes 0 to 3, given at once or from a list
// (compiled, then called), drawn under GL_REPLACE over a quad: each
// quarter shows its index through I_TO_R, I_TO_G, I_TO_B and I_TO_A. With
// GL_MAP_COLOR off (the maps apply all the same), or on with an index shift
// and offset (index i becomes 2 i + 1, masked by the maps' size of 8).
struct IndexCase {
  const char* name;
  bool list;
  bool transfer;
};

void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

constexpr int kMapSize = 8;
// Entry i of each map.
constexpr float kIndexMaps[4][kMapSize] = {{0.25f, 1.0f, 0.0f, 0.5f, 0.1f, 0.9f, 0.3f, 0.7f},
                                           {0.5f, 0.0f, 1.0f, 0.5f, 0.8f, 0.2f, 0.6f, 0.4f},
                                           {0.75f, 0.0f, 0.0f, 0.5f, 0.35f, 0.65f, 0.15f, 0.85f},
                                           {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};

using IndexTextureRoad = SideRoad<std::tuple<IndexCase, Side>>;

TEST_P(IndexTextureRoad, IndexTexelsComeThroughTheIndexToRgbaMaps) {
  const IndexCase& c = std::get<0>(GetParam());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(openWindow(w));
  for (int k = 0; k < 4; ++k) glPixelMapfv(static_cast<GLenum>(GL_PIXEL_MAP_I_TO_R + k), kMapSize, kIndexMaps[k]);
  if (c.transfer) {
    glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
    glPixelTransferi(GL_INDEX_SHIFT, 1);
    glPixelTransferi(GL_INDEX_OFFSET, 1);
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const GLubyte indexes[4] = {0, 1, 2, 3};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (c.list) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexes);
    glEndList();
    glCallList(list);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexes);
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glColor3f(0.5f, 0.5f, 0.5f);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(8, 8);
  glTexCoord2f(1, 0);
  glVertex2f(56, 8);
  glTexCoord2f(1, 1);
  glVertex2f(56, 56);
  glTexCoord2f(0, 1);
  glVertex2f(8, 56);
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  for (int texel = 0; texel < 4; ++texel) {
    const int index = c.transfer ? (2 * texel + 1) % kMapSize : texel;
    const int x = texel % 2 == 0 ? 20 : 44;
    const int y = texel / 2 == 0 ? 20 : 44;
    const std::uint32_t p = windowPixel(x, y);
    for (unsigned k = 0; k < 3; ++k) {
      EXPECT_NEAR(static_cast<int>(p >> (16 - 8 * k) & 0xFF), static_cast<int>(kIndexMaps[k][index] * 255), 2)
          << "texel " << texel << " (index " << index << "), channel " << k << ": " << std::hex << p;
    }
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(Indexes, IndexTextureRoad,
                         ::testing::Combine(::testing::Values(IndexCase{"atOnce", false, false},
                                                              IndexCase{"fromAList", true, false},
                                                              IndexCase{"shiftedAndMapped", false, true},
                                                              IndexCase{"shiftedAndMappedFromAList", true, true}),
                                            ::testing::Values(Side{true, true}, Side{false, true}, Side{true, false},
                                                              Side{false, false})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  sideName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace qltest

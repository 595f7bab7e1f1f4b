// Textured scenes on the road, drawn by the board's texture unit and by the
// device module's software-textured rasterizers (the board fitted without
// its texture unit), each with the geometry acceleration on and off: the
// pixels agree within 1/255 a channel, except along the primitives' edges.
//
// Each case runs itself four times as a fresh process (the board's fitting
// is fixed at boot), each run writing the window's pixels and its coverage
// to a file; the case then compares them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"
#include "support/program_run.h"

namespace qltest {
namespace {

constexpr int kWindow = 96;
constexpr const char* kOutEnv = "QL_TEXTURE_ROAD_OUT";
constexpr const char* kUnitsEnv = "QL_TEXTURE_ROAD_UNITS";

// While true the scenes draw untextured (the coverage pass).
bool gCoverage = false;

void enable(GLenum target) {
  if (!gCoverage) glEnable(target);
}

GLuint texture(GLenum target, int w, int h, int border, const std::vector<std::uint8_t>& rgba, GLenum minFilter,
               GLenum magFilter, GLenum wrap) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(target, name);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
  glTexImage2D(target, 0, GL_RGBA, w + 2 * border, h + 2 * border, border, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return name;
}

// An n x n texture of smoothly varying colours (no two texels alike).
std::vector<std::uint8_t> ramp(int n, int extra = 0) {
  std::vector<std::uint8_t> out;
  const int side = n + extra;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      out.push_back(static_cast<std::uint8_t>(255 * i / (side - 1)));
      out.push_back(static_cast<std::uint8_t>(255 * j / (side - 1)));
      out.push_back(static_cast<std::uint8_t>(0x30 + 0x90 * ((i + j) % 2)));
      out.push_back(static_cast<std::uint8_t>(0x40 + 0xB0 * (i % 2)));
    }
  }
  return out;
}

std::vector<std::uint8_t> checker(int n, std::array<std::uint8_t, 4> light, std::array<std::uint8_t, 4> dark) {
  std::vector<std::uint8_t> out;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const auto& c = (i + j) % 2 == 0 ? light : dark;
      out.insert(out.end(), c.begin(), c.end());
    }
  }
  return out;
}

void ortho() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWindow, 0, kWindow, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// A quad over window pixels [a, b) with texture coordinates from t0 to t1.
void quad(float a, float b, float t0, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(t0, t0);
  glVertex2f(a, a);
  glTexCoord2f(t1, t0);
  glVertex2f(b, a);
  glTexCoord2f(t1, t1);
  glVertex2f(b, b);
  glTexCoord2f(t0, t1);
  glVertex2f(a, b);
  glEnd();
}

void environment(GLenum mode) {
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
  const GLfloat colour[4] = {0.2f, 0.6f, 0.9f, 0.5f};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
}

// qldemo's quad: the 8 x 8 checker under GL_MODULATE.
void checkerQuad() {
  ortho();
  texture(GL_TEXTURE_2D, 8, 8, 0, checker(8, {0xFF, 0xFF, 0xFF, 0xFF}, {0x10, 0x20, 0x40, 0xFF}), GL_NEAREST,
          GL_NEAREST, GL_REPEAT);
  environment(GL_MODULATE);
  enable(GL_TEXTURE_2D);
  glColor3f(1.0f, 0.9f, 0.6f);
  quad(12, 84, 0, 1);
}

void rampQuad(GLenum filter, GLenum wrap, GLenum mode, float t0, float t1) {
  ortho();
  texture(GL_TEXTURE_2D, 8, 8, 0, ramp(8), filter, filter, wrap);
  environment(mode);
  enable(GL_TEXTURE_2D);
  glColor4f(0.9f, 0.7f, 0.5f, 0.8f);
  quad(12, 84, t0, t1);
}

// (Shifted off the texel boundaries, where the two sides may round apart.)
void nearestRepeat() { rampQuad(GL_NEAREST, GL_REPEAT, GL_REPLACE, -0.47f, 1.53f); }
void linearRepeat() { rampQuad(GL_LINEAR, GL_REPEAT, GL_REPLACE, -0.5f, 1.5f); }
void clampToEdge() { rampQuad(GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPLACE, -0.25f, 1.25f); }
void clampToBorder() {
  const GLfloat colour[4] = {0.1f, 0.8f, 0.3f, 1.0f};
  ortho();
  texture(GL_TEXTURE_2D, 8, 8, 0, ramp(8), GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_BORDER);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
  environment(GL_REPLACE);
  enable(GL_TEXTURE_2D);
  glColor3f(0.9f, 0.7f, 0.5f);
  quad(12, 84, -0.25f, 1.25f);
}
void clampWithBorder() {
  ortho();
  texture(GL_TEXTURE_2D, 8, 8, 1, ramp(8, 2), GL_LINEAR, GL_LINEAR, GL_CLAMP);
  environment(GL_REPLACE);
  enable(GL_TEXTURE_2D);
  glColor3f(0.9f, 0.7f, 0.5f);
  quad(12, 84, -0.25f, 1.25f);
}
void modulate() { rampQuad(GL_NEAREST, GL_REPEAT, GL_MODULATE, 0, 1); }
void decal() { rampQuad(GL_NEAREST, GL_REPEAT, GL_DECAL, 0, 1); }
void blend() { rampQuad(GL_NEAREST, GL_REPEAT, GL_BLEND, 0, 1); }
void replace() { rampQuad(GL_NEAREST, GL_REPEAT, GL_REPLACE, 0, 1); }

// A mipmapped checker on a floor receding from the eye, each level its
// own pair of colours. s runs along the depth and t stays the same, so
// that the texel coordinates change along one axis only: there GL's level
// of detail and the largest-derivative form the software samplers take are
// the same.
void mipmappedPerspective() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 20);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const std::array<std::uint8_t, 4> colours[5] = {
      {0xFF, 0x20, 0x20, 0xFF}, {0x20, 0xFF, 0x20, 0xFF}, {0x20, 0x20, 0xFF, 0xFF}, {0xFF, 0xFF, 0x20, 0xFF},
      {0x20, 0xFF, 0xFF, 0xFF}};
  for (int level = 0, n = 16; n >= 1; ++level, n /= 2) {
    const std::vector<std::uint8_t> texels = checker(n, colours[level], {0x40, 0x40, 0x40, 0xFF});
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  environment(GL_REPLACE);
  enable(GL_TEXTURE_2D);
  glColor3f(0.9f, 0.7f, 0.5f);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0.27f);
  glVertex3f(-1.5f, -1, -1.2f);
  glTexCoord2f(0, 0.27f);
  glVertex3f(1.5f, -1, -1.2f);
  glTexCoord2f(12, 0.27f);
  glVertex3f(1.5f, -1, -16);
  glTexCoord2f(12, 0.27f);
  glVertex3f(-1.5f, -1, -16);
  glEnd();
}

// s and t generated from the object position, then (eye-linear) with a
// modelview that moves and turns the quad.
void generated(GLenum mode) {
  ortho();
  texture(GL_TEXTURE_2D, 8, 8, 0, ramp(8), GL_NEAREST, GL_NEAREST, GL_REPEAT);
  environment(GL_REPLACE);
  const GLfloat sPlane[4] = {1.0f / 48, 0.0f, 0.0f, 0.1f};
  const GLfloat tPlane[4] = {0.0f, 1.0f / 40, 0.0f, 0.0f};
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, static_cast<GLint>(mode));
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, static_cast<GLint>(mode));
  glTexGenfv(GL_S, mode == GL_EYE_LINEAR ? GL_EYE_PLANE : GL_OBJECT_PLANE, sPlane);
  glTexGenfv(GL_T, mode == GL_EYE_LINEAR ? GL_EYE_PLANE : GL_OBJECT_PLANE, tPlane);
  if (!gCoverage) {
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
  }
  enable(GL_TEXTURE_2D);
  glTranslatef(48, 48, 0);
  glRotatef(20, 0, 0, 1);
  glTranslatef(-48, -48, 0);
  glColor3f(0.9f, 0.7f, 0.5f);
  quad(20, 76, 0, 0);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}
void objectLinear() { generated(GL_OBJECT_LINEAR); }
void eyeLinear() { generated(GL_EYE_LINEAR); }

// s and t sphere-mapped: a quad in front of the eye, turned, each corner
// with a normal of its own (the second quad scaled, its normals
// normalised), then a texture matrix on the mapped coordinates.
void sphereMap() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  texture(GL_TEXTURE_2D, 8, 8, 0, ramp(8), GL_LINEAR, GL_LINEAR, GL_REPEAT);
  environment(GL_REPLACE);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  if (!gCoverage) {
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
  }
  enable(GL_TEXTURE_2D);
  glColor3f(0.9f, 0.7f, 0.5f);
  const auto quad = [](float x0, float x1, float y0, float y1, float length) {
    const float n[4][3] = {{-0.6f, -0.3f, 0.74f}, {0.5f, -0.4f, 0.77f}, {0.3f, 0.6f, 0.74f}, {-0.4f, 0.5f, 0.77f}};
    const float p[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
      glNormal3f(n[k][0] * length, n[k][1] * length, n[k][2] * length);
      glVertex3f(p[k][0], p[k][1], 0);
    }
    glEnd();
  };
  glPushMatrix();
  glTranslatef(-0.3f, 0.1f, -2.5f);
  glRotatef(25, 1, 0.5f, 0);
  quad(-0.9f, 0.6f, -0.9f, 0.6f, 1.0f);
  glPopMatrix();
  glEnable(GL_NORMALIZE);
  glTranslatef(0.4f, -0.45f, -2.0f);
  glRotatef(-30, 0, 1, 0.3f);
  glScalef(0.5f, 0.5f, 0.5f);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(0.25f, 0, 0);
  glScalef(2, 2, 1);
  glMatrixMode(GL_MODELVIEW);
  quad(-0.6f, 0.6f, -0.6f, 0.6f, 3.0f);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_NORMALIZE);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

// Points of a mipmapped texture: a point's fragments take level 0 through
// the magnification filter (GL 1.1 3.8.1: ρ is 1 for a point), whatever
// the minification filter. Each point (5 x 5 pixels) sits off the texel
// centres, where the nearest and the linear filter differ.
void mipmappedPoints(GLenum minFilter, GLenum magFilter) {
  ortho();
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  for (int level = 0, n = 8; n >= 1; ++level, n /= 2) {
    const std::vector<std::uint8_t> texels =
        level == 0 ? ramp(8) : checker(n, {0x20, 0xE0, 0x20, 0xFF}, {0xE0, 0x20, 0xE0, 0xFF});
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  environment(GL_REPLACE);
  enable(GL_TEXTURE_2D);
  glColor3f(0.9f, 0.7f, 0.5f);
  glPointSize(5);
  glBegin(GL_POINTS);
  for (int j = 0; j < 9; ++j) {
    for (int i = 0; i < 9; ++i) {
      glTexCoord2f(0.03f + 0.11f * static_cast<float>(i), 0.07f + 0.109f * static_cast<float>(j));
      glVertex2f(10.5f + 9.0f * static_cast<float>(i), 10.5f + 9.0f * static_cast<float>(j));
    }
  }
  glEnd();
  glPointSize(1);
}
void pointsMagnifyNearest() { mipmappedPoints(GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST); }
void pointsMagnifyLinear() { mipmappedPoints(GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR); }

void textureMatrix() {
  ortho();
  texture(GL_TEXTURE_2D, 8, 8, 0, ramp(8), GL_NEAREST, GL_NEAREST, GL_REPEAT);
  environment(GL_REPLACE);
  enable(GL_TEXTURE_2D);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(0.3f, 0.1f, 0);
  glRotatef(30, 0, 0, 1);
  glScalef(1.5f, 2.0f, 1);
  glMatrixMode(GL_MODELVIEW);
  glColor3f(0.9f, 0.7f, 0.5f);
  quad(12, 84, 0, 1);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

struct RoadCase {
  const char* name;
  void (*scene)();
};

void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

class TextureUnitRoad : public RoadTest, public ::testing::WithParamInterface<RoadCase> {
 protected:
  static bool child() { return std::getenv(kOutEnv) != nullptr; }

  void SetUp() override {
    if (!child()) return;
    if (std::string(std::getenv(kUnitsEnv) != nullptr ? std::getenv(kUnitsEnv) : "1") == "0") fitWithoutTextureUnit();
    RoadTest::SetUp();
  }
  void TearDown() override {
    if (child()) RoadTest::TearDown();
  }

  static std::uint32_t backPixel(int x, int y) {
    return board::machine().board(0).frameBuffer().colourPixel(1, static_cast<std::uint32_t>(32 + x),
                                                               static_cast<std::uint32_t>(32 + kWindow - 1 - y)) &
           0xFFFFFF;
  }

  // The child: the scene, then its coverage, into the file.
  void drawInto(const std::string& path) {
    ASSERT_NO_FATAL_FAILURE(bootDisplay());
    GlWindow w;
    ASSERT_NO_FATAL_FAILURE(open(w, 32, 32, kWindow, kWindow));
    std::vector<std::uint32_t> out;
    for (bool coverage : {false, true}) {
      gCoverage = coverage;
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      GetParam().scene();
      glDisable(GL_TEXTURE_2D);
      glFinish();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      for (int y = 0; y < kWindow; ++y) {
        for (int x = 0; x < kWindow; ++x) out.push_back(backPixel(x, y));
      }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
    EXPECT_TRUE(boardClean());
    close(w);
  }

  // Runs this case in a fresh process on one side; its pixels and coverage.
  static std::vector<std::uint32_t> run(bool unit, bool accelerated, const std::string& tag) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = ::testing::TempDir() + "texture_road_" + std::to_string(::getpid()) + "_" + tag;
    std::string command = std::string(kOutEnv) + "=" + path + " " + kUnitsEnv + "=" + (unit ? "1" : "0") + " ";
    if (!accelerated) command += "QLOGLINT_DSM_DISABLE_ACCELERATION=1 ";
    command += "/proc/" + std::to_string(::getpid()) + "/exe --gtest_filter='" + std::string(info->test_suite_name()) +
               "." + info->name() + "' 2>&1";
    const ProgramRun result = runProgram(command);
    EXPECT_EQ(result.status, 0) << tag << ":\n" << result.output;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(2 * kWindow * kWindow));
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
    EXPECT_TRUE(file.good()) << tag << " wrote no pixels:\n" << result.output;
    std::remove(path.c_str());
    return pixels;
  }
};

// A pixel along an edge: its coverage differs from a neighbour's.
bool alongAnEdge(const std::vector<std::uint32_t>& p, int x, int y) {
  const std::size_t base = static_cast<std::size_t>(kWindow * kWindow);
  const auto covered = [&](int i, int j) {
    return i >= 0 && j >= 0 && i < kWindow && j < kWindow && p[base + static_cast<std::size_t>(j * kWindow + i)] != 0;
  };
  for (int j = y - 1; j <= y + 1; ++j) {
    for (int i = x - 1; i <= x + 1; ++i) {
      if (covered(i, j) != covered(x, y)) return true;
    }
  }
  return false;
}

TEST_P(TextureUnitRoad, TheTextureUnitAndTheSoftwareRasterizersDrawTheSamePixels) {
  if (child()) {
    drawInto(std::getenv(kOutEnv));
    return;
  }
  const std::vector<std::uint32_t> unit = run(true, true, "unit");
  const std::vector<std::uint32_t> software = run(false, true, "software");
  const std::vector<std::uint32_t> unitSoft = run(true, false, "unitUnaccelerated");
  const std::vector<std::uint32_t> softwareSoft = run(false, false, "softwareUnaccelerated");
  struct Side {
    const char* name;
    const std::vector<std::uint32_t>* pixels;
  };
  const Side others[] = {{"software", &software}, {"unitUnaccelerated", &unitSoft},
                         {"softwareUnaccelerated", &softwareSoft}};
  // The texture shows: the unit's pixels are not the coverage pass's.
  std::size_t textured = 0;
  for (int k = 0; k < kWindow * kWindow; ++k) {
    textured += unit[static_cast<std::size_t>(k)] != unit[static_cast<std::size_t>(kWindow * kWindow + k)];
  }
  EXPECT_GT(textured, std::size_t{kWindow * kWindow / 8}) << "the scene shows little of its texture";
  for (const Side& side : others) {
    int differing = 0;
    std::string first;
    for (int y = 0; y < kWindow; ++y) {
      for (int x = 0; x < kWindow; ++x) {
        const std::uint32_t a = unit[static_cast<std::size_t>(y * kWindow + x)];
        const std::uint32_t b = (*side.pixels)[static_cast<std::size_t>(y * kWindow + x)];
        bool near = true;
        for (int shift : {16, 8, 0}) near = near && std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) <= 1;
        if (near || alongAnEdge(unit, x, y) || alongAnEdge(*side.pixels, x, y)) continue;
        if (differing++ == 0) {
          char text[96];
          std::snprintf(text, sizeof text, "(%d, %d): unit %06X, %s %06X", x, y, a, side.name, b);
          first = text;
        }
      }
    }
    EXPECT_EQ(differing, 0) << side.name << " differs at " << differing << " pixels, first " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, TextureUnitRoad,
                         ::testing::Values(RoadCase{"checkerQuad", checkerQuad}, RoadCase{"nearestRepeat", nearestRepeat},
                                           RoadCase{"linearRepeat", linearRepeat},
                                           RoadCase{"mipmappedPerspective", mipmappedPerspective},
                                           RoadCase{"clampWithBorder", clampWithBorder},
                                           RoadCase{"clampToEdge", clampToEdge}, RoadCase{"clampToBorder", clampToBorder},
                                           RoadCase{"modulate", modulate}, RoadCase{"decal", decal},
                                           RoadCase{"blend", blend}, RoadCase{"replace", replace},
                                           RoadCase{"objectLinear", objectLinear}, RoadCase{"eyeLinear", eyeLinear},
                                           RoadCase{"textureMatrix", textureMatrix},
                                           RoadCase{"sphereMap", sphereMap},
                                           RoadCase{"pointsMagnifyNearest", pointsMagnifyNearest},
                                           RoadCase{"pointsMagnifyLinear", pointsMagnifyLinear}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest

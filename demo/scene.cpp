// The scene: a band across the lower half, a disc turning from frame to
// frame, a row of quads moving along the top and a lit bump on the right.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numbers>

namespace qldemo {
namespace {

constexpr float kTurnPerFrame = 0.25f;  // radians the disc's colours turn each frame
constexpr float kQuadStep = 0.05f;      // how far the quads move each frame

void band(GlCalls& gl, unsigned frame) {
  gl.call<glBegin>(GLenum{GL_TRIANGLE_STRIP});
  for (unsigned column = 0; column <= kStripColumns; ++column) {
    const float x = -1.0f + 2.0f * static_cast<float>(column) / kStripColumns;
    const float wave = 0.05f * std::sin(static_cast<float>(column + frame));
    const auto shade = static_cast<GLubyte>(column * 255 / kStripColumns);
    gl.call<glColor3ub>(shade, GLubyte{64}, static_cast<GLubyte>(255 - shade));
    gl.call<glVertex2f>(x, -0.9f + wave);
    gl.call<glColor3f>(0.2f, 0.8f, 0.4f);
    gl.call<glVertex2f>(x, -0.4f + wave);
  }
  gl.call<glEnd>();
}

// The disc is lit: a dome of normals (straight up at the centre, leaning
// out towards the rim) under GL_LIGHT0, its colours taken as the material's
// ambient and diffuse colours.
void disc(GlCalls& gl, unsigned frame) {
  constexpr float kRadius = 0.35f;
  constexpr float kLean = 0.6f;  // of the rim's normals, outwards
  gl.call<glEnable>(GLenum{GL_LIGHTING});
  gl.call<glEnable>(GLenum{GL_COLOR_MATERIAL});
  gl.call<glBegin>(GLenum{GL_TRIANGLE_FAN});
  gl.call<glColor4f>(1.0f, 1.0f, 1.0f, 1.0f);
  gl.call<glNormal3f>(0.0f, 0.0f, 1.0f);
  gl.call<glVertex3f>(0.0f, 0.1f, 0.0f);
  const float turn = kTurnPerFrame * static_cast<float>(frame);
  for (unsigned segment = 0; segment <= kFanSegments; ++segment) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) / kFanSegments;
    gl.call<glColor4ub>(static_cast<GLubyte>(127.5f + 127.5f * std::cos(angle + turn)),
                        static_cast<GLubyte>(127.5f + 127.5f * std::sin(angle + turn)), GLubyte{160}, GLubyte{255});
    gl.call<glNormal3f>(kLean * std::cos(angle), kLean * std::sin(angle), 0.8f);
    gl.call<glVertex3f>(kRadius * std::cos(angle), 0.1f + kRadius * std::sin(angle), 0.0f);
  }
  gl.call<glEnd>();
  gl.call<glDisable>(GLenum{GL_COLOR_MATERIAL});
  gl.call<glDisable>(GLenum{GL_LIGHTING});
}

// The row of quads; the last, at the top right, is drawn half transparent
// over what lies behind it (the background).
void quads(GlCalls& gl, unsigned frame) {
  constexpr float kSize = 0.15f;
  const float shift = std::fmod(kQuadStep * static_cast<float>(frame), 0.25f);
  auto quad = [&](unsigned index, float alpha) {
    const float x = -0.95f + shift + 0.24f * static_cast<float>(index);
    const float y = 0.65f;
    const float f = static_cast<float>(index) / kQuadCount;
    gl.call<glColor4f>(f, 0.3f, 1.0f - f, alpha);
    gl.call<glVertex2f>(x, y);
    gl.call<glVertex2f>(x + kSize, y);
    gl.call<glVertex2f>(x + kSize, y + kSize);
    gl.call<glVertex2f>(x, y + kSize);
  };
  gl.call<glBegin>(GLenum{GL_QUADS});
  for (unsigned index = 0; index + 1 < kQuadCount; ++index) quad(index, 1.0f);
  gl.call<glEnd>();
  gl.call<glEnable>(GLenum{GL_BLEND});
  gl.call<glBlendFunc>(GLenum{GL_SRC_ALPHA}, GLenum{GL_ONE_MINUS_SRC_ALPHA});
  gl.call<glBegin>(GLenum{GL_QUADS});
  quad(kQuadCount - 1, 0.5f);
  gl.call<glEnd>();
  gl.call<glDisable>(GLenum{GL_BLEND});
}

// A bump on the right: a bicubic patch whose inner control points are
// raised, evaluated on the grid with generated normals and lit.
void patch(GlCalls& gl, unsigned frame) {
  gl.call<glEnable>(GLenum{GL_LIGHTING});
  gl.call<glEnable>(GLenum{GL_COLOR_MATERIAL});
  const float glow = 0.5f + 0.5f * std::sin(static_cast<float>(frame));
  gl.call<glColor3f>(0.9f, 0.6f + 0.3f * glow, 0.2f);
  gl.call<glEvalMesh2>(GLenum{GL_FILL}, GLint{0}, GLint{kPatchRows}, GLint{0}, GLint{kPatchColumns});
  gl.call<glDisable>(GLenum{GL_COLOR_MATERIAL});
  gl.call<glDisable>(GLenum{GL_LIGHTING});
}

// The accumulation run's frame colours. Quarter steps are exact in binary,
// so each channel clears to a byte of its own (0, 63, 127, 191 or 255);
// every channel is lit in three frames of the four, so its average lies a
// quarter above a whole byte, away from the half where the accumulation's
// fixed point and a rounding to the nearest could part.
struct FrameColour {
  GLfloat red, green, blue;
};
constexpr FrameColour kAccumColours[] = {
    {1.0f, 0.25f, 0.0f},
    {0.5f, 0.0f, 0.75f},
    {0.0f, 0.75f, 0.5f},
    {0.25f, 0.5f, 1.0f},
};
static_assert(std::size(kAccumColours) == kAccumFrames);

// A grid on the left from client arrays: points of an unsigned-byte colour
// and a position, interleaved as GL_C4UB_V3F, drawn as two triangles a cell
// with glDrawElements and GL_UNSIGNED_SHORT indices; its colours shift from
// frame to frame. The arrays stay enabled (nothing else draws from arrays).
void grid(GlCalls& gl, unsigned frame) {
  struct Point {
    GLubyte rgba[4];
    GLfloat xyz[3];
  };
  static Point points[kGridRows * kGridColumns];
  static GLushort indices[kGridVertices];
  for (unsigned row = 0; row < kGridRows; ++row) {
    for (unsigned column = 0; column < kGridColumns; ++column) {
      Point& p = points[row * kGridColumns + column];
      p.rgba[0] = static_cast<GLubyte>(std::min(255u, 40 * column + 20 * frame));
      p.rgba[1] = static_cast<GLubyte>(60 * row);
      p.rgba[2] = static_cast<GLubyte>(255 - 40 * column);
      p.rgba[3] = 255;
      p.xyz[0] = -0.95f + 0.1f * static_cast<float>(column);
      p.xyz[1] = -0.3f + 0.1f * static_cast<float>(row);
      p.xyz[2] = 0.2f;
    }
  }
  unsigned at = 0;
  for (unsigned row = 0; row + 1 < kGridRows; ++row) {
    for (unsigned column = 0; column + 1 < kGridColumns; ++column) {
      const auto corner = static_cast<GLushort>(row * kGridColumns + column);
      const GLushort cell[6] = {corner,
                                static_cast<GLushort>(corner + 1),
                                static_cast<GLushort>(corner + kGridColumns),
                                static_cast<GLushort>(corner + 1),
                                static_cast<GLushort>(corner + kGridColumns + 1),
                                static_cast<GLushort>(corner + kGridColumns)};
      for (GLushort index : cell) indices[at++] = index;
    }
  }
  gl.call<glInterleavedArrays>(GLenum{GL_C4UB_V3F}, GLsizei{0}, static_cast<const GLvoid*>(points));
  gl.call<glDrawElements>(GLenum{GL_TRIANGLES}, static_cast<GLsizei>(kGridVertices), GLenum{GL_UNSIGNED_SHORT},
                          static_cast<const GLvoid*>(indices));
}

}  // namespace

void describeContext(GlCalls& gl, std::FILE* out) {
  struct Name {
    GLenum name;
    const char* label;
  };
  for (const Name& n : {Name{GL_VENDOR, "GL_VENDOR"}, Name{GL_RENDERER, "GL_RENDERER"},
                        Name{GL_VERSION, "GL_VERSION"}, Name{GL_EXTENSIONS, "GL_EXTENSIONS"}}) {
    const GLubyte* text = gl.call<glGetString>(n.name);
    std::fprintf(out, "qldemo: %s \"%s\"\n", n.label, text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  const GLenum names[] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
  GLint bits[std::size(names)] = {};
  for (std::size_t i = 0; i < std::size(names); ++i) gl.call<glGetIntegerv>(names[i], &bits[i]);
  std::fprintf(out, "qldemo: colour bits %d %d %d %d, depth bits %d, stencil bits %d\n", bits[0], bits[1], bits[2],
               bits[3], bits[4], bits[5]);
}

namespace {

// The label: "QL" and the frame's digit in 8 x 8 glyphs, the top row first
// as written here (glBitmap takes the bottom row first).
constexpr std::uint8_t kGlyphQ[kLabelHeight] = {0x3C, 0x42, 0x42, 0x42, 0x4A, 0x44, 0x3A, 0x00};
constexpr std::uint8_t kGlyphL[kLabelHeight] = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7E, 0x00};
constexpr std::uint8_t kDigits[10][kLabelHeight] = {
    {0x3C, 0x46, 0x4A, 0x52, 0x62, 0x42, 0x3C, 0x00}, {0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00},
    {0x3C, 0x42, 0x02, 0x0C, 0x30, 0x40, 0x7E, 0x00}, {0x3C, 0x42, 0x02, 0x1C, 0x02, 0x42, 0x3C, 0x00},
    {0x04, 0x0C, 0x14, 0x24, 0x7E, 0x04, 0x04, 0x00}, {0x7E, 0x40, 0x7C, 0x02, 0x02, 0x42, 0x3C, 0x00},
    {0x1C, 0x20, 0x40, 0x7C, 0x42, 0x42, 0x3C, 0x00}, {0x7E, 0x02, 0x04, 0x08, 0x10, 0x10, 0x10, 0x00},
    {0x3C, 0x42, 0x42, 0x3C, 0x42, 0x42, 0x3C, 0x00}, {0x3C, 0x42, 0x42, 0x3E, 0x02, 0x04, 0x38, 0x00},
};

}  // namespace

LabelBits labelBits(unsigned frame) {
  const std::uint8_t* glyphs[3] = {kGlyphQ, kGlyphL, kDigits[(frame + 1) % 10]};
  LabelBits bits{};
  for (unsigned row = 0; row < kLabelHeight; ++row) {
    for (unsigned g = 0; g < 3; ++g) bits[3 * row + g] = glyphs[g][kLabelHeight - 1 - row];
  }
  return bits;
}

namespace {

void label(GlCalls& gl, unsigned frame) {
  const LabelBits bits = labelBits(frame);
  GLint viewport[4] = {};
  gl.call<glGetIntegerv>(GLenum{GL_VIEWPORT}, viewport);
  // Window coordinates for the raster position; lighting and the depth test
  // left as the scene had them.
  gl.call<glPushAttrib>(GLbitfield{GL_ENABLE_BIT});
  gl.call<glDisable>(GLenum{GL_LIGHTING});
  gl.call<glDisable>(GLenum{GL_DEPTH_TEST});
  gl.call<glMatrixMode>(GLenum{GL_PROJECTION});
  gl.call<glPushMatrix>();
  gl.call<glLoadIdentity>();
  gl.call<glOrtho>(0.0, static_cast<double>(viewport[2]), 0.0, static_cast<double>(viewport[3]), -1.0, 1.0);
  gl.call<glMatrixMode>(GLenum{GL_MODELVIEW});
  gl.call<glPushMatrix>();
  gl.call<glLoadIdentity>();
  gl.call<glPixelStorei>(GLenum{GL_UNPACK_ALIGNMENT}, GLint{1});
  gl.call<glColor3f>(kLabelColour[0], kLabelColour[1], kLabelColour[2]);
  // A quarter pixel in: the bitmap takes the position's floor, the copy its
  // nearest pixel, either the same after the viewport's rounding.
  const GLint top = viewport[3] - kLabelY - static_cast<GLint>(kLabelHeight);
  const auto in = [](GLint v) { return static_cast<GLfloat>(v) + 0.25f; };
  gl.call<glRasterPos2f>(in(kLabelX), in(top));
  gl.call<glBitmap>(GLsizei{kLabelWidth}, GLsizei{kLabelHeight}, 0.0f, 0.0f, 0.0f, 0.0f,
                    static_cast<const GLubyte*>(bits.data()));
  gl.call<glRasterPos2f>(in(kLabelX), in(top - static_cast<GLint>(kLabelHeight) - kLabelCopyGap));
  gl.call<glCopyPixels>(GLint{kLabelX}, top, GLsizei{kLabelWidth}, GLsizei{kLabelHeight}, GLenum{GL_COLOR});
  gl.call<glPixelStorei>(GLenum{GL_UNPACK_ALIGNMENT}, GLint{4});
  gl.call<glPopMatrix>();
  gl.call<glMatrixMode>(GLenum{GL_PROJECTION});
  gl.call<glPopMatrix>();
  gl.call<glMatrixMode>(GLenum{GL_MODELVIEW});
  gl.call<glPopAttrib>();
}

}  // namespace

void setUpScene(GlCalls& gl, int width, int height) {
  gl.call<glViewport>(GLint{0}, GLint{0}, GLsizei{width}, GLsizei{height});
  gl.call<glClearColor>(0.05f, 0.05f, 0.15f, 1.0f);
  gl.call<glEnable>(GLenum{GL_DEPTH_TEST});
  // A light at infinity, up, to the right and in front of the scene.
  static constexpr GLfloat kLightDirection[4] = {0.4f, 0.6f, 1.0f, 0.0f};
  gl.call<glLightfv>(GLenum{GL_LIGHT0}, GLenum{GL_POSITION}, kLightDirection);
  gl.call<glEnable>(GLenum{GL_LIGHT0});
  gl.call<glColorMaterial>(GLenum{GL_FRONT_AND_BACK}, GLenum{GL_AMBIENT_AND_DIFFUSE});
  // The patch's control points, the same for every thread that sets up a
  // scene (computed once, never written after).
  struct PatchPoints {
    GLfloat p[4][4][3];
  };
  static constexpr PatchPoints kPatch = [] {
    PatchPoints points{};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
        points.p[i][j][0] = 0.45f + 0.16f * static_cast<float>(i);
        points.p[i][j][1] = -0.3f + 0.25f * static_cast<float>(j);
        points.p[i][j][2] = inner ? -0.4f : 0.0f;
      }
    }
    return points;
  }();
  gl.call<glMap2f>(GLenum{GL_MAP2_VERTEX_3}, 0.0f, 1.0f, GLint{12}, GLint{4}, 0.0f, 1.0f, GLint{3}, GLint{4},
                   &kPatch.p[0][0][0]);
  gl.call<glMapGrid2f>(GLint{kPatchRows}, 0.0f, 1.0f, GLint{kPatchColumns}, 0.0f, 1.0f);
  gl.call<glEnable>(GLenum{GL_MAP2_VERTEX_3});
  gl.call<glEnable>(GLenum{GL_AUTO_NORMAL});
}

const std::array<ListedCall, 7> kFrameSetUpCalls = {{
    {"glMatrixMode(GL_PROJECTION)", [](GlCalls& gl) { gl.call<glMatrixMode>(GLenum{GL_PROJECTION}); }},
    {"glLoadIdentity()", [](GlCalls& gl) { gl.call<glLoadIdentity>(); }},
    // The identity as an orthographic projection: near 1, far -1.
    {"glOrtho(-1, 1, -1, 1, 1, -1)", [](GlCalls& gl) { gl.call<glOrtho>(-1.0, 1.0, -1.0, 1.0, 1.0, -1.0); }},
    {"glMatrixMode(GL_MODELVIEW)", [](GlCalls& gl) { gl.call<glMatrixMode>(GLenum{GL_MODELVIEW}); }},
    {"glLoadIdentity()", [](GlCalls& gl) { gl.call<glLoadIdentity>(); }},
    {"glShadeModel(GL_SMOOTH)", [](GlCalls& gl) { gl.call<glShadeModel>(GLenum{GL_SMOOTH}); }},
    {"glEnable(GL_DEPTH_TEST)", [](GlCalls& gl) { gl.call<glEnable>(GLenum{GL_DEPTH_TEST}); }},
}};

GLuint compileFrameSetUp(GlCalls& gl) {
  const GLuint list = gl.call<glGenLists>(GLsizei{1});
  if (list == 0) return 0;
  gl.call<glNewList>(list, GLenum{GL_COMPILE});
  for (const ListedCall& listed : kFrameSetUpCalls) listed.call(gl);
  gl.call<glEndList>();
  return list;
}

GLuint compileRibbon(GlCalls& gl) {
  const GLuint list = gl.call<glGenLists>(GLsizei{1});
  if (list == 0) return 0;
  gl.call<glNewList>(list, GLenum{GL_COMPILE});
  gl.call<glBegin>(GLenum{GL_TRIANGLE_STRIP});
  for (unsigned column = 0; column <= kRibbonColumns; ++column) {
    const float f = static_cast<float>(column) / kRibbonColumns;
    const float x = 0.3f + 0.65f * f;
    for (float y : {0.86f, 0.94f}) {
      gl.call<glColor3f>(1.0f, f, 0.2f);
      gl.call<glNormal3f>(0.0f, 0.0f, 1.0f);
      gl.call<glVertex3f>(x, y + 0.02f * std::sin(6.0f * f), 0.0f);
    }
  }
  gl.call<glEnd>();
  gl.call<glEndList>();
  return list;
}

const char* listWay(const Counts& counts, bool software) {
  if (software) return "post-transform vertices of the software path";
  const auto chains = counts.escapes.find("QLCMD_EXECUTE_LIST_CHUNKS");
  if (chains != counts.escapes.end() && chains->second != 0) return "a chain of chunks the kernel ran";
  // A copied chunk holds vertex groups; streamed blocks go to the vertex
  // program as packets.
  return counts.executedVertices != 0 ? "a chunk copied into the command buffer"
                                      : "blocks streamed to the vertex program";
}

void drawFrame(GlCalls& gl, unsigned frame) {
  gl.call<glClear>(GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
  band(gl, frame);
  disc(gl, frame);
  quads(gl, frame);
  patch(gl, frame);
  grid(gl, frame);
  label(gl, frame);
  gl.call<glFinish>();
}

GLint pickCentre(GlCalls& gl, unsigned frame, int width, int height, std::span<GLuint> buffer) {
  gl.call<glSelectBuffer>(static_cast<GLsizei>(buffer.size()), buffer.data());
  gl.call<glRenderMode>(GLenum{GL_SELECT});
  gl.call<glInitNames>();
  gl.call<glPushName>(GLuint{0});
  // The region around the centre fills the view volume.
  gl.call<glMatrixMode>(GLenum{GL_PROJECTION});
  gl.call<glPushMatrix>();
  gl.call<glLoadIdentity>();
  gl.call<glScalef>(static_cast<GLfloat>(width) / 4.0f, static_cast<GLfloat>(height) / 4.0f, 1.0f);
  gl.call<glMatrixMode>(GLenum{GL_MODELVIEW});
  void (*const parts[])(GlCalls&, unsigned) = {band, disc, quads, patch, grid};
  static_assert(std::size(parts) == std::size(kPartNames));
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    gl.call<glLoadName>(static_cast<GLuint>(i + 1));
    parts[i](gl, frame);
  }
  gl.call<glMatrixMode>(GLenum{GL_PROJECTION});
  gl.call<glPopMatrix>();
  gl.call<glMatrixMode>(GLenum{GL_MODELVIEW});
  return gl.call<glRenderMode>(GLenum{GL_RENDER});
}

void clearFrame(GlCalls& gl, unsigned frame) {
  const FrameColour& c = kAccumColours[frame % kAccumFrames];
  gl.call<glClearColor>(c.red, c.green, c.blue, 1.0f);
  gl.call<glClear>(GLbitfield{GL_COLOR_BUFFER_BIT});
}

void accumulateFrame(GlCalls& gl, unsigned frame) {
  const GLenum operation = frame == 0 ? GLenum{GL_LOAD} : GLenum{GL_ACCUM};
  gl.call<glAccum>(operation, 1.0f / kAccumFrames);
  gl.call<glFinish>();
}

void returnBlend(GlCalls& gl) {
  gl.call<glAccum>(GLenum{GL_RETURN}, 1.0f);
  gl.call<glFinish>();
}

std::uint32_t blendOf(std::span<const std::uint32_t> pixels) {
  if (pixels.empty()) return 0;
  std::uint32_t blend = 0;
  for (unsigned shift : {16u, 8u, 0u}) {
    std::uint64_t sum = 0;
    for (std::uint32_t pixel : pixels) sum += pixel >> shift & 0xFF;
    blend |= static_cast<std::uint32_t>((2 * sum + pixels.size()) / (2 * pixels.size())) << shift;
  }
  return blend;
}

bool withinSteps(std::uint32_t a, std::uint32_t b, unsigned steps) {
  for (unsigned shift : {16u, 8u, 0u}) {
    const int difference = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    if (static_cast<unsigned>(std::abs(difference)) > steps) return false;
  }
  return true;
}

}  // namespace qldemo

// The texturing and pixel steps (see textured_quad.h).
#include "textured_quad.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qlp/board/board.h"
#include "qlp/board/machine.h"
#include "support/span_reader.h"

namespace qldemo {
namespace {

// The texture unit's registers as the demo names them.
struct UnitRegister {
  // Matched against the register address of the board's executed writes.
  std::uint32_t reg;
  const char* name;
};
// The table's order is the order of printing. A register the board was not written is left out of
// the line.
constexpr UnitRegister kUnitRegisters[] = {
    {0xCE1200, "slot"},          {0xCE1204, "mode"},         {0xCE1208, "levels"},
    {0xCE120C, "border"},        {0xCE1214, "sizes"},        {0xD21144, "environment colour"},
    {0xE00408, "environment"},   {0xE00404, "fragment mode"}, {0xCB0008, "geometry mode"},
};

// Texels are read as bytes R, G, B, A in memory, so on a little-endian machine red is the low
// byte: the dark square has red 0x10, green 0x20, blue 0x40.
constexpr std::uint32_t kCheckerLight = 0xFFFFFFFF;
constexpr std::uint32_t kCheckerDark = 0xFF402010;  // A, B, G, R from the top byte

// Texels go row by row from y = 0, the order glTexImage2D takes them in, so the first row lies at
// the texture's bottom (t = 0).
std::vector<std::uint32_t> checker() {
  std::vector<std::uint32_t> texels(kCheckerSide * kCheckerSide);
  for (int y = 0; y < kCheckerSide; ++y) {
    for (int x = 0; x < kCheckerSide; ++x) {
      // Squares alternate by the parity of their column plus row: texel (2, 0) lies in square (1,
      // 0), sum 1, dark; texel (2, 2) in square (1, 1), sum 2, light.
      const bool light = (x / kCheckerSquare + y / kCheckerSquare) % 2 == 0;
      texels[static_cast<std::size_t>(y * kCheckerSide + x)] = light ? kCheckerLight : kCheckerDark;
    }
  }
  return texels;
}

// The span unit's row register: one write opens each span.
constexpr std::uint32_t kSpanRow = 0xCC00E0;

// The pixels the board received as spans: their number and extent, then
// row by row the runs of one colour word (column range and word).
StepResult printSpans(const std::vector<qlp::board::RegWrite>& writes, std::FILE* out) {
  std::vector<qltest::SpanPixel> pixels = qltest::spanPixels(writes);
  // Leaving here on an empty list also keeps the front() and back() calls below valid.
  if (pixels.empty()) {
    return StepFailure{"draw the textured quad without the texture unit", "no pixel reached the board as a span"};
  }
  const auto spans = std::count_if(writes.begin(), writes.end(),
                                   [](const qlp::board::RegWrite& w) { return w.reg == kSpanRow; });
  // Row first, then column: the runs below need neighbours side by side, and front() and back()
  // then hold the lowest and highest row.
  std::sort(pixels.begin(), pixels.end(), [](const qltest::SpanPixel& a, const qltest::SpanPixel& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  // The sort does not give the column extent, since rows may start and end at different columns,
  // so it takes a pass over all pixels.
  int left = pixels.front().x;
  int right = left;
  for (const qltest::SpanPixel& p : pixels) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  }
  std::fprintf(out, "  spans: %zu pixels in %ld spans, columns %d to %d, rows %d to %d (rows upward)\n",
               pixels.size(), static_cast<long>(spans), left, right, pixels.front().y, pixels.back().y);
  // There is no step in the loop head: the inner loop moves i past each run, and uses up at least
  // one pixel per row.
  for (std::size_t i = 0; i < pixels.size();) {
    const int row = pixels[i].y;
    std::fprintf(out, "  row %d:", row);
    const char* separator = " ";
    while (i < pixels.size() && pixels[i].y == row) {
      std::size_t end = i + 1;
      // A run ends at a new row, a gap, a repeated column or another colour. Columns 10, 11, 12
      // and 14 of one colour print as 10..12 and 14..14.
      while (end < pixels.size() && pixels[end].y == row && pixels[end].x == pixels[end - 1].x + 1 &&
             pixels[end].color == pixels[i].color) {
        ++end;
      }
      std::fprintf(out, "%s%d..%d 0x%08X", separator, pixels[i].x, pixels[end - 1].x, pixels[i].color);
      separator = ", ";
      i = end;
    }
    std::fprintf(out, "\n");
  }
  return {};
}

// Identity projection and modelview matrices over the scene's, and back.
void identityMatrices(GlCalls& gl) {
  // Each call must be paired with restoreMatrices, or both stacks stay one matrix deeper.
  // Modelview is left as the current matrix mode.
  gl.call<glMatrixMode>(GLenum{GL_PROJECTION});
  gl.call<glPushMatrix>();
  gl.call<glLoadIdentity>();
  gl.call<glMatrixMode>(GLenum{GL_MODELVIEW});
  gl.call<glPushMatrix>();
  gl.call<glLoadIdentity>();
}
// The matrix mode ends as GL_MODELVIEW whatever it was before, because the callers' glPushAttrib
// masks do not include the transform group.
void restoreMatrices(GlCalls& gl) {
  gl.call<glMatrixMode>(GLenum{GL_PROJECTION});
  gl.call<glPopMatrix>();
  gl.call<glMatrixMode>(GLenum{GL_MODELVIEW});
  gl.call<glPopMatrix>();
}

}  // namespace

// Saves the state, draws, waits, copies the board's writes, and only then cleans up and prints.
// Printing comes last so that a GL error is reported instead of the results.
StepResult drawTexturedQuad(GlCalls& gl, std::FILE* out, QuadPath path) {
  const std::vector<std::uint32_t> texels = checker();
  GLuint name = 0;
  // These groups cover what is changed below: the enables, the texture binding and environment,
  // the current colour and the draw buffer. The matrices are saved separately.
  gl.call<glPushAttrib>(GLbitfield{GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT});
  gl.call<glDrawBuffer>(GLenum{GL_FRONT});
  gl.call<glDisable>(GLenum{GL_LIGHTING});
  gl.call<glDisable>(GLenum{GL_DEPTH_TEST});
  identityMatrices(gl);
  gl.call<glGenTextures>(GLsizei{1}, &name);
  gl.call<glBindTexture>(GLenum{GL_TEXTURE_2D}, name);
  // The default minifying filter needs mipmaps. With level 0 alone the texture would be incomplete
  // and the quad drawn untextured.
  gl.call<glTexParameteri>(GLenum{GL_TEXTURE_2D}, GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
  gl.call<glTexParameteri>(GLenum{GL_TEXTURE_2D}, GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
  gl.call<glTexImage2D>(GLenum{GL_TEXTURE_2D}, GLint{0}, GLint{GL_RGBA}, GLsizei{kCheckerSide},
                        GLsizei{kCheckerSide}, GLint{0}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                        static_cast<const GLvoid*>(texels.data()));
  gl.call<glTexEnvi>(GLenum{GL_TEXTURE_ENV}, GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_MODULATE});
  gl.call<glEnable>(GLenum{GL_TEXTURE_2D});
  // Modulation multiplies texel by colour, so light squares show this colour itself and dark ones
  // a darker mix: green 0x20 becomes about 29 of 255.
  gl.call<glColor3f>(1.0f, 0.9f, 0.6f);
  const float* q = kTexturedQuad;
  gl.call<glBegin>(GLenum{GL_QUADS});
  // Each corner is s, t, x, y, counterclockwise from the lower left, so the texture covers the
  // quad exactly once.
  const float corners[4][4] = {{0, 0, q[0], q[1]}, {1, 0, q[2], q[1]}, {1, 1, q[2], q[3]}, {0, 1, q[0], q[3]}};
  for (const auto& c : corners) {
    // The coordinate must come before its vertex, since glVertex takes the current one with it.
    gl.call<glTexCoord2f>(c[0], c[1]);
    gl.call<glVertex2f>(c[2], c[3]);
  }
  gl.call<glEnd>();
  // Waits until the quad is executed, so that its writes are in the board's stream when it is
  // read.
  gl.call<glFinish>();
  // The unit's words as the quad was drawn.
  const std::vector<qlp::board::RegWrite> writes = qlp::board::machine().board(0).executedWrites();
  GLboolean resident = GL_FALSE;
  // When all textures are resident, GL returns true and leaves the array untouched, so resident
  // alone would still read false. The print below therefore accepts either.
  const GLboolean all = gl.call<glAreTexturesResident>(GLsizei{1}, static_cast<const GLuint*>(&name), &resident);
  gl.call<glDeleteTextures>(GLsizei{1}, static_cast<const GLuint*>(&name));
  restoreMatrices(gl);
  gl.call<glPopAttrib>();
  gl.call<glFinish>();
  // Tested after the clean-up, so a failure also leaves the texture deleted and the state
  // restored.
  if (const GLenum error = gl.call<glGetError>(); error != GL_NO_ERROR) {
    return StepFailure{"draw the textured quad", "GL error " + std::to_string(error)};
  }
  std::fprintf(out, "qldemo: textured quad: a %d x %d checker texture under GL_MODULATE\n", kCheckerSide,
               kCheckerSide);
  std::fprintf(out, "  textures resident: %d of 1\n", all == GL_TRUE || resident == GL_TRUE ? 1 : 0);
  std::fprintf(out, "  texture unit:");
  const char* separator = "";
  for (const UnitRegister& unit : kUnitRegisters) {
    std::uint32_t value = 0;
    bool seen = false;
    // The scan runs to the end without stopping at a match, so the last value written to the
    // register is kept.
    for (const qlp::board::RegWrite& w : writes) {
      if (w.reg == unit.reg) {
        value = w.value;
        seen = true;
      }
    }
    // A flag rather than a test of the value, since zero may itself have been written.
    if (seen) {
      std::fprintf(out, "%s %s %06X 0x%08X", separator, unit.name, unit.reg, value);
      separator = ",";
    }
  }
  std::fprintf(out, "\n");
  if (path == QuadPath::Spans) return printSpans(writes, out);
  return {};
}

StepResult drawAndReadPixels(GlCalls& gl, std::FILE* out) {
  constexpr int kSide = kPixelImageSide;
  std::vector<std::uint32_t> image(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // With a side of 16 this is x * 17, running from 0 to 255 without rounding. Together with
      // green it gives each pixel its own colour, so a shifted image is noticed.
      const auto r = static_cast<std::uint32_t>(x * 255 / (kSide - 1));
      const auto g = static_cast<std::uint32_t>(y * 255 / (kSide - 1));
      image[static_cast<std::size_t>(y * kSide + x)] = 0xFF000000u | 0x80u << 16 | g << 8 | r;
    }
  }
  // Zero matches no drawn pixel, as each has blue 0x80, so a pixel that was not read back counts
  // as different.
  std::vector<std::uint32_t> back(image.size(), 0);
  // The pixel mode group holds the read buffer, and the current group the raster position.
  gl.call<glPushAttrib>(GLbitfield{GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT});
  gl.call<glDrawBuffer>(GLenum{GL_FRONT});
  gl.call<glReadBuffer>(GLenum{GL_FRONT});
  gl.call<glDisable>(GLenum{GL_DEPTH_TEST});
  gl.call<glDisable>(GLenum{GL_LIGHTING});
  identityMatrices(gl);
  // The image's corner a quarter pixel inside its pixel, through identity
  // matrices and the window's viewport.
  const float x = (static_cast<float>(kPixelImageX) + 0.25f) / (0.5f * static_cast<float>(Road::kWidth)) - 1.0f;
  // The viewport maps this back to about row 112.25. The quarter pixel keeps float rounding from
  // tipping the position into row 111.
  const float y = (static_cast<float>(kPixelImageY) + 0.25f) / (0.5f * static_cast<float>(Road::kHeight)) - 1.0f;
  // A raster position outside the view volume is invalid and glDrawPixels would then draw nothing,
  // so the corner must stay inside the window.
  gl.call<glRasterPos2f>(x, y);
  gl.call<glDrawPixels>(GLsizei{kSide}, GLsizei{kSide}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                        static_cast<const GLvoid*>(image.data()));
  gl.call<glFinish>();
  gl.call<glReadPixels>(GLint{kPixelImageX}, GLint{kPixelImageY}, GLsizei{kSide}, GLsizei{kSide}, GLenum{GL_RGBA},
                        GLenum{GL_UNSIGNED_BYTE}, static_cast<GLvoid*>(back.data()));
  restoreMatrices(gl);
  gl.call<glPopAttrib>();
  if (const GLenum error = gl.call<glGetError>(); error != GL_NO_ERROR) {
    return StepFailure{"draw and read pixels", "GL error " + std::to_string(error)};
  }
  int same = 0;
  for (std::size_t i = 0; i < image.size(); ++i) {
    // The visual keeps no alpha: compare the colour.
    same += (back[i] & 0xFFFFFF) == (image[i] & 0xFFFFFF) ? 1 : 0;
  }
  // Printed before the test, so the count appears on failure too.
  std::fprintf(out, "qldemo: glDrawPixels %d x %d RGBA at (%d, %d), glReadPixels gave back %d of %d pixels\n", kSide,
               kSide, kPixelImageX, kPixelImageY, same, kSide * kSide);
  if (same != kSide * kSide) {
    return StepFailure{"draw and read pixels",
                       std::to_string(kSide * kSide - same) + " pixels came back other than they were drawn"};
  }
  return {};
}

}  // namespace qldemo

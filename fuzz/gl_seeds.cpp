// The seed corpus of the GL-call fuzz program: a few short programs in its
// input format (gl_input.h): the demo's scene, lists that call lists,
// feedback and selection into tiny buffers, pixel calls under odd storage
// modes, textures of every target and format, client arrays, evaluators,
// contexts and windows made, shared, switched and deleted, the edge
// values where reading found paths without a guard, and consecutive
// primitives in lists; a few of them again with their lists compiled to
// merge.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "gl_input.h"

namespace qlfuzz::gl {
namespace {

// A program as the fuzz program reads it.
class Seed {
 public:
  explicit Seed(GlFormat format = GlFormat::DoubleRgba, std::vector<std::uint8_t> data = {}) {
    out_.put(static_cast<std::uint8_t>(format));
    out_.put(static_cast<std::uint16_t>(data.size()));
    out_.raw(data.data(), data.size());
  }

  // A GL command with its arguments in order (outputs take none): an
  // enumerant, an integer or a real by its value, a pointer by its code.
  Seed& gl(std::string_view name, std::initializer_list<double> args = {}) {
    const std::size_t at = commandIndex(name);
    if (at >= kGlCommands) {
      std::fprintf(stderr, "gl seeds: no command %.*s\n", static_cast<int>(name.size()), name.data());
      std::exit(1);
    }
    out_.put(static_cast<std::uint16_t>(at));
    const Params params = paramsOf(kGlEntries[at]);
    const double* value = args.begin();
    for (std::size_t i = 0; i < params.count; ++i) {
      const Param& p = params.at[i];
      if (p.kind == ArgKind::Output) continue;
      const double v = value != args.end() ? *value++ : 0.0;
      switch (p.kind) {
        case ArgKind::Enum:
          putEnum(static_cast<GLenum>(v), ownEnums(name, p.name));
          break;
        case ArgKind::Integer:
          putInteger(static_cast<std::int64_t>(v));
          break;
        case ArgKind::Real:
          putReal(v);
          break;
        case ArgKind::Pointer:
          out_.put(static_cast<std::uint8_t>(v));
          break;
        case ArgKind::Output:
          break;
      }
    }
    return *this;
  }
  // A window-system call with its u8 arguments.
  Seed& wgl(WglOp op, std::initializer_list<std::uint8_t> args = {}) {
    out_.put(static_cast<std::uint16_t>(kGlCommands + static_cast<unsigned>(op)));
    for (std::uint8_t a : args) out_.put(a);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return out_.bytes(); }

 private:
  void putEnum(GLenum value, std::span<const GLenum> own) {
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (own[i] == value) {
        out_.put(static_cast<std::uint16_t>(i));
        return;
      }
    }
    out_.put(kEnumRaw).put(static_cast<std::uint32_t>(value));
  }
  void putInteger(std::int64_t value) {
    if (value >= -kIntegerSmallBias && value < kIntegerEdge - kIntegerSmallBias) {
      out_.put(static_cast<std::uint8_t>(value + kIntegerSmallBias));
    } else {
      out_.put(kIntegerRaw).put(static_cast<std::int32_t>(value));
    }
  }
  void putReal(double value) {
    const double step = value * kRealSmallStep + kRealSmallBias;
    if (step >= 0 && step < kRealEdge && step == std::floor(step)) {
      out_.put(static_cast<std::uint8_t>(step));
    } else if (std::isnan(value)) {
      out_.put(static_cast<std::uint8_t>(kRealEdge + 4));
    } else if (static_cast<double>(static_cast<float>(value)) == value || std::isinf(value)) {
      out_.put(kRealFloat).put(static_cast<float>(value));
    } else {
      out_.put(kRealDouble).put(value);
    }
  }
  Writer out_;
};

// Bytes of floats, for the data the pointers read.
std::vector<std::uint8_t> floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(float));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

void write(const std::filesystem::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(dir / (name + ".bin"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write(const std::filesystem::path& dir, const std::string& name, const Seed& seed) {
  write(dir, name, seed.bytes());
}

// The seed as it is, and again with its lists compiled to merge
// ("<name>_merged").
void writeBothWays(const std::filesystem::path& dir, const std::string& name, const Seed& seed) {
  write(dir, name, seed);
  std::vector<std::uint8_t> merged = seed.bytes();
  merged[0] |= kSetupListsMerge;
  write(dir, name + "_merged", merged);
}

// A triangle of three vertices with a colour each.
Seed& triangle(Seed& s, GLenum mode = GL_TRIANGLES) {
  s.gl("glBegin", {static_cast<double>(mode)});
  s.gl("glColor3f", {1, 0, 0}).gl("glVertex2f", {-0.5, -0.5});
  s.gl("glColor3f", {0, 1, 0}).gl("glVertex2f", {0.5, -0.5});
  s.gl("glColor3f", {0, 0, 1}).gl("glVertex2f", {0, 0.5});
  return s.gl("glEnd");
}

// The demo's scene, in short: the frame set-up, a strip, a lit fan, a
// blended quad, the label and its copy, the swap.
Seed demoScene() {
  Seed s;
  s.gl("glViewport", {0, 0, 64, 48}).gl("glMatrixMode", {GL_PROJECTION}).gl("glLoadIdentity");
  s.gl("glFrustum", {-1, 1, -1, 1, 1, 10}).gl("glMatrixMode", {GL_MODELVIEW}).gl("glLoadIdentity");
  s.gl("glTranslatef", {0, 0, -2}).gl("glShadeModel", {GL_SMOOTH}).gl("glEnable", {GL_DEPTH_TEST});
  s.gl("glClearColor", {0, 0, 0.25, 1}).gl("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
  triangle(s, GL_TRIANGLE_STRIP);
  s.gl("glEnable", {GL_LIGHTING}).gl("glEnable", {GL_LIGHT0}).gl("glEnable", {GL_COLOR_MATERIAL});
  s.gl("glBegin", {GL_TRIANGLE_FAN}).gl("glNormal3f", {0, 0, 1}).gl("glVertex3f", {0, 0, 0});
  for (double a : {0.0, 1.5, 3.0, 4.5}) s.gl("glNormal3f", {0, 0.5, 1}).gl("glVertex3f", {std::cos(a), std::sin(a), 0});
  s.gl("glEnd").gl("glDisable", {GL_LIGHTING});
  s.gl("glEnable", {GL_BLEND}).gl("glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  s.gl("glColor4f", {1, 1, 0, 0.5}).gl("glRectf", {0.25, 0.25, 0.75, 0.75}).gl("glDisable", {GL_BLEND});
  s.gl("glRasterPos2f", {-0.75, -0.75}).gl("glBitmap", {8, 8, 0, 0, 9, 0, 1});
  s.gl("glCopyPixels", {2, 2, 8, 8, GL_COLOR});
  s.gl("glFinish").wgl(WglOp::SwapBuffers, {0});
  return s;
}

// Lists that call lists: nested, through glCallLists of every type, one
// that opens a primitive another ends, and a list deleted while named.
Seed nestedLists() {
  Seed s(GlFormat::DoubleRgba, {1, 2, 3, 0, 2, 0, 0, 0});
  s.gl("glNewList", {2, GL_COMPILE}).gl("glBegin", {GL_TRIANGLES}).gl("glVertex2f", {0, 0}).gl("glEndList");
  s.gl("glNewList", {3, GL_COMPILE}).gl("glVertex2f", {1, 0}).gl("glVertex2f", {0, 1}).gl("glEnd").gl("glEndList");
  s.gl("glNewList", {1, GL_COMPILE_AND_EXECUTE}).gl("glCallList", {2}).gl("glCallList", {3}).gl("glEndList");
  s.gl("glCallList", {1}).gl("glListBase", {1});
  for (GLenum type : lists::kListTypes) s.gl("glCallLists", {3, static_cast<double>(type), 1});
  s.gl("glNewList", {4, GL_COMPILE}).gl("glCallList", {4}).gl("glEndList").gl("glCallList", {4});
  s.gl("glDeleteLists", {2, 1}).gl("glCallList", {1}).gl("glGenLists", {3}).gl("glIsList", {1});
  return s;
}

// Consecutive primitives in a list compiled to merge: triangles that make
// one strip, a strip that another continues, a fan and stippled lines
// after them, a second glEnd, and outlined polygons with an edge hidden.
Seed consecutivePrimitives() {
  Seed s;
  const double a[] = {-0.5, -0.5}, b[] = {-0.5, 0.5}, c[] = {0, -0.5}, d[] = {0, 0.5}, e[] = {0.5, -0.5},
               f[] = {0.5, 0.5};
  const auto vertex = [&s](const double* v) { s.gl("glVertex2f", {v[0], v[1]}); };
  s.gl("glEnable", {GL_LINE_STIPPLE}).gl("glLineStipple", {2, 0x0F0F});
  s.gl("glNewList", {7, GL_COMPILE}).gl("glColor3f", {1, 0, 0}).gl("glBegin", {GL_TRIANGLES});
  for (const double* v : {a, b, c, c, b, d, c, d, e}) vertex(v);
  s.gl("glEnd").gl("glBegin", {GL_TRIANGLE_STRIP});
  for (const double* v : {a, b, c, d}) vertex(v);
  s.gl("glEnd").gl("glBegin", {GL_TRIANGLE_STRIP});
  for (const double* v : {c, d, e, f}) vertex(v);
  s.gl("glEnd").gl("glBegin", {GL_TRIANGLE_FAN});
  for (const double* v : {a, c, d, b}) vertex(v);
  s.gl("glEnd").gl("glBegin", {GL_LINES});
  for (const double* v : {a, f, b, e}) vertex(v);
  s.gl("glEnd").gl("glEnd").gl("glEndList").gl("glCallList", {7});
  s.gl("glPolygonMode", {GL_FRONT_AND_BACK, GL_LINE}).gl("glNewList", {8, GL_COMPILE_AND_EXECUTE});
  s.gl("glBegin", {GL_TRIANGLES}).gl("glEdgeFlag", {GL_FALSE});
  for (const double* v : {a, b, c}) vertex(v);
  s.gl("glEdgeFlag", {GL_TRUE});
  for (const double* v : {d, e, f}) vertex(v);
  s.gl("glEnd").gl("glBegin", {GL_POLYGON});
  for (const double* v : {a, c, e, f}) vertex(v);
  s.gl("glEnd").gl("glEndList").gl("glCallList", {8});
  return s;
}

// Feedback and selection into buffers too small for what is drawn.
Seed renderModes() {
  Seed s;
  s.gl("glFeedbackBuffer", {5, GL_3D_COLOR}).gl("glRenderMode", {GL_FEEDBACK});
  triangle(s).gl("glPassThrough", {7}).gl("glRenderMode", {GL_RENDER});
  s.gl("glFeedbackBuffer", {1, GL_4D_COLOR_TEXTURE}).gl("glRenderMode", {GL_FEEDBACK});
  s.gl("glBegin", {GL_POINTS}).gl("glVertex2f", {0, 0}).gl("glEnd").gl("glRenderMode", {GL_RENDER});
  s.gl("glSelectBuffer", {2}).gl("glRenderMode", {GL_SELECT}).gl("glInitNames").gl("glPushName", {1});
  triangle(s).gl("glLoadName", {2});
  triangle(s).gl("glPopName").gl("glPopName").gl("glRenderMode", {GL_RENDER});
  return s;
}

// Pixel rectangles under odd storage modes, drawn, read back, copied.
Seed pixelCalls(GLenum format, GLenum type) {
  Seed s;
  s.gl("glPixelStorei", {GL_UNPACK_ALIGNMENT, 8}).gl("glPixelStorei", {GL_UNPACK_ROW_LENGTH, 7});
  s.gl("glPixelStorei", {GL_UNPACK_SKIP_ROWS, 2}).gl("glPixelStorei", {GL_UNPACK_SKIP_PIXELS, 3});
  s.gl("glPixelStorei", {GL_UNPACK_LSB_FIRST, 1}).gl("glPixelStorei", {GL_UNPACK_SWAP_BYTES, 1});
  s.gl("glPixelStorei", {GL_PACK_ALIGNMENT, 2}).gl("glPixelStorei", {GL_PACK_ROW_LENGTH, 5});
  s.gl("glPixelStorei", {GL_PACK_SKIP_PIXELS, 1});
  s.gl("glRasterPos2f", {-0.5, -0.5}).gl("glPixelZoom", {-2, 1.5});
  s.gl("glDrawPixels", {5, 3, static_cast<double>(format), static_cast<double>(type), 1});
  s.gl("glReadPixels", {0, 0, 4, 3, static_cast<double>(format), static_cast<double>(type)});
  s.gl("glPixelTransferf", {GL_RED_SCALE, 0.5}).gl("glPixelTransferi", {GL_MAP_COLOR, 1});
  s.gl("glPixelMapfv", {GL_PIXEL_MAP_R_TO_R, 4, 1}).gl("glCopyPixels", {1, 1, 6, 6, GL_COLOR});
  s.gl("glBitmap", {9, 5, 1, 1, 2, 2, 1}).gl("glPolygonStipple", {1}).gl("glEnable", {GL_POLYGON_STIPPLE});
  triangle(s).gl("glGetPolygonStipple");
  return s;
}

// A texture of a target and format: made, changed, drawn, read back.
Seed texture(GLenum target, GLint internalFormat, GLenum format, GLenum type) {
  Seed s;
  const bool oneD = target == GL_TEXTURE_1D || target == GL_PROXY_TEXTURE_1D;
  const double t = static_cast<double>(target);
  s.gl("glBindTexture", {t, 3});
  if (oneD) {
    s.gl("glTexImage1D", {t, 0, static_cast<double>(internalFormat), 8, 0, static_cast<double>(format),
                          static_cast<double>(type), 1});
    s.gl("glTexSubImage1D", {t, 0, 2, 4, static_cast<double>(format), static_cast<double>(type), 2});
    s.gl("glCopyTexImage1D", {t, 1, static_cast<double>(internalFormat), 0, 0, 4, 0});
  } else {
    s.gl("glTexImage2D", {t, 0, static_cast<double>(internalFormat), 4, 4, 0, static_cast<double>(format),
                          static_cast<double>(type), 1});
    s.gl("glTexSubImage2D", {t, 0, 1, 1, 2, 2, static_cast<double>(format), static_cast<double>(type), 2});
    s.gl("glCopyTexSubImage2D", {t, 0, 0, 0, 0, 0, 2, 2});
  }
  s.gl("glTexParameteri", {t, GL_TEXTURE_MIN_FILTER, GL_LINEAR});
  s.gl("glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL}).gl("glEnable", {t});
  s.gl("glBegin", {GL_QUADS});
  for (double v : {0.0, 1.0}) {
    s.gl("glTexCoord2f", {v, 0}).gl("glVertex2f", {v - 0.5, -0.5});
    s.gl("glTexCoord2f", {v, 1}).gl("glVertex2f", {v - 0.5, 0.5});
  }
  s.gl("glEnd").gl("glGetTexImage", {t, 0, GL_RGBA, GL_UNSIGNED_BYTE});
  s.gl("glGetTexLevelParameteriv", {t, 0, GL_TEXTURE_WIDTH}).gl("glDeleteTextures", {1, 1});
  return s;
}

// Client arrays drawn every way, under a list too.
Seed arrays() {
  Seed s(GlFormat::DoubleRgba, floats({-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f, 0.25f, 0.25f, 1, 0, 0, 1}));
  s.gl("glVertexPointer", {2, GL_FLOAT, 0, 1}).gl("glColorPointer", {4, GL_UNSIGNED_BYTE, 0, 1});
  s.gl("glNormalPointer", {GL_SHORT, 0, 1}).gl("glTexCoordPointer", {3, GL_DOUBLE, 0, 1});
  s.gl("glEnableClientState", {GL_VERTEX_ARRAY}).gl("glEnableClientState", {GL_COLOR_ARRAY});
  s.gl("glDrawArrays", {GL_TRIANGLES, 0, 6}).gl("glEnableClientState", {GL_NORMAL_ARRAY});
  s.gl("glDrawElements", {GL_TRIANGLE_STRIP, 5, GL_UNSIGNED_SHORT, 1});
  s.gl("glBegin", {GL_LINES}).gl("glArrayElement", {3}).gl("glArrayElement", {0}).gl("glEnd");
  s.gl("glInterleavedArrays", {GL_T2F_C4F_N3F_V3F, 0, 1}).gl("glDrawArrays", {GL_QUADS, 0, 8});
  s.gl("glNewList", {5, GL_COMPILE}).gl("glDrawArrays", {GL_POINTS, 2, 3}).gl("glEndList").gl("glCallList", {5});
  return s;
}

// Evaluators: curves and patches of every map, meshed and stepped.
Seed evaluators() {
  Seed s(GlFormat::DoubleRgba, floats({0, 0, 0, 1, 0.5f, 0, 0, 1, 1, 1, 0, 1, 0.25f, 0.75f, 0, 1}));
  s.gl("glMap1f", {GL_MAP1_VERTEX_4, 0, 1, 4, 4, 1}).gl("glEnable", {GL_MAP1_VERTEX_4});
  s.gl("glMapGrid1f", {8, 0, 1}).gl("glEvalMesh1", {GL_LINE, 0, 8});
  s.gl("glMap2f", {GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, 1}).gl("glEnable", {GL_MAP2_VERTEX_3});
  s.gl("glEnable", {GL_AUTO_NORMAL}).gl("glMapGrid2f", {4, 0, 1, 4, 0, 1}).gl("glEvalMesh2", {GL_FILL, 0, 4, 0, 4});
  s.gl("glBegin", {GL_LINE_STRIP}).gl("glEvalCoord1f", {0.5}).gl("glEvalPoint1", {3}).gl("glEnd");
  s.gl("glGetMapfv", {GL_MAP1_VERTEX_4, GL_COEFF});
  return s;
}

// Contexts and windows: made, shared, copied, switched and deleted.
Seed contexts() {
  Seed s;
  s.wgl(WglOp::NewContext, {0}).wgl(WglOp::ShareLists, {0, 1});
  s.gl("glNewList", {6, GL_COMPILE});
  triangle(s).gl("glEndList");
  s.wgl(WglOp::MakeCurrent, {0, 1}).gl("glCallList", {6});
  s.wgl(WglOp::CopyContext, {1, 0, 0xFF}).wgl(WglOp::NewWindow, {3}).wgl(WglOp::MakeCurrent, {1, 1});
  triangle(s).wgl(WglOp::SwapBuffers, {1}).wgl(WglOp::DeleteContext, {1});
  s.gl("glCallList", {6}).wgl(WglOp::DestroyWindow, {1}).wgl(WglOp::MakeCurrent, {0, 0});
  return s;
}

// Where reading found paths without a guard: a colour member read past a
// primitive's count, w = 0 before the tiler and the clipper, fragments far
// outside the window, cells near +-2^31, sizes near 4 GB.
Seed edges() {
  Seed s;
  s.gl("glShadeModel", {GL_FLAT}).gl("glBegin", {GL_QUAD_STRIP}).gl("glColor3f", {1, 0, 0});
  s.gl("glVertex2f", {0, 0}).gl("glVertex2f", {1, 0}).gl("glVertex2f", {0, 1}).gl("glEnd");
  s.gl("glBegin", {GL_TRIANGLES}).gl("glVertex4f", {0, 0, 0, 0}).gl("glVertex4f", {1, 0, 0, 0});
  s.gl("glVertex4f", {0, 1, 0, 1e-30}).gl("glEnd");
  s.gl("glBegin", {GL_LINES}).gl("glVertex4f", {1, 1, 1, 0}).gl("glVertex4f", {-1, -1, 1, -0.0}).gl("glEnd");
  s.gl("glViewport", {-2147483647.0, -2147483647.0, 2147483647.0, 16});
  s.gl("glPointSize", {1e9}).gl("glBegin", {GL_POINTS}).gl("glVertex2f", {1e30, -1e30}).gl("glEnd");
  s.gl("glRasterPos2f", {2147483520.0, -2147483648.0}).gl("glBitmap", {8, 8, 0, 0, 2147483520.0, 0, 1});
  s.gl("glDrawPixels", {1, 1, GL_RGBA, GL_FLOAT, 1}).gl("glCopyPixels", {2147483647.0, 0, 4, 4, GL_COLOR});
  s.gl("glPixelStorei", {GL_UNPACK_ROW_LENGTH, 1073741824.0}).gl("glDrawPixels", {1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 1});
  s.gl("glFeedbackBuffer", {-1, GL_2D}).gl("glSelectBuffer", {2147483647.0}).gl("glLineWidth", {-0.0});
  return s;
}

// State a context keeps that the put-back between inputs must give back: an
// image of no texels in a format of its own, mipmaps made on upload, a
// feedback buffer and a selection buffer.
Seed leftovers() {
  Seed s;
  s.gl("glTexImage1D", {GL_TEXTURE_1D, 0, GL_INTENSITY, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0});
  s.gl("glTexParameteri", {GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1});
  s.gl("glFeedbackBuffer", {16, GL_3D}).gl("glSelectBuffer", {16});
  return s;
}

// Work past any bound, each cut short or bounded: a list that calls itself
// twice (2^64 runs), after a chain of lists that nests as deep as lists go
// (it stays); a read-back 17 M pixels wide; a list call of 32 M names.
Seed listsCallingLists() {
  Seed s;
  for (int list = 1; list <= 20; ++list) {
    s.gl("glNewList", {static_cast<double>(list), GL_COMPILE}).gl("glCallList", {static_cast<double>(list % 20 + 1)});
    s.gl("glEndList");
  }
  s.gl("glCallList", {1});
  s.gl("glNewList", {30, GL_COMPILE}).gl("glCallList", {30}).gl("glCallList", {30}).gl("glEndList");
  return s.gl("glCallList", {30});
}

Seed largeReads() {
  Seed s(GlFormat::DoubleRgba, {5, 6, 7, 8});
  s.gl("glPixelStorei", {GL_PACK_ROW_LENGTH, 5}).gl("glReadPixels", {-32768, 0, 17367040, 43, GL_RGBA, GL_UNSIGNED_BYTE});
  s.gl("glNewList", {5, GL_COMPILE}).gl("glCallList", {6}).gl("glEndList");
  return s.gl("glCallLists", {1 << 25, GL_UNSIGNED_BYTE, 1});
}

}  // namespace

void writeGlSeeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  writeBothWays(dir, "demo_scene", demoScene());
  writeBothWays(dir, "nested_lists", nestedLists());
  write(dir, "render_modes", renderModes());
  writeBothWays(dir, "arrays", arrays());
  write(dir, "evaluators", evaluators());
  writeBothWays(dir, "contexts", contexts());
  writeBothWays(dir, "consecutive_primitives", consecutivePrimitives());
  write(dir, "edges", edges());
  write(dir, "leftovers", leftovers());
  write(dir, "lists_calling_lists", listsCallingLists());
  write(dir, "large_reads", largeReads());
  for (GLenum format : lists::kFormats) {
    const GLenum type = format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX ? GL_BITMAP : GL_UNSIGNED_SHORT;
    write(dir, "pixels_" + std::to_string(format), pixelCalls(format, type));
  }
  for (GLenum type : lists::kPixelTypes) write(dir, "pixels_rgba_" + std::to_string(type), pixelCalls(GL_RGBA, type));
  for (GLenum target : lists::kTextureTargets) {
    for (GLenum format : lists::kFormats) {
      write(dir, "texture_" + std::to_string(target) + "_" + std::to_string(format),
            texture(target, GL_RGBA, format, GL_UNSIGNED_BYTE));
    }
  }
  for (GLint internalFormat : lists::kInternalFormats) {
    write(dir, "texture_internal_" + std::to_string(internalFormat),
          texture(GL_TEXTURE_2D, internalFormat, GL_RGBA, GL_FLOAT));
  }
}

}  // namespace qlfuzz::gl

// The queries on the real chain: the strings an application reads first, and
// the pixel format as the device module adjusted it.
#include <string>

#include "road_fixture.h"
#include "win32/advapi32.h"

namespace qltest {
namespace {

std::string stringOf(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
}

// The client driver's own extensions, then the device module's.
constexpr char kExtensions[] =
    " GL_EXT_bgr GL_EXT_bgra GL_EXT_generate_mipmap GL_EXT_rescale_normal GL_KTX_buffer_region GL_QL_draw_array_set"
    " GL_WIN_swap_hint GL_EXT_polygon_offset GL_Autodesk_valid_back_buffer_hint"
    " GL_WIN_overlay GL_QL_occlusion_test GL_QL_texture_lighting GL_EXT_texture_border_clamp"
    " GL_EXT_texture_edge_clamp GL_EXT_shadow GL_EXT_depth_texture GL_EXT_texture3D GL_EXT_subtexture"
    " GL_QLKTX_vertex_array GL_QL_visibility_test";

TEST_F(RoadTest, TheStringsNameTheDriverSet) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 10, 10, 200, 150));
  EXPECT_EQ(stringOf(GL_VENDOR), "Quorlane Company");
  EXPECT_EQ(stringOf(GL_RENDERER), "qlbrvkqtm") << "the board with its texture unit";
  EXPECT_EQ(stringOf(GL_VERSION), "1.1 QL-NT 1.2");
  EXPECT_EQ(stringOf(GL_EXTENSIONS), kExtensions);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  close(w);
}

// The kernel extension offers alpha and a 32-bit depth buffer; the device
// module draws without alpha and with 24 depth bits, and the queries answer
// what it draws.
TEST_F(RoadTest, TheQueriesAnswerTheFormatAsTheModuleAdjustedIt) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char on[] = "TRUE";
  for (const char* name : {"PixelFormatAlpha", "PixelFormatDepth32"}) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(on), sizeof on), ERROR_SUCCESS);
  }
  RegCloseKey(key);

  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 10, 10, 200, 150));
  PIXELFORMATDESCRIPTOR described{};
  ASSERT_GT(DescribePixelFormat(w.dc, GetPixelFormat(w.dc), sizeof described, &described), 0);
  EXPECT_GT(described.cAlphaBits, 0) << "offered";
  EXPECT_EQ(described.cDepthBits, 32) << "offered";
  GLint bits[3] = {-1, -1, -1};
  glGetIntegerv(GL_ALPHA_BITS, &bits[0]);
  glGetIntegerv(GL_DEPTH_BITS, &bits[1]);
  glGetIntegerv(GL_STENCIL_BITS, &bits[2]);
  EXPECT_EQ(bits[0], 0);
  EXPECT_EQ(bits[1], 24);
  EXPECT_EQ(bits[2], described.cStencilBits);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  close(w);
}

}  // namespace
}  // namespace qltest

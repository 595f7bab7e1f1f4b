/* The C side: the sequence and the calls that answer pointers, as a C
   program makes them. */
#include "c_program.h"

/* Gives a C++ caller C-compiled counterparts of its own GL and WGL calls, plus tables of header
   enumerants to feed the driver. The wrappers add no checks and act on whichever context is
   current on the calling thread, so one must be current before GL is called. The tables carry no
   length: a caller walks each list until its null or zero entry. Apart from the names, the
   extension data and the pixel round trip compile only if ten extension macros are defined;
   otherwise the build stops. */
void qlCScene(void) { qlSceneCalls(); }

const GLubyte* qlCGetString(GLenum name) { return glGetString(name); }

PROC qlCGetProcAddress(LPCSTR name) { return wglGetProcAddress(name); }

HGLRC qlCGetCurrentContext(void) { return wglGetCurrentContext(); }

HDC qlCGetCurrentDC(void) { return wglGetCurrentDC(); }

/* Each string sits under its own macro test, so a name the header does not define drops out of the
   list instead of failing the build. The test compares names as a set, so order is free, but an
   extension the driver newly offers needs an entry here. */
const char* const qlCExtensionNames[] = {
#ifdef GL_EXT_bgr
    "GL_EXT_bgr",
#endif
#ifdef GL_EXT_bgra
    "GL_EXT_bgra",
#endif
#ifdef GL_EXT_generate_mipmap
    "GL_EXT_generate_mipmap",
#endif
#ifdef GL_EXT_rescale_normal
    "GL_EXT_rescale_normal",
#endif
#ifdef GL_KTX_buffer_region
    "GL_KTX_buffer_region",
#endif
#ifdef GL_QL_draw_array_set
    "GL_QL_draw_array_set",
#endif
#ifdef GL_WIN_swap_hint
    "GL_WIN_swap_hint",
#endif
#ifdef GL_EXT_polygon_offset
    "GL_EXT_polygon_offset",
#endif
#ifdef GL_Autodesk_valid_back_buffer_hint
    "GL_Autodesk_valid_back_buffer_hint",
#endif
#ifdef GL_WIN_overlay
    "GL_WIN_overlay",
#endif
#ifdef GL_QL_occlusion_test
    "GL_QL_occlusion_test",
#endif
#ifdef GL_QL_texture_lighting
    "GL_QL_texture_lighting",
#endif
#ifdef GL_EXT_texture_border_clamp
    "GL_EXT_texture_border_clamp",
#endif
#ifdef GL_EXT_texture_edge_clamp
    "GL_EXT_texture_edge_clamp",
#endif
#ifdef GL_EXT_shadow
    "GL_EXT_shadow",
#endif
#ifdef GL_EXT_depth_texture
    "GL_EXT_depth_texture",
#endif
#ifdef GL_EXT_texture3D
    "GL_EXT_texture3D",
#endif
#ifdef GL_EXT_subtexture
    "GL_EXT_subtexture",
#endif
#ifdef GL_QLKTX_vertex_array
    "GL_QLKTX_vertex_array",
#endif
#ifdef GL_QL_visibility_test
    "GL_QL_visibility_test",
#endif
    NULL};

#if defined(GL_EXT_rescale_normal) && defined(GL_EXT_polygon_offset) && defined(GL_QL_occlusion_test) && \
    defined(GL_EXT_texture3D) && defined(GL_EXT_generate_mipmap) && defined(GL_EXT_texture_edge_clamp) &&   \
    defined(GL_EXT_texture_border_clamp) && defined(GL_EXT_shadow) && defined(GL_QL_texture_lighting) &&    \
    defined(GL_EXT_bgra)
const GLenum qlCExtensionCapabilities[] = {GL_RESCALE_NORMAL_EXT, GL_POLYGON_OFFSET_EXT, GL_OCCLUSION_TEST_QL,
                                           GL_OCCLUSION_TEST_HP, GL_TEXTURE_3D_EXT, 0};

/* S and T take different clamp modes so that both extensions' values get passed. Each value must
   read back unchanged after being set. */
const QlCParameter qlCExtensionTexParameters[] = {
    {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE_EXT},
    {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER_EXT},
    {GL_TEXTURE_WRAP_R_EXT, GL_CLAMP_TO_EDGE_EXT},
    {GL_GENERATE_MIPMAP_EXT, GL_TRUE},
    {GL_TEXTURE_COMPARE_SGIX, GL_TRUE},
    {GL_TEXTURE_COMPARE_OPERATOR_SGIX, GL_TEXTURE_GEQUAL_R_SGIX},
    {0, 0}};

const GLenum qlCExtensionQueries[] = {GL_POLYGON_OFFSET_FACTOR_EXT, GL_OCCLUSION_TEST_RESULT_QL,
                                      GL_MAX_3D_TEXTURE_SIZE_EXT,  GL_TEXTURE_BINDING_3D_EXT,
                                      GL_UNPACK_IMAGE_HEIGHT_EXT,  GL_PACK_SKIP_IMAGES_EXT,
                                      GL_GENERATE_MIPMAP_HINT_EXT, 0};

/* A single pair with no terminator; the test reads the mode without setting it first, so the value
   must match the driver's initial state. */
const QlCParameter qlCTextureLighting = {GL_TEXTURE_LIGHTING_MODE_QL, GL_TEXTURE_POST_SPECULAR_QL};

/* `bgra` must hold 4 * width bytes and `bgr` have room for 3 * width: 8 in and 6 out for two
   pixels. */
void qlCBgraRoundTrip(const GLubyte* bgra, GLsizei width, GLubyte* bgr) {
  glRasterPos2f(-1.0f, -1.0f);
  /* Packs rows without padding, as 3 * width need not be a multiple of the default alignment of 4.
     The setting stays in the context afterwards. */
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glDrawPixels(width, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
  glReadPixels(0, 0, width, 1, GL_BGR_EXT, GL_UNSIGNED_BYTE, bgr);
}
#else
#error "the installed GL/gl.h lacks an extension the driver set offers"
#endif

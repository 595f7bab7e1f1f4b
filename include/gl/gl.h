// The OpenGL interface as the driver set speaks it: OpenGL 1.1 as a program
// sees it (GL/gl.h: types, enumerants, the functions), and the enumerants of
// the extensions that the client driver and the device module offer.
//
// Plain C declarations, so that any C or C++ source of the set can include
// it. The one list of entry points is ql/gl_entries.h (gl/procs.h for C++).
#pragma once

#include "GL/gl.h"

#define GL_EXT_bgra 1
#define GL_EXT_rescale_normal 1
#define GL_EXT_texture3D 1

// ===========================================================================
// Extensions
// ===========================================================================

// Rescaling of normals.
#define GL_RESCALE_NORMAL 0x803A
#define GL_RESCALE_NORMAL_EXT 0x803A

// Three-dimensional textures and their pixel storage.
#define GL_TEXTURE_BINDING_3D_EXT 0x806A
#define GL_PACK_SKIP_IMAGES_EXT 0x806B
#define GL_PACK_IMAGE_HEIGHT_EXT 0x806C
#define GL_UNPACK_SKIP_IMAGES_EXT 0x806D
#define GL_UNPACK_IMAGE_HEIGHT_EXT 0x806E
#define GL_TEXTURE_3D_EXT 0x806F
#define GL_PROXY_TEXTURE_3D_EXT 0x8070
#define GL_TEXTURE_DEPTH_EXT 0x8071
#define GL_TEXTURE_WRAP_R 0x8072
#define GL_TEXTURE_WRAP_R_EXT 0x8072
#define GL_MAX_3D_TEXTURE_SIZE_EXT 0x8073

// Element counts of the client arrays (answered by the array queries).
#define GL_VERTEX_ARRAY_COUNT_EXT 0x807D
#define GL_NORMAL_ARRAY_COUNT_EXT 0x8080
#define GL_COLOR_ARRAY_COUNT_EXT 0x8084
#define GL_INDEX_ARRAY_COUNT_EXT 0x8087
#define GL_TEXTURE_COORD_ARRAY_COUNT_EXT 0x808B
#define GL_EDGE_FLAG_ARRAY_COUNT_EXT 0x808D

// Pixels in blue, green, red order.
#define GL_BGR_EXT 0x80E0
#define GL_BGRA_EXT 0x80E1

// Texture wrap modes that clamp to the border colour or to the edge texels.
#define GL_CLAMP_TO_BORDER 0x812D
#define GL_CLAMP_TO_EDGE 0x812F

// The occlusion test (two enumerants of one capability): whether anything
// passed the depth test since the last query.
#define GL_OCCLUSION_TEST_HP 0x8165
#define GL_OCCLUSION_TEST_QL 0x816E
// Its result as glGetBooleanv answers it (one name per form).
#define GL_OCCLUSION_TEST_RESULT_HP 0x8166
#define GL_OCCLUSION_TEST_RESULT_QL 0x816F

// Mipmap generation on a level-0 load, and its hint.
#define GL_GENERATE_MIPMAP 0x8191
#define GL_GENERATE_MIPMAP_HINT 0x8192

// Depth textures and shadow comparison.
#define GL_TEXTURE_COMPARE_SGIX 0x819A
#define GL_TEXTURE_COMPARE_OPERATOR_SGIX 0x819B
#define GL_TEXTURE_LEQUAL_R 0x819C
#define GL_TEXTURE_LEQUAL_R_SGIX 0x819C
#define GL_TEXTURE_GEQUAL_R 0x819D
#define GL_TEXTURE_GEQUAL_R_SGIX 0x819D
#define GL_DEPTH_COMPONENT16 0x81A5
#define GL_DEPTH_COMPONENT24 0x81A6
#define GL_DEPTH_COMPONENT32 0x81A7

// The visibility test: one result byte per test into the application's
// visibility buffer.
#define GL_VISIBILITY_TEST_QL 0x837A

// The first make-current of a context: its configuration, the frame-buffer
// mode of its pixel format, its immediate entries, its device description,
// its command templates and its initial register state.
#pragma once

#include "icd/icd_context.h"
#include "win32/types.h"

// The extension names the module adds to the client driver's list.
inline constexpr const char* QL_DSM_EXTENSIONS =
    " GL_WIN_overlay GL_QL_occlusion_test GL_QL_texture_lighting GL_EXT_texture_border_clamp"
    " GL_EXT_texture_edge_clamp GL_EXT_shadow GL_EXT_depth_texture GL_EXT_texture3D GL_EXT_subtexture"
    " GL_QLKTX_vertex_array GL_QL_visibility_test";
inline constexpr const char* QL_DSM_RENDERER = "qlbrvkq";
inline constexpr const char* QL_DSM_RENDERER_TEXTURE = "qlbrvkqtm";

// GL_MAX_TEXTURE_SIZE: 1024, or "MaxTextureSize" when it is a power of two
// from 64 to 32768 (the largest whose levels, margins included, keep the
// 16-bit sizes of the texture records).
inline constexpr DWORD QL_DSM_MAX_TEXTURE_SIZE = 1024;
inline constexpr DWORD QL_DSM_MAX_TEXTURE_SIZE_LOW = 64;
inline constexpr DWORD QL_DSM_MAX_TEXTURE_SIZE_HIGH = 32768;

// The firstMakeCurrent slot: 0, or -1 for a pixel format without a
// frame-buffer layout (colour index of 1, 4, 8 or 12 bits; RGB 3-3-2, 4-4-4
// or 8-8-8), which the context cannot draw to. Adjusts the pixel format to
// what the device does: no alpha, no accumulation alpha, at most 24 depth
// bits, and 4-4-4 for a double-buffered RGBA format with
// "Device0:TwelveBitGdi". The second argument is not used.
INT _qlTalvorDSM_firstMakeCurrent(PixelFormatRecord* pixelFormat, INT layerCount);

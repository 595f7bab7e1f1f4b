// The state-change codes that the state setters hand to _qlPcm_markDirty:
// which piece of GL state changed, so that validation recomputes what
// depends on it at the next glBegin.
#pragma once

#include "win32/types.h"

inline constexpr DWORD PCM_CHANGE_CLIP_PLANE_ENABLE = 0;
inline constexpr DWORD PCM_CHANGE_COLOR_MATERIAL_ENABLE = 1;
inline constexpr DWORD PCM_CHANGE_CULL_ENABLE = 3;
inline constexpr DWORD PCM_CHANGE_FOG_ENABLE = 4;
inline constexpr DWORD PCM_CHANGE_LIGHT_ENABLE = 5;  // + light, to 12
inline constexpr DWORD PCM_CHANGE_LIGHTING_ENABLE = 13;
inline constexpr DWORD PCM_CHANGE_NORMALIZE_ENABLE = 14;
inline constexpr DWORD PCM_CHANGE_RESCALE_ENABLE = 15;
inline constexpr DWORD PCM_CHANGE_TEXTURE_ENABLE_1D = 16;
inline constexpr DWORD PCM_CHANGE_TEXTURE_ENABLE_2D = 17;
inline constexpr DWORD PCM_CHANGE_TEXTURE_ENABLE_3D = 18;
inline constexpr DWORD PCM_CHANGE_TEXGEN_ENABLE_S = 19;
inline constexpr DWORD PCM_CHANGE_TEXGEN_ENABLE_T = 20;
inline constexpr DWORD PCM_CHANGE_TEXGEN_ENABLE_R = 21;
inline constexpr DWORD PCM_CHANGE_TEXGEN_ENABLE_Q = 22;
inline constexpr DWORD PCM_CHANGE_CLIP_PLANE = 23;  // + plane, to 28
inline constexpr DWORD PCM_CHANGE_COLOR_MATERIAL = 29;
inline constexpr DWORD PCM_CHANGE_CULL_FACE = 31;
inline constexpr DWORD PCM_CHANGE_DEPTH_RANGE = 32;
inline constexpr DWORD PCM_CHANGE_FOG_MODE = 33;
inline constexpr DWORD PCM_CHANGE_FOG_RANGE = 34;
inline constexpr DWORD PCM_CHANGE_FOG_COLOR = 35;
inline constexpr DWORD PCM_CHANGE_FOG_INDEX = 36;
inline constexpr DWORD PCM_CHANGE_FRONT_FACE = 37;
inline constexpr DWORD PCM_CHANGE_LIGHT_GEOMETRY = 38;  // + light, to 45
inline constexpr DWORD PCM_CHANGE_LIGHT_COLOR = 46;     // + light, to 53
inline constexpr DWORD PCM_CHANGE_LIGHT_MODEL_AMBIENT = 54;
inline constexpr DWORD PCM_CHANGE_LOCAL_VIEWER = 55;
inline constexpr DWORD PCM_CHANGE_TWO_SIDE = 56;
inline constexpr DWORD PCM_CHANGE_MODELVIEW = 57;
inline constexpr DWORD PCM_CHANGE_PROJECTION = 58;
inline constexpr DWORD PCM_CHANGE_TEXTURE_MATRIX = 59;
inline constexpr DWORD PCM_CHANGE_RENDER_MODE = 60;
inline constexpr DWORD PCM_CHANGE_SHADE_MODEL = 61;
inline constexpr DWORD PCM_CHANGE_TEXTURE_BINDING = 62;
inline constexpr DWORD PCM_CHANGE_TEX_ENV = 63;
inline constexpr DWORD PCM_CHANGE_TEX_GEN = 64;
inline constexpr DWORD PCM_CHANGE_TEX_IMAGE_1D = 65;
inline constexpr DWORD PCM_CHANGE_TEX_IMAGE_2D = 66;
inline constexpr DWORD PCM_CHANGE_TEX_IMAGE_3D = 67;
inline constexpr DWORD PCM_CHANGE_TEX_PARAMETER = 68;
inline constexpr DWORD PCM_CHANGE_VIEWPORT = 69;
inline constexpr DWORD PCM_CHANGE_POLYGON_MODE = 70;
inline constexpr DWORD PCM_CHANGE_PIXEL_TRANSFER = 71;
inline constexpr DWORD PCM_CHANGE_CLIENT_STATE = 72;
inline constexpr DWORD PCM_CHANGE_VERTEX_POINTER = 73;  // to 78: vertex, normal, colour, index, texture coordinate, edge flag
inline constexpr DWORD PCM_CHANGE_EDGEFLAG_POINTER = 78;
inline constexpr DWORD PCM_CHANGE_GEOMETRY_PATH = 80;

// One past the highest code.
inline constexpr DWORD PCM_CHANGE_CODES = 81;

// What a code marks beyond the bits of the six dirty groups.
inline constexpr DWORD PCM_EXTRA_SPACE = 0x1;  // the lighting space and every light (unless always eye space)
inline constexpr DWORD PCM_EXTRA_MODELVIEW_SPACE = 0x2;  // that and the uniform-scale test
inline constexpr DWORD PCM_EXTRA_COMPOSITE = 0x4;        // the composite matrix
inline constexpr DWORD PCM_EXTRA_ALL_CLIP_PLANES = 0x8;
inline constexpr DWORD PCM_EXTRA_ALL_LIGHT_GEOMETRY = 0x10;
inline constexpr DWORD PCM_EXTRA_LIGHT_ENABLE = 0x20;  // the light's enable bit into the enabled-light mask
// The item's own bit, the item being the code's offset in its range.
inline constexpr DWORD PCM_EXTRA_LIGHT_GEOMETRY = 0x40;  // of the light-geometry mask
inline constexpr DWORD PCM_EXTRA_LIGHT_COLOR = 0x80;     // of the light-colour mask
inline constexpr DWORD PCM_EXTRA_CLIP_PLANE = 0x100;     // of the clip-plane mask
inline constexpr DWORD PCM_EXTRA_ARRAY_POINTER = 0x400;  // of the client-array changes
inline constexpr DWORD PCM_EXTRA_ARRAY_ENABLES = 0x200;  // the set of enabled arrays changed

// The bits a code ORs into the dirty words.
struct PcmChange {
  DWORD enables;
  DWORD primitive;
  DWORD texture;
  DWORD transform;
  DWORD lightFlags;
  DWORD setup;
  DWORD extra;  // PCM_EXTRA_*
};

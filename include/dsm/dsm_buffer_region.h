// DsmBufferRegion: the device module's buffer-region record (a surface's
// header), named by QLCMD_READ_BUFFER_REGION and QLCMD_DRAW_BUFFER_REGION.
// The module sizes and allocates the block (the header, then the saved
// arrays); the kernel OpenGL extension fills the arrays from the window's
// buffers, writes the row lengths and the flag that the region holds data,
// and writes the arrays back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

// DsmBufferRegion.flags.
inline constexpr DWORD QL_REGION_TEXTURE_MEMORY = 0x1;  // may be kept in texture memory
inline constexpr DWORD QL_REGION_HOLDS_DATA = 0x2;      // set by the kernel once a save filled it
inline constexpr DWORD QL_REGION_KEEP_FRONT = 0x4;      // leave the front buffer alone

// The buffers of a region request (its mask word) and of a surface.
inline constexpr DWORD QL_REGION_FRONT = 0x1;
inline constexpr DWORD QL_REGION_BACK = 0x2;
inline constexpr DWORD QL_REGION_DEPTH = 0x4;
inline constexpr DWORD QL_REGION_STENCIL = 0x8;

struct DsmBufferRegion {
  DWORD flags;          // QL_REGION_*
  DWORD size;           // the whole block in bytes
  DWORD pixelsPerWord;  // colour pixels per 32-bit word: 4, 2 or 1
  DWORD x;              // the saved rectangle's origin, window coordinates
  DWORD y;
  DWORD stencilRowWords;  // row lengths in 32-bit words, written by a save
  DWORD colourRowWords;
  DWORD depthRowWords;
  ULONG_PTR stencil;      // the saved arrays; a region kept in texture memory
  ULONG_PTR backColour;   // names the colour texture record here
  ULONG_PTR frontColour;
  ULONG_PTR depth;        // and the depth texture record here
  DWORD reserved;
  DWORD backPosition;  // texture-memory positions (bits 4-11 descriptor, 0-3 sub-slot)
  DWORD frontPosition;
  DWORD depthPosition;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DsmBufferRegion) == 64);
static_assert(offsetof(DsmBufferRegion, pixelsPerWord) == 8);
static_assert(offsetof(DsmBufferRegion, x) == 12);
static_assert(offsetof(DsmBufferRegion, stencilRowWords) == 20);
static_assert(offsetof(DsmBufferRegion, depthRowWords) == 28);
static_assert(offsetof(DsmBufferRegion, stencil) == 32);
static_assert(offsetof(DsmBufferRegion, backColour) == 36);
static_assert(offsetof(DsmBufferRegion, frontColour) == 40);
static_assert(offsetof(DsmBufferRegion, depth) == 44);
static_assert(offsetof(DsmBufferRegion, backPosition) == 52);
static_assert(offsetof(DsmBufferRegion, depthPosition) == 60);
#endif

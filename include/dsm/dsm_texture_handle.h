// DsmTextureHandle: the device module's node of a texture it has named to
// the kernel OpenGL extension, kept in the module's process-wide handle
// table. Its address goes into the direct texture requests as a word; the
// kernel never reads the node (it takes a texture's slot from its own
// records).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

// DsmTextureHandle.flags.
inline constexpr DWORD QL_TEXTURE_NODE_IN_USE = 0x1;        // marked in use by this process's unit binding
inline constexpr DWORD QL_TEXTURE_NODE_NOT_RESIDENT = 0x8;  // the last attempt to make it resident failed
inline constexpr DWORD QL_TEXTURE_NODE_TILED = 0x10;        // the kernel placed the texture as tiled
// The node's generation: counted up each time the node is released, kept
// while it lies free and when it is taken again, so that a context that
// remembers the node it bound can tell whether it still is that texture's
// node (a new texture object may get a released object's address, and so
// its handle).
inline constexpr DWORD QL_TEXTURE_NODE_GENERATION = 0xFFFF0000;
inline constexpr DWORD QL_TEXTURE_NODE_GENERATION_STEP = 0x10000;

// A texture-memory slot: bits 4..11 the hardware descriptor, bits 0..3 the
// sub-slot; -1 for none.
inline constexpr INT QL_TEXTURE_NO_SLOT = -1;

struct DsmTextureHandle {
  INT_PTR handle;  // the texture's device handle (never -1)
  DWORD flags;     // QL_TEXTURE_NODE_*
  INT slot;        // the slot last known, QL_TEXTURE_NO_SLOT while none is
  DsmTextureHandle* next;  // in the same bucket, or in the free list
};

// Nodes are taken from the heap this many at a time and never returned.
inline constexpr std::size_t QL_TEXTURE_NODES_PER_BLOCK = 256;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DsmTextureHandle) == 16);
static_assert(offsetof(DsmTextureHandle, flags) == 4);
static_assert(offsetof(DsmTextureHandle, slot) == 8);
static_assert(QL_TEXTURE_NODES_PER_BLOCK * sizeof(DsmTextureHandle) == 4096);
#endif

// A context's life in the module: creation (capability words, the kernel
// context and the two command buffers), deletion, and the software defaults
// the first make-current applies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsm/dsm_private_context.h"
#include "win32/types.h"

// The capability register and its texture-unit bit.
inline constexpr DWORD QL_CAPABILITY_REGISTER = 0x922008;
inline constexpr DWORD QL_CAPABILITY_TEXTURE_UNIT = 1u << 19;

// The command buffers' size: "CdBufferSize" clamped to QL_DSM_COMMAND_BUFFER_BYTES,
// rounded up to whole pages, and at least two pages.
inline constexpr DWORD QL_DSM_COMMAND_BUFFER_MIN_BYTES = 2 * 4096;

// The createContext slot: 0, or -1 when the kernel context or the command
// buffers cannot be had (the kernel context is then deleted again).
INT _qlTalvorDSM_createContext();

// The deleteContext slot: `count` device texture handles, -1 for none.
void _qlTalvorDSM_deleteContext(INT count, std::intptr_t* textureHandles);

// Pool-0 memory of `size` bytes starting at a multiple of `alignment`
// strictly above the block's start (the block's start itself with
// alignment 0); null when it cannot be had. Freed with the pool.
void* _qlTalvorDSM_alignedAlloc(std::size_t alignment, std::size_t size);

// The software defaults of the current context, once its visual is known.
void _qlTalvorDSM_initContextDefaults();

// The command buffers' size for a "CdBufferSize" value (found or not).
DWORD dsmCommandBufferBytes(bool found, INT value);

// The device module's command stream: the command header word and the
// geometry of the two DMA command buffers of a context. The kernel OpenGL
// extension walks the same words and builds its own lists in this format.
#pragma once

#include <cstdint>

#include "win32/types.h"

// A command group is one header word and its data words: bits 31 to 27 the
// number of data words (0 to 31), bits 26 to 24 zero, bits 23 to 0 the byte
// address of the first register written; the data words go to consecutive
// registers. A zero word is filler.
using DsmCommandHeader = DWORD;

inline constexpr DWORD QL_DSM_MAX_GROUP_WORDS = 31;
inline constexpr DWORD QL_DSM_REGISTER_MASK = 0xFFFFFF;

constexpr DsmCommandHeader dsmCommandHeader(DWORD dataWords, DWORD registerAddress) {
  return (dataWords << 27) | (registerAddress & QL_DSM_REGISTER_MASK);
}

// The buffers are made of 4 KB pages. A single call starts no group in the
// last 128 bytes of a page; it writes at most 128 bytes.
inline constexpr std::uintptr_t QL_DSM_PAGE_BYTES = 4096;
inline constexpr std::uintptr_t QL_DSM_PAGE_TAIL = 0xF80;
inline constexpr std::uintptr_t QL_DSM_CALL_BYTES = 128;

// The size of each buffer: "CdBufferSize", by default and at most this.
inline constexpr DWORD QL_DSM_COMMAND_BUFFER_BYTES = 65536;

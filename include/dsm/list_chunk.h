// ListChunk: one chunk of a compiled display list, as the device module
// builds it in client memory and the kernel OpenGL extension reads it.
//
// A chain is the chunks linked by `next`. The kernel reads `next`,
// `kernelCopy`, `wordCount` and the command words, and writes `kernelCopy`:
// the id of its own copy of the chunk, which it looks up in the context's
// list of copies at every use (0 while there is none). The kernel never
// keeps a pointer in client memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsm/dsm_command.h"
#include "win32/types.h"

// The command words a chunk holds.
inline constexpr DWORD QL_LIST_CHUNK_WORDS = 16000;

// ListChunk::chainFlags.
inline constexpr DWORD QL_CHUNK_CHAIN_HEAD = 0x1;
inline constexpr DWORD QL_CHUNK_CHAIN_BEGINS = 0x2;
inline constexpr DWORD QL_CHUNK_CHAIN_ENDS = 0x4;

struct ListChunk {
  ListChunk* next;       // 0 at the last chunk
  DWORD kernelCopy;      // the kernel's id of its copy; 0 for none
  DWORD attributeFlags;  // head only
  DWORD chainFlags;      // head only
  DWORD wordCount;       // command words used
  DWORD mode;            // head only: the GL mode of the chain's glBegin
  DsmCommandHeader words[QL_LIST_CHUNK_WORDS];
};

// The header the kernel reads before the words.
inline constexpr std::size_t QL_LIST_CHUNK_HEADER_BYTES = offsetof(ListChunk, words);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ListChunk) == 64024);
static_assert(offsetof(ListChunk, kernelCopy) == 4);
static_assert(offsetof(ListChunk, attributeFlags) == 8);
static_assert(offsetof(ListChunk, chainFlags) == 12);
static_assert(offsetof(ListChunk, wordCount) == 16);
static_assert(offsetof(ListChunk, mode) == 20);
static_assert(offsetof(ListChunk, words) == 24);
#endif

// DsmTextureMessage: the request record of the texture-memory sub-commands.
// The device module builds it on its stack and passes its address in the
// packet; the kernel OpenGL extension reads it in place and writes only the
// slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

inline constexpr DWORD QL_TEXTURE_MESSAGE_TAG = 0x42420000;

// DsmTextureMessage.op: the sub-command, not this word, selects the work.
inline constexpr DWORD QL_TEXTURE_OP_CREATE = 3;
inline constexpr DWORD QL_TEXTURE_OP_MAKE_RESIDENT = 4;
inline constexpr DWORD QL_TEXTURE_OP_READ_BACK = 5;
inline constexpr DWORD QL_TEXTURE_OP_DELETE = 6;

// DsmTextureMessage.flags of a create message.
inline constexpr DWORD QL_TEXTURE_MESSAGE_MARGIN = 0x1;        // the level images carry a 4-texel margin
inline constexpr DWORD QL_TEXTURE_MESSAGE_BORDER = 0x2;        // level 0 has a border
inline constexpr DWORD QL_TEXTURE_MESSAGE_OBJECT_FLAG = 0x4;   // the object's shared-memory flag
inline constexpr DWORD QL_TEXTURE_MESSAGE_KERNEL_FLAG = 0x10;  // the kernel's own; never sent
inline constexpr DWORD QL_TEXTURE_MESSAGE_SINGLE_LEVEL = 0x40; // texture memory keeps level 0 alone

// The answers of create (0 created, 1 not) and make resident (0 resident or
// no slot to be had, 1 unknown texture, 2 placed as tiled without loading).
inline constexpr DWORD QL_TEXTURE_CREATED = 0;
inline constexpr DWORD QL_TEXTURE_NOT_CREATED = 1;
inline constexpr DWORD QL_TEXTURE_RESIDENT = 0;
inline constexpr DWORD QL_TEXTURE_UNKNOWN = 1;
inline constexpr DWORD QL_TEXTURE_RESIDENT_TILED = 2;

struct DsmTextureMessage {
  DWORD tag;  // QL_TEXTURE_MESSAGE_TAG
  DWORD op;   // QL_TEXTURE_OP_*
  DWORD flags;  // 0 in delete and read-back messages
  DWORD processId;
  INT_PTR handle;   // the texture's device handle
  INT slot;         // texture-memory slot, -1 for none
  ULONG_PTR texelBlock;  // the texel storage (read back: the destination)
  WORD priority;    // priority x 65535, truncated
  WORD levels;
  WORD dimension;   // 1, 2 or 3
  WORD width;       // of level 0
  WORD height;
  WORD depth;
  WORD hwFormat;    // the hardware texel format
  WORD reserved;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DsmTextureMessage) == 44);
static_assert(offsetof(DsmTextureMessage, processId) == 0x0C);
static_assert(offsetof(DsmTextureMessage, handle) == 0x10);
static_assert(offsetof(DsmTextureMessage, slot) == 0x14);
static_assert(offsetof(DsmTextureMessage, texelBlock) == 0x18);
static_assert(offsetof(DsmTextureMessage, priority) == 0x1C);
static_assert(offsetof(DsmTextureMessage, levels) == 0x1E);
static_assert(offsetof(DsmTextureMessage, dimension) == 0x20);
static_assert(offsetof(DsmTextureMessage, hwFormat) == 0x28);
#endif

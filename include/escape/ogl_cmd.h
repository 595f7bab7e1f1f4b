// The OPENGL_CMD escape (4352) between the user-mode OpenGL parts and the kernel
// OpenGL extension: the packet header, the sub-command numbers, the packets,
// and the one table of sub-commands (packet, minimum input and output sizes,
// header flags, success rule). Senders (escape_send.h) and the kernel's
// dispatcher both go by the table.
//
// Packets are the documented words in order. A word that holds a client
// address is pointer-sized (ULONG_PTR); every other word is 32 bits. The
// window-object word is filled in by the window system alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "win32/types.h"

// The answer of an escape the kernel cannot serve at the moment; the sender
// repeats it.
inline constexpr int QLESC_BUSY = 0x11223344;
// The answer of an escape that faulted inside the kernel (a sub-command whose
// answer is a count answers 0 instead).
inline constexpr int QLESC_FAULT = 2;

// Sub-commands.
inline constexpr DWORD QLCMD_GET_DSM_NAME = 1;
inline constexpr DWORD QLCMD_DESCRIBE_LAYER_PLANE = 19;
inline constexpr DWORD QLCMD_SET_LAYER_PALETTE = 20;
inline constexpr DWORD QLCMD_GET_LAYER_PALETTE = 21;
inline constexpr DWORD QLCMD_REALIZE_LAYER_PALETTE = 22;
inline constexpr DWORD QLCMD_SWAP_LAYER_BUFFERS = 23;
inline constexpr DWORD QLCMD_READ_CONFIG_VALUE = 38;

// Header flag bit 0: the window system writes the window object of the DC's
// window into `windowObject`.
inline constexpr DWORD QLCMD_FLAG_NEED_WINDOW = 0x1;

struct OglCmdHeader {
  DWORD subCommand;
  DWORD flags;
  ULONG_PTR windowObject;
  DWORD reserved;
  DWORD kernelContext;  // 0 for sub-commands that need none
};

// QLCMD_GET_DSM_NAME: the header alone; the answer is the device module's
// base name and a NUL in the output.
struct QlGetDsmNamePacket {
  OglCmdHeader header;
};
// The output the client driver gives for the name.
inline constexpr int QL_DSM_NAME_BUFFER = 256;

// QLCMD_READ_CONFIG_VALUE: reads a named OpenGL setting (per-user key first,
// then the machine's) into the buffer and writes 1 (found) or 0 to `result`.
struct QlReadConfigValuePacket {
  OglCmdHeader header;
  ULONG_PTR name;    // const char*
  ULONG_PTR buffer;  // char[bufferSize]
  DWORD bufferSize;
  ULONG_PTR result;  // DWORD*
};
// The value buffer the client driver gives.
inline constexpr DWORD QL_CONFIG_VALUE_BUFFER = 256;

// QLCMD_DESCRIBE_LAYER_PLANE: fills a LAYERPLANEDESCRIPTOR of `byteCount`
// bytes at `descriptor`.
struct QlDescribeLayerPlanePacket {
  OglCmdHeader header;
  INT pixelFormat;
  INT layerPlane;
  UINT byteCount;
  ULONG_PTR descriptor;  // LAYERPLANEDESCRIPTOR*
};

// QLCMD_SET_LAYER_PALETTE and QLCMD_GET_LAYER_PALETTE: `count` COLORREF
// entries from entry `first` of the window's overlay palette.
struct QlLayerPalettePacket {
  OglCmdHeader header;
  INT layerPlane;
  DWORD first;
  DWORD count;
  ULONG_PTR colours;  // COLORREF[count]
};

// The largest overlay palette; the kernel serves 16 entries with
// double-buffered overlays.
inline constexpr DWORD QL_OVERLAY_PALETTE_ENTRIES = 256;
inline constexpr DWORD QL_OVERLAY_PALETTE_ENTRIES_DOUBLE = 16;

// Whether entries [first, first + count) lie within a palette of `limit`
// entries, written so that first + count cannot wrap.
constexpr bool qlPaletteRangeFits(DWORD first, DWORD count, DWORD limit) {
  return first <= limit && count <= limit - first;
}

// QLCMD_REALIZE_LAYER_PALETTE.
struct QlRealizeLayerPalettePacket {
  OglCmdHeader header;
  INT layerPlane;
  BOOL realize;
  DWORD foreground;  // 1 when the DC's window is the foreground window
};

// QLCMD_SWAP_LAYER_BUFFERS: bit 0 the main plane, higher bits the overlay.
struct QlSwapLayerBuffersPacket {
  OglCmdHeader header;
  UINT planes;
};

// How an answer is judged. A busy answer is never a success.
enum class QlEscapeRule {
  One,    // 1 is done, anything else failed
  Count,  // the number of entries served: 1 up to the count asked for
};

// The table of sub-commands:
//   X(subCommand, name, packet, headerFlags, minimumOutput, rule)
// The minimum input is the packet's size. Later users add their rows here.
// clang-format off
#define QL_OGL_CMD_TABLE(X) \
  X(QLCMD_GET_DSM_NAME, "QLCMD_GET_DSM_NAME", QlGetDsmNamePacket, 0, 9, One) \
  X(QLCMD_DESCRIBE_LAYER_PLANE, "QLCMD_DESCRIBE_LAYER_PLANE", QlDescribeLayerPlanePacket, 0, 0, One) \
  X(QLCMD_SET_LAYER_PALETTE, "QLCMD_SET_LAYER_PALETTE", QlLayerPalettePacket, QLCMD_FLAG_NEED_WINDOW, 0, Count) \
  X(QLCMD_GET_LAYER_PALETTE, "QLCMD_GET_LAYER_PALETTE", QlLayerPalettePacket, QLCMD_FLAG_NEED_WINDOW, 0, Count) \
  X(QLCMD_REALIZE_LAYER_PALETTE, "QLCMD_REALIZE_LAYER_PALETTE", QlRealizeLayerPalettePacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_SWAP_LAYER_BUFFERS, "QLCMD_SWAP_LAYER_BUFFERS", QlSwapLayerBuffersPacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_READ_CONFIG_VALUE, "QLCMD_READ_CONFIG_VALUE", QlReadConfigValuePacket, 0, 0, One)
// clang-format on

// One row of the table, for the dispatcher and for table tests.
struct QlOglCmdRow {
  DWORD subCommand;
  const char* name;
  std::size_t minimumInput;
  std::size_t minimumOutput;
  DWORD headerFlags;
  QlEscapeRule rule;
};

inline constexpr QlOglCmdRow kQlOglCmdTable[] = {
#define QL_OGL_CMD_ROW(code, name, packet, flags, minOut, rule) \
  {code, name, sizeof(packet), minOut, flags, QlEscapeRule::rule},
    QL_OGL_CMD_TABLE(QL_OGL_CMD_ROW)
#undef QL_OGL_CMD_ROW
};

// The index of a sub-command's row, or -1 for one the table does not list.
constexpr int qlOglCmdIndex(DWORD subCommand) {
  for (int index = 0; index < static_cast<int>(std::size(kQlOglCmdTable)); ++index) {
    if (kQlOglCmdTable[index].subCommand == subCommand) return index;
  }
  return -1;
}

// The row of a sub-command, or null for one the table does not list.
inline const QlOglCmdRow* qlOglCmdRow(DWORD subCommand) {
  int index = qlOglCmdIndex(subCommand);
  return index >= 0 ? &kQlOglCmdTable[index] : nullptr;
}

// The packet type of a sub-command, for senders.
template <DWORD SubCommand>
struct QlOglCmd;
#define QL_OGL_CMD_TRAITS(code, name, packet, flags, minOut, rule) \
  template <>                                                      \
  struct QlOglCmd<code> {                                          \
    using Packet = packet;                                         \
  };
QL_OGL_CMD_TABLE(QL_OGL_CMD_TRAITS)
#undef QL_OGL_CMD_TRAITS

// Whether an answer means success by a rule; `asked` is the count a Count
// request asked for.
constexpr bool qlEscapeSucceeded(QlEscapeRule rule, int answer, DWORD asked) {
  if (answer == QLESC_BUSY) return false;
  switch (rule) {
    case QlEscapeRule::One:
      return answer == 1;
    case QlEscapeRule::Count:
      return answer >= 1 && static_cast<DWORD>(answer) <= asked;
  }
  return false;
}

static_assert(sizeof(OglCmdHeader) % alignof(OglCmdHeader) == 0);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(OglCmdHeader) == 20);
static_assert(offsetof(OglCmdHeader, windowObject) == 8);
static_assert(offsetof(OglCmdHeader, kernelContext) == 16);
static_assert(sizeof(QlGetDsmNamePacket) == 20);
static_assert(sizeof(QlReadConfigValuePacket) == 36);
static_assert(offsetof(QlReadConfigValuePacket, name) == 20);
static_assert(offsetof(QlReadConfigValuePacket, buffer) == 24);
static_assert(offsetof(QlReadConfigValuePacket, bufferSize) == 28);
static_assert(offsetof(QlReadConfigValuePacket, result) == 32);
static_assert(sizeof(QlDescribeLayerPlanePacket) == 36);
static_assert(offsetof(QlDescribeLayerPlanePacket, descriptor) == 32);
static_assert(sizeof(QlLayerPalettePacket) == 36);
static_assert(offsetof(QlLayerPalettePacket, first) == 24);
static_assert(offsetof(QlLayerPalettePacket, colours) == 32);
static_assert(sizeof(QlRealizeLayerPalettePacket) == 32);
static_assert(offsetof(QlRealizeLayerPalettePacket, foreground) == 28);
static_assert(sizeof(QlSwapLayerBuffersPacket) == 24);
#endif

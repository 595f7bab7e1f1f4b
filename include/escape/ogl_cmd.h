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

#include "icd/ogl_pixel_blocks.h"
#include "win32/types.h"

// The answer of an escape the kernel cannot serve at the moment; the sender
// repeats it.
inline constexpr int QLESC_BUSY = 0x11223344;
// The answer of an escape that faulted inside the kernel (a sub-command whose
// answer is a count answers 0 instead).
inline constexpr int QLESC_FAULT = 2;

// Sub-commands.
inline constexpr DWORD QLCMD_GET_DSM_NAME = 1;
inline constexpr DWORD QLCMD_CREATE_CONTEXT = 2;
inline constexpr DWORD QLCMD_DELETE_CONTEXT = 3;
inline constexpr DWORD QLCMD_FREE_LIST_CHUNKS = 4;
inline constexpr DWORD QLCMD_MAKE_CURRENT = 5;
inline constexpr DWORD QLCMD_ATTACH_WINDOW = 6;
inline constexpr DWORD QLCMD_SET_SCISSOR_ENABLE = 8;
inline constexpr DWORD QLCMD_SET_SCISSOR_BOX = 9;
inline constexpr DWORD QLCMD_READ_OCCLUSION_RESULT = 10;
inline constexpr DWORD QLCMD_READ_BUFFER_REGION = 11;
inline constexpr DWORD QLCMD_DRAW_BUFFER_REGION = 12;
inline constexpr DWORD QLCMD_SUBMIT_DMA_BUFFER = 13;
inline constexpr DWORD QLCMD_READ_WAIT_COUNTERS = 14;
inline constexpr DWORD QLCMD_EXECUTE_LIST_CHUNKS = 15;
inline constexpr DWORD QLCMD_NOP = 16;
inline constexpr DWORD QLCMD_CLEAR = 17;
inline constexpr DWORD QLCMD_DESCRIBE_LAYER_PLANE = 19;
inline constexpr DWORD QLCMD_SET_LAYER_PALETTE = 20;
inline constexpr DWORD QLCMD_GET_LAYER_PALETTE = 21;
inline constexpr DWORD QLCMD_REALIZE_LAYER_PALETTE = 22;
inline constexpr DWORD QLCMD_SWAP_LAYER_BUFFERS = 23;
inline constexpr DWORD QLCMD_ACCUM = 24;
inline constexpr DWORD QLCMD_READ_REGISTER = 25;
inline constexpr DWORD QLCMD_READ_VERTEX_FEEDBACK = 29;
inline constexpr DWORD QLCMD_RELOAD_COLOR_SETTINGS = 31;
inline constexpr DWORD QLCMD_SETUP_STEREO = 35;
inline constexpr DWORD QLCMD_ADD_SWAP_HINT_RECT = 36;
inline constexpr DWORD QLCMD_GET_DMA_BUFFERS = 37;
inline constexpr DWORD QLCMD_READ_CONFIG_VALUE = 38;
inline constexpr DWORD QLCMD_READ_PIXELS = 39;
inline constexpr DWORD QLCMD_DRAW_PIXELS = 40;
inline constexpr DWORD QLCMD_RESET_OCCLUSION_RESULT = 41;
inline constexpr DWORD QLCMD_QUERY_BACK_BUFFER_VALID = 42;
inline constexpr DWORD QLCMD_SHARE_LISTS = 43;
inline constexpr DWORD QLCMD_VALIDATE_CONTEXT = 50;
inline constexpr DWORD QLCMD_TEXTURE_CREATE = 51;
inline constexpr DWORD QLCMD_TEXTURE_MAKE_RESIDENT = 52;
inline constexpr DWORD QLCMD_TEXTURE_READ_BACK = 53;
inline constexpr DWORD QLCMD_TEXTURE_DELETE = 54;
inline constexpr DWORD QLCMD_TEXTURE_SLOT_OP = 57;
inline constexpr DWORD QLCMD_TEXTURE_LOAD_SUBIMAGE = 58;
inline constexpr DWORD QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER = 59;
inline constexpr DWORD QLCMD_TEXTURE_GENERATE_MIPMAPS = 60;
inline constexpr DWORD QLCMD_TEXTURE_RELEASE_PROCESS = 61;
inline constexpr DWORD QLCMD_QUERY_TEXTURE_MEMORY = 62;
inline constexpr DWORD QLCMD_TEXTURE_DUMP_STATE = 63;
inline constexpr DWORD QLCMD_TEXTURE_LOAD_TILE = 64;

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
// What the kernel serves of it: a larger `bufferSize` is cut to this many
// bytes, and the value always ends with a NUL inside them (a value that
// fills them exactly loses its last character). The name is read up to its
// NUL, at most this many bytes with the NUL.
inline constexpr DWORD QL_CONFIG_VALUE_LIMIT = 256;
inline constexpr DWORD QL_CONFIG_NAME_LIMIT = 256;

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

// The packets of the device module's sub-commands.

// The header alone: QLCMD_DELETE_CONTEXT, QLCMD_MAKE_CURRENT,
// QLCMD_ATTACH_WINDOW, QLCMD_GET_DMA_BUFFERS, QLCMD_RESET_OCCLUSION_RESULT;
// and the tools' QLCMD_RELOAD_COLOR_SETTINGS (1, or -1 while a user colour
// table is installed), QLCMD_SETUP_STEREO (0, or 1 when stereo is asked for
// but impossible in this mode) and QLCMD_QUERY_TEXTURE_MEMORY (1; the output
// word is the texture memory in 16 MB units).
struct QlHeaderOnlyPacket {
  OglCmdHeader header;
};

// QLCMD_CREATE_CONTEXT: the addresses of the context's records; the output
// word is the kernel's id of the new context. Answers 1, -1 (no memory) or
// -2 (no hardware context).
struct QlCreateContextPacket {
  OglCmdHeader header;
  ULONG_PTR diPublic;    // DiPublicContext*
  ULONG_PTR dsmPrivate;  // DsmPrivateContext*
  ULONG_PTR dsmPublic;   // DsmPublicContext*
  ULONG_PTR ogl;         // OglContext*
};

// QLCMD_FREE_LIST_CHUNKS and QLCMD_EXECUTE_LIST_CHUNKS: the pending command
// buffer (execution only; 0 for freeing) and the first chunk of a chain.
struct QlListChunksPacket {
  OglCmdHeader header;
  ULONG_PTR bufferStart;
  DWORD bufferBytes;
  ULONG_PTR firstChunk;  // ListChunk*
  DWORD spare[2];        // passed on; no handler reads them
};

// QLCMD_SET_SCISSOR_ENABLE.
struct QlScissorEnablePacket {
  OglCmdHeader header;
  DWORD enable;  // 0 or 1
};

// A window rectangle: QLCMD_SET_SCISSOR_BOX, QLCMD_ADD_SWAP_HINT_RECT and
// QLCMD_QUERY_BACK_BUFFER_VALID (which sends it as 0).
struct QlRectPacket {
  OglCmdHeader header;
  INT x;
  INT y;
  INT width;
  INT height;
};

// QLCMD_READ_OCCLUSION_RESULT: the number of result registers to OR.
struct QlReadOcclusionResultPacket {
  OglCmdHeader header;
  DWORD registerCount;
};

// QLCMD_READ_BUFFER_REGION and QLCMD_DRAW_BUFFER_REGION.
struct QlBufferRegionPacket {
  OglCmdHeader header;
  INT x;
  INT y;
  INT width;
  INT height;
  DWORD mask;
  DWORD regionBytes;
  ULONG_PTR region;  // DsmBufferRegion*
};

// QLCMD_SUBMIT_DMA_BUFFER: executes bufferBytes bytes from bufferStart.
struct QlSubmitDmaBufferPacket {
  OglCmdHeader header;
  ULONG_PTR bufferStart;
  DWORD bufferBytes;
  DWORD reserved;
};

// QLCMD_CLEAR: the buffers of mask (0x100 depth, 0x400 stencil, 0x4000
// colour) in the rectangle; a width or height of 0 is the whole window.
struct QlClearPacket {
  OglCmdHeader header;
  DWORD mask;
  INT x;
  INT y;
  INT width;
  INT height;
};

// QLCMD_ACCUM: operation 0 (clear) or 0x100 to 0x104, over the rectangle;
// the colour is the clear colour of operation 0. The kernel reads all four
// colour words (red, green, blue, alpha).
struct QlAccumPacket {
  OglCmdHeader header;
  DWORD operation;
  float value;
  INT x;
  INT y;
  INT width;
  INT height;
  float color[4];
};

// QLCMD_READ_REGISTER.
struct QlReadRegisterPacket {
  OglCmdHeader header;
  DWORD offset;
};

// QLCMD_READ_VERTEX_FEEDBACK: 43 words into the client buffer.
inline constexpr int QL_VERTEX_FEEDBACK_WORDS = 43;
struct QlReadVertexFeedbackPacket {
  OglCmdHeader header;
  ULONG_PTR buffer;  // DWORD[QL_VERTEX_FEEDBACK_WORDS]
};

// Frame-buffer layout codes of a read-pixels source.
inline constexpr DWORD QL_FB_LAYOUT_INDEX8 = 0;
inline constexpr DWORD QL_FB_LAYOUT_RGB332 = 4;
inline constexpr DWORD QL_FB_LAYOUT_RGB444 = 5;
inline constexpr DWORD QL_FB_LAYOUT_RGB888 = 7;
inline constexpr DWORD QL_FB_LAYOUT_WORD32 = 20;
inline constexpr DWORD QL_FB_LAYOUT_STENCIL8 = 21;

// QLCMD_READ_PIXELS: the client's pack modes, transfer modes and maps, the
// source layout and the rectangle, packed into client memory at pixels.
struct QlReadPixelsPacket {
  OglCmdHeader header;
  PixelStoreBlock store;
  PixelTransferBlock transfer;
  PixelMapBlock maps;
  DWORD sourceLayout;
  INT x;
  INT y;
  DWORD width;
  DWORD height;
  GLenum format;
  GLenum type;
  ULONG_PTR pixels;
};

// Bits of QlDrawPixelsPacket::flags.
inline constexpr DWORD QL_DRAWPIX_FLAG_RGBA = 0x1;
inline constexpr DWORD QL_DRAWPIX_FLAG_FOG = 0x2;
inline constexpr DWORD QL_DRAWPIX_FLAG_DEPTH = 0x4;

// QLCMD_DRAW_PIXELS: the client's unpack modes, transfer modes and maps,
// the image, and the raster position and zoom in 16.16.
struct QlDrawPixelsPacket {
  OglCmdHeader header;
  PixelStoreBlock store;
  PixelTransferBlock transfer;
  PixelMapBlock maps;
  DWORD width;
  DWORD height;
  GLenum format;
  GLenum type;
  DWORD flags;
  ULONG_PTR pixels;
  INT rasterX;
  INT rasterY;
  INT zoomX;
  INT zoomY;
  DWORD rasterDepth;
  INT fogIndexOffset;
  DWORD depthCommand;
  float rasterColor[4];
  float fogFactor;
};

// QLCMD_SHARE_LISTS: the header names the source context.
struct QlShareListsPacket {
  OglCmdHeader header;
  DWORD destinationContext;
};

// QLCMD_VALIDATE_CONTEXT.
struct QlValidateContextPacket {
  OglCmdHeader header;
  DWORD unused;
};

// QLCMD_TEXTURE_CREATE, _MAKE_RESIDENT, _READ_BACK and _DELETE: a texture
// message; the output word is the answer of create and make-resident.
struct QlTextureMessagePacket {
  OglCmdHeader header;
  ULONG_PTR message;  // DsmTextureMessage*
};

// QLCMD_TEXTURE_SLOT_OP: 0 mark in use, 1 unmark, 2 mark modified, 3 set
// priority; the output word is 1 while the slot still holds the texture.
struct QlTextureSlotOpPacket {
  OglCmdHeader header;
  DWORD op;
  INT slot;
  DWORD processId;
  INT_PTR handle;  // the device texture handle
  DWORD priority;
};

// QLCMD_TEXTURE_LOAD_SUBIMAGE.
struct QlTextureLoadSubimagePacket {
  OglCmdHeader header;
  ULONG_PTR texture;  // OglTextureObject*
  INT level;
  INT xOffset;
  INT yOffset;
  INT zOffset;
  INT width;
  INT height;
  INT depth;
  ULONG_PTR source;      // the first source texel
  ULONG_PTR handleNode;  // DsmTextureHandle*
  INT sourceLayout;
  INT rowPadding;  // source row length minus width, in pixels
};

// QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER.
struct QlTextureCopyFromFramebufferPacket {
  OglCmdHeader header;
  ULONG_PTR texture;  // OglTextureObject*
  INT level;
  INT xOffset;
  INT yOffset;
  INT windowX;
  INT windowY;
  INT width;
  INT height;
  ULONG_PTR handleNode;  // DsmTextureHandle*
};

// QLCMD_TEXTURE_GENERATE_MIPMAPS.
struct QlTextureGenerateMipmapsPacket {
  OglCmdHeader header;
  ULONG_PTR texture;     // OglTextureObject*
  ULONG_PTR handleNode;  // DsmTextureHandle*
};

// QLCMD_TEXTURE_RELEASE_PROCESS: sent without a kernel context.
struct QlTextureReleaseProcessPacket {
  OglCmdHeader header;
  DWORD processId;
};

// QLCMD_TEXTURE_DUMP_STATE: the texture-memory manager's tables into three
// client buffers: the descriptor table (256 descriptors of 53 words), the
// 100-byte records of the occupied sub-slots (at 100 x (16 x descriptor +
// sub-slot) bytes) and the 128 words of the block map. No part of the
// driver set sends it.
struct QlTextureDumpStatePacket {
  OglCmdHeader header;
  ULONG_PTR descriptors;  // DWORD[QL_TEXTURE_DUMP_DESCRIPTOR_WORDS]
  ULONG_PTR records;      // BYTE[QL_TEXTURE_DUMP_RECORD_BYTES]
  ULONG_PTR blockMap;     // DWORD[QL_TEXTURE_DUMP_BLOCK_WORDS]
};
inline constexpr DWORD QL_TEXTURE_DUMP_DESCRIPTOR_WORDS = 13568;
inline constexpr DWORD QL_TEXTURE_DUMP_RECORD_BYTES = 409600;
inline constexpr DWORD QL_TEXTURE_DUMP_BLOCK_WORDS = 128;

// QLCMD_TEXTURE_LOAD_TILE: a tile of a texture too large for texture memory.
struct QlTextureLoadTilePacket {
  OglCmdHeader header;
  ULONG_PTR texture;     // OglTextureObject*
  ULONG_PTR handleNode;  // DsmTextureHandle*
  INT x;                 // the tile's corner in level-0 texels
  INT y;
  DWORD size;  // the tile's edge in level-0 texels
};

// QLCMD_READ_WAIT_COUNTERS: the board's four engine wait counters, which the
// kernel then sets to 0.
struct QlWaitCountersOutput {
  DWORD counters[4];
};

// Outputs: one word; one word at byte 20; the two command buffers.
struct QlWordOutput {
  DWORD value;
};
struct QlWord20Output {
  DWORD unused[5];
  DWORD value;
};
struct QlDmaBuffersOutput {
  ULONG_PTR first;  // 0 for a missing buffer
  ULONG_PTR second;
};
// The output QLCMD_RESET_OCCLUSION_RESULT is given; nothing is written.
inline constexpr int QL_RESET_OCCLUSION_OUTPUT = 20;

// How an answer is judged. A busy answer is never a success.
enum class QlEscapeRule {
  One,    // 1 is done, anything else failed
  Count,  // the number of entries served: 1 up to the count asked for
  Answer, // done unless busy or a fault (2); the answer itself is the result
};

// The table of sub-commands:
//   X(subCommand, name, packet, headerFlags, minimumOutput, rule)
// The minimum input is the packet's size. The kernel refuses (0) a packet or
// an output shorter than its row asks for before it reads or writes either,
// and answers 0 for a sub-command the table does not list. Later users add
// their rows here.
// clang-format off
#define QL_OGL_CMD_TABLE(X) \
  X(QLCMD_GET_DSM_NAME, "QLCMD_GET_DSM_NAME", QlGetDsmNamePacket, 0, 9, One) \
  X(QLCMD_CREATE_CONTEXT, "QLCMD_CREATE_CONTEXT", QlCreateContextPacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_DELETE_CONTEXT, "QLCMD_DELETE_CONTEXT", QlHeaderOnlyPacket, 0, 0, One) \
  X(QLCMD_FREE_LIST_CHUNKS, "QLCMD_FREE_LIST_CHUNKS", QlListChunksPacket, 0, 0, One) \
  X(QLCMD_MAKE_CURRENT, "QLCMD_MAKE_CURRENT", QlHeaderOnlyPacket, 0, 0, One) \
  X(QLCMD_ATTACH_WINDOW, "QLCMD_ATTACH_WINDOW", QlHeaderOnlyPacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_SET_SCISSOR_ENABLE, "QLCMD_SET_SCISSOR_ENABLE", QlScissorEnablePacket, 0, 0, One) \
  X(QLCMD_SET_SCISSOR_BOX, "QLCMD_SET_SCISSOR_BOX", QlRectPacket, 0, 0, One) \
  X(QLCMD_READ_OCCLUSION_RESULT, "QLCMD_READ_OCCLUSION_RESULT", QlReadOcclusionResultPacket, 0, sizeof(QlWord20Output), One) \
  X(QLCMD_READ_BUFFER_REGION, "QLCMD_READ_BUFFER_REGION", QlBufferRegionPacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_DRAW_BUFFER_REGION, "QLCMD_DRAW_BUFFER_REGION", QlBufferRegionPacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_SUBMIT_DMA_BUFFER, "QLCMD_SUBMIT_DMA_BUFFER", QlSubmitDmaBufferPacket, 0, 0, One) \
  X(QLCMD_READ_WAIT_COUNTERS, "QLCMD_READ_WAIT_COUNTERS", QlHeaderOnlyPacket, 0, sizeof(QlWaitCountersOutput), One) \
  X(QLCMD_EXECUTE_LIST_CHUNKS, "QLCMD_EXECUTE_LIST_CHUNKS", QlListChunksPacket, 0, 0, One) \
  X(QLCMD_NOP, "QLCMD_NOP", QlHeaderOnlyPacket, 0, 0, One) \
  X(QLCMD_CLEAR, "QLCMD_CLEAR", QlClearPacket, 0, 0, One) \
  X(QLCMD_DESCRIBE_LAYER_PLANE, "QLCMD_DESCRIBE_LAYER_PLANE", QlDescribeLayerPlanePacket, 0, 0, One) \
  X(QLCMD_SET_LAYER_PALETTE, "QLCMD_SET_LAYER_PALETTE", QlLayerPalettePacket, QLCMD_FLAG_NEED_WINDOW, 0, Count) \
  X(QLCMD_GET_LAYER_PALETTE, "QLCMD_GET_LAYER_PALETTE", QlLayerPalettePacket, QLCMD_FLAG_NEED_WINDOW, 0, Count) \
  X(QLCMD_REALIZE_LAYER_PALETTE, "QLCMD_REALIZE_LAYER_PALETTE", QlRealizeLayerPalettePacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_SWAP_LAYER_BUFFERS, "QLCMD_SWAP_LAYER_BUFFERS", QlSwapLayerBuffersPacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_ACCUM, "QLCMD_ACCUM", QlAccumPacket, 0, 0, One) \
  X(QLCMD_READ_REGISTER, "QLCMD_READ_REGISTER", QlReadRegisterPacket, 0, sizeof(QlWord20Output), One) \
  X(QLCMD_READ_VERTEX_FEEDBACK, "QLCMD_READ_VERTEX_FEEDBACK", QlReadVertexFeedbackPacket, 0, 0, One) \
  X(QLCMD_RELOAD_COLOR_SETTINGS, "QLCMD_RELOAD_COLOR_SETTINGS", QlHeaderOnlyPacket, 0, 0, Answer) \
  X(QLCMD_SETUP_STEREO, "QLCMD_SETUP_STEREO", QlHeaderOnlyPacket, 0, 0, Answer) \
  X(QLCMD_ADD_SWAP_HINT_RECT, "QLCMD_ADD_SWAP_HINT_RECT", QlRectPacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_GET_DMA_BUFFERS, "QLCMD_GET_DMA_BUFFERS", QlHeaderOnlyPacket, 0, sizeof(QlDmaBuffersOutput), One) \
  X(QLCMD_READ_CONFIG_VALUE, "QLCMD_READ_CONFIG_VALUE", QlReadConfigValuePacket, 0, 0, One) \
  X(QLCMD_READ_PIXELS, "QLCMD_READ_PIXELS", QlReadPixelsPacket, 0, 0, One) \
  X(QLCMD_DRAW_PIXELS, "QLCMD_DRAW_PIXELS", QlDrawPixelsPacket, 0, 0, One) \
  X(QLCMD_RESET_OCCLUSION_RESULT, "QLCMD_RESET_OCCLUSION_RESULT", QlHeaderOnlyPacket, 0, QL_RESET_OCCLUSION_OUTPUT, One) \
  X(QLCMD_QUERY_BACK_BUFFER_VALID, "QLCMD_QUERY_BACK_BUFFER_VALID", QlRectPacket, QLCMD_FLAG_NEED_WINDOW, 0, One) \
  X(QLCMD_SHARE_LISTS, "QLCMD_SHARE_LISTS", QlShareListsPacket, 0, 0, One) \
  X(QLCMD_VALIDATE_CONTEXT, "QLCMD_VALIDATE_CONTEXT", QlValidateContextPacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_TEXTURE_CREATE, "QLCMD_TEXTURE_CREATE", QlTextureMessagePacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_TEXTURE_MAKE_RESIDENT, "QLCMD_TEXTURE_MAKE_RESIDENT", QlTextureMessagePacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_TEXTURE_READ_BACK, "QLCMD_TEXTURE_READ_BACK", QlTextureMessagePacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_TEXTURE_DELETE, "QLCMD_TEXTURE_DELETE", QlTextureMessagePacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_TEXTURE_SLOT_OP, "QLCMD_TEXTURE_SLOT_OP", QlTextureSlotOpPacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_TEXTURE_LOAD_SUBIMAGE, "QLCMD_TEXTURE_LOAD_SUBIMAGE", QlTextureLoadSubimagePacket, 0, 0, One) \
  X(QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER, "QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER", QlTextureCopyFromFramebufferPacket, 0, 0, One) \
  X(QLCMD_TEXTURE_GENERATE_MIPMAPS, "QLCMD_TEXTURE_GENERATE_MIPMAPS", QlTextureGenerateMipmapsPacket, 0, 0, One) \
  X(QLCMD_TEXTURE_RELEASE_PROCESS, "QLCMD_TEXTURE_RELEASE_PROCESS", QlTextureReleaseProcessPacket, 0, 0, One) \
  X(QLCMD_QUERY_TEXTURE_MEMORY, "QLCMD_QUERY_TEXTURE_MEMORY", QlHeaderOnlyPacket, 0, sizeof(QlWordOutput), One) \
  X(QLCMD_TEXTURE_DUMP_STATE, "QLCMD_TEXTURE_DUMP_STATE", QlTextureDumpStatePacket, 0, 0, One) \
  X(QLCMD_TEXTURE_LOAD_TILE, "QLCMD_TEXTURE_LOAD_TILE", QlTextureLoadTilePacket, 0, 0, One)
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
    case QlEscapeRule::Answer:
      return answer != QLESC_FAULT;
  }
  return false;
}

// What the kernel answers when a sub-command faults: 2, or 0 where the
// answer is a count.
constexpr int qlEscapeFaultAnswer(QlEscapeRule rule) { return rule == QlEscapeRule::Count ? 0 : QLESC_FAULT; }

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
static_assert(sizeof(QlHeaderOnlyPacket) == 20);
static_assert(sizeof(QlCreateContextPacket) == 36);
static_assert(offsetof(QlCreateContextPacket, ogl) == 32);
static_assert(sizeof(QlListChunksPacket) == 40);
static_assert(offsetof(QlListChunksPacket, firstChunk) == 28);
static_assert(sizeof(QlScissorEnablePacket) == 24);
static_assert(sizeof(QlRectPacket) == 36);
static_assert(sizeof(QlReadOcclusionResultPacket) == 24);
static_assert(sizeof(QlBufferRegionPacket) == 48);
static_assert(offsetof(QlBufferRegionPacket, mask) == 36);
static_assert(offsetof(QlBufferRegionPacket, region) == 44);
static_assert(sizeof(QlSubmitDmaBufferPacket) == 32);
static_assert(sizeof(QlClearPacket) == 40);
static_assert(sizeof(QlAccumPacket) == 60);
static_assert(offsetof(QlAccumPacket, color) == 44);
static_assert(sizeof(QlReadRegisterPacket) == 24);
static_assert(sizeof(QlReadVertexFeedbackPacket) == 24);
static_assert(sizeof(QlReadPixelsPacket) == 236);
static_assert(offsetof(QlReadPixelsPacket, store) == 20);
static_assert(offsetof(QlReadPixelsPacket, transfer) == 48);
static_assert(offsetof(QlReadPixelsPacket, maps) == 124);
static_assert(offsetof(QlReadPixelsPacket, sourceLayout) == 204);
static_assert(offsetof(QlReadPixelsPacket, format) == 224);
static_assert(offsetof(QlReadPixelsPacket, pixels) == 232);
static_assert(sizeof(QlDrawPixelsPacket) == 276);
static_assert(offsetof(QlDrawPixelsPacket, width) == 204);
static_assert(offsetof(QlDrawPixelsPacket, flags) == 220);
static_assert(offsetof(QlDrawPixelsPacket, pixels) == 224);
static_assert(offsetof(QlDrawPixelsPacket, rasterX) == 228);
static_assert(offsetof(QlDrawPixelsPacket, zoomX) == 236);
static_assert(offsetof(QlDrawPixelsPacket, rasterDepth) == 244);
static_assert(offsetof(QlDrawPixelsPacket, fogIndexOffset) == 248);
static_assert(offsetof(QlDrawPixelsPacket, depthCommand) == 252);
static_assert(offsetof(QlDrawPixelsPacket, rasterColor) == 256);
static_assert(offsetof(QlDrawPixelsPacket, fogFactor) == 272);
static_assert(sizeof(QlShareListsPacket) == 24);
static_assert(sizeof(QlValidateContextPacket) == 24);
static_assert(sizeof(QlTextureMessagePacket) == 24);
static_assert(sizeof(QlTextureSlotOpPacket) == 40);
static_assert(offsetof(QlTextureSlotOpPacket, priority) == 36);
static_assert(sizeof(QlTextureLoadSubimagePacket) == 68);
static_assert(offsetof(QlTextureLoadSubimagePacket, rowPadding) == 64);
static_assert(sizeof(QlTextureCopyFromFramebufferPacket) == 56);
static_assert(offsetof(QlTextureCopyFromFramebufferPacket, handleNode) == 52);
static_assert(sizeof(QlTextureGenerateMipmapsPacket) == 28);
static_assert(sizeof(QlTextureReleaseProcessPacket) == 24);
static_assert(sizeof(QlTextureLoadTilePacket) == 40);
static_assert(sizeof(QlTextureDumpStatePacket) == 32);
static_assert(offsetof(QlTextureLoadTilePacket, size) == 36);
static_assert(sizeof(QlDmaBuffersOutput) == 8);
#endif
static_assert(sizeof(QlWordOutput) == 4);
static_assert(sizeof(QlWaitCountersOutput) == 16);
static_assert(sizeof(QlWord20Output) == 24);
static_assert(offsetof(QlWord20Output, value) == 20);

// The pixel stages the hardware performs: the bitmap unit's words straight
// from the client's rows, the rows the software bitmap stages prepare, the
// raw frame-buffer read of the texture copies, and the procedures of the
// draw, read and copy records (block transfer, depth points, frame-buffer
// reads).
#pragma once

#include "dsm/dsm_private_context.h"
#include "win32/types.h"

// The bitmap unit's registers, as command words of one data word.
inline constexpr DWORD QL_CMD_BITMAP_POSITION = 0x08AC1000;  // (y << 16) | x
inline constexpr DWORD QL_CMD_BITMAP_DATA = 0x08A60000;      // 32 pixels, the first in bit 31
// The block transfer.
inline constexpr DWORD QL_CMD_BLT_SETUP = 0x28B00000;  // destination x, y, width, height, source x
inline constexpr DWORD QL_CMD_BLT_CONTROL = 0x08A00814;
inline constexpr DWORD QL_BLT_CONTROL_VALUE = 0xFF00FF00;
inline constexpr DWORD QL_CMD_BLT_START = 0x08B00C14;  // source y
// The frame-buffer read control.
inline constexpr DWORD QL_CMD_READ_CONTROL = 0x08AA0408;
inline constexpr DWORD QL_PIXEL_CONTROL_COLOR = 0x39393939;

// The bitmap straight from the client's rows (the unpack state is the
// default one); answers 1.
INT _qlTalvorDSM_fastBitmap(DsmPixelImage* in, DsmPixelImage* out);
// Sends `count` rows at (x, y) upwards, each the same `width` bits of
// `rowBits` (the last word's unused bits are cleared in place).
void _qlTalvorDSM_emitBitmapRows(BYTE* rowBits, INT width, INT count, INT x, INT y);
void dsmEmitBitmapRows(DsmPrivateContext& record, BYTE* rowBits, INT width, INT count, INT x, INT y);
// The raw pixels of the source rectangle into the destination's data
// (pixels of 1 or 4 bytes); a read that cannot be made records
// GL_OUT_OF_MEMORY.
void _qlTalvorDSM_readFramebuffer(const DsmPixelImage* source, DsmPixelImage* destination);

// The block transfer of a rectangle: the groups only (no room check).
void dsmWriteBlt(DsmPrivateContext& record, INT toX, INT toY, INT width, INT height, INT fromX, INT fromY);

// The procedures of the draw, read and copy records.
INT _qlTalvorDSM_copyBLT(DsmPixelImage* in, DsmPixelImage* out);
INT _qlTalvorDSM_drawDepth(DsmPixelImage* in, DsmPixelImage* out);
INT _qlTalvorDSM_readPixelGetPackRGBA8880(DsmPixelImage* in, DsmPixelImage* out);
INT _qlTalvorDSM_readPixelGetRGBA8888(DsmPixelImage* in, DsmPixelImage* out);
INT _qlTalvorDSM_readPixelGetIndex(DsmPixelImage* in, DsmPixelImage* out);

// Raw frame-buffer words into RGBA bytes (red first in memory), one row of
// `count` pixels.
void _qlTalvorDSM_packRead8888(const DWORD* from, BYTE* to, INT count);
void _qlTalvorDSM_packRead4444(const DWORD* from, BYTE* to, INT count);
void _qlTalvorDSM_packRead332(const DWORD* from, BYTE* to, INT count);

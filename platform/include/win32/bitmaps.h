// GDI bitmaps and memory device contexts, with one built-in fixed font.
//
// A memory DC (CreateCompatibleDC) starts with a 1 x 1 one-bit bitmap
// selected; SelectObject swaps bitmaps and answers the one selected before.
// Text is measured (and drawn) in the built-in font: every character is a
// cell of kFontCellWidth x kFontCellHeight pixels.
#pragma once

#include "win32/types.h"

using HGDIOBJ = HANDLE;

inline constexpr int kFontCellWidth = 8;
inline constexpr int kFontCellHeight = 16;

extern "C" {
// A bitmap of width x height with `planes` planes of `bitsPerPixel`; the
// rows of `bits` (when given) are padded to 16 bits. Only one plane of 1,
// 8, 16, 24 or 32 bits is made; NULL otherwise.
QLP_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A memory DC; NULL for a DC that does not exist.
QLP_API HDC CreateCompatibleDC(HDC dc);
QLP_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A bitmap still selected in a DC is not deleted.
QLP_API BOOL DeleteObject(HGDIOBJ object);
QLP_API BOOL DeleteDC(HDC dc);
QLP_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
// The bitmap's bytes (rows padded to 16 bits, top row first): at most
// `bytes` of them; the answer is the number copied.
QLP_API LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits);
QLP_API LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* bits);
// Text in the built-in font at (x, y) of a memory DC's one-bit bitmap:
// black glyphs on an opaque white background (bit 1 white). Bitmaps of
// other depths are left as they are.
QLP_API BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
}

// The interface between the system OpenGL library and an installable client
// driver: the driver's entry points (looked up by name in its image), the
// callbacks the library hands over, and the procedure table the driver
// returns from DrvSetContext.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/procs.h"
#include "win32/gdi32.h"

// The driver's handle of one of its contexts.
using DHGLRC = ULONG_PTR;

// A procedure of the table or a callback, cast to and from its own type.
using IcdProc = void (*)();

// The driver's procedure table: the count of slots the library takes (always
// kIcdProcTableCount, the OpenGL 1.1 commands in dispatch order), then every
// slot. The library copies the first `count` slots when the table is
// returned and whenever the driver hands it over again through the
// SetProcTable callback; it never calls through the driver's table itself.
struct IcdProcTable {
  std::uint32_t count;
  IcdProc slots[kIcdProcSlots];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(IcdProcTable) == 1404);
static_assert(offsetof(IcdProcTable, slots) == 4);
#endif

// The callbacks DrvSetCallbackProcs receives, in this order: the calling
// thread's current value (set and read; the library keeps one per thread and
// never interprets it), and the driver handle of the thread's current context.
using IcdSetCurrentValueProc = void (*)(void* value);
using IcdGetCurrentValueProc = void* (*)();
using IcdGetDhglrcProc = DHGLRC (*)();
inline constexpr int kIcdCallbackCount = 3;

// The SetProcTable callback given to DrvSetContext.
using IcdSetProcTableProc = void (*)(const IcdProcTable* table);

// The driver's entry points.
using DrvValidateVersionProc = BOOL (*)(ULONG version);
using DrvSetCallbackProcsProc = void (*)(INT count, IcdProc* procs);
using DrvCreateContextProc = DHGLRC (*)(HDC dc);
using DrvCreateLayerContextProc = DHGLRC (*)(HDC dc, INT layerPlane);
using DrvSetContextProc = const IcdProcTable* (*)(HDC dc, DHGLRC context, IcdSetProcTableProc setProcTable);
using DrvReleaseContextProc = BOOL (*)(DHGLRC context);
using DrvDeleteContextProc = BOOL (*)(DHGLRC context);
using DrvCopyContextProc = BOOL (*)(DHGLRC source, DHGLRC destination, UINT mask);
using DrvShareListsProc = BOOL (*)(DHGLRC source, DHGLRC target);
using DrvGetProcAddressProc = PROC (*)(LPCSTR name);
using DrvDescribeLayerPlaneProc = BOOL (*)(HDC dc, INT pixelFormat, INT layerPlane, UINT bytes,
                                           LPLAYERPLANEDESCRIPTOR descriptor);
using DrvSetLayerPaletteEntriesProc = INT (*)(HDC dc, INT layerPlane, INT start, INT count,
                                              const COLORREF* colours);
using DrvGetLayerPaletteEntriesProc = INT (*)(HDC dc, INT layerPlane, INT start, INT count, COLORREF* colours);
using DrvRealizeLayerPaletteProc = BOOL (*)(HDC dc, INT layerPlane, BOOL realize);
using DrvSwapLayerBuffersProc = BOOL (*)(HDC dc, UINT planes);

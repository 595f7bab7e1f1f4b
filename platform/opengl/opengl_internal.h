// The parts of the system OpenGL library.
#pragma once

#include "icd/icd_interface.h"

namespace qlp::detail {

// The client driver's entry points; the required ones are never null.
struct ClientDriver {
  HMODULE module;
  DrvValidateVersionProc validateVersion;
  DrvSetCallbackProcsProc setCallbackProcs;
  DrvCreateContextProc createContext;
  DrvCreateLayerContextProc createLayerContext;
  DrvSetContextProc setContext;
  DrvReleaseContextProc releaseContext;
  DrvDeleteContextProc deleteContext;
  DrvCopyContextProc copyContext;
  DrvShareListsProc shareLists;
  DrvGetProcAddressProc getProcAddress;
  DrvDescribeLayerPlaneProc describeLayerPlane;
  DrvSetLayerPaletteEntriesProc setLayerPaletteEntries;
  DrvGetLayerPaletteEntriesProc getLayerPaletteEntries;
  DrvRealizeLayerPaletteProc realizeLayerPalette;
  DrvSwapLayerBuffersProc swapLayerBuffers;
};

// The display's client driver, found and loaded through the DC the first
// time one is needed (once per process); null when it cannot be had.
const ClientDriver* clientDriver(HDC dc);
// The driver once loaded, else null.
const ClientDriver* loadedClientDriver();
// Unloads the driver (resetOpenGl).
void unloadClientDriver();

// The calling thread's copy of the procedure table: taken from the driver's
// table (its first `count` slots, at most kIcdProcTableCount), or back to
// the procedures that do nothing.
void takeProcTable(const IcdProcTable* table);
void dropProcTable();
// glFlush of the calling thread's current context, through the copy itself:
// never through the exported symbol, which a program may define for itself.
void flushCurrent();

// The SetProcTable callback given to DrvSetContext.
void setProcTable(const IcdProcTable* table);

// The callbacks handed to the driver, in DrvSetCallbackProcs order.
IcdProc* driverCallbacks();

// The driver handle GetDHGLRC answers on this thread.
void setCurrentDriverContext(DHGLRC context);

}  // namespace qlp::detail

namespace qlp::detail {

// Before a swap of the window: the calling thread's current context, when it
// draws into that window, flushes what it has queued.
void flushBeforeSwap(HWND window);

}  // namespace qlp::detail

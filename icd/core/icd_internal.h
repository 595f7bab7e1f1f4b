// What the client driver's own sources share: its entry points, the
// process-wide data that is not exported, the current context and the
// mirror rules.
#pragma once

#include <atomic>
#include <cstdint>

#include "icd/icd_context.h"
#include "icd/icd_exports.h"
#include "icd/icd_interface.h"
#include "win32/kernel32.h"

#define QLICD_API __attribute__((visibility("default")))

extern "C" {
QLICD_API BOOL DllMain(HMODULE instance, DWORD reason, LPVOID reserved);
QLICD_API void DrvSetCallbackProcs(INT count, IcdProc* procs);
QLICD_API BOOL DrvValidateVersion(ULONG version);
QLICD_API DHGLRC DrvCreateContext(HDC hdc);
QLICD_API DHGLRC DrvCreateLayerContext(HDC hdc, INT layerPlane);
QLICD_API const IcdProcTable* DrvSetContext(HDC hdc, DHGLRC context, IcdSetProcTableProc setProcTable);
QLICD_API BOOL DrvReleaseContext(DHGLRC context);
QLICD_API BOOL DrvDeleteContext(DHGLRC context);
QLICD_API BOOL DrvCopyContext(DHGLRC source, DHGLRC destination, UINT mask);
QLICD_API BOOL DrvShareLists(DHGLRC source, DHGLRC target);
QLICD_API PROC DrvGetProcAddress(LPCSTR name);
QLICD_API BOOL DrvDescribeLayerPlane(HDC hdc, INT pixelFormat, INT layerPlane, UINT bytes,
                                     LPLAYERPLANEDESCRIPTOR descriptor);
QLICD_API INT DrvSetLayerPaletteEntries(HDC hdc, INT layerPlane, INT start, INT count, const COLORREF* colours);
QLICD_API INT DrvGetLayerPaletteEntries(HDC hdc, INT layerPlane, INT start, INT count, COLORREF* colours);
QLICD_API BOOL DrvRealizeLayerPalette(HDC hdc, INT layerPlane, BOOL realize);
QLICD_API BOOL DrvSwapLayerBuffers(HDC hdc, UINT planes);
}

// Contexts current on some thread or being created or deleted.
extern std::atomic<std::uint32_t> _qlOgl_contextsInUse;
// 1 from the process-detach notice on.
extern std::atomic<std::uint32_t> _qlOgl_detaching;

// The calling thread's current context, kept by the driver itself so that an
// entry finds it in one load relative to the thread pointer. Only
// _qlGlob_setCurrentContext writes it (make-current, release, and the
// passing switches of create and delete), always together with the system
// library's value, which the device module reads.
extern constinit thread_local IcdContext* _qlGlob_threadContext [[gnu::tls_model("initial-exec")]];

// The calling thread's current context, or null.
inline IcdContext* _qlGlob_currentContext() { return _qlGlob_threadContext; }
inline void _qlGlob_setCurrentContext(IcdContext* context) {
  _qlGlob_threadContext = context;
  _qlGlob_pfn.setCurrentValue(context);
}

inline IcdContext* _qlGlob_fromHandle(DHGLRC handle) { return reinterpret_cast<IcdContext*>(handle); }
inline DHGLRC _qlGlob_toHandle(IcdContext* context) { return reinterpret_cast<DHGLRC>(context); }

// Points the six module mirrors and _qlDi_publicContext at the context's
// records (all null for null).
void _qlOgl_mirrorModules(const IcdContext* context);
// Points the two device mirrors at a layer's records.
void _qlOgl_mirrorDevice(DsmPublicContext* dsmPublic, DsmPrivateContext* dsmPrivate);
// A context enters use (creation, deletion, a thread taking a context):
// counts it and clears the single-threaded flag when another is in use.
// Called under lock 0.
void _qlOgl_countInUse();
// A context leaves use: uncounts it and sets the single-threaded flag again
// when no context, or only the mirrored one, is in use. Called under lock 0.
void _qlOgl_uncountInUse();
// Sets the single-threaded flag when no context, or only the mirrored one,
// is in use.
void _qlOgl_reviewSingleThreaded();

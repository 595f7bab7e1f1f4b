// Win32 user-mode base services: threads, errors, environment, critical
// sections, debug output and the image loader (GetLastError and SetLastError
// are in ql/windows.h).
#pragma once

#include "win32/types.h"

// Critical section: recursive, owned by one thread at a time. The first word
// points to the lock object that InitializeCriticalSection creates.
struct CRITICAL_SECTION {
  void* lockObject;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CRITICAL_SECTION) == 24);
#endif

// Reasons given to an image's DllMain.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// The shape of an image's DllMain.
using DllMainProc = BOOL (*)(HMODULE module, DWORD reason, LPVOID reserved);

extern "C" {
QLP_API DWORD GetCurrentThreadId();
QLP_API DWORD GetCurrentProcessId();
QLP_API void Sleep(DWORD milliseconds);
QLP_API DWORD GetTickCount();

QLP_API DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);

QLP_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
QLP_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
QLP_API void EnterCriticalSection(LPCRITICAL_SECTION section);
QLP_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
QLP_API void LeaveCriticalSection(LPCRITICAL_SECTION section);

QLP_API LONG InterlockedIncrement(LONG volatile* value);
QLP_API LONG InterlockedDecrement(LONG volatile* value);
QLP_API LONG InterlockedExchange(LONG volatile* target, LONG value);
QLP_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);

QLP_API void OutputDebugStringA(LPCSTR text);

QLP_API HMODULE LoadLibraryA(LPCSTR name);
QLP_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
QLP_API BOOL FreeLibrary(HMODULE module);
}

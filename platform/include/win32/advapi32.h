// Win32 registry calls. Names are case-insensitive as on the platform; the
// store is a file shared by every process of the machine (see qlp/registry.h).
//
// Rights: the user may be no administrator (qlp/system.h). Such a user
// asking for write rights (KEY_SET_VALUE, KEY_CREATE_SUB_KEY, deletion,
// generic write or all access) on a key of HKEY_LOCAL_MACHINE or one of its
// views is refused with ERROR_ACCESS_DENIED at open and create, and so is a
// deletion there; reads stay open. The kernel stand-ins and the window
// system act as the system and are never refused.
#pragma once

#include "win32/types.h"

using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))
// The current hardware profile, a view of this key of HKEY_LOCAL_MACHINE:
// SYSTEM\CurrentControlSet\Hardware Profiles\Current.
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000005u)))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// The registry could not write its file.
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SECURITY_ATTRIBUTES) == 12);
#endif

extern "C" {
QLP_API LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
QLP_API LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                             REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                             LPDWORD disposition);
QLP_API LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                              LPBYTE data, LPDWORD dataSize);
QLP_API LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                            const BYTE* data, DWORD dataSize);
QLP_API LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
QLP_API LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
QLP_API LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                           LPDWORD reserved, LPSTR keyClass, LPDWORD classSize,
                           PFILETIME lastWriteTime);
// The older form of RegEnumKeyExA: `nameSize` characters of room.
QLP_API LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
QLP_API LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize,
                           LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
QLP_API LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                              LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                              LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                              LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
QLP_API LONG RegCloseKey(HKEY key);
}

// Kernel services of the machine that the miniport and the other kernel
// images call: status codes, the contiguous allocator and I/O-space mappings,
// the physical-memory section, registry queries and the current process.
//
// Kernel images run inside the calling process; "the calling process" is
// the current process of qlp/kernel.h (the thread's, else the real one).
#pragma once

#include "qlp/export.h"
#include "win32/types.h"

using NTSTATUS = LONG;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PCHAR = CHAR*;
using ACCESS_MASK = ULONG;
using PHYSICAL_ADDRESS = LARGE_INTEGER;
using PPHYSICAL_ADDRESS = PHYSICAL_ADDRESS*;

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = static_cast<NTSTATUS>(0x80000005u);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002u);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
inline constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017u);
inline constexpr NTSTATUS STATUS_CONFLICTING_ADDRESSES = static_cast<NTSTATUS>(0xC0000018u);
inline constexpr NTSTATUS STATUS_INVALID_VIEW_SIZE = static_cast<NTSTATUS>(0xC000001Fu);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022u);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = static_cast<NTSTATUS>(0xC0000033u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034u);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009Au);
inline constexpr NTSTATUS STATUS_DEVICE_DOES_NOT_EXIST = static_cast<NTSTATUS>(0xC00000C0u);
inline constexpr NTSTATUS STATUS_NOT_FOUND = static_cast<NTSTATUS>(0xC0000225u);
inline constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = static_cast<NTSTATUS>(0xC0000182u);

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

// Buses and their configuration data.
enum INTERFACE_TYPE { InterfaceInternal = 0, Isa = 1, Eisa = 2, MicroChannel = 3, TurboChannel = 4, PCIBus = 5 };
enum BUS_DATA_TYPE { PCIConfiguration = 4 };

// A counted UTF-16 string; the lengths are in bytes.
struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x200;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags,
                                       HANDLE root, PVOID security) {
  attributes->Length = sizeof(OBJECT_ATTRIBUTES);
  attributes->RootDirectory = root;
  attributes->ObjectName = name;
  attributes->Attributes = flags;
  attributes->SecurityDescriptor = security;
  attributes->SecurityQualityOfService = nullptr;
}

// Caching of a mapping.
enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };

// Section access, view inheritance and page protection.
inline constexpr ACCESS_MASK SECTION_ALL_ACCESS = 0x000F001F;
enum SECTION_INHERIT { ViewShare = 1, ViewUnmap = 2 };
inline constexpr ULONG PAGE_NOACCESS = 0x01;
inline constexpr ULONG PAGE_READONLY = 0x02;
inline constexpr ULONG PAGE_READWRITE = 0x04;
inline constexpr ULONG PAGE_NOCACHE = 0x200;
inline constexpr ULONG PAGE_WRITECOMBINE = 0x400;

enum KPROCESSOR_MODE_VALUES { KernelMode = 0, UserMode = 1 };
using KPROCESSOR_MODE = CHAR;

// The handle that names the calling process.
#define NtCurrentProcess() (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// Registry queries. Paths are relative to one of these roots.
inline constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;  // "\Registry\Machine\..." or "\Registry\User\..."
inline constexpr ULONG RTL_REGISTRY_SERVICES = 1;  // HKLM\SYSTEM\CurrentControlSet\Services
inline constexpr ULONG RTL_REGISTRY_CONTROL = 2;   // HKLM\SYSTEM\CurrentControlSet\Control
inline constexpr ULONG RTL_REGISTRY_WINDOWS_NT = 3;
inline constexpr ULONG RTL_REGISTRY_DEVICEMAP = 4;
inline constexpr ULONG RTL_REGISTRY_USER = 5;      // the current user's key

// The value must exist: a missing one fails the query with
// STATUS_OBJECT_NAME_NOT_FOUND.
inline constexpr ULONG RTL_QUERY_REGISTRY_REQUIRED = 0x00000004;

// Receives one value. Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come
// as UTF-16LE with their NUL, the length in bytes counting it; other types
// as stored. A result other than STATUS_SUCCESS ends the query with it.
using PRTL_QUERY_REGISTRY_ROUTINE = NTSTATUS (*)(PWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                                 ULONG ValueLength, PVOID Context, PVOID EntryContext);

struct RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
};
using PRTL_QUERY_REGISTRY_TABLE = RTL_QUERY_REGISTRY_TABLE*;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(UNICODE_STRING) == 8);
static_assert(sizeof(OBJECT_ATTRIBUTES) == 24);
static_assert(sizeof(RTL_QUERY_REGISTRY_TABLE) == 28);
#endif

extern "C" {

// Physically contiguous RAM below `HighestAcceptableAddress`, mapped into
// system space (cached); null when there is none. Tests script where the
// next allocations land or make them fail (qlp/kernel.h).
QLP_API PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress);
QLP_API void MmFreeContiguousMemory(PVOID BaseAddress);
// The physical address of a byte of system space that maps physical memory
// (0 for any other address).
QLP_API PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress);
// Maps physical memory (RAM, AGP, a board's apertures) into system space.
QLP_API PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
QLP_API void MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

QLP_API void RtlInitUnicodeString(PUNICODE_STRING Destination, PCWSTR Source);

// The section "\Device\PhysicalMemory" (the only named section): views of it
// map physical memory into a process.
QLP_API NTSTATUS ZwOpenSection(HANDLE* SectionHandle, ACCESS_MASK DesiredAccess,
                               POBJECT_ATTRIBUTES ObjectAttributes);
// `ProcessHandle` is NtCurrentProcess() or a handle of
// PsGetCurrentProcessId's kind. `SectionOffset` is rounded down to a page and
// `ViewSize` (in: bytes from the given offset, 0 is refused) to whole pages
// from there; `BaseAddress` receives the view (the byte at the rounded
// offset).
QLP_API NTSTATUS ZwMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress,
                                    ULONG_PTR ZeroBits, SIZE_T CommitSize, PHYSICAL_ADDRESS* SectionOffset,
                                    SIZE_T* ViewSize, SECTION_INHERIT InheritDisposition, ULONG AllocationType,
                                    ULONG Win32Protect);
QLP_API NTSTATUS ZwUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress);
QLP_API NTSTATUS ZwClose(HANDLE Handle);
QLP_API NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, PVOID ObjectType,
                                           KPROCESSOR_MODE AccessMode, PVOID* Object, PVOID HandleInformation);
QLP_API void ObDereferenceObject(PVOID Object);

// Reads the values a table names under the key at `Path` relative to
// `RelativeTo`, calling each entry's routine; stops at the first entry with
// neither routine nor name.
QLP_API NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable,
                                        PVOID Context, PVOID Environment);

// The calling process's id, as a handle.
QLP_API HANDLE PsGetCurrentProcessId();

// Prints on standard output, at most 511 characters.
QLP_API ULONG DbgPrint(PCHAR Format, ...) __attribute__((format(printf, 1, 2)));

}  // extern "C"

// The video port: what a video miniport calls and the callbacks it gives.
//
// A miniport's DriverEntry calls VideoPortInitialize with its callbacks. The
// video port then offers every board of the machine's bus to the miniport's
// find-adapter callback, each with a zeroed device extension of the size the
// miniport asked for, and initialises the boards it found. Each started
// device serves requests: EngDeviceIoControl (ddk/eng.h) on its handle
// reaches the miniport's start-I/O callback, one request at a time.
//
// Statuses are Win32 error numbers (VP_STATUS).
#pragma once

#include "ddk/kernel.h"
#include "qlp/export.h"
#include "win32/types.h"

using VP_STATUS = DWORD;

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_DEV_NOT_EXIST = 55;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
inline constexpr DWORD ERROR_NO_MORE_DEVICES = 1248;

enum DMA_WIDTH { Width8Bits = 0, Width16Bits = 1, Width32Bits = 2 };
enum DMA_SPEED { DmaSpeedCompatible = 0, DmaSpeedTypeA = 1, DmaSpeedTypeB = 2, DmaSpeedTypeC = 3, DmaSpeedTypeF = 4 };
enum VIDEO_DEBUG_LEVEL { VideoDebugError = 0, VideoDebugWarn = 1, VideoDebugTrace = 2, VideoDebugInfo = 3 };
enum VIDEO_PORT_CACHE_TYPE { VpNonCached = 0, VpWriteCombined = 1, VpCached = 2 };

// Address spaces of VideoPortMapMemory.
inline constexpr ULONG VIDEO_MEMORY_SPACE_MEMORY = 0x00;
inline constexpr ULONG VIDEO_MEMORY_SPACE_IO = 0x01;
inline constexpr ULONG VIDEO_MEMORY_SPACE_USER_MODE = 0x02;
inline constexpr ULONG VIDEO_MEMORY_SPACE_DENSE = 0x04;
inline constexpr ULONG VIDEO_MEMORY_SPACE_P6CACHE = 0x08;

struct VIDEO_ACCESS_RANGE {
  PHYSICAL_ADDRESS RangeStart;
  ULONG RangeLength;
  UCHAR RangeInIoSpace;
  UCHAR RangeVisible;
  UCHAR RangeShareable;
  UCHAR RangePassive;
};
using PVIDEO_ACCESS_RANGE = VIDEO_ACCESS_RANGE*;

// What the video port tells find-adapter about the board it offers; the
// miniport sets the DMA fields.
struct VIDEO_PORT_CONFIG_INFO {
  ULONG Length;
  ULONG SystemIoBusNumber;
  INTERFACE_TYPE AdapterInterfaceType;
  ULONG BusInterruptLevel;
  ULONG BusInterruptVector;
  ULONG InterruptMode;
  ULONG NumEmulatorAccessEntries;
  PVOID EmulatorAccessEntries;
  ULONG_PTR EmulatorAccessEntriesContext;
  PHYSICAL_ADDRESS VdmPhysicalVideoMemoryAddress;
  ULONG VdmPhysicalVideoMemoryLength;
  ULONG HardwareStateSize;
  ULONG DmaChannel;
  ULONG DmaPort;
  UCHAR DmaShareable;
  UCHAR InterruptShareable;
  BOOLEAN Master;
  DMA_WIDTH DmaWidth;
  DMA_SPEED DmaSpeed;
  BOOLEAN bMapBuffers;
  BOOLEAN NeedPhysicalAddresses;
  BOOLEAN DemandMode;
  ULONG MaximumTransferLength;
  ULONG NumberOfPhysicalBreaks;
  BOOLEAN ScatterGather;
  ULONG MaximumScatterGatherChunkSize;
  PVOID VideoPortGetProcAddress;
  PWSTR DriverRegistryPath;
  ULONGLONG SystemMemorySize;
};
using PVIDEO_PORT_CONFIG_INFO = VIDEO_PORT_CONFIG_INFO*;

struct STATUS_BLOCK {
  union {
    VP_STATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
using PSTATUS_BLOCK = STATUS_BLOCK*;

struct VIDEO_REQUEST_PACKET {
  ULONG IoControlCode;
  PSTATUS_BLOCK StatusBlock;
  PVOID InputBuffer;
  ULONG InputBufferLength;
  PVOID OutputBuffer;
  ULONG OutputBufferLength;
};
using PVIDEO_REQUEST_PACKET = VIDEO_REQUEST_PACKET*;

// Power states, as the power callbacks number them.
enum VIDEO_POWER_STATE {
  VideoPowerUnspecified = 0,
  VideoPowerOn = 1,
  VideoPowerStandBy = 2,
  VideoPowerSuspend = 3,
  VideoPowerOff = 4,
  VideoPowerHibernate = 5,
  VideoPowerShutdown = 6,
};

struct VIDEO_POWER_MANAGEMENT {
  ULONG Length;
  ULONG DPMSVersion;
  ULONG PowerState;
};
using PVIDEO_POWER_MANAGEMENT = VIDEO_POWER_MANAGEMENT*;

enum VIDEO_CHILD_TYPE { ChildMonitor = 1, ChildNonPrimaryChip = 2, ChildVideoChip = 3, ChildOther = 4 };
using PVIDEO_CHILD_TYPE = VIDEO_CHILD_TYPE*;

struct VIDEO_CHILD_ENUM_INFO {
  ULONG Size;
  ULONG ChildDescriptorSize;
  ULONG ChildIndex;
  ULONG ACPIHwId;
  PVOID ChildHwDeviceExtension;
};
using PVIDEO_CHILD_ENUM_INFO = VIDEO_CHILD_ENUM_INFO*;

// The miniport's callbacks.
using PVIDEO_HW_FIND_ADAPTER = VP_STATUS (*)(PVOID HwDeviceExtension, PVOID HwContext, PWSTR ArgumentString,
                                             PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again);
using PVIDEO_HW_INITIALIZE = BOOLEAN (*)(PVOID HwDeviceExtension);
using PVIDEO_HW_INTERRUPT = BOOLEAN (*)(PVOID HwDeviceExtension);
using PVIDEO_HW_START_IO = BOOLEAN (*)(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket);
using PVIDEO_HW_RESET_HW = BOOLEAN (*)(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows);
using PVIDEO_HW_TIMER = void (*)(PVOID HwDeviceExtension);
using PVIDEO_HW_POWER_SET = VP_STATUS (*)(PVOID HwDeviceExtension, ULONG HwId,
                                          PVIDEO_POWER_MANAGEMENT VideoPowerControl);
using PVIDEO_HW_POWER_GET = VP_STATUS (*)(PVOID HwDeviceExtension, ULONG HwId,
                                          PVIDEO_POWER_MANAGEMENT VideoPowerControl);
using PVIDEO_HW_GET_CHILD_DESCRIPTOR = VP_STATUS (*)(PVOID HwDeviceExtension, PVIDEO_CHILD_ENUM_INFO ChildEnumInfo,
                                                     PVIDEO_CHILD_TYPE VideoChildType, PUCHAR ChildDescriptor,
                                                     PULONG UId, PULONG Unused);

// The monitor channel's line callbacks that the DDC monitor-read service
// drives (an I2C master over them), and their record.
using PVIDEO_WRITE_CLOCK_LINE = void (*)(PVOID HwDeviceExtension, UCHAR Data);
using PVIDEO_WRITE_DATA_LINE = void (*)(PVOID HwDeviceExtension, UCHAR Data);
using PVIDEO_READ_CLOCK_LINE = BOOLEAN (*)(PVOID HwDeviceExtension);
using PVIDEO_READ_DATA_LINE = BOOLEAN (*)(PVOID HwDeviceExtension);
using PVIDEO_WAIT_VSYNC_ACTIVE = void (*)(PVOID HwDeviceExtension);

struct I2C_FNC_TABLE {
  ULONG Size;
  PVIDEO_WRITE_CLOCK_LINE WriteClockLine;
  PVIDEO_WRITE_DATA_LINE WriteDataLine;
  PVIDEO_READ_CLOCK_LINE ReadClockLine;
  PVIDEO_READ_DATA_LINE ReadDataLine;
  PVIDEO_WAIT_VSYNC_ACTIVE WaitVsync;
  PVOID Reserved;
};
using PI2C_FNC_TABLE = I2C_FNC_TABLE*;

// The record a miniport hands VideoPortInitialize (72 bytes on the 32-bit
// machine).
struct VIDEO_HW_INITIALIZATION_DATA {
  ULONG HwInitDataSize;
  INTERFACE_TYPE AdapterInterfaceType;
  PVIDEO_HW_FIND_ADAPTER HwFindAdapter;
  PVIDEO_HW_INITIALIZE HwInitialize;
  PVIDEO_HW_INTERRUPT HwInterrupt;
  PVIDEO_HW_START_IO HwStartIO;
  ULONG HwDeviceExtensionSize;
  ULONG StartingDeviceNumber;
  PVIDEO_HW_RESET_HW HwResetHw;
  PVIDEO_HW_TIMER HwTimer;
  PVOID HwStartDma;
  PVIDEO_HW_POWER_SET HwSetPowerState;
  PVIDEO_HW_POWER_GET HwGetPowerState;
  PVIDEO_HW_GET_CHILD_DESCRIPTOR HwGetVideoChildDescriptor;
  PVOID HwQueryInterface;
  ULONG HwChildDeviceExtensionSize;
  PVOID HwLegacyResourceList;
  ULONG HwLegacyResourceCount;
};
using PVIDEO_HW_INITIALIZATION_DATA = VIDEO_HW_INITIALIZATION_DATA*;

// Receives one registry value of the device key (text as UTF-16LE with its
// NUL, the length in bytes counting it).
using PMINIPORT_GET_REGISTRY_ROUTINE = VP_STATUS (*)(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName,
                                                     PVOID ValueData, ULONG ValueLength);

// The AGP services. Reservation contexts are opaque; a process handle is
// null (system space), NtCurrentProcess() or a handle of
// PsGetCurrentProcessId's kind.
using PAGP_RESERVE_PHYSICAL = PHYSICAL_ADDRESS (*)(PVOID HwDeviceExtension, ULONG Pages,
                                                   VIDEO_PORT_CACHE_TYPE Caching, PVOID* PhysicalReserveContext);
using PAGP_RELEASE_PHYSICAL = void (*)(PVOID HwDeviceExtension, PVOID PhysicalReserveContext);
using PAGP_COMMIT_PHYSICAL = BOOLEAN (*)(PVOID HwDeviceExtension, PVOID PhysicalReserveContext, ULONG Pages,
                                         ULONG Offset);
using PAGP_FREE_PHYSICAL = void (*)(PVOID HwDeviceExtension, PVOID PhysicalReserveContext, ULONG Pages,
                                    ULONG Offset);
using PAGP_RESERVE_VIRTUAL = PVOID (*)(PVOID HwDeviceExtension, HANDLE ProcessHandle, PVOID PhysicalReserveContext,
                                       PVOID* VirtualReserveContext);
using PAGP_RELEASE_VIRTUAL = void (*)(PVOID HwDeviceExtension, PVOID VirtualReserveContext);
using PAGP_COMMIT_VIRTUAL = PVOID (*)(PVOID HwDeviceExtension, PVOID VirtualReserveContext, ULONG Pages,
                                      ULONG Offset);
using PAGP_FREE_VIRTUAL = void (*)(PVOID HwDeviceExtension, PVOID VirtualReserveContext, ULONG Pages,
                                   ULONG Offset);

struct VIDEO_PORT_AGP_SERVICES {
  PAGP_RESERVE_PHYSICAL AgpReservePhysical;
  PAGP_RELEASE_PHYSICAL AgpReleasePhysical;
  PAGP_COMMIT_PHYSICAL AgpCommitPhysical;
  PAGP_FREE_PHYSICAL AgpFreePhysical;
  PAGP_RESERVE_VIRTUAL AgpReserveVirtual;
  PAGP_RELEASE_VIRTUAL AgpReleaseVirtual;
  PAGP_COMMIT_VIRTUAL AgpCommitVirtual;
  PAGP_FREE_VIRTUAL AgpFreeVirtual;
  ULONGLONG AllocationLimit;
};
using PVIDEO_PORT_AGP_SERVICES = VIDEO_PORT_AGP_SERVICES*;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VIDEO_HW_INITIALIZATION_DATA) == 72);
static_assert(sizeof(VIDEO_PORT_CONFIG_INFO) >= 96);
static_assert(sizeof(VIDEO_REQUEST_PACKET) == 24);
static_assert(sizeof(STATUS_BLOCK) == 8);
static_assert(sizeof(I2C_FNC_TABLE) == 28);
#endif

extern "C" {

// Called by the miniport's DriverEntry, once per bus type it serves, with
// the two arguments DriverEntry received. Answers NO_ERROR when at least one
// board was found and initialised, else the first failure of find-adapter
// (ERROR_DEV_NOT_EXIST when no board was offered, ERROR_INVALID_PARAMETER
// for a malformed record).
QLP_API ULONG VideoPortInitialize(PVOID Argument1, PVOID Argument2, PVIDEO_HW_INITIALIZATION_DATA HwInitializationData,
                                  PVOID HwContext);

// The memory and I/O ranges of the board being found (BAR 0, then BAR 2),
// and its slot. ERROR_MORE_DATA when NumAccessRanges cannot hold them.
QLP_API VP_STATUS VideoPortGetAccessRanges(PVOID HwDeviceExtension, ULONG NumRequestedResources,
                                           PVOID RequestedResources, ULONG NumAccessRanges,
                                           PVIDEO_ACCESS_RANGE AccessRanges, PVOID VendorId, PVOID DeviceId,
                                           PULONG Slot);
// Claims ranges for the device (replacing its earlier claim; 0 ranges
// release it). Refused (ERROR_INVALID_PARAMETER) when a range overlaps one
// another device claimed and either is not shareable.
QLP_API VP_STATUS VideoPortVerifyAccessRanges(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                              PVIDEO_ACCESS_RANGE AccessRanges);

// The device's PCI configuration space (256 bytes). Answers the bytes
// transferred (0 for an absent slot or another bus-data type).
QLP_API ULONG VideoPortGetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                                  PVOID Buffer, ULONG Offset, ULONG Length);
QLP_API ULONG VideoPortSetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                                  PVOID Buffer, ULONG Offset, ULONG Length);

// A system-space mapping of a physical range; for I/O space the port number
// itself.
QLP_API PVOID VideoPortGetDeviceBase(PVOID HwDeviceExtension, PHYSICAL_ADDRESS IoAddress, ULONG NumberOfUchars,
                                     UCHAR InIoSpace);
QLP_API void VideoPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress);

// Maps a physical range. *VirtualAddress holds, on entry, the process the
// view is for (null: system space; NtCurrentProcess(); or a process handle)
// and receives the address. *InIoSpace is a VIDEO_MEMORY_SPACE_ value.
QLP_API VP_STATUS VideoPortMapMemory(PVOID HwDeviceExtension, PHYSICAL_ADDRESS PhysicalAddress, PULONG Length,
                                     PULONG InIoSpace, PVOID* VirtualAddress);
QLP_API VP_STATUS VideoPortUnmapMemory(PVOID HwDeviceExtension, PVOID VirtualAddress, HANDLE ProcessHandle);

// Registry values of the device key
// (HKLM\SYSTEM\CurrentControlSet\Services\<service>\Device<n>). Get hands
// the value to the callback and answers its result (ERROR_INVALID_PARAMETER
// when the value is missing); set stores the bytes as REG_BINARY.
QLP_API VP_STATUS VideoPortGetRegistryParameters(PVOID HwDeviceExtension, PWSTR ParameterName,
                                                 UCHAR IsParameterFileName,
                                                 PMINIPORT_GET_REGISTRY_ROUTINE GetRegistryRoutine, PVOID HwContext);
QLP_API VP_STATUS VideoPortSetRegistryParameters(PVOID HwDeviceExtension, PWSTR ValueName, PVOID ValueData,
                                                 ULONG ValueLength);

// Fills the table when the machine offers AGP (a host bridge whose
// revision, taken as a signed byte, is above 0x21); FALSE otherwise.
QLP_API BOOLEAN VideoPortGetAgpServices(PVOID HwDeviceExtension, PVIDEO_PORT_AGP_SERVICES AgpServices);

// Reads the monitor's 128-byte identification block over the monitor
// channel: an I2C master on the line callbacks of the I2C_FNC_TABLE that
// DDCControl points to (its Size at least the record's) writes offset 0 to
// address 0xA0 and reads the block from 0xA1, then checks its header and
// checksum. TRUE with the block in EdidBuffer; FALSE when the buffer holds
// less than 128 bytes (nothing is written), when a line stays low past its
// limit, when the monitor does not answer or the block is not valid (the
// buffer is then left as it was).
QLP_API BOOLEAN VideoPortDDCMonitorHelper(PVOID HwDeviceExtension, PVOID DDCControl, PUCHAR EdidBuffer,
                                          ULONG EdidBufferSize);

// Prints on standard output, at most 511 characters.
QLP_API void VideoPortDebugPrint(VIDEO_DEBUG_LEVEL DebugPrintLevel, PCHAR DebugMessage, ...)
    __attribute__((format(printf, 2, 3)));
QLP_API void VideoPortStallExecution(ULONG Microseconds);

// The register and port accessors (as ddk/hal.h).
QLP_API UCHAR VideoPortReadRegisterUchar(volatile UCHAR* Register);
QLP_API USHORT VideoPortReadRegisterUshort(volatile USHORT* Register);
QLP_API ULONG VideoPortReadRegisterUlong(volatile ULONG* Register);
QLP_API void VideoPortWriteRegisterUchar(volatile UCHAR* Register, UCHAR Value);
QLP_API void VideoPortWriteRegisterUshort(volatile USHORT* Register, USHORT Value);
QLP_API void VideoPortWriteRegisterUlong(volatile ULONG* Register, ULONG Value);
QLP_API UCHAR VideoPortReadPortUchar(PUCHAR Port);
QLP_API USHORT VideoPortReadPortUshort(PUSHORT Port);
QLP_API ULONG VideoPortReadPortUlong(PULONG Port);
QLP_API void VideoPortWritePortUchar(PUCHAR Port, UCHAR Value);
QLP_API void VideoPortWritePortUshort(PUSHORT Port, USHORT Value);
QLP_API void VideoPortWritePortUlong(PULONG Port, ULONG Value);

}  // extern "C"

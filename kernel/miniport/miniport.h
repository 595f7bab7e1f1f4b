// The miniport's two layers: the generic layer (driver entry, adapter
// discovery, the request routine, the power and child callbacks) and the
// interface through which it binds the hardware module. The generic layer
// knows the board only through the module descriptor and BoardInfo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/videoport.h"
#include "miniport/board_info.h"

// Services the generic layer gives the module at bind time.
struct MiniportHostServices {
  // Maps `count` ranges with the video port's device-base service, writing
  // each address into its entry; when one fails, those mapped before it are
  // unmapped again and the answer is -1.
  LONG (*mapRanges)(PVOID extension, MemoryRange* ranges, ULONG count);
  void (*unmapRanges)(PVOID extension, MemoryRange* ranges, ULONG count);
};

// One child of the power callbacks: the adapter or its monitor.
struct ChildPowerEntry {
  std::uint8_t kind;             // kChildAdapter or kChildMonitor
  std::uint8_t supportedStates;  // bit 1 On, 2 StandBy, 3 Suspend, 4 Off, 5 Hibernate; bit 0 below
  std::uint8_t state;            // the video port's numbering; 0 the monitor's fallback state
  std::uint8_t flags;            // kChildIdentified
  ULONG id;
};

inline constexpr std::uint8_t kChildAdapter = 0;
inline constexpr std::uint8_t kChildMonitor = 1;
inline constexpr std::size_t kChildEntries = 8;

// Bits of the supported-state mask.
inline constexpr std::uint8_t kStateFallback = 0x01;  // StandBy served by the monitor's fallback state
inline constexpr std::uint8_t kStateOn = 0x02;
inline constexpr std::uint8_t kStateStandBy = 0x04;
inline constexpr std::uint8_t kStateSuspend = 0x08;
inline constexpr std::uint8_t kStateOff = 0x10;
inline constexpr std::uint8_t kStateHibernate = 0x20;
// The monitor's fallback state.
inline constexpr std::uint8_t kFallbackState = 0;
// The entry's flag: the monitor's identification block has been read.
inline constexpr std::uint8_t kChildIdentified = 0x80;

// The two entries as initialisation sets them up, and their identifiers.
inline constexpr ULONG kAdapterId = 0xFFFFFFFFu;
inline constexpr ULONG kMonitorId = 1;
inline constexpr ChildPowerEntry kAdapterEntry{
    kChildAdapter, kStateOn | kStateStandBy | kStateSuspend | kStateHibernate, VideoPowerOn, 0, kAdapterId};
inline constexpr ChildPowerEntry kMonitorEntry{
    kChildMonitor, kStateOn | kStateOff | kStateHibernate, VideoPowerOn, 0, kMonitorId};

struct ModuleHostRecord;

// The module's operations.
using ModuleIdentifyProc = LONG (*)(BoardInfo* board, const std::uint8_t* pciConfig);
using ModuleMapRangesProc = LONG (*)(BoardInfo* board);
using ModuleEnableProc = LONG (*)(BoardInfo* board, ULONG flags);
using ModuleInitializeProc = LONG (*)(ModuleHostRecord* host);
using ModulePostInitializeProc = void (*)(ModuleHostRecord* host);
using ModuleRequestProc = void (*)(ModuleHostRecord* host, VIDEO_REQUEST_PACKET* request);
// Whether a physical range lies wholly inside memory the board owns (its
// BARs, its DMA pool), so that the map requests may map it.
using ModuleOwnsRangeProc = bool (*)(ModuleHostRecord* host, std::uint64_t physical, std::uint64_t length);
// Optional operations the host record carries.
using ModuleModeProc = VP_STATUS (*)(ModuleHostRecord* host, VIDEO_REQUEST_PACKET* request);
using ModulePowerProc = LONG (*)(ModuleHostRecord* host, ChildPowerEntry* entry, ULONG state);
using ModuleMonitorReadProc = VP_STATUS (*)(ModuleHostRecord* host, PUCHAR block, ULONG size);

// The monitor channel: begin and end of one monitor read (end gets the
// block, or null when it was not read), and the five line operations the
// video port's DDC monitor-read service drives with the device extension.
using ModuleMonitorBeginProc = void (*)(ModuleHostRecord* host);
using ModuleMonitorEndProc = void (*)(ModuleHostRecord* host, const UCHAR* block);
struct MonitorChannelOps {
  ModuleMonitorBeginProc begin;
  ModuleMonitorEndProc end;
  PVIDEO_WRITE_CLOCK_LINE writeClock;
  PVIDEO_WRITE_DATA_LINE writeData;
  PVIDEO_READ_CLOCK_LINE readClock;
  PVIDEO_READ_DATA_LINE readData;
  PVIDEO_WAIT_VSYNC_ACTIVE waitVsync;
};

// Bit 0 of the enable flags: reset the engine and wait; bit 1: redo the PCI
// set-up.
inline constexpr ULONG kEnableReset = 0x1;
inline constexpr ULONG kEnableRedoPci = 0x2;

inline constexpr std::size_t kModuleBoardIds = 4;

// What the module's bind routine fills at driver entry.
struct MiniportModuleDescriptor {
  ULONG version;
  const char* name;
  ULONG perBoardBytes;  // the device part of BoardInfo
  ULONG privateBytes;   // the module's private area
  ULONG busTypeCount;
  const INTERFACE_TYPE* busTypes;
  std::uint32_t boardIds[2][kModuleBoardIds];  // the maker's boards; read by nothing
  ModuleIdentifyProc identify;
  ModuleMapRangesProc mapRanges;
  ModuleEnableProc enable;
  ModuleInitializeProc initialize;
  ModulePostInitializeProc postInitialize;
  ModuleRequestProc request;
  ModuleOwnsRangeProc ownsRange;
};

// The record module operations and the request operation receive.
struct ModuleHostRecord {
  BoardInfo* board;
  void* privateArea;
  ChildPowerEntry children[kChildEntries];
  ModuleModeProc validateMode;  // optional
  ModuleModeProc setMode;       // optional
  ModulePowerProc setPower;           // optional
  ModuleMonitorReadProc readMonitor;  // optional
  MonitorChannelOps monitor;          // optional
};

// A mapping the map request made, until the unmap request takes it back.
struct MappedRange {
  void* address;
  HANDLE process;
};
inline constexpr std::size_t kMappedRanges = 256;

// The device extension: this header, then the module's private area, then
// BoardInfo (the video port allocates it zeroed).
struct MiniportDeviceExtension {
  BoardInfo* board;
  ModuleHostRecord host;
  MappedRange mapped[kMappedRanges];
};

// Binds the Talvor module: fills the descriptor; 0 on success.
LONG TalvorBind(const MiniportHostServices& services, MiniportModuleDescriptor& descriptor);

// The module the driver entry bound (driver-wide).
MiniportModuleDescriptor& boundModule();

// The header of a device extension.
inline MiniportDeviceExtension* headerOf(PVOID extension) { return static_cast<MiniportDeviceExtension*>(extension); }

// The callbacks the driver entry hands the video port.
VP_STATUS MiniportFindAdapter(PVOID extension, PVOID context, PWSTR argument, PVIDEO_PORT_CONFIG_INFO config,
                              PUCHAR again);
BOOLEAN MiniportInitialize(PVOID extension);
BOOLEAN MiniportResetHw(PVOID extension, ULONG columns, ULONG rows);
BOOLEAN MiniportStartIO(PVOID extension, PVIDEO_REQUEST_PACKET request);
VP_STATUS MiniportGetPowerState(PVOID extension, ULONG childId, PVIDEO_POWER_MANAGEMENT power);
VP_STATUS MiniportSetPowerState(PVOID extension, ULONG childId, PVIDEO_POWER_MANAGEMENT power);
VP_STATUS MiniportGetChildDescriptor(PVOID extension, PVIDEO_CHILD_ENUM_INFO info, PVIDEO_CHILD_TYPE type,
                                     PUCHAR descriptor, PULONG childId, PULONG unused);

// The Talvor hardware module: its private area, register addressing, and the
// operations the generic layer binds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/kernel.h"
#include "miniport.h"
#include "miniport/requests.h"
#include "qlp/limits.h"
#include "talvor_state.h"

// Registers named by their offset from the start of the register BAR.
namespace talvor_reg {
inline constexpr std::uint32_t kEngineControl = 0xA41000;  // bit 8 reset in progress; bits 0-1 DMA control
inline constexpr std::uint32_t kEngineStatus = 0xA41400;   // bit 24 busy
inline constexpr std::uint32_t kFifoStatus = 0xA41440;
inline constexpr std::uint32_t kModeControl = 0x800044;   // bit 14 set while the adapter is low
inline constexpr std::uint32_t kMonitorPower = 0x80004C;
inline constexpr std::uint32_t kEnableWordA = 0xAA0600;
inline constexpr std::uint32_t kEnableWordB = 0x6A0E00;

inline constexpr std::uint32_t kEngineBusy = 1u << 24;
inline constexpr std::uint32_t kEngineReset = 1u << 8;
inline constexpr std::uint32_t kEngineWoken = 0x3;  // bits 0-1: the screen and the DMA need setting up
inline constexpr std::uint32_t kAdapterLow = 1u << 14;
inline constexpr std::uint32_t kEnableWordValue = 0x01010101;
}  // namespace talvor_reg

// An AGP allocation the module made, until it is freed.
struct AgpAllocation {
  std::uint32_t physical;
  std::uint32_t pages;
  void* physicalContext;
};
inline constexpr std::size_t kAgpAllocations = 256;

// The monitor channel of one board between the begin and the end of a
// monitor read: the companion's sequencer index and data kept, and whether
// a wait on its lines ran out (the read then fails).
struct MonitorChannel {
  bool broken;
  std::uint8_t sequencerIndex;
  std::uint8_t sequencerData;
};

// The module's private area: the pool record, the platform's AGP services
// (all null when there are none), the AGP allocations made, the monitor
// channel and the register state saved while the adapter is down.
struct TalvorPrivate {
  DmaPoolInfo pool;
  VIDEO_PORT_AGP_SERVICES agp;
  AgpAllocation agpAllocations[kAgpAllocations];
  MonitorChannel channel;
  TalvorSaveArea saved;
};

inline TalvorPrivate& privateOf(ModuleHostRecord* host) { return *static_cast<TalvorPrivate*>(host->privateArea); }

// The system address of register R through the four mapped ranges.
volatile ULONG* talvorRegister(const BoardInfo& board, std::uint32_t r);
ULONG readRegister(const BoardInfo& board, std::uint32_t r);
void writeRegister(const BoardInfo& board, std::uint32_t r, ULONG value);

// Waits until the engine is idle (0xA41400 bit 24 clear); false at the
// limit.
bool waitEngineIdle(const BoardInfo& board, const qlp::PollLimit& limit);
// The wait around the save and the restore of the register state; at its
// limit they go on.
inline constexpr qlp::PollLimit kPowerIdle{"miniport.powerIdle", 0x7FFFFFFE};

// PCI configuration through the configuration ports.
ULONG pciConfigRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t offset);
void pciConfigWrite(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t offset, ULONG value);

inline constexpr std::uint8_t kBoardConfigWord48 = 0x48;

// The PCI set-up of the host bridge and the board. With `revision`, the host
// bridge's revision is read into it and the answer is the board's dword 0x48
// read back; without, the companion VGA controller is programmed and the
// answer is that of its programming. A host bridge of another vendor is left
// alone, and so is the board: the answer is that vendor.
ULONG TalvorHwSetupPci(std::uint8_t bus, std::uint8_t device, std::uint16_t command, std::uint8_t* revision);

// Programs the companion VGA controller found on PCI buses 2, 1, 0 through
// its BAR1; 0 when done, -1 when there is none (or its BAR cannot be mapped).
LONG TalvorHwInitCompanionVga();

// The power operation: the monitor's register, the adapter's low bit and
// its save and restore around Off and Hibernate. Always 0.
LONG TalvorHwSetPower(ModuleHostRecord* host, ChildPowerEntry* entry, ULONG state);

// The monitor channel over the companion's sequencer register 8.
extern const MonitorChannelOps kTalvorMonitorChannel;

LONG TalvorHwIdentify(BoardInfo* board, const std::uint8_t* pciConfig);
LONG TalvorHwMapRanges(BoardInfo* board);
LONG TalvorHwEnable(BoardInfo* board, ULONG flags);
LONG TalvorHwInitialize(ModuleHostRecord* host);
void HardwareIoctlDispatch(ModuleHostRecord* host, VIDEO_REQUEST_PACKET* request);
bool TalvorHwOwnsRange(ModuleHostRecord* host, std::uint64_t physical, std::uint64_t length);

// Whether [physical, physical + length) lies inside the pool or its window.
bool inDmaPool(const DmaPoolInfo& pool, std::uint64_t physical, std::uint64_t length);

// Allocates the DMA pool into the private area's pool record (all zero when
// every attempt fails).
void AllocateDmaPool(ModuleHostRecord* host);

// Reads one value under a key relative to `relativeTo` into `buffer`: text
// (REG_SZ) narrowed and NUL-terminated inside the buffer, any other type as
// raw bytes, never beyond `size`. Answers the kernel status of the lookup.
NTSTATUS ReadDeviceKeyValue(ULONG relativeTo, const char* keyPath, const char* valueName, void* buffer, ULONG size);

// The device key relative to the services key.
inline constexpr char kDeviceKeyPath[] = "QlBrevaneKQ\\Device0";

// The host services the module was bound with.
const MiniportHostServices& talvorHost();

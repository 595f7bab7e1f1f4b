// What the display driver's files share: its kernel memory, the registry
// calls over the miniport, the board records, the binding of the kernel
// OpenGL extension, and the built-in 2D module's descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ddk/eng.h"
#include "display/board_record.h"
#include "display/pdev.h"

namespace qlnt {

// The display driver's records carry this tag ("FP1 ").
inline constexpr ULONG kDriverTag = 'F' | 'P' << 8 | '1' << 16 | ' ' << 24;

// Kernel memory of the driver, freed unless released.
struct KernelFree {
  void operator()(void* block) const { EngFreeMem(block); }
};
template <typename T>
using KernelPtr = std::unique_ptr<T, KernelFree>;

template <typename T>
KernelPtr<T> allocateZeroed(std::size_t bytes = sizeof(T)) {
  return KernelPtr<T>(static_cast<T*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), kDriverTag)));
}

// The miniport's device key, through its registry requests: the bytes read
// (at most `size`), or 0; the size written, or 0.
ULONG MiniportReadRegistry(HANDLE driver, const char* name, void* buffer, ULONG size);
ULONG MiniportWriteRegistry(HANDLE driver, const char* name, const void* data, ULONG size);
// A truth value of the device key: absent gives the default; with a true
// default anything but a first byte 'F' is true, with a false default only a
// first byte 'T'.
bool ReadRegistryBool(HANDLE driver, const char* name, bool byDefault);
// The first byte of a value of the device key (of its first 256), or nothing
// when the value is absent.
std::optional<char> registryFirstByte(HANDLE driver, const char* name);

// The lock over the driver-wide tables (board slots, helper configuration,
// the OpenGL binding). GDI serialises the calls of one display device; this
// keeps the tables consistent when devices of two boards call at once.
std::mutex& driverLock();

// Board records (driver lock held).
BoardRecord* GetBoardRecord(HANDLE driver);
void FreeBoardRecord(BoardRecord* record);
void clearBoardSlots();
// The Display row's ConfigFlags.DS field of the helper configuration.
const std::uint8_t* displayConfigFlags();
// The record of a board index, or null.
BoardRecord* boardRecordAt(std::size_t index);

// The kernel OpenGL extension (LoadOpenGlHelper takes the driver lock).
void LoadOpenGlHelper(BoardRecord& record);
// The board's OpenGL output table (per board).
OglEntries& oglEntriesOf(const BoardInfo& board);
// Forgets a board's OpenGL binding (its record is being released).
void forgetOpenGlBinding(const BoardInfo& board);
// Tells the board's kernel OpenGL extension that a mode was set; false when
// it has no mode-change entry.
bool notifyModeChanged(BoardInfo& board, UCHAR engineReset);

// A bitmap of the PDEV's format over `bits` (null: bits of its own),
// associated with the device and locked; false when a step fails, what was
// made staying in `bitmap` and `locked` for dropBitmap.
bool makeLockedBitmap(PDev& pdev, SIZEL size, LONG stride, PVOID bits, HBITMAP& bitmap, SURFOBJ*& locked);
// Unlocks and deletes what makeLockedBitmap made; both become null.
void dropBitmap(HBITMAP& bitmap, SURFOBJ*& locked);

// Offscreen memory claims of the kernel OpenGL extension.
void ClaimOffscreenMemory(PDev* pdev, LONG delta);

// The built-in 2D module as the driver reaches it.
struct DeviceModuleHost {
  LONG (*MapMemoryRanges)(HANDLE driver, ULONG count, MemoryRange* ranges);  // 0 or -1
  LONG (*UnmapMemoryRanges)(HANDLE driver, ULONG count, MemoryRange* ranges);
  const std::uint8_t* displayConfigFlags;  // the Display row's ConfigFlags.DS (not used)
};

struct DeviceModuleDescriptor {
  ULONG version;
  const char* name;
  ULONG perBoardBytes;  // the device part of BoardInfo
  ULONG perPdevBytes;
  ULONG reserved[2];
  LONG (*queryCaps)(BoardInfo* board);
  LONG (*mapMemory)(BoardInfo* board);
  LONG (*enableHardware)(BoardInfo* board, ULONG reset);
  LONG (*enablePdev)(Device2dPdev* device);
  void (*noop)(Device2dPdev* device);
  void (*disablePdev)(Device2dPdev* device);
};

LONG Talvor2dInit(const DeviceModuleHost* host, DeviceModuleDescriptor* descriptor);
// Gives back what the module holds for a board whose record is released:
// its mappings and its semaphore.
void Talvor2dReleaseBoard(BoardInfo* board);

// The module, initialised at the first call.
const DeviceModuleDescriptor& deviceModule();

// The sizes of the driver's records: the module's per-board and per-PDEV
// bytes plus the driver's own.
std::size_t boardRecordBytes();
std::size_t pdevBytes();

}  // namespace qlnt

// The simulated machine: one per process. It holds the physical address space
// (system RAM, the AGP aperture, each board's BARs), the PCI bus with its
// configuration ports, the boards and their companion VGA controller, and the
// host mappings of physical ranges.
//
// Physical addresses are 32-bit. RAM, AGP memory and the frame buffers are
// backed by shared memory, so every host mapping of a range (the kernel's,
// a process's, the engine's own) sees the same bytes. A mapping of BAR0 is a
// host range without access rights: a plain dereference faults, and the
// register accessors (ddk/hal.h) turn its addresses into (board, offset).
//
// The machine starts at the first use of machine() and is shut down by the
// platform's exit handler, or by shutdownMachine() (tests), which unmaps every
// mapping it made; the next use starts a fresh machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "board_ids.h"
#include "qlp/board/board.h"
#include "qlp/board/companion.h"
#include "qlp/export.h"

namespace qlp::board {

// The physical address map.
inline constexpr PhysAddr kRamBase = 0x00000000;
inline constexpr std::uint32_t kRamSize = 512u << 20;
inline constexpr PhysAddr kRamFirstAllocatable = 0x00100000;  // the first megabyte is never handed out
inline constexpr PhysAddr kAgpBase = 0xC0000000;
inline constexpr std::uint32_t kAgpSize = 256u << 20;
inline constexpr std::uint32_t kBarSize = 32u << 20;
inline constexpr PhysAddr kFirstBoardBar = 0xE0000000;
inline constexpr std::uint32_t kSecondBufferOffset = 0x1000000;

// Board n: BAR0 (registers, screen window) and BAR2 (frame buffer).
constexpr PhysAddr registerBarOf(unsigned board) { return kFirstBoardBar + board * 2 * kBarSize; }
constexpr PhysAddr frameBufferBarOf(unsigned board) { return registerBarOf(board) + kBarSize; }

// Where board n sits on the PCI bus.
inline constexpr std::uint8_t kBoardBus[2] = {1, 2};
inline constexpr std::uint8_t kBoardDevice = 0;

// I/O ports.
inline constexpr std::uint16_t kPciAddressPort = 0xCF8;
inline constexpr std::uint16_t kPciDataPort = 0xCFC;
inline constexpr std::uint16_t kPostPort = 0x80;

// What is fitted. Takes effect when the machine next starts.
struct MachineConfig {
  std::uint16_t hostBridgeVendor = 0x1166;
  std::uint8_t hostBridgeRevision = 0x21;
  unsigned boards = 1;  // 1, or 2 for a second board on the bus
  std::uint16_t boardDeviceIds[2] = {kQlBoardDeviceId, kQlBoardDeviceId};
  bool companion = true;  // the companion VGA controller (companion.h)
};

enum class Region : std::uint8_t { None, Ram, Agp, Registers, FrameBuffer, Companion };

// A first-fit allocator of page runs in one physical range.
class QLP_API PageAllocator {
 public:
  PageAllocator(PhysAddr base, std::uint64_t size, PhysAddr firstAllocatable);

  // A run of `bytes` (rounded up to pages) starting at a multiple of
  // `alignment` (a power of two, at least a page) whose last byte is at most
  // `highest`; the lowest such run, or nothing.
  std::optional<PhysAddr> allocate(std::uint64_t bytes, std::uint64_t alignment = kPageSize,
                                   std::uint64_t highest = 0xFFFFFFFFu);
  // The run at exactly `start`, when it is free.
  bool allocateAt(PhysAddr start, std::uint64_t bytes);
  // Frees the run that starts at `start`; false when none does.
  bool free(PhysAddr start);
  // The size of the run that starts at `start`, or 0.
  std::uint64_t runSize(PhysAddr start) const;
  std::uint64_t freeBytes() const;
  PhysAddr base() const { return base_; }
  std::uint64_t size() const { return size_; }

 private:
  bool fits(std::uint64_t start, std::uint64_t bytes) const;

  mutable std::mutex mutex_;
  PhysAddr base_;
  std::uint64_t size_;
  PhysAddr first_;
  std::map<std::uint64_t, std::uint64_t> runs_;  // start -> bytes
};

// A host mapping of a physical range.
struct Mapping {
  void* address;          // what map() returned
  std::uint32_t length;   // as asked
  PhysAddr physical;
  std::uint32_t process;  // 0: the kernel (system space); else the process it belongs to
  Region region;
  unsigned board;         // for Registers and FrameBuffer
};

class QLP_API Machine {
 public:
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  std::size_t boardCount() const { return boards_.size(); }
  Board& board(std::size_t index) { return *boards_.at(index); }

  // The companion VGA controller, or null when the machine has none.
  CompanionVga* companion() { return companion_.get(); }

  // Physical memory: the allocators of RAM and of the AGP aperture.
  PageAllocator& ram() { return ram_; }
  PageAllocator& agp() { return agp_; }

  // The region a physical range lies wholly in (None when it crosses a
  // boundary or lies outside every region); `board` receives the board of a
  // BAR.
  Region regionOf(PhysAddr physical, std::uint64_t length, unsigned* board = nullptr) const;

  // Maps a physical range into host memory for the kernel (process 0) or a
  // process. Null when the range is not wholly inside one region or the host
  // refuses. The result points at the physical byte itself.
  void* map(PhysAddr physical, std::uint32_t length, std::uint32_t process = 0);
  // Unmaps what map() returned; false for an address it did not return.
  bool unmap(void* address);
  // The mapping that holds a host address.
  std::optional<Mapping> findMapping(const void* address) const;
  // True when any byte of the host range lies in a kernel mapping.
  bool overlapsKernelMapping(const void* address, std::size_t length) const;
  // True when any byte of the host range lies in a mapping that `process`
  // may not name: another process's (the bytes asked for) or the kernel's
  // (every byte mapped). Nothing is copied: securing asks at every range.
  bool overlapsMappingNotOf(const void* address, std::size_t length, std::uint32_t process) const;
  std::vector<Mapping> mappings() const;

  // The engine's view: bounds-checked copies to and from physical memory
  // (RAM, AGP and the frame buffers). False, with nothing copied, when the
  // range is not wholly inside one of them.
  bool readPhysical(PhysAddr physical, void* out, std::uint32_t length) const;
  bool writePhysical(PhysAddr physical, const void* data, std::uint32_t length);
  // The engine's host address of a physical range, or null (tests).
  std::byte* hostAddress(PhysAddr physical, std::uint32_t length) const;

  // The board and register offset of a host address inside a mapping of a
  // register BAR.
  bool resolveRegister(const volatile void* address, Board** board, std::uint32_t* offset) const;
  // The same as one value: no board when the address is not a register's.
  struct RegisterAt {
    Board* board = nullptr;
    std::uint32_t offset = 0;
  };
  RegisterAt registerAt(const volatile void* address) const;
  // The byte of the companion's BAR1 that a host address inside a mapping
  // of it stands for.
  bool resolveCompanion(const volatile void* address, std::uint32_t* offset) const;
  // An access to the companion's BAR1 at `offset` (width 1, 2 or 4): byte k
  // is VGA port 0x3C0 + k while its memory space is enabled; other bytes
  // read all ones.
  std::uint32_t readCompanionBar(std::uint32_t offset, unsigned width);
  void writeCompanionBar(std::uint32_t offset, unsigned width, std::uint32_t value);

  // I/O ports (width 1, 2 or 4, a byte at a time from `port` up). Unknown
  // ports read all ones; the VGA ports reach the companion while its I/O
  // space is enabled.
  std::uint32_t readPort(std::uint16_t port, unsigned width);
  void writePort(std::uint16_t port, unsigned width, std::uint32_t value);

  // PCI configuration space, as the bus-data calls reach it. An absent
  // function reads all ones and ignores writes; read-only bytes keep their
  // value. pciSet changes any byte (tests).
  std::uint32_t pciRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t offset,
                        unsigned width) const;
  void pciWrite(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t offset,
                unsigned width, std::uint32_t value);
  void pciSet(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t offset,
              unsigned width, std::uint32_t value);
  bool pciPresent(std::uint8_t bus, std::uint8_t device, std::uint8_t function) const;

  // The machine's own records (defined inside the platform).
  struct MemoryRegion;
  struct PciFunction;

 private:

  const MemoryRegion* memoryRegion(PhysAddr physical, std::uint64_t length) const;
  PciFunction* pciFunction(std::uint8_t bus, std::uint8_t device, std::uint8_t function);
  const PciFunction* pciFunction(std::uint8_t bus, std::uint8_t device, std::uint8_t function) const;
  void buildPciBus();
  // The physical address a host address inside a mapping of `region`
  // stands for, and the region's board.
  bool physicalOf(const volatile void* address, Region region, std::uint64_t* physical, unsigned* board) const;
  struct PhysicalAt {
    std::uint64_t physical = 0;
    unsigned board = 0;
    bool found = false;
  };
  PhysicalAt physicalAt(std::uintptr_t at, Region region) const;
  PhysicalAt physicalAtFromTable(std::uintptr_t at, Region region) const;
  // Whether the companion's command register enables these spaces.
  bool companionDecodes(std::uint16_t command) const;

  MachineConfig config_;
  std::vector<std::unique_ptr<MemoryRegion>> memory_;
  PageAllocator ram_;
  PageAllocator agp_;
  std::vector<std::unique_ptr<Board>> boards_;
  std::unique_ptr<CompanionVga> companion_;

  struct HostMapping {
    Mapping mapping;
    std::size_t span;  // bytes mapped from the host page where the key starts
  };
  mutable std::shared_mutex mapMutex_;
  std::map<std::uintptr_t, HostMapping> mappings_;

  mutable std::mutex pciMutex_;
  std::vector<std::unique_ptr<PciFunction>> pci_;
  std::uint32_t pciAddress_ = 0;
};

// The machine of the process, started on first use with the configuration
// set last.
QLP_API Machine& machine();
// The running machine, or null; never starts one.
QLP_API Machine* runningMachine();
// Shuts the machine down: every mapping it made is unmapped.
QLP_API void shutdownMachine();
// Sets what the next machine has; shuts a running machine down.
QLP_API void setMachineConfig(const MachineConfig& config);
QLP_API MachineConfig machineConfig();

}  // namespace qlp::board

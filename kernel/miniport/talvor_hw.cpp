// The Talvor module's binding, board identification, the mapping of the
// register aperture and register addressing, and initialisation.
#include <cstring>
#include <iterator>

#include "board_ids.h"
#include "ddk/hal.h"
#include "miniport/talvor_modes.h"
#include "talvor.h"

namespace {

// Connects the module to the generic layer and turns register offsets into addresses. TalvorBind
// stores the host services and hands out the entry points; TalvorHwIdentify derives the board's
// two access ranges from its PCI configuration, and TalvorHwMapRanges splits the first into the
// four register ranges. Register access depends on those ranges being mapped. TalvorHwInitialize
// then fills the host record's operations and private area, whose pool record TalvorHwOwnsRange
// consults.
constexpr ULONG kDescriptorVersion = 1;
constexpr INTERFACE_TYPE kBusTypes[] = {PCIBus};

constexpr char kAdapterText[] = "Quorlane Brevane kq";
constexpr char kChipTypeText[] = "Proprietary";
constexpr char kDacTypeText[] = "Integrated";
constexpr std::uint16_t kMemoryPages = 0x1200;  // 18 MB in 4 KB units
constexpr std::uint16_t kInitialModeNumber = 0x0100;  // byte 46 = 0, byte 47 = 1
// The mask is 0xFE000000, which also strips the BAR's attribute bits: 0xF4000008 becomes
// 0xF4000000.
constexpr std::uint32_t kBarMask = ~((1u << 25) - 1);  // 32 MB aligned
constexpr std::uint32_t kBarLength = 32u << 20;
constexpr std::size_t kBarOffset = 0x10;
constexpr std::size_t kCommandOffset = 0x04;
constexpr std::uint8_t kRegisterRangeFlags = 0x04;
// A host bridge revision above this (as a signed byte) offers AGP.
constexpr std::int8_t kLastRevisionWithoutAgp = 0x21;

// The register aperture: the first 16 MB of BAR 0 in four ranges.
constexpr struct {
  std::uint32_t start;
  std::uint32_t length;
} kRegisterRanges[] = {
    {0x000000, 8u << 20},
    {0x800000, 2u << 20},
    {0xA00000, 1u << 20},
    {0xB00000, 5u << 20},
};
// talvorRegister uses one index for both arrays, so their sizes must agree.
static_assert(std::size(kRegisterRanges) == std::size(BoardInfo{}.rangeList));

MiniportHostServices g_host;

// Copies the bytes because `pci` is a plain byte pointer with no promise of alignment.
std::uint32_t configDword(const std::uint8_t* pci, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, pci + offset, sizeof value);
  return value;
}

}  // namespace

const MiniportHostServices& talvorHost() { return g_host; }

LONG TalvorBind(const MiniportHostServices& services, MiniportModuleDescriptor& descriptor) {
  // One copy serves the whole module, so this must run before anything calls talvorHost().
  g_host = services;
  descriptor.version = kDescriptorVersion;
  descriptor.name = "qlbkqxmp";
  // Asks only for the part of BoardInfo beyond the common bytes.
  descriptor.perBoardBytes = static_cast<ULONG>(sizeof(BoardInfo) - kBoardInfoCommonBytes);
  descriptor.privateBytes = sizeof(TalvorPrivate);
  descriptor.busTypeCount = static_cast<ULONG>(std::size(kBusTypes));
  descriptor.busTypes = kBusTypes;
  for (auto& list : descriptor.boardIds) {
    for (std::size_t i = 0; i < kModuleBoardIds; ++i) {
      // Same layout as PCI configuration dword 0: vendor in the low half, device in the high half.
      list[i] = static_cast<std::uint32_t>(kQlVendorId) | static_cast<std::uint32_t>(kQlBoardDeviceIds[i]) << 16;
    }
  }
  descriptor.identify = TalvorHwIdentify;
  descriptor.mapRanges = TalvorHwMapRanges;
  descriptor.enable = TalvorHwEnable;
  descriptor.initialize = TalvorHwInitialize;
  descriptor.postInitialize = [](ModuleHostRecord*) {};
  descriptor.request = HardwareIoctlDispatch;
  descriptor.ownsRange = TalvorHwOwnsRange;
  return 0;
}

LONG TalvorHwIdentify(BoardInfo* board, const std::uint8_t* pci) {
  std::uint16_t command = 0;
  std::memcpy(&command, pci + kCommandOffset, sizeof command);
  std::uint8_t revision = 0;
  // Passing `revision` selects the path that leaves the companion VGA controller alone. With an
  // unknown host bridge it stays 0, which turns AGP off below.
  TalvorHwSetupPci(board->pciBus, board->pciDevice, command, &revision);

  board->adapterText = kAdapterText;
  board->chipTypeText = kChipTypeText;
  board->dacTypeText = kDacTypeText;
  board->memorySize = kMemoryPages;
  board->modeNumber = kInitialModeNumber;
  board->modeCount = static_cast<std::uint8_t>(kTalvorModeSlots);
  board->modeCapacity = static_cast<std::uint8_t>(kTalvorModeSlots);
  board->modeTable = kTalvorModeTable;

  board->accessRangeCount = 2;
  board->accessRangeCapacity = 2;
  board->accessRanges = board->accessRangeList;
  board->accessRangeList[0] = MemoryRange{};
  board->accessRangeList[0].physicalAddress = configDword(pci, kBarOffset + 0 * 4) & kBarMask;
  board->accessRangeList[0].length = kBarLength;
  board->accessRangeList[1] = MemoryRange{};
  // BAR 2, at configuration offset 0x18; the first range comes from BAR 0 at 0x10.
  board->accessRangeList[1].physicalAddress = configDword(pci, kBarOffset + 2 * 4) & kBarMask;
  board->accessRangeList[1].length = kBarLength;

  board->hostBridgeRevision = revision;
  // The signed comparison matters: 0x22 is above 0x21 and enables AGP, while 0xFF, the answer for
  // the 0x8086 bridge, is -1 and does not.
  board->useAgp = static_cast<std::int8_t>(revision) > kLastRevisionWithoutAgp ? 1 : 0;
  board->engineResetFlag = 0;
  board->pciCommand = command;
  return 0;
}

LONG TalvorHwMapRanges(BoardInfo* board) {
  board->rangeCount = static_cast<std::uint8_t>(std::size(kRegisterRanges));
  board->rangeCapacity = board->rangeCount;
  board->ranges = board->rangeList;
  const std::uint32_t base = board->accessRangeList[0].physicalAddress;
  for (std::size_t i = 0; i < std::size(kRegisterRanges); ++i) {
    MemoryRange& range = board->rangeList[i];
    range = MemoryRange{};
    range.physicalAddress = base + kRegisterRanges[i].start;
    range.length = kRegisterRanges[i].length;
    range.flags = kRegisterRangeFlags;
  }
  // talvorRegister reads the virtual addresses from this same list, so no register may be touched
  // before this has succeeded.
  return talvorHost().mapRanges(board->hDriver, board->rangeList, board->rangeCount);
}

volatile ULONG* talvorRegister(const BoardInfo& board, std::uint32_t r) {
  // Searching from the highest start down makes the first hit the right range: 0xA41400 passes
  // over 0xB00000 and gives offset 0x41400 in the 0xA00000 range. `r` must be below 0x1000000, the
  // end of the last range.
  for (std::size_t i = std::size(kRegisterRanges); i-- > 0;) {
    if (r >= kRegisterRanges[i].start) {
      auto* base = static_cast<std::uint8_t*>(board.rangeList[i].virtualAddress);
      return reinterpret_cast<volatile ULONG*>(base + (r - kRegisterRanges[i].start));
    }
  }
  // Not reached, since the first range starts at 0 and accepts any `r` left over.
  return nullptr;
}

ULONG readRegister(const BoardInfo& board, std::uint32_t r) { return READ_REGISTER_ULONG(talvorRegister(board, r)); }

void writeRegister(const BoardInfo& board, std::uint32_t r, ULONG value) {
  WRITE_REGISTER_ULONG(talvorRegister(board, r), value);
}

LONG TalvorHwInitialize(ModuleHostRecord* host) {
  host->setPower = TalvorHwSetPower;
  char standby[8] = {};
  // Only the first character counts, and it must be a capital T; a value that is absent or
  // unreadable leaves the adapter's states as they are.
  if (NT_SUCCESS(ReadDeviceKeyValue(RTL_REGISTRY_SERVICES, kDeviceKeyPath, "SupportStandby", standby,
                                    sizeof standby)) &&
      standby[0] == 'T') {
    for (ChildPowerEntry& entry : host->children) {
      if (entry.kind == kChildAdapter && entry.supportedStates != 0) entry.supportedStates |= kStateOff;
    }
  }
  // Also undoes the replacement ddcBegin makes when it finds no companion.
  host->monitor = kTalvorMonitorChannel;
  // Has no result to check: a failed allocation leaves zero pages, which inDmaPool treats as
  // containing nothing.
  AllocateDmaPool(host);
  return VideoPortGetAgpServices(host->board->hDriver, &privateOf(host).agp) ? 0 : -1;
}

bool inDmaPool(const DmaPoolInfo& pool, std::uint64_t physical, std::uint64_t length) {
  auto inside = [&](std::uint64_t start, std::uint64_t bytes) {
    // Compares differences so that physical + length cannot overflow; the earlier tests keep both
    // subtractions from wrapping. In a 0x10000-byte pool, offset 0xF000 with length 0x1000 fits
    // (0xF000 <= 0xF000), with length 0x2000 it does not (0xF000 > 0xE000).
    return bytes != 0 && physical >= start && length <= bytes && physical - start <= bytes - length;
  };
  // Widened before multiplying: 0x100000 pages are 4 GB, which 32 bits cannot hold.
  return inside(pool.poolPhysical, std::uint64_t{pool.poolPages} * 4096) ||
         inside(pool.windowPhysical, std::uint64_t{pool.windowPages} * 4096);
}

bool TalvorHwOwnsRange(ModuleHostRecord* host, std::uint64_t physical, std::uint64_t length) {
  // Needed here because inDmaPool would accept an empty range that starts inside the pool.
  if (length == 0) return false;
  const BoardInfo& board = *host->board;
  for (std::size_t i = 0; i < board.accessRangeCount; ++i) {
    const MemoryRange& bar = board.accessRangeList[i];
    if (physical >= bar.physicalAddress && length <= bar.length &&
        physical - bar.physicalAddress <= bar.length - length) {
      return true;
    }
  }
  return inDmaPool(privateOf(host).pool, physical, length);
}

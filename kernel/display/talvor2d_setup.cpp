// The 2D module's set-up: its descriptor, the board's capabilities and
// memory map, the hardware enable, the per-PDEV record, and the switch that
// makes GDI draw into every buffer.
#include <cstring>

#include "miniport/talvor_modes.h"
#include "talvor2d.h"

namespace qlnt::t2d {
namespace {

constexpr ULONG kDescriptorVersion = 1;
constexpr char kModuleName[] = "qlbkqxnt";
constexpr WCHAR kIcdName[] = u"qlbkqxnt";

// Lengths are in bytes: 16u << 20 is 0x1000000, or 16 MiB.
constexpr std::uint32_t kWindowLength = 16u << 20;
constexpr std::uint32_t kFrameBufferLength = 32u << 20;
constexpr std::uint32_t kApertureLength = 12u << 20;
constexpr std::uint8_t kRangeCount = 3;
constexpr std::uint8_t kOffscreenCapacity = 4;
// Range flags: bits 0 and 2 are the display driver's; 0x40 asks for a
// write-combined mapping.
constexpr std::uint8_t kScreenWindowFlags = 0x01;
constexpr std::uint8_t kRegisterFlags = 0x04;
constexpr std::uint8_t kFrameBufferFlags = 0x01 | kMemoryRangeWriteCombined;
// The mode word before any mode set: mode 0, refresh index 1.
constexpr USHORT kInitialModeWord = 0x0100;
// The module's engine client drives the engine.
constexpr std::uint8_t kContextRequestFlags = 1;

// Copied by value in Talvor2dInit, which has to run before anything here maps or unmaps memory
// through it.
DeviceModuleHost g_host;
// Whether a board's ranges are mapped (they are mapped once per board and
// kept while its record lives). Touched under the driver lock.
bool g_mapped[kBoardSlots];

// PCI configuration mechanism 1.
constexpr std::uintptr_t kConfigAddressPort = 0xCF8;
constexpr std::uintptr_t kConfigDataPort = 0xCFC;
constexpr ULONG kConfigEnable = 0x80000000u;

// Bus goes in bits 16-23, device in bits 11-15 and the register offset in the low byte; the
// function bits 8-10 stay 0. The offset is rounded down to a whole dword: bus 1, device 5, offset
// 0x4A gives 0x80012848.
ULONG configAddress(const BoardInfo& board, std::uint8_t offset) {
  return kConfigEnable | ULONG{board.pciBus} << 16 | ULONG{board.pciDevice & 0x1Fu} << 11 | (offset & 0xFCu);
}

// The address port has to be written first, as it selects the register that the data port then
// reads.
ULONG readConfig(const BoardInfo& board, std::uint8_t offset) {
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(kConfigAddressPort), configAddress(board, offset));
  return READ_PORT_ULONG(reinterpret_cast<PULONG>(kConfigDataPort));
}

void writeConfig(const BoardInfo& board, std::uint8_t offset, ULONG value) {
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(kConfigAddressPort), configAddress(board, offset));
  WRITE_PORT_ULONG(reinterpret_cast<PULONG>(kConfigDataPort), value);
}

MemoryRange rangeOf(std::uint32_t physical, std::uint32_t length, std::uint8_t flags) {
  MemoryRange range{};
  range.physicalAddress = physical;
  range.length = length;
  range.flags = flags;
  return range;
}

}  // namespace

const DeviceModuleHost& host() { return g_host; }

LONG Talvor2dQueryCaps(BoardInfo* board) {
  board->modeNumber = kInitialModeWord;
  board->offscreenAreaCapacity = kOffscreenCapacity;
  board->offscreenAreas = board->offscreenAreaList;
  board->accessRanges = board->accessRangeList;
  // modeOf and Talvor2dFindMode stop at this count, and the mode index has to fit the low byte of
  // a mode word.
  board->modeCount = static_cast<std::uint8_t>(kTalvorModeSlots);
  board->modeCapacity = static_cast<std::uint8_t>(kTalvorModeSlots);
  board->modeTable = kTalvorModeTable;
  return 0;
}

// Returns 0, or -1 when the host can't map the ranges. Later calls for a mapped board skip the
// mapping but still refresh the pointers derived from it.
LONG Talvor2dMapMemory(BoardInfo* board) {
  // The sense is inverted: a value starting with 'T' turns useAgp off, any other first byte turns
  // it on, and a missing value leaves it as it was.
  if (const std::optional<char> old = registryFirstByte(board->hDriver, "USE_OLD_DMA_ALLOC")) {
    board->useAgp = *old == 'T' ? 0 : 1;
  }
  const std::uint32_t registers = board->accessRangeList[0].physicalAddress;
  bool& mapped = g_mapped[board->boardIndex % kBoardSlots];
  if (!mapped) {
    std::uint8_t frameBufferFlags = kFrameBufferFlags;
    // A missing value compares unequal to 'F', so write combining stays on unless the key turns it
    // off.
    if (registryFirstByte(board->hDriver, "DD_WRITE_COMBINE") == 'F') {
      frameBufferFlags &= static_cast<std::uint8_t>(~kMemoryRangeWriteCombined);
    }
    // The screen window directly follows the registers: with registers at 0xFD000000 it starts at
    // 0xFE000000.
    board->rangeList[kRangeScreenWindow] = rangeOf(registers + kWindowLength, kWindowLength, kScreenWindowFlags);
    board->rangeList[kRangeRegisters] = rangeOf(registers, kWindowLength, kRegisterFlags);
    board->rangeList[kRangeFrameBuffer] =
        rangeOf(board->accessRangeList[1].physicalAddress, kFrameBufferLength, frameBufferFlags);
    // On failure the mapped flag stays false, so a later call tries again and Talvor2dReleaseBoard
    // unmaps nothing.
    if (g_host.MapMemoryRanges(board->hDriver, kRangeCount, board->rangeList) != 0) return -1;
    mapped = true;
  }
  board->rangeCount = kRangeCount;
  board->rangeCapacity = kRangeCount;
  board->ranges = board->rangeList;
  auto* registerBase = static_cast<std::uint8_t*>(board->rangeList[kRangeRegisters].virtualAddress);
  // The aperture gets no mapping of its own: its virtual address is computed inside the register
  // mapping, so it is valid only as long as that one.
  board->rangeList[kRangeAperture] = rangeOf(registers + kApertureOffset, kApertureLength, kRegisterFlags);
  board->rangeList[kRangeAperture].virtualAddress = registerBase + kApertureOffset;
  board->frameBufferAddress = static_cast<std::uint8_t*>(board->rangeList[kRangeFrameBuffer].virtualAddress);
  board->registerWindow = registerBase + kApertureOffset;
  board->secondBufferOffset = kSecondBufferOffset;
  return 0;
}

LONG Talvor2dEnableHardware(BoardInfo* board, ULONG reset) {
  // The first enable creates the semaphore and starts the PDEV count at 0; later enables leave the
  // count alone, so PDEVs still alive stay counted.
  if (board->engineSemaphore == nullptr) {
    board->engineSemaphore = EngCreateSemaphore();
    if (board->engineSemaphore == nullptr) return -1;
    board->pdevCount = 0;
  }
  board->icdName = kIcdName;
  // The size is in bytes and includes the terminator: 8 letters and a null at 2 bytes each make
  // 18.
  board->icdNameBytes = sizeof kIcdName;
  board->pfnReinitEngine = Talvor2dReinitEngine;
  board->pfnSetDrawAllGdiBuffers = Talvor2dSetDrawAllGdiBuffers;
  Engine2d engine(*board);
  engine.write(reg::kEnableWordA, reg::kEnableWordValue);
  engine.write(reg::kEnableWordB, reg::kEnableWordValue);

  const ULONG config = readConfig(*board, kBoardConfig48);
  // Forces the low three bits to 1 ahead of the reset: 6 becomes 1, and the write is skipped if
  // they already read 1.
  if ((config & 0x7) != 0x1) writeConfig(*board, kBoardConfig48, (config & ~0x6u) | 0x1);
  if (reset != 0) {
    engine.write(reg::kEngineControl, reg::kEngineReset);
    // The engine clears the reset bit itself when it is done; if the bit is still set when the
    // poll gives up, the enable fails.
    if (!qlp::pollUntil(kResetPoll, [&] { return (engine.read(reg::kEngineControl) & reg::kEngineReset) == 0; })) {
      return -1;
    }
  }
  // Puts back the word as first read. This has to come after the poll, since the reset runs with
  // the low bits at 1.
  writeConfig(*board, kBoardConfig48, config);
  engine.write(reg::kModeControl, engine.read(reg::kModeControl) | reg::kModeControlEnable);
  engine.refreshCredit(0);
  return 0;
}

LONG Talvor2dEnablePdev(Device2dPdev* device) {
  BoardInfo& board = *device->board;
  device->flags = kDevice2dFlags;
  // The gradient and alpha blend slots are still null after this; Talvor2dSetMode fills them
  // through setDepthSlots once the depth is known.
  fillOperationSlots(device->ops);
  std::uint8_t flags = kContextRequestFlags;
  if (board.hwContext.allocContext == nullptr ||
      board.hwContext.allocContext(board.hwContext.manager, &flags, &device->context) != 0) {
    // A null context marks the PDEV as holding nothing to free.
    device->context = nullptr;
    return -1;
  }
  // Counted once the PDEV has its context: a PDEV that fails here is never
  // disabled, and a count left behind would keep the board "changing mode".
  ++board.pdevCount;
  return 0;
}

// Call it only for a PDEV whose enable returned 0, because the count drops unconditionally.
void Talvor2dDisablePdev(Device2dPdev* device) {
  BoardInfo& board = *device->board;
  --board.pdevCount;
  if (device->context != nullptr && board.hwContext.freeContext != nullptr) {
    board.hwContext.freeContext(board.hwContext.manager, device->context);
  }
  device->context = nullptr;
}

// Keeps the host copy slot and bit 0 of gdiBufferFlags in step. Both the mode set and the run-time
// switch go through here.
void setAllBuffersSlots(Device2dPdev& device, bool on) {
  BoardInfo& board = *device.board;
  device.ops.copyMemoryToScreen = on ? Talvor2dCopyMemoryToScreenAll : Talvor2dCopyMemoryToScreen;
  if (on) {
    board.gdiBufferFlags |= 0x1;
  } else {
    board.gdiBufferFlags &= static_cast<std::uint8_t>(~0x1);
  }
}

// Switches the setting at run time. It lasts until the next mode set, which reads
// DrawAllGdiBuffers from the registry again.
void Talvor2dSetDrawAllGdiBuffers(PDev* pdev, ULONG on) {
  Device2dPdev& device = pdev->device2d;
  BoardInfo& board = *device.board;
  // Reduced to 0 or 1 so that the comparison below works: 5 and 1 both mean on.
  const ULONG value = on != 0 ? 1 : 0;
  if (board.drawAllGdiBuffers == value) return;
  board.drawAllGdiBuffers = value;
  // The stored mode words change before the engine state is reloaded and the destination mode is
  // written from them.
  for (ModeWord word : kAllBuffersWords) {
    if (value != 0) {
      board.engineConfig[word] |= kAllBuffersBit;
    } else {
      board.engineConfig[word] &= ~kAllBuffersBit;
    }
  }
  setAllBuffersSlots(device, value != 0);
  reloadEngineState(device);
  Engine2d engine(board);
  engine.write(reg::kDestinationMode, board.engineConfig[kDestinationMode]);
  // Only the destination keeps the all-buffers bit; the source mode is the same word without it.
  if (value != 0) engine.write(reg::kSourceMode, board.engineConfig[kDestinationMode] & ~kAllBuffersBit);
}

}  // namespace qlnt::t2d

namespace qlnt {

LONG Talvor2dInit(const DeviceModuleHost* host, DeviceModuleDescriptor* descriptor) {
  t2d::g_host = *host;
  *descriptor = DeviceModuleDescriptor{};
  descriptor->version = t2d::kDescriptorVersion;
  descriptor->name = t2d::kModuleName;
  // Asks only for the bytes beyond the common part: a 4096-byte record with 1024 common bytes
  // would give 3072.
  descriptor->perBoardBytes = static_cast<ULONG>(sizeof(BoardInfo) - kBoardInfoCommonBytes);
  descriptor->perPdevBytes = 0;
  descriptor->queryCaps = t2d::Talvor2dQueryCaps;
  descriptor->mapMemory = t2d::Talvor2dMapMemory;
  descriptor->enableHardware = t2d::Talvor2dEnableHardware;
  descriptor->enablePdev = t2d::Talvor2dEnablePdev;
  descriptor->noop = [](Device2dPdev*) {};
  descriptor->disablePdev = t2d::Talvor2dDisablePdev;
  return 0;
}

// Frees what the board gathered, including the colour table allocated by Talvor2dSetGammaRamp.
// Each pointer and the mapped flag are cleared, so a second call does nothing and the slot can be
// mapped again.
void Talvor2dReleaseBoard(BoardInfo* board) {
  bool& mapped = t2d::g_mapped[board->boardIndex % kBoardSlots];
  if (mapped) t2d::g_host.UnmapMemoryRanges(board->hDriver, t2d::kRangeCount, board->rangeList);
  mapped = false;
  if (board->engineSemaphore != nullptr) EngDeleteSemaphore(board->engineSemaphore);
  board->engineSemaphore = nullptr;
  if (board->userColorTable != nullptr) EngFreeMem(board->userColorTable);
  board->userColorTable = nullptr;
}

}  // namespace qlnt

// The built-in 2D module for the Talvor engine: its registers, the engine
// access protocol (hardware-context check, FIFO credit, standing registers),
// its mode table with the pixel-clock entries, and its operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/hal.h"
#include "display/utility.h"
#include "display_driver.h"
#include "qlp/limits.h"

namespace qlnt::t2d {

// Registers by their offset from the start of the register BAR.
namespace reg {
inline constexpr std::uint32_t kCursorControl = 0x400000;
inline constexpr std::uint32_t kCursorPlaneAddress = 0x800004;
inline constexpr std::uint32_t kCursorData = 0x800008;
inline constexpr std::uint32_t kCursorColor1 = 0x80000C;
inline constexpr std::uint32_t kCursorColor0 = 0x800010;
inline constexpr std::uint32_t kDisplayControl18 = 0x800018;
inline constexpr std::uint32_t kColorIndex = 0x800020;
inline constexpr std::uint32_t kColorData = 0x800024;
inline constexpr std::uint32_t kDisplayControl3C = 0x80003C;
inline constexpr std::uint32_t kClockControl = 0x800040;
inline constexpr std::uint32_t kModeControl = 0x800044;
inline constexpr std::uint32_t kSyncControl = 0x800048;
inline constexpr std::uint32_t kDisplayControl4C = 0x80004C;
inline constexpr std::uint32_t kPixelClock = 0x800050;  // byte 0 M - 1, byte 1 N - 1
inline constexpr std::uint32_t kDisplaySize = 0x80005C;
inline constexpr std::uint32_t kDisplayTiming = 0x800060;  // three words
inline constexpr std::uint32_t kDisplayControl80 = 0x800080;
inline constexpr std::uint32_t kClockCount = 0x800098;
inline constexpr std::uint32_t kClockTimer = 0x80009C;
inline constexpr std::uint32_t kPixelDepth = 0x800100;
inline constexpr std::uint32_t kTextureStatus = 0x8E1018;  // bit 15 none, bits 8-10 the units
inline constexpr std::uint32_t kLogicOp = 0x921110;
inline constexpr std::uint32_t kEngine921148 = 0x921148;
inline constexpr std::uint32_t kPixelDepthEngine = 0x921200;
inline constexpr std::uint32_t kWriteMask = 0x922000;
inline constexpr std::uint32_t kEngine922004 = 0x922004;
inline constexpr std::uint32_t kMemoryConfig = 0x922008;
inline constexpr std::uint32_t kDmaMemoryConfig = 0x2CB800;
inline constexpr std::uint32_t kDmaControl2CB014 = 0x2CB014;
inline constexpr std::uint32_t kDestinationMode = 0xA00804;
inline constexpr std::uint32_t kSourceMode = 0xA0080C;
inline constexpr std::uint32_t kForeground = 0xA0083C;
inline constexpr std::uint32_t kBackground = 0xA00844;
inline constexpr std::uint32_t kEngineControl = 0xA41000;  // bits 0-1 software flags, bit 8 reset
inline constexpr std::uint32_t kFifoStatus = 0xA41440;
inline constexpr std::uint32_t kReadLanes = 0xA4302C;
inline constexpr std::uint32_t kByteLanes = 0xA4303C;
inline constexpr std::uint32_t kDepthWord = 0xA43E40;
inline constexpr std::uint32_t kBufferModeA = 0xA43E48;
inline constexpr std::uint32_t kBufferModeB = 0xA43E4C;
inline constexpr std::uint32_t kReadLanesB = 0xAA040C;
inline constexpr std::uint32_t kEnableWordA = 0xAA0600;
inline constexpr std::uint32_t kEnableWordB = 0x6A0E00;
inline constexpr std::uint32_t kClipEnd = 0xAC1054;
inline constexpr std::uint32_t kEngineAC1024 = 0xAC1024;
inline constexpr std::uint32_t kFillOrigin = 0xB20000;
inline constexpr std::uint32_t kFillSize = 0xB24800;  // starts a fill
inline constexpr std::uint32_t kDisplayControl643030 = 0x643030;
inline constexpr std::uint32_t kDisplayControl643038 = 0x643038;
inline constexpr std::uint32_t kDisplayControl6410C0 = 0x6410C0;

inline constexpr ULONG kEngineReset = 0x100;
inline constexpr ULONG kFlagProgramScreen = 0x1;  // 0xA41000: the clock and screen need programming
inline constexpr ULONG kFlagEngineWasReset = 0x2;  // 0xA41000: the engine was reset
inline constexpr ULONG kEnableWordValue = 0x01010101;
inline constexpr ULONG kModeControlEnable = 1u << 14;
}  // namespace reg

// The posting-delay port.
inline constexpr std::uintptr_t kPostPort = 0x80;

// PCI configuration of the board through the configuration ports.
inline constexpr std::uint8_t kBoardConfig48 = 0x48;

// The board's ranges in the display driver's BoardInfo.
inline constexpr std::size_t kRangeScreenWindow = 0;  // register BAR + 16 MB, 16 MB
inline constexpr std::size_t kRangeRegisters = 1;     // the register BAR, 16 MB
inline constexpr std::size_t kRangeFrameBuffer = 2;   // the frame-buffer BAR, 32 MB
inline constexpr std::size_t kRangeAperture = 3;      // register BAR + 4 MB, 12 MB: not mapped again
inline constexpr std::uint32_t kApertureOffset = 0x400000;
inline constexpr std::uint32_t kSecondBufferOffset = 0x1000000;

// The engine configuration words (`BoardInfo::engineConfig`, bytes 432 to 467)
// and the pixel-size word after them.
enum ModeWord : std::size_t {
  kLineMode = 0,         // 432
  kDestinationMode = 1,  // 436
  kCopyMode = 2,         // 440
  kSourceMode = 3,       // 444
  kFillMode = 4,         // 448
  kExpandMode = 5,       // 452
  kTextMode = 6,         // 456
  kPatternMode = 7,      // 460
  kColorPatternMode = 8, // 464
  kPixelSize = 9,        // 468
};
// Bit 15 of the mode words selects every buffer.
inline constexpr ULONG kAllBuffersBit = 0x8000;
inline constexpr ModeWord kAllBuffersWords[] = {kLineMode, kDestinationMode, kSourceMode, kFillMode,
                                                kExpandMode, kTextMode, kPatternMode, kColorPatternMode};

// Waits on the board, each bounded by its own limit.
inline constexpr qlp::PollLimit kFifoPoll{"display.fifo", 1'000'000};
inline constexpr qlp::PollLimit kResetPoll{"display.reset", 1000};
inline constexpr qlp::PollLimit kClockTimerPoll{"display.clockTimer", 1'000'000};

// The engine's registers through the board's register range, and its FIFO
// credit, kept in BoardInfo.
class Engine2d {
 public:
  explicit Engine2d(BoardInfo& board);
  ULONG read(std::uint32_t r) const { return READ_REGISTER_ULONG(at(r)); }
  void write(std::uint32_t r, ULONG value) const { WRITE_REGISTER_ULONG(at(r), value); }
  // Before a group of n register writes: re-reads the FIFO count when the
  // credit is below n, then counts n down.
  void takeCredit(LONG n);
  // Reads the FIFO count until it gives a credit of at least n, and keeps it.
  void refreshCredit(LONG n);
  BoardInfo& board() const { return board_; }

 private:
  volatile ULONG* at(std::uint32_t r) const { return reinterpret_cast<volatile ULONG*>(base_ + r); }
  BoardInfo& board_;
  std::uint8_t* base_;
};

// The credit a FIFO status word gives.
constexpr LONG fifoCreditOf(ULONG status) { return static_cast<LONG>(status >> 1) - 10; }

// The access protocol: when another client owns the engine, switch to the
// module's context, wait for idle, take a credit of 30 and rewrite the
// standing registers.
void claimEngine(Device2dPdev& device);
// The same reload, whoever owns the engine.
void reloadEngineState(Device2dPdev& device);
void writeStandingRegisters(Engine2d& engine);
// The pool's wait for an idle engine.
void waitIdle(BoardInfo& board);

// The mode table's clock entries: three display-timing words, the pixel
// clock's start and target (byte 0 M - 1, byte 1 N - 1), a word not used.
struct ClockEntry {
  std::uint32_t timing[3];
  std::uint32_t start;
  std::uint32_t target;
  std::uint32_t unused;
};
inline constexpr std::size_t kClockEntries = 17;
extern const ClockEntry kClockTable[kClockEntries];

// The clock check's result: the measured clock in the timer's units, from the
// clock setting `pll` and the packed count `count`; it passes within
// [995,000, 1,005,000].
std::uint64_t measuredClock(std::uint32_t pll, std::uint32_t count);
inline constexpr std::uint64_t kClockLow = 995'000;
inline constexpr std::uint64_t kClockHigh = 1'005'000;
inline constexpr unsigned kClockTries = 21;
inline constexpr std::uint32_t kClockTimerTicks = 1'000'000;

// Lays out the offscreen areas of the board's current mode.
void layOutOffscreenAreas(BoardInfo& board);

// The operations.
LONG Talvor2dQueryCaps(BoardInfo* board);
LONG Talvor2dMapMemory(BoardInfo* board);
LONG Talvor2dEnableHardware(BoardInfo* board, ULONG reset);
LONG Talvor2dEnablePdev(Device2dPdev* device);
void Talvor2dDisablePdev(Device2dPdev* device);
LONG Talvor2dFindMode(Device2dPdev* device, ULONG width, ULONG height, ULONG bitsPerPixel, ULONG refresh);
void Talvor2dSetMode(Device2dPdev* device, ULONG modeWord);
void Talvor2dReinitEngine(Device2dPdev* device, ULONG modeWord);
void Talvor2dSetDrawAllGdiBuffers(PDev* pdev, ULONG on);
// Fills the PDEV's operation slots (11, 13 and 17 are the mode set's).
void fillOperationSlots(DeviceOps2D& ops);
LONG Talvor2dCopyMemoryToScreen(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dCopyMemoryToScreenAll(Device2dPdev* device, Op2dRequest* request);
// The slots the mode set fills at 32 bits per pixel.
void setDepthSlots(DeviceOps2D& ops, bool deep);
// Slot 16 and the board's mark of GDI drawing into every buffer, as the
// mode words say.
void setAllBuffersSlots(Device2dPdev& device, bool on);

// The host calls the module keeps.
const DeviceModuleHost& host();

}  // namespace qlnt::t2d

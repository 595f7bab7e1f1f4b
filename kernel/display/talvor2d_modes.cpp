// The 2D module's modes: looking a mode up, programming it (pixel clock with
// a measured ramp, display timing, engine set-up, colour table, cursor
// planes), re-initialising the engine after a reset, and the offscreen areas
// the mode leaves free.
#include <atomic>
#include <iterator>
#include <type_traits>

#include "talvor2d.h"

namespace qlnt::t2d {

// clang-format off
const ClockEntry kClockTable[kClockEntries] = {
    {{0x00B1703, 0x90900AF, 0x200109}, 0x2CA1, 0x0411, 0},
    {{0x0130D0D, 0x00000BF, 0x180200}, 0x2B6D, 0x0309, 0},
    {{0x00B1703, 0xA0A00E7, 0x180109}, 0x2C50, 0x0408, 0},
    {{0x0151F09, 0xA0A00E7, 0x160300}, 0x2B62, 0x0308, 0},
    {{0x0250F07, 0x30300F5, 0x1A0200}, 0x2C47, 0x0407, 0},
    {{0x0151F09, 0xA0A00E7, 0x180109}, 0x0F11, 0x0708, 0},
    {{0x0272105, 0xD0D012D, 0x1C0502}, 0x2C3E, 0x0C11, 0},
    {{0x02B1703, 0x909012F, 0x1B0200}, 0x0D0F, 0x0607, 0},
    {{0x033170B, 0x505013F, 0x230200}, 0x3E3B, 0x1413, 0},
    {{0x0272105, 0xA0A00E7, 0x180109}, 0x0C08, 0x0C08, 0},
    {{0x03D1B0B, 0x7070189, 0x250200}, 0x2F27, 0x0504, 0},
    {{0x02F2F0F, 0xF0F017F, 0x360200}, 0x0B07, 0x0503, 0},
    {{0x03D2303, 0xF0F0181, 0x250200}, 0x2F1F, 0x0503, 0},
    {{0x037270F, 0xB0B0187, 0x2B0200}, 0x301B, 0x0603, 0},
    {{0x04B2707, 0xF0F01E3, 0x270202}, 0x2111, 0x1008, 0},
    {{0x04B2F0F, 0xF0F01EB, 0x2D0200}, 0x2C18, 0x0804, 0},
    {{0x04B2F0F, 0xF0F01EB, 0x2D0200}, 0x2C13, 0x0803, 0},
};
// clang-format on

namespace {

// Pixel-clock words: byte 0 M - 1, byte 1 N - 1.
constexpr ULONG multiplierOf(ULONG pll) { return (pll & 0xFF) + 1; }  // M
constexpr ULONG dividerOf(ULONG pll) { return ((pll >> 8) & 0xFF) + 1; }  // N
constexpr ULONG kClockOn = 0x2000000;
constexpr ULONG kClockStep = 0x420000;
constexpr ULONG kClockFinal = 0x430000;
constexpr ULONG kClockDoubleBelow = 128;
// The clock settles for this many loop steps after each setting.
constexpr unsigned kSettleSteps = 1'000'000;

constexpr ULONG kDefaultRefresh = 75;
constexpr ULONG kPaletteDepth = 8;
constexpr ULONG kDeepDepth = 32;
constexpr ULONG kWideScreen = 1280;     // wider: the large clip extent and memory layout
constexpr ULONG kTwelveBitWidth = 1600;  // at least: twelve-bit GDI may apply
constexpr ULONG kLargeClipExtent = 0x064404B0;  // 1604 x 1200
constexpr ULONG kSmallClipExtent = 0x05040400;  // 1284 x 1024
constexpr ULONG kClearMode = 0x51148C0;
constexpr ULONG kNarrowDisplaySize = 0x1DF009F;  // below 640 pixels wide
constexpr unsigned kCursorPlaneWrites = 128;     // 64 pairs
constexpr ULONG kCursorPlane1 = 0x80808080;
constexpr unsigned kColorEntries = 256;

// Driver-wide state of the mode sets.
constinit std::atomic<bool> g_modeSetBefore{false};
constinit std::atomic<int> g_lastModeIndex{-1};
constinit std::atomic<bool> g_reinitializing{false};
static_assert(std::is_trivially_destructible_v<std::atomic<int>>);

void settle() {
  for (unsigned i = 0; i < kSettleSteps; ++i) asm volatile("" ::: "memory");
}

// The mode record of a mode word (low byte the mode, high byte the refresh
// index), or null when it names no mode of the table.
const ModeRecord* modeOf(const BoardInfo& board, ULONG modeWord, const ClockEntry** clock) {
  const ULONG index = modeWord & 0xFF;
  const ULONG refresh = (modeWord >> 8) & 0xFF;
  if (board.modeTable == nullptr || index >= board.modeCount) return nullptr;
  const ModeRecord& mode = board.modeTable[index];
  if ((mode.flags & kModeValid) == 0 || refresh >= std::size(mode.refreshRates) || mode.refreshRates[refresh] == 0 ||
      mode.timingIndices[refresh] >= kClockEntries) {
    return nullptr;
  }
  *clock = &kClockTable[mode.timingIndices[refresh]];
  return &mode;
}

bool clockInBand(Engine2d& engine) {
  const ULONG pll = engine.read(reg::kPixelClock);
  engine.write(reg::kClockCount, 0);
  engine.write(reg::kClockTimer, kClockTimerTicks);
  // A timer that never ends is given up at the limit; the count is read as
  // it stands.
  qlp::pollUntil(kClockTimerPoll, [&] { return engine.read(reg::kClockTimer) == 0; });
  const std::uint64_t clock = measuredClock(pll, engine.read(reg::kClockCount));
  return clock >= kClockLow && clock <= kClockHigh;
}

// Ramps the pixel clock from the entry's start down to its target, halving
// both factors while both are above the target's N and M, until the measured
// clock is in band; after the last try the clock stays as programmed.
void programPixelClock(Engine2d& engine, const ClockEntry& entry) {
  engine.write(reg::kClockControl, kClockOn);
  for (unsigned attempt = 0; attempt < kClockTries; ++attempt) {
    ULONG n = dividerOf(entry.start);
    ULONG m = multiplierOf(entry.start);
    while (n < kClockDoubleBelow && m < kClockDoubleBelow) {
      n *= 2;
      m *= 2;
    }
    while (n > dividerOf(entry.target) && m > multiplierOf(entry.target)) {
      engine.write(reg::kPixelClock, kClockStep | (n - 1) << 8 | (m - 1));
      settle();
      n /= 2;
      m /= 2;
    }
    engine.write(reg::kPixelClock, entry.target | kClockFinal);
    settle();
    if (clockInBand(engine)) return;
  }
}

}  // namespace

std::uint64_t measuredClock(std::uint32_t pll, std::uint32_t b) {
  // The count comes six bits a byte, in bits 2-7 of each byte.
  const std::uint64_t count =
      ((((b & 0xFF0000FFu) >> 2 | (b & 0xFF0000u)) >> 2 | (b & 0xFF00u)) >> 2 | (b & 0xFCu)) >> 2;
  return count * multiplierOf(pll) / dividerOf(pll) * 25 / 90;
}

LONG Talvor2dFindMode(Device2dPdev* device, ULONG width, ULONG height, ULONG bitsPerPixel, ULONG refresh) {
  const BoardInfo& board = *device->board;
  const ULONG asked = refresh == 0 ? kDefaultRefresh : refresh;
  for (ULONG i = 0; i < board.modeCount && board.modeTable != nullptr; ++i) {
    const ModeRecord& mode = board.modeTable[i];
    if ((mode.flags & kModeValid) == 0 || mode.width != width || mode.height != height ||
        mode.bitsPerPixel != bitsPerPixel) {
      continue;
    }
    for (ULONG r = 0; r < std::size(mode.refreshRates); ++r) {
      if (mode.refreshRates[r] != 0 && mode.refreshRates[r] >= asked) return static_cast<LONG>(r << 8 | i);
    }
    return -1;
  }
  return -1;
}

void layOutOffscreenAreas(BoardInfo& board) {
  const ModeRecord& mode = board.currentMode;
  const bool palettized = mode.bitsPerPixel == kPaletteDepth;
  const std::uint32_t limitWidth = palettized ? 1600 : 1280;
  const std::uint32_t limitHeight = palettized ? 1200 : 1024;
  const std::uint32_t bytes = mode.bitsPerPixel / 8;
  const auto area = [&](std::uint8_t kind, std::uint8_t usage, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height, std::uint32_t offset) {
    OffscreenArea made{};
    made.kind = kind;
    made.usage = usage;
    made.alignX = mode.bitsPerPixel == kDeepDepth ? 1 : 4;
    made.alignY = 1;
    made.pitch = mode.stride;
    made.offset = offset;
    made.x = x;
    made.y = y;
    made.width = width;
    made.height = height;
    return made;
  };
  constexpr std::uint8_t kRight = 4;
  constexpr std::uint8_t kBelow = 5;
  constexpr std::uint8_t kSecondBuffer = 0x80;
  constexpr std::uint8_t kUsable = 0x70;
  std::uint8_t count = 0;
  const bool narrow = mode.width < limitWidth;
  if (narrow) {
    board.offscreenAreaList[0] =
        area(kRight, kUsable, mode.width, 0, limitWidth - mode.width, limitHeight, bytes * mode.width);
    board.offscreenAreaList[1] = area(kBelow, kUsable, 0, mode.height, mode.width, limitHeight - mode.height,
                                      mode.height * std::uint32_t{mode.stride});
    count = 2;
  }
  if (!(mode.bitsPerPixel == kDeepDepth && mode.width > kWideScreen) && narrow) {
    const std::uint8_t usage = board.drawAllGdiBuffers != 0 ? 0 : kUsable;
    board.offscreenAreaList[count] =
        area(static_cast<std::uint8_t>((count + 4) | kSecondBuffer), usage, mode.width, 0, limitWidth - mode.width,
             limitHeight, bytes * mode.width + board.secondBufferOffset);
    ++count;
  }
  board.offscreenAreaCount = count;
}

void Talvor2dSetMode(Device2dPdev* device, ULONG modeWord) {
  BoardInfo& board = *device->board;
  const ClockEntry* clock = nullptr;
  const ModeRecord* mode = modeOf(board, modeWord, &clock);
  if (mode == nullptr) return;
  const bool palettized = mode->bitsPerPixel == kPaletteDepth;
  const bool deep = mode->bitsPerPixel == kDeepDepth;
  const ULONG width = mode->width;
  const ULONG height = mode->height;
  Engine2d engine(board);

  // 1. What the engine asks for: the clock and screen, or a re-start of its
  // DMA after a reset.
  const ULONG flags = engine.read(reg::kEngineControl);
  const bool programScreen = (flags & reg::kFlagProgramScreen) != 0;
  if ((flags & reg::kFlagEngineWasReset) != 0) {
    board.engineResetFlag = 1;
    waitIdle(board);
    if (board.poolInterface != nullptr) board.poolInterface->reinitDmaEngine(board.poolInterface->context);
  }
  // 2. The engine is the module's (except at the very first mode set).
  if (g_modeSetBefore.exchange(true)) {
    claimEngine(*device);
    waitIdle(board);
  }
  // 3, 4. The mode and its clip extent.
  board.modeNumber = static_cast<std::uint16_t>(modeWord);
  board.currentMode = *mode;
  setDepthSlots(device->ops, deep);
  board.clipExtent = palettized || width > kWideScreen ? kLargeClipExtent : kSmallClipExtent;

  // 5. Mode bits and the device key's switches.
  const HANDLE driver = board.hDriver;
  const bool twelveBit = ReadRegistryBool(driver, "TwelveBitGdi", false);
  const bool drawAll = ReadRegistryBool(driver, "DrawAllGdiBuffers", false);
  ULONG d = 0;
  ULONG e = 0;
  ULONG pixelSize = 0;
  if (palettized) {
    d = 0x2000000;
    pixelSize = 48;
  } else {
    e = width >= kTwelveBitWidth && twelveBit ? 0x50000 : 0x70000;
    pixelSize = 80;
  }
  board.drawAllGdiBuffers = drawAll ? 1 : 0;
  if (drawAll) e |= kAllBuffersBit;
  // Host copies draw where the mode words do.
  setAllBuffersSlots(*device, drawAll);
  board.useAgp = ReadRegistryBool(driver, "USE_OLD_DMA_ALLOC", board.useAgp == 0) ? 0 : 1;
  board.engineConfig[kPixelSize] = pixelSize;

  // 6. The video memory the mode leaves free.
  layOutOffscreenAreas(board);

  // 7. The engine's mode words.
  std::uint32_t* words = board.engineConfig;
  words[kDestinationMode] = d | e | 0x4000;
  words[kSourceMode] = d | e | 0x4000;
  words[kLineMode] = e | 0x4000;
  words[kCopyMode] = d | 0x304000;
  words[kFillMode] = e | 0x50048C0;
  words[kExpandMode] = e | 0x50040C0;
  words[kTextMode] = e | 0x5004480;
  words[kPatternMode] = e | 0x5004AC0;
  words[kColorPatternMode] = d | e | 0x4A00;

  // 8. The engine is the module's.
  claimEngine(*device);
  waitIdle(board);

  // 9, 10. The pixel clock, unless the engine is only re-initialised.
  const bool programClock = !g_reinitializing.load() || programScreen;
  if (programClock) programPixelClock(engine, *clock);

  // 11. Byte lanes, buffer modes and the memory configuration.
  const ULONG byteLanes = deep ? 0x1B1B1B1B : 0xE4E4E4E4;
  const ULONG readLanes = deep ? 0 : 0x01010101;
  engine.write(reg::kByteLanes, byteLanes);
  engine.write(0xAA0408, byteLanes);
  engine.write(reg::kReadLanes, readLanes);
  engine.write(reg::kReadLanesB, readLanes);
  engine.write(reg::kDepthWord, pixelSize >> 4);
  const ULONG bufferMode = (words[kDestinationMode] & ~0xC000u) | 0x4000;
  engine.write(reg::kBufferModeA, bufferMode);
  engine.write(reg::kBufferModeB, bufferMode | 0x8000);
  engine.write(reg::kWriteMask, 0xFFFFFFFF);
  engine.write(reg::kEngine922004, 0);
  ULONG memory = palettized || width > kWideScreen ? 0x3C7A000 : 0x4C7A000;
  const ULONG texture = engine.read(reg::kTextureStatus);
  if ((texture & 0x8000) == 0) {
    const ULONG units = (texture >> 8) & 0x7;
    if (units == 0) {
      memory += 0x80000;
    } else if (units == 1) {
      memory += 0x180000;
    }
  }
  engine.write(reg::kMemoryConfig, memory);
  engine.write(reg::kDmaMemoryConfig, ((engine.read(reg::kMemoryConfig) >> 8) & 0x7) != 0 ? 0 : 0x80000);

  // 12. Display control.
  ULONG modeControl = (engine.read(reg::kModeControl) & 0xFFFF8180) | 0xC841B;
  if (ReadRegistryBool(driver, "DebugProVideo", false)) modeControl |= 0x200;
  engine.write(reg::kModeControl, modeControl);
  engine.write(reg::kDisplayControl4C, 12);
  engine.write(reg::kDisplayControl80, 0x800000);
  ULONG sync = board.stereoEnabled != 0 && !palettized && width <= kWideScreen ? 0x60000000 : 0;
  if (ReadRegistryBool(driver, "ActivateGenlock", false)) sync |= 0x1000000;
  engine.write(reg::kSyncControl, sync);
  engine.write(reg::kDisplayControl18, 0xFF);
  engine.write(reg::kDisplayControl3C, 0);
  engine.write(reg::kDisplayControl6410C0, 0);
  engine.write(reg::kDisplayControl643030, 0x04040404);
  engine.write(reg::kDmaControl2CB014, 4);
  READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(kPostPort));
  engine.write(reg::kDisplayControl643038, 0x04040404);

  // 13. Pixel depth and the standing registers.
  const ULONG depth = palettized ? 0 : (width >= kTwelveBitWidth && twelveBit ? 0x50 : 0x70);
  engine.write(reg::kPixelDepth, depth);
  engine.write(reg::kPixelDepthEngine, depth);
  writeStandingRegisters(engine);
  engine.write(reg::kForeground, 0);
  engine.write(reg::kBackground, 0);
  engine.write(reg::kEngine921148, 0x100);
  engine.write(reg::kLogicOp, 3);

  // 14. The screen cleared, and the whole clip extent when the mode changed.
  if (programClock) {
    engine.write(reg::kDestinationMode, words[kFillMode]);
    engine.write(reg::kFillOrigin, 0);
    engine.write(reg::kFillSize, width << 16 | height);
    const int index = static_cast<int>(modeWord & 0xFF);
    if (g_lastModeIndex.load() != index || programScreen) {
      engine.write(reg::kDestinationMode, kClearMode);
      engine.write(reg::kFillOrigin, 0);
      engine.write(reg::kFillSize, board.clipExtent);
      g_lastModeIndex = index;
      engine.write(reg::kEngineControl, engine.read(reg::kEngineControl) & ~reg::kFlagProgramScreen);
    }
  }

  // 15. Display size and timing.
  engine.write(reg::kDisplaySize, width < 640 ? kNarrowDisplaySize : (height - 1) << 16 | (width / 4 - 1));
  for (std::uint32_t i = 0; i < std::size(clock->timing); ++i) {
    engine.write(reg::kDisplayTiming + 4 * i, clock->timing[i]);
  }

  // 16. The colour table at 32 bits per pixel: the user's, or a ramp.
  if (deep) {
    engine.write(reg::kColorIndex, 0);
    const std::uint8_t* table = board.userColorTable;
    for (ULONG i = 0; i < kColorEntries; ++i) {
      const ULONG value = table != nullptr ? ULONG{table[kColorEntries + i]} << 8 | ULONG{table[i]} << 16 |
                                                 ULONG{table[2 * kColorEntries + i]}
                                           : i * 0x01010101;
      engine.write(reg::kColorData, value);
    }
  }

  // 17. Cursor planes cleared, cursor off.
  engine.write(reg::kClockControl, 0);
  engine.write(reg::kEngineAC1024, 0x10001000);
  engine.write(reg::kCursorPlaneAddress, 0);
  for (unsigned i = 0; i < kCursorPlaneWrites; ++i) engine.write(reg::kCursorData, 0);
  engine.write(reg::kCursorPlaneAddress, kCursorPlane1);
  for (unsigned i = 0; i < kCursorPlaneWrites; ++i) engine.write(reg::kCursorData, 0);
  engine.write(reg::kCursorColor0, 0);
  engine.write(reg::kCursorColor1, 0xFFFFFF);
  engine.write(reg::kCursorControl, 0);

  // 18. The kernel OpenGL extension follows the mode.
  if (notifyModeChanged(board, board.engineResetFlag)) {
    engine.write(reg::kEngineControl, engine.read(reg::kEngineControl) & ~reg::kFlagEngineWasReset);
    board.engineResetFlag = 0;
  }

  // 19.
  engine.refreshCredit(0);
}

void Talvor2dReinitEngine(Device2dPdev* device, ULONG modeWord) {
  bool idle = false;
  if (!g_reinitializing.compare_exchange_strong(idle, true)) return;
  device->board->reinitGuard = 1;
  Talvor2dSetMode(device, modeWord);
  device->board->reinitGuard = 0;
  g_reinitializing = false;
}

}  // namespace qlnt::t2d

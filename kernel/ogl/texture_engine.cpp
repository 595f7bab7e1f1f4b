// Texture work the engine does itself: mipmap levels drawn from level 0,
// and window rectangles of the frame buffer copied into a texture level.
// Both borrow engine registers whose values the context's private record
// shadows, and give them back; both wait for room in the engine FIFO, and
// recover an engine that never drains.
#include <algorithm>
#include <bit>
#include <cstring>

#include "dsm/texture_blocks.h"
#include "icd/ogl_texture.h"
#include "qlp/limits.h"
#include "textures.h"

namespace qlkx {
namespace {

// Both limits serve the same wait in makeFifoRoom, picked by doTimeout: 50000 gives up 200 times
// sooner than 10000000. With kFifoRecoveries at 4, an engine that stays stuck is waited on five
// times and recovered four times.
constexpr qlp::PollLimit kFifoSpaceWithTimeout{"ogl.fifoSpace.timeout", 50000};
constexpr qlp::PollLimit kFifoSpace{"ogl.fifoSpace", 10000000};
constexpr qlp::PollLimit kFifoRecoveries{"ogl.fifoRecoveries", 4};
constexpr qlp::PollLimit kResetClears{"ogl.engineResetClears", 100000};

namespace enginereg {
constexpr std::uint32_t kFifoCredit = 0xA41440;
constexpr std::uint32_t kEngineControl = 0xA41000;
constexpr std::uint32_t kResetStatus = 0x641800;
constexpr std::uint32_t kReset = 0x249000;
constexpr std::uint32_t kFlushA = 0xAA0600;
constexpr std::uint32_t kFlushB = 0x6A0E00;
constexpr std::uint32_t kDrawCommand = 0xCE0120;
constexpr std::uint32_t kMipWidth = 0xE00410;
constexpr std::uint32_t kMipHeight = 0xE00414;
constexpr std::uint32_t kMipSlice = 0xE00010;
constexpr std::uint32_t kMipSliceHigh = 0xE00014;
// The texture unit as the copy reaches it.
constexpr std::uint32_t kCopyDescriptor = 0x8E1200;
constexpr std::uint32_t kCopyMode = 0x8E1204;
constexpr std::uint32_t kCopySize = 0x8E1214;
constexpr std::uint32_t kCopyPiece = 0x8E1400;
}  // namespace enginereg

constexpr ULONG kResetBit = 0x100;
constexpr std::uintptr_t kPostPort = 0x80;  // a read is a short delay
constexpr ULONG kFlushValue = 0x01010101;
// Taken off the free count that the engine reports, so the last 10 entries are not handed out by
// makeFifoRoom.
constexpr std::int64_t kFifoReserve = 10;
constexpr ULONG kDrawMip = 7;

// The engine set-up of the mipmap draws.
struct RegisterValue {
  std::uint32_t reg;
  ULONG value;
};
// Written in table order once, before the first level. The width, height and slice registers are
// left out because they change from draw to draw.
constexpr RegisterValue kMipSetup[] = {
    {0xE00000, 1}, {0xE00004, 0}, {0xE00008, 1}, {0xE0000C, 0}, {0xE00030, 2}, {0xE00034, 0}, {0xE00068, 2},
    {0xE0006C, 2}, {0xE00038, 0}, {0xE0003C, 0}, {0xE00040, 0}, {0xE00044, 0}, {0xE00060, 0}, {0xE00064, 0},
    {0xE00070, 0}, {0xE00074, 0},
};

// One axis of the copy: the source [s, s + n) within [sourceLow,
// sourceHigh), the destination [t, t + n) within [0, destinationHigh).
void clipAxis(std::int64_t& s, std::int64_t& t, std::int64_t& n, std::int64_t sourceLow, std::int64_t sourceHigh,
              std::int64_t destinationHigh) {
  const std::int64_t cut = std::max({std::int64_t{0}, sourceLow - s, -t});
  s += cut;
  t += cut;
  n = std::min({n - cut, sourceHigh - s, destinationHigh - t});
}

}  // namespace

// Copies the values out of the record by position, so the order here must follow the fields of
// PrivateShadows. The commands take this copy before they touch the engine and write it back
// afterwards.
PrivateShadows privateShadows(const KernelContext& context) {
  const PrivateRecord record(context);
  const DsmPrivateContext& p = *record;
  return PrivateShadows{p.writeControlValue, p.writeModeValue, p.readModeValue,   p.clipWindowLow,
                        p.clipWindowHigh,    p.vertexModeRegister, p.fragmentEnableValue, p.colorMaskValue,
                        p.drawEnableMask,    p.texSlotWord,    p.texModeWord,     p.texSizeWord};
}

// Sets the reset bit while keeping the other control bits, flushes, then polls until the engine
// clears that same bit. The poll is bounded and its result is not used, so the steps after it run
// even when the bit stays set.
void recoverEngine(BoardInfo& info) {
  const OglEngine engine(info);
  engine.read(enginereg::kResetStatus);
  engine.write(enginereg::kReset, engine.read(enginereg::kEngineControl) | kResetBit);
  READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(kPostPort));
  engine.write(enginereg::kFlushA, kFlushValue);
  engine.write(enginereg::kFlushB, kFlushValue);
  READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(kPostPort));
  qlp::pollUntil(kResetClears, [&] { return (engine.read(enginereg::kEngineControl) & kResetBit) == 0; });
  // The reinit callback is optional and needs an active device. The mark is set just around the
  // call, so it must be cleared again straight after it.
  if (info.pfnReinitEngine != nullptr && info.activePdev != nullptr) {
    markLockedCaller(true);
    info.pfnReinitEngine(&info.activePdev->device2d, info.modeNumber);
    markLockedCaller(false);
  }
  ++info.waitCounters[kWaitRecoveries];
  // The count from before the reset no longer describes the FIFO. Zero makes the next makeFifoRoom
  // that asks for any words read the register again.
  info.fifoCredit = 0;
}

// Reserves room for a number of register writes. fifoCredit caches entries already known to be
// free, so most of the cost is saved when it covers the request; otherwise the register is polled
// and the surplus becomes the new credit.
void makeFifoRoom(BoardInfo& info, std::uint32_t words) {
  // The sign test comes first because a negative credit cast to unsigned would look like a huge
  // one.
  if (info.fifoCredit >= 0 && static_cast<std::uint32_t>(info.fifoCredit) >= words) {
    info.fifoCredit -= static_cast<std::int32_t>(words);
    return;
  }
  const OglEngine engine(info);
  const qlp::PollLimit& limit = info.doTimeout != 0 ? kFifoSpaceWithTimeout : kFifoSpace;
  const std::uint64_t mostRecoveries = qlp::limitValue(kFifoRecoveries);
  std::int64_t free = 0;
  for (std::uint64_t recoveries = 0;; ++recoveries) {
    std::uint32_t polls = 0;
    const bool room = qlp::pollUntil(limit, [&] {
      ++polls;
      // The register counts in halves of an entry, hence the shift. A reading of 100 gives 50 - 10
      // = 40 free, and a request for 9 then leaves a credit of 31. The subtraction is signed, so a
      // reading below the reserve goes negative and fails the test.
      free = static_cast<std::int64_t>(engine.read(enginereg::kFifoCredit) >> 1) - kFifoReserve;
      return free >= words;
    });
    info.waitCounters[kWaitFifoSpace] += polls;
    if (room) break;
    if (recoveries >= mostRecoveries) {
      // An engine that recovery does not bring back: the wait ends as if
      // the room were there.
      qlp::countTimeout(kFifoRecoveries.name);
      // Makes the credit come out as 0, so the next request polls again.
      free = words;
      break;
    }
    recoverEngine(info);
  }
  info.fifoCredit = static_cast<std::int32_t>(std::min<std::int64_t>(free - words, INT32_MAX));
}

// QLCMD_TEXTURE_GENERATE_MIPMAPS: the engine draws every level from the one
// above it.
ULONG textureGenerateMipmapsCommand(CommandCall& call) {
  const auto packet = call.packet<QlTextureGenerateMipmapsPacket>();
  OglBoard& board = call.board;
  ContextLock lock(board, packet.header.kernelContext);
  if (!lock) return 1;
  ValidateContext(*lock);
  if (!board.textures.initialised || board.textures.units == 0) return 1;
  const PrivateShadows shadows = privateShadows(*lock);
  waitUnitsIdle(board);
  OglTextureObject object;
  const TextureRecord* r = placedTextureOf(board, packet.texture, object);
  if (r == nullptr) return 1;
  BoardInfo& info = board.record->info;
  const OglEngine engine(info);
  // The slot word names the sub-slot too: the draws go to the texture's
  // own sub-slot, not to whatever the descriptor's first one holds.
  engine.write(texreg::kUnitDescriptor, descriptorOf(r->slot) << 8 | subSlotOf(r->slot));
  for (const RegisterValue& setup : kMipSetup) engine.write(setup.reg, setup.value);
  std::uint32_t a = qlTextureLog2(r->width);
  std::uint32_t c = r->dimension >= 2 ? qlTextureLog2(r->height) : 0;
  std::uint32_t d = r->dimension == 3 ? qlTextureLog2(r->depth) : 0;
  // The upper fields hold the log2 sizes of level 0 and stay fixed; the low 12 bits are replaced
  // for each level with those of the level being read. A 64 by 32 texture gives 0x650650 for level
  // 1 and 0x650540 for level 2.
  std::uint32_t size = a << 20 | c << 16 | d << 12;
  for (unsigned level = 1; level < r->levels; ++level) {
    // An upper bound on the writes of one level: three for the sizes and three per draw. With d =
    // 3 it reserves 27 while four draws use 15; with d = 0 it reserves exactly the 6 used.
    makeFifoRoom(info, 3 * (1u << d) + 3);
    size = (size & ~0xFFFu) | a << 8 | c << 4 | d;
    engine.write(texreg::kUnitSize, size);
    // Here a still belongs to the level above, so a - 1 is the log2 of the level drawn: 4 gives a
    // width of 8. The mask keeps the shift count within 0 to 31 when a is 0 and the subtraction
    // wraps.
    engine.write(enginereg::kMipWidth, 1u << ((a - 1) & 31));
    engine.write(enginereg::kMipHeight, 1u << ((c - 1) & 31));
    // One draw for each slice of the new level, as two source slices make one: a source depth of 8
    // gives j = 1, 3, 5, 7. A depth of 1 still gets one draw.
    for (std::uint32_t j = 1; j <= (1u << d); j += 2) {
      engine.write(enginereg::kMipSlice, j);
      engine.write(enginereg::kMipSliceHigh, 0);
      engine.write(enginereg::kDrawCommand, kDrawMip);
    }
    // An axis that has reached size 1 stays there while the others go on halving.
    a = a > 0 ? a - 1 : 0;
    c = c > 0 ? c - 1 : 0;
    d = d > 0 ? d - 1 : 0;
  }
  makeFifoRoom(info, 2);
  engine.write(texreg::kUnitSize, shadows.texSize);
  engine.write(texreg::kUnitDescriptor, shadows.texSlot);
  return 1;
}

// QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER: a window rectangle into a level,
// row by row, the window's top row last; clipped to the window, the screen
// and the level.
ULONG textureCopyFromFramebufferCommand(CommandCall& call) {
  const auto packet = call.packet<QlTextureCopyFromFramebufferPacket>();
  OglBoard& board = call.board;
  ContextLock lock(board, packet.header.kernelContext);
  if (!lock) return 1;
  ValidateContext(*lock);
  RefreshWindowRect(*lock);
  if (!board.textures.initialised || board.textures.units == 0 || lock->window == nullptr) return 1;
  const PrivateShadows shadows = privateShadows(*lock);
  waitUnitsIdle(board);
  OglTextureObject object;
  const TextureRecord* r = placedTextureOf(board, packet.texture, object);
  // The sign is tested before the cast to unsigned, and level then indexes object.levels.
  if (r == nullptr || packet.level < 0 || packet.level >= r->levels) return 1;
  const auto level = static_cast<unsigned>(packet.level);
  // The destination's form: by the level's texel code, which must be the
  // texture's format.
  const std::uint32_t code = object.levels[level].texelFormat & 0xF;
  // Codes 1 and 2 may be mixed with formats 1 and 2 in either pairing; 11 goes only with format 8,
  // and 12 only with format 12.
  const bool colour = (code == 1 || code == 2) && (r->format == 1 || r->format == 2);
  if (!colour && !(code == 11 && r->format == 8) && !(code == 12 && r->format == 12)) return 1;
  const LevelGeometry g = levelGeometry(*r, level);
  const std::int64_t levelHeight = r->dimension == 1 ? 1 : g.height;

  // The rectangle, clipped to the window, the screen and the level. GL's y
  // runs up from the window's bottom row.
  BoardInfo& info = board.record->info;
  const RECTL window = lock->window->rclClient;
  const std::int64_t winX = window.left;
  const std::int64_t winY = window.top;
  const std::int64_t winW = std::int64_t{window.right} - window.left;
  const std::int64_t winH = std::int64_t{window.bottom} - window.top;
  std::int64_t sx = packet.windowX, dx = packet.xOffset, width = packet.width;
  std::int64_t sy = packet.windowY, dy = packet.yOffset, height = packet.height;
  // Bounds are relative to the window. A window starting at -30 has sourceLow 30, so a 64-wide
  // copy from x = 0 to offset 0 becomes 34 columns from x = 30 to offset 30, given a level at
  // least 64 wide.
  clipAxis(sx, dx, width, std::max<std::int64_t>(0, -winX),
           std::min<std::int64_t>(winW, std::int64_t{info.currentMode.width} - winX), g.width);
  // As y runs upwards, the screen's bottom edge sets the low bound and its top edge the high one.
  // A window at top 700, 100 high, on a 768-row screen has its lowest 32 rows cut off.
  clipAxis(sy, dy, height, std::max<std::int64_t>(0, winY + winH - info.currentMode.height),
           std::min<std::int64_t>(winH, winY + winH), levelHeight);
  // Leaves before the first mode register is written, so there is nothing to restore.
  if (width <= 0 || height <= 0) return 1;

  // The modes of the destination and the source.
  const ULONG r376 = (shadows.writeMode & ~0x07070000u) | 0x200000;
  const ULONG borderBase = (r->flags & kTexBorder) != 0 ? 0 : 2048;
  ULONG readConfig = 0;
  ULONG textureMode = 0;
  ULONG sourceConfig = 0;
  if (colour) {
    readConfig = shadows.readMode;
    // Without a border, code 2 gives 0xC800 and code 1 gives 0xD800.
    textureMode = borderBase | 0x8000 | (code == 2 ? 0x4000 : 0x5000);
    sourceConfig = (r376 & 0xF8E09FFF) | 0x9000;
  } else if (code == 11) {
    readConfig = 0x1140000;
    textureMode = borderBase | 0x18000 | 0x6000;
    sourceConfig = (r376 & 0xF8E00FFF) | 0x100E000;
  } else {
    readConfig = 0x140000;
    textureMode = (borderBase + 0x20000) | 0x6000;
    sourceConfig = r376 | 0xF000;
  }
  const std::uint32_t widthLog2 = qlTextureLog2(r->width);
  const std::uint32_t heightLog2 = r->dimension >= 2 ? qlTextureLog2(r->height) : 0;
  const std::uint32_t most = std::max(widthLog2, heightLog2);
  const OglEngine engine(info);
  engine.write(texreg::kReadConfig, readConfig);
  engine.write(reg::kWriteMask, kAllPlanes);
  engine.write(reg::kFragmentModeDirect, 0);
  engine.write(texreg::kFillValue, 0);
  engine.write(texreg::kWriteControl, shadows.writeControl & ~1u);
  // With a zero origin the row coordinates below are screen positions, which is why winX and winY
  // are added to them. The clip window is opened as well, since the rectangle has already been
  // clipped.
  engine.write(reg::kOrigin, 0);
  engine.write(texreg::kSourceConfig, sourceConfig);
  engine.write(texreg::kPlaneMask, kAllPlanes);
  engine.write(reg::kClipWindowLow, 0);
  engine.write(reg::kClipWindowHigh, kNoClip);
  engine.write(enginereg::kCopyDescriptor, descriptorOf(r->slot) << 8);
  engine.write(enginereg::kCopyMode, textureMode);
  // For a 64 by 32 texture and a level of 32 by 16 this is 0x540650: the level's log2 sizes above,
  // those of level 0 below.
  engine.write(enginereg::kCopySize, widthLog2 << 8 | heightLog2 << 4 | qlTextureLog2(static_cast<std::uint32_t>(levelHeight)) << 16 |
                                         qlTextureLog2(g.width) << 20);
  engine.write(enginereg::kCopyPiece, 1u << 28 | subSlotOf(r->slot) << 24 | most << 20 | ((most - level) & 0xF) << 16);
  const std::int64_t sourceX = sx + winX;
  // Screen row of the rectangle's top edge. With winY = 100, winH = 200, sy = 10 and height = 50
  // it is 240, and the last row read is 289, ten above the window's bottom row 299.
  const std::int64_t firstRow = winY + winH - sy - height;
  for (std::int64_t i = 0; i < height; ++i) {
    engine.write(texreg::kRowSource, packXY(clampToLong(sourceX), clampToLong(firstRow + i)));
    engine.write(texreg::kRowSize, packXY(clampToLong(width), 1));
    // Source rows go down the screen while destination rows count down from dy + height - 1 to dy.
    // This flip is why each row is sent as its own copy.
    engine.write(texreg::kRowDestination, packXY(clampToLong(dx), clampToLong(dy + height - 1 - i)));
  }
  engine.write(enginereg::kCopySize, shadows.texSize);
  engine.write(enginereg::kCopyDescriptor, shadows.texSlot);
  engine.write(enginereg::kCopyMode, shadows.texMode);
  engine.write(reg::kClipWindowLow, shadows.clipLow);
  engine.write(reg::kClipWindowHigh, shadows.clipHigh);
  // The origin is rebuilt from the window rectangle instead of a shadow: its bottom row, winY +
  // winH - 1, and its left edge.
  engine.write(reg::kOrigin, packXY(clampToLong(winH + winY - 1), clampToLong(winX)));
  engine.write(texreg::kWriteControl, shadows.writeControl);
  engine.write(texreg::kReadConfig, shadows.readMode);
  engine.write(texreg::kSourceConfig, shadows.writeMode);
  engine.write(reg::kFragmentModeDirect, shadows.fragmentEnable);
  engine.write(reg::kWriteMask, shadows.drawEnable & shadows.colorMask);
  // The writes above were not charged to the credit, so the cached count is dropped and the next
  // reservation asks the engine.
  info.fifoCredit = 0;
  return 1;
}

}  // namespace qlkx

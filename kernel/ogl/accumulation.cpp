// Hardware accumulation in texture memory: the accumulation buffer is a
// screen-sized texture of the manager (key (-1, -1), no process owns it) in
// 256 x 256 tiles of whole blocks, on banks in a checkerboard, kept in use
// so that eviction never takes them. glAccum draws the window rectangle
// with that texture over the frame buffer and copies the frame buffer back
// into it, in a command list built while the engine runs as context 0.
#include <algorithm>
#include <bit>
#include <cmath>

#include "dsm/texture_blocks.h"
#include "gl/gl.h"
#include "textures.h"

namespace qlkx {
namespace {

constexpr std::uint32_t kTileEdge = 256;
constexpr std::int64_t kStripWidth = 20;
constexpr std::intptr_t kAccumulationHandle = -1;
// The accumulation clear: the accumulated weight starts again.
constexpr DWORD kAccumForget = 0;

namespace accumreg {
constexpr std::uint32_t kUnitWord8 = 0xCE1208;
constexpr std::uint32_t kUnitWordC = 0xCE120C;
constexpr std::uint32_t kUnitWord10 = 0xCE1210;
constexpr std::uint32_t kGeometryMode = 0xCB0008;
constexpr std::uint32_t kGeometryWord10 = 0xCB0010;
constexpr std::uint32_t kBegin = 0xCB0020;
constexpr std::uint32_t kFragmentMode = 0xE00404;
constexpr std::uint32_t kFragmentWord8 = 0xE00408;
constexpr std::uint32_t kFragmentWordC = 0xE0040C;
constexpr std::uint32_t kBlend = 0xD21110;
constexpr std::uint32_t kScale = 0xC803B4;   // three words
constexpr std::uint32_t kOffset = 0xC803A8;  // three words
constexpr std::uint32_t kColor = 0xCA3100;   // four words
constexpr std::uint32_t kTexCoord = 0xCA3040;  // four words
constexpr std::uint32_t kPosition = 0xCA2200;  // three words
}  // namespace accumreg

constexpr ULONG kUnitModeBits = 0x0080CED8;
constexpr ULONG kUnitModeKept = 0xF8000003;
constexpr ULONG kGeometryModeValue = 0x200500;
constexpr ULONG kFragmentWord8Value = 0x1210000;
constexpr ULONG kFragmentModeValue = 0x10000040;
constexpr ULONG kFragmentWordCValue = 0x1000007;
constexpr ULONG kBlendBase = 0x240;
constexpr ULONG kTriangleStrip = 5;
constexpr ULONG kCopyBackBits = 0x209000;
constexpr ULONG kCopyBackKept = 0xF8E09FFF;
// Blend codes.
constexpr ULONG kBlendReturn = 0;
constexpr ULONG kBlendWhole = 1;
constexpr ULONG kBlendAccumulate = 5;

ULONG bits(float value) { return std::bit_cast<ULONG>(value); }

TextureRecord* accumulationRecord(OglBoard& board) { return findRecord(board, kNoProcess, kAccumulationHandle); }

}  // namespace

void freeAccumulationTiles(OglBoard& board) {
  if (board.textures.tables == nullptr) return;
  waitUnitsIdle(board);
  destroyRecord(board, accumulationRecord(board));
  tablesOf(board).accumulation = AccumulationTiles{};
}

ULONG createAccumulationTiles(OglBoard& board, std::uint32_t across, std::uint32_t down, std::uint32_t width,
                              std::uint32_t height) {
  TextureManager& tm = board.textures;
  const std::uint64_t tiles = std::uint64_t{across} * down;
  if (!tm.initialised || tm.units == 0 || tiles == 0 || tiles > kMostTiles || width == 0 || height == 0 ||
      width > 0xFFFF || height > 0xFFFF) {
    return 0;
  }
  if (accumulationRecord(board) != nullptr) freeAccumulationTiles(board);
  TextureTables& t = tablesOf(board);
  // 1. The record, and a whole descriptor for it.
  KernelPtr<TextureRecord> made = allocateZeroed<TextureRecord>();
  if (!made) return 0;
  TextureRecord& r = *made;
  r.processId = kNoProcess;
  r.handle = kAccumulationHandle;
  r.slot = kNoSlot;
  r.flags = kTexSingleLevel;
  r.priority = 0xFFFF;
  r.levels = 1;
  r.dimension = 2;
  r.format = 1;
  formatClass(r.format, r.hwClass, r.bytesPerTexel);
  r.width = static_cast<std::uint16_t>(width);
  r.height = static_cast<std::uint16_t>(height);
  r.log2Size = static_cast<std::uint8_t>(qlTextureLog2(width));
  insertRecord(board, *made.release());
  if (allocateSlot(board, r) == kNoSlot) {
    unlinkRecord(board, r);
    EngFreeMem(&r);
    return 0;
  }
  const unsigned d = descriptorOf(r.slot);
  const unsigned subSlot = subSlotOf(r.slot);
  // 2. Room for a whole block per tile.
  if (t.blocks.freeHalves < 2 * tiles) evictFor(board, static_cast<std::uint32_t>(tiles), static_cast<int>(d));
  AccumulationTiles armed{};
  bool placed = t.blocks.freeHalves >= 2 * tiles;
  // 3. The tiles on banks in a checkerboard.
  for (std::uint32_t i = 0; i < down && placed; ++i) {
    for (std::uint32_t j = 0; j < across && placed; ++j) {
      const std::int32_t block = claimWholeBlock(board, d, (i ^ j) & 1, kNoProcess);
      placed = block >= 0;
      if (placed) armed.blocks[i * across + j] = static_cast<std::uint32_t>(block);
    }
  }
  if (!placed) {
    destroyRecord(board, &r);
    return 0;
  }
  // 4. In use, so that eviction passes it by.
  t.status[d].subSlots[subSlot].flags |= kStatusInUse;
  ++t.status[d].inUse;
  // 5. The tiles programmed.
  waitUnitsIdle(board);
  {
    EngineBracket bracket(board);
    const OglEngine engine(board.record->info);
    engine.write(texreg::kCommand, kCommandProgram);
    for (std::uint32_t i = 0; i < down; ++i) {
      for (std::uint32_t j = 0; j < across; ++j) {
        const TexturePiece piece{static_cast<std::int32_t>(kTileEdge * j), static_cast<std::int32_t>(kTileEdge * i), 0,
                                 r.log2Size, 0};
        programPiece(board, d, armed.blocks[i * across + j], piece, r, subSlot);
      }
    }
    engine.write(texreg::kCommand, kCommandIdle);
  }
  armed.count = static_cast<std::uint32_t>(tiles);
  armed.slot = r.slot;
  armed.width = width;
  armed.height = height;
  t.accumulation = armed;
  return 1;
}

void operateAccumulation(OglBoard& board, KernelContext& context, LONG x0, LONG y0, LONG x1, LONG y1,
                         ULONG operation, float value) {
  if (board.textures.tables == nullptr || tablesOf(board).accumulation.count == 0) return;
  const AccumulationTiles& tiles = tablesOf(board).accumulation;
  float& m = context.accumWeight;
  const float c = value;
  // 1. The factor and the blend code.
  float f = 0.0f;
  ULONG k = kBlendAccumulate;
  bool proceed = true;
  switch (operation) {
    case GL_ACCUM:
      if (c < 1.0f) {
        f = m + c != 0.0f ? m / (m + c) : 0.0f;
      } else {
        f = std::min(m, 1.0f);
        k = kBlendWhole;
      }
      break;
    case GL_LOAD:
      m = 0.0f;
      f = 0.0f;
      break;
    case GL_RETURN:
      proceed = context.drawnSince != 0;
      k = kBlendReturn;
      f = m * value;
      break;
    case GL_MULT:
      m *= value;
      proceed = false;
      break;
    default:  // GL_ADD draws nothing on this path
      proceed = false;
      break;
  }
  context.accumSecondFlag = 0;
  if (!proceed) return;
  // 2. The rectangle on the screen.
  context.drawnSince = 0;
  BoardInfo& info = board.record->info;
  const std::int64_t screenWidth = info.currentMode.width;
  const std::int64_t screenHeight = info.currentMode.height;
  const std::int64_t left = std::max<std::int64_t>(x0, 0);
  const std::int64_t top = std::max<std::int64_t>(y0, 0);
  const std::int64_t right = std::min<std::int64_t>(x1, screenWidth - 1);
  const std::int64_t bottom = std::min<std::int64_t>(y1, screenHeight - 1);
  if (right < left || bottom < top) return;
  const PrivateShadows shadows = privateShadows(context);
  const std::uint32_t widthLog2 = qlTextureLog2(tiles.width);
  const std::uint32_t heightLog2 = qlTextureLog2(tiles.height);
  const unsigned subSlot = subSlotOf(tiles.slot);

  // 3. The list, run as context 0.
  HwContextInterface& hw = info.hwContext;
  if (hw.switchContext != nullptr) hw.switchContext(hw.manager, nullptr);
  {
    CommandList list(info);
    list.write(texreg::kUnitDescriptor, descriptorOf(tiles.slot) << 8);
    list.write(accumreg::kUnitWordC, 0);
    list.write(texreg::kUnitMode, (shadows.texMode & kUnitModeKept) | kUnitModeBits);
    list.write(texreg::kUnitSize, widthLog2 << 20 | heightLog2 << 16 | widthLog2 << 8 | heightLog2 << 4);
    list.write(texreg::kUnitPiece, 1u << 28 | subSlot << 24 | widthLog2 << 20 | widthLog2 << 16);
    list.write(accumreg::kUnitWord8, 0);
    list.write(accumreg::kUnitWord10, 0);
    list.write(texreg::kWriteControl, 0);
    list.write(reg::kOrigin, 0);
    list.write(texreg::kSourceConfig, shadows.writeMode);
    list.write(texreg::kReadConfig, shadows.writeMode);
    // 4. The texture drawn over the rectangle in strips.
    if (f > 0.0f) {
      list.write(accumreg::kGeometryMode, kGeometryModeValue);
      list.write(accumreg::kGeometryWord10, 0);
      const ULONG zeros[2] = {0, 0};
      list.writeGroup(shadows.sphereMapGroup & QL_DSM_REGISTER_MASK, zeros);
      list.write(accumreg::kFragmentWord8, kFragmentWord8Value);
      list.write(accumreg::kFragmentMode, kFragmentModeValue);
      list.write(accumreg::kFragmentWordC, kFragmentWordCValue);
      list.write(accumreg::kBlend, (k & 0xF) | kBlendBase);
      for (std::uint32_t i = 0; i < 3; ++i) list.write(accumreg::kScale + 4 * i, bits(1.0f));
      for (std::uint32_t i = 0; i < 3; ++i) list.write(accumreg::kOffset + 4 * i, 0);
      const float color[4] = {1.0f, 1.0f, 1.0f, f};
      for (std::uint32_t i = 0; i < 4; ++i) list.write(accumreg::kColor + 4 * i, bits(color[i]));
      list.write(accumreg::kBegin, kTriangleStrip);
      auto vertex = [&](std::int64_t x, std::int64_t y) {
        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        list.write(accumreg::kTexCoord, bits(fx));
        list.write(accumreg::kTexCoord + 4, bits(fy));
        list.write(accumreg::kTexCoord + 8, 0);
        list.write(accumreg::kTexCoord + 12, bits(1.0f));
        list.write(accumreg::kPosition, bits(fx));
        list.write(accumreg::kPosition + 4, bits(fy));
        list.write(accumreg::kPosition + 8, 0);
      };
      for (std::int64_t x = left; x < right; x += kStripWidth) {
        vertex(x, top);
        vertex(x, bottom);
      }
      vertex(right, top);
      vertex(right, bottom);
    }
    // 5. The frame buffer copied back into the texture.
    if (operation != GL_RETURN) {
      if (c < 1.0f && m + c >= 1.0f) {
        m += c;
      } else {
        m += c;
        list.write(reg::kWriteMask, kAllPlanes);
        list.write(texreg::kPlaneMask, kAllPlanes);
        list.write(reg::kFragmentModeDirect, 0);
        list.write(texreg::kFillValue, 0);
        list.write(reg::kClipWindowLow, 0);
        list.write(reg::kClipWindowHigh, kNoClip);
        list.write(texreg::kSourceConfig, (shadows.writeMode & kCopyBackKept) | kCopyBackBits);
        list.write(texreg::kRowSource, packXY(clampToLong(left), clampToLong(top)));
        list.write(texreg::kRowSize, packXY(clampToLong(right - left + 1), clampToLong(bottom - top + 1)));
        list.write(texreg::kRowDestination, packXY(clampToLong(left), clampToLong(top)));
      }
    }
    // 6. Submitted; the context gets the engine back.
    list.submit();
  }
  if (hw.switchContext != nullptr) hw.switchContext(hw.manager, context.hwContext);
  info.fifoCredit = 0;
}

void accumulateInHardware(OglBoard& board, KernelContext& context, DWORD operation, DWORD valueBits, const Box& area) {
  if (operation == kAccumForget) {
    context.accumWeight = 0.0f;
    return;
  }
  // An empty area still changes the weight: the operation clips it.
  operateAccumulation(board, context, clampToLong(area.left), clampToLong(area.top), clampToLong(area.right - 1),
                      clampToLong(area.bottom - 1), operation, std::bit_cast<float>(valueBits));
}

}  // namespace qlkx

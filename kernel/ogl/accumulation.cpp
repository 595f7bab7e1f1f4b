// Hardware accumulation in texture memory: the accumulation buffer is a
// screen-sized texture of the manager (key (-1, -1), no process owns it) in
// 256 x 256 tiles of whole blocks, on banks in a checkerboard, kept in use
// so that eviction never takes them, with one spare tile beside them.
//
// The texture holds the accumulation divided by the context's weight m
// (every value has m's sign, so the texels lie in [0, 1]). glAccum runs in
// command lists built while the engine runs as context 0, which draw the
// texture in strips over the frame buffer (blending by alpha) and copy the
// frame buffer back into it:
// - GL_LOAD v copies the buffer GL reads into the texture; m = v.
// - GL_ACCUM v and GL_ADD v take the read buffer's pixels (or white) into
//   the texture with weight v: the texture blended over them at m / (m + v)
//   becomes the texture, m + v the weight. The pixels those steps paint
//   over are kept in the spare tile and drawn back, a tile-sized piece at a
//   time, so the colour buffers are left as they were.
// - GL_MULT v scales m alone.
// - GL_RETURN v draws the texture times m v into the draw buffers under the
//   colour mask: in passes of at most 1.0 each when m v exceeds 1 (the
//   buffer clamps each), black when it is not positive.
// - The clear to zero forgets the weight.
// What the texture cannot hold takes the window's buffer in memory
// (accumulationRoute); the texels then go there first (readAccumulationTexels).
#include <algorithm>
#include <bit>
#include <cmath>

#include "display/texel_lanes.h"
#include "dsm/texture_blocks.h"
#include "gl/gl.h"
#include "textures.h"

namespace qlkx {
namespace {

constexpr std::uint32_t kTileEdge = 256;
constexpr std::int64_t kStripWidth = 20;
constexpr std::intptr_t kAccumulationHandle = -1;
// The accumulation clear.
constexpr DWORD kAccumClear = 0;

namespace accumreg {
constexpr std::uint32_t kUnitWord8 = 0xCE1208;
constexpr std::uint32_t kUnitWordC = 0xCE120C;
constexpr std::uint32_t kUnitWord10 = 0xCE1210;
constexpr std::uint32_t kGeometryMode = 0xCB0008;
constexpr std::uint32_t kGeometryWord10 = 0xCB0010;
constexpr std::uint32_t kBegin = 0xCB0020;
constexpr std::uint32_t kEnd = 0xCA0800;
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
constexpr ULONG kBufferBits = 0xF000;
constexpr ULONG kWhite = 0xFFFFFFFF;
// Blend codes: the texture at its alpha over nothing, over the rest of the
// pixel, or added.
constexpr ULONG kBlendReplace = 0;
constexpr ULONG kBlendAdd = 1;
constexpr ULONG kBlendOver = 5;
// A return of more than 1.0 adds the texture once a pass; past this many
// every texel of a step or more is white.
constexpr unsigned kMostReturnPasses = 256;
// The writes one section takes at most: a draw's set-up and end, a pair of
// vertices, a copy, a fill.
constexpr std::uint32_t kDrawWrites = 32;
constexpr std::uint32_t kPairWrites = 14;
constexpr std::uint32_t kCopyWrites = 12;
constexpr std::uint32_t kFillWrites = 8;

ULONG bits(float value) { return std::bit_cast<ULONG>(value); }

TextureRecord* accumulationRecord(OglBoard& board) { return findRecord(board, kNoProcess, kAccumulationHandle); }

// The list of one operation, run as context 0: the texture unit on the
// accumulation texture, the frame buffer's origin at the screen's corner
// with rows downward, so that positions and texels are screen pixels. The
// context gets the engine back when the list is submitted.
class AccumulationList {
 public:
  AccumulationList(OglBoard& board, KernelContext& context, const AccumulationTiles& tiles)
      : info_(board.record->info), context_(context), shadows_(privateShadows(context)), list_(switched(info_)) {
    const std::uint32_t widthLog2 = qlTextureLog2(tiles.width);
    const std::uint32_t heightLog2 = qlTextureLog2(tiles.height);
    list_.write(texreg::kUnitDescriptor, descriptorOf(tiles.slot) << 8);
    list_.write(accumreg::kUnitWordC, 0);
    list_.write(texreg::kUnitMode, (shadows_.texMode & kUnitModeKept) | kUnitModeBits);
    list_.write(texreg::kUnitSize, widthLog2 << 20 | heightLog2 << 16 | widthLog2 << 8 | heightLog2 << 4);
    list_.write(texreg::kUnitPiece, 1u << 28 | subSlotOf(tiles.slot) << 24 | widthLog2 << 20 | widthLog2 << 16);
    list_.write(accumreg::kUnitWord8, 0);
    list_.write(accumreg::kUnitWord10, 0);
    list_.write(texreg::kWriteControl, 0);
    list_.write(reg::kOrigin, 0);
    list_.write(texreg::kSourceConfig, shadows_.writeMode);
    list_.write(texreg::kReadConfig, shadows_.readMode);
  }
  ~AccumulationList() {
    list_.submit();
    HwContextInterface& hw = info_.hwContext;
    if (hw.switchContext != nullptr) hw.switchContext(hw.manager, context_.hwContext);
    info_.fifoCredit = 0;
  }
  AccumulationList(const AccumulationList&) = delete;
  AccumulationList& operator=(const AccumulationList&) = delete;

  // The buffer GL reads, where the operations other than the return work,
  // and the draw buffers with the colour mask, where the return writes.
  ULONG readBuffer() const { return (shadows_.writeMode & ~kBufferBits) | (shadows_.readMode & kBufferBits); }
  ULONG drawBuffers() const { return shadows_.writeMode; }
  ULONG colourMask() const { return shadows_.colorMask & shadows_.drawEnable; }

  // The texels from (u, v) drawn over `area` of the `config` buffers, at
  // `alpha` by blend code `blend`: strips 20 pixels wide whose corners lie
  // on the pixels' edges, so that each pixel's centre takes its own texel.
  void draw(const Box& area, std::int64_t u, std::int64_t v, float alpha, ULONG blend, ULONG config, ULONG mask) {
    const std::int64_t strips = (area.right - area.left + kStripWidth - 1) / kStripWidth;
    room(kDrawWrites + static_cast<std::uint32_t>(strips + 1) * kPairWrites);
    list_.write(texreg::kSourceConfig, config);
    list_.write(reg::kWriteMask, mask);
    list_.write(accumreg::kGeometryMode, kGeometryModeValue);
    list_.write(accumreg::kGeometryWord10, 0);
    const ULONG zeros[2] = {0, 0};
    list_.writeGroup(shadows_.sphereMapGroup & QL_DSM_REGISTER_MASK, zeros);
    list_.write(accumreg::kFragmentWord8, kFragmentWord8Value);
    list_.write(accumreg::kFragmentMode, kFragmentModeValue);
    list_.write(accumreg::kFragmentWordC, kFragmentWordCValue);
    list_.write(accumreg::kBlend, (blend & 0xF) | kBlendBase);
    for (std::uint32_t i = 0; i < 3; ++i) list_.write(accumreg::kScale + 4 * i, bits(1.0f));
    for (std::uint32_t i = 0; i < 3; ++i) list_.write(accumreg::kOffset + 4 * i, 0);
    const float color[4] = {1.0f, 1.0f, 1.0f, alpha};
    for (std::uint32_t i = 0; i < 4; ++i) list_.write(accumreg::kColor + 4 * i, bits(color[i]));
    list_.write(accumreg::kBegin, kTriangleStrip);
    auto vertex = [&](std::int64_t x, std::int64_t y) {
      list_.write(accumreg::kTexCoord, bits(static_cast<float>(u + x - area.left)));
      list_.write(accumreg::kTexCoord + 4, bits(static_cast<float>(v + y - area.top)));
      list_.write(accumreg::kTexCoord + 8, 0);
      list_.write(accumreg::kTexCoord + 12, bits(1.0f));
      list_.write(accumreg::kPosition, bits(static_cast<float>(x) - 0.5f));
      list_.write(accumreg::kPosition + 4, bits(static_cast<float>(y) - 0.5f));
      list_.write(accumreg::kPosition + 8, 0);
    };
    for (std::int64_t x = area.left; x < area.right; x += kStripWidth) {
      vertex(x, area.top);
      vertex(x, area.bottom);
    }
    vertex(area.right, area.top);
    vertex(area.right, area.bottom);
    list_.write(accumreg::kEnd, 0);
  }

  // The read buffer's `area` copied into the texture at (u, v).
  void copy(const Box& area, std::int64_t u, std::int64_t v) {
    room(kCopyWrites);
    list_.write(reg::kWriteMask, kAllPlanes);
    list_.write(texreg::kPlaneMask, kAllPlanes);
    list_.write(reg::kFragmentModeDirect, 0);
    list_.write(texreg::kFillValue, 0);
    list_.write(reg::kClipWindowLow, 0);
    list_.write(reg::kClipWindowHigh, kNoClip);
    list_.write(texreg::kSourceConfig, (readBuffer() & kCopyBackKept) | kCopyBackBits);
    list_.write(texreg::kRowSource, area.topLeft());
    list_.write(texreg::kRowSize, packXY(clampToLong(area.right - area.left), clampToLong(area.bottom - area.top)));
    list_.write(texreg::kRowDestination, packXY(clampToLong(u), clampToLong(v)));
  }

  // The read buffer's `area` filled with white.
  void fillWhite(const Box& area) {
    room(kFillWrites);
    list_.write(texreg::kSourceConfig, colourFillOf(readBuffer()));
    list_.write(reg::kFragmentModeDirect, 0);
    list_.write(reg::kWriteMask, kAllPlanes);
    list_.write(texreg::kFillValue, kWhite);
    list_.write(reg::kRectPosition, area.topLeft());
    list_.write(reg::kFillSize, packXY(clampToLong(area.right - area.left), clampToLong(area.bottom - area.top)));
  }

 private:
  static BoardInfo& switched(BoardInfo& info) {
    HwContextInterface& hw = info.hwContext;
    if (hw.switchContext != nullptr) hw.switchContext(hw.manager, nullptr);
    return info;
  }
  // A section never stops at the end of the block: what does not fit goes
  // in the next submission.
  void room(std::uint32_t writes) {
    if (!list_.fits(writes)) list_.submit();
  }

  BoardInfo& info_;
  KernelContext& context_;
  const PrivateShadows shadows_;
  CommandList list_;
};

// The tile-sized pieces of an area, row by row.
template <class Each>
void forEachPiece(const Box& area, Each&& each) {
  for (std::int64_t top = area.top; top < area.bottom; top += kTileEdge) {
    for (std::int64_t left = area.left; left < area.right; left += kTileEdge) {
      each(Box{left, top, std::min<std::int64_t>(left + kTileEdge, area.right),
               std::min<std::int64_t>(top + kTileEdge, area.bottom)});
    }
  }
}

// GL_ACCUM (the read buffer's pixels) or GL_ADD (white) with weight v, of
// m's sign: the texture becomes (m T + v C) / (m + v), the weight m + v.
void takeIn(OglBoard& board, KernelContext& context, const AccumulationTiles& tiles, const Box& area, bool white,
            float v) {
  float& m = context.accumWeight;
  if (v == 0.0f) return;
  const float f = m / (m + v);
  m += v;
  if (area.empty()) return;
  AccumulationList list(board, context, tiles);
  if (f == 0.0f && !white) {
    list.copy(area, area.left, area.top);
  } else {
    forEachPiece(area, [&](const Box& piece) {
      list.copy(piece, tiles.spareX, tiles.spareY);
      if (white) list.fillWhite(piece);
      if (f > 0.0f) list.draw(piece, piece.left, piece.top, f, kBlendOver, list.readBuffer(), kAllPlanes);
      list.copy(piece, piece.left, piece.top);
      list.draw(piece, tiles.spareX, tiles.spareY, 1.0f, kBlendReplace, list.readBuffer(), kAllPlanes);
    });
  }
}

// GL_RETURN: the texture times g = m v into the draw buffers.
void returnTexture(OglBoard& board, KernelContext& context, const AccumulationTiles& tiles, const Box& area,
                   float value) {
  double g = context.accumWeight * value;
  if (!(g > 0.0)) g = 0.0;
  AccumulationList list(board, context, tiles);
  ULONG blend = kBlendReplace;
  for (unsigned pass = 0; pass == 0 || (g > 0.0 && pass < kMostReturnPasses); ++pass) {
    list.draw(area, area.left, area.top, static_cast<float>(std::min(g, 1.0)), blend, list.drawBuffers(),
              list.colourMask());
    g -= 1.0;
    blend = kBlendAdd;
  }
}

bool sameSign(float m, float v) { return !(m < 0.0f && v > 0.0f) && !(m > 0.0f && v < 0.0f); }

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
  // The spare tile right of the first row, else below the first column, in
  // a texture twice as high when the tiles fill it.
  std::uint32_t spareColumn = 0;
  std::uint32_t spareRow = down;
  if (std::uint64_t{kTileEdge} * (across + 1) <= width) {
    spareColumn = across;
    spareRow = 0;
  } else if (std::uint64_t{kTileEdge} * (down + 1) > height) {
    height *= 2;
    if (height > 0xFFFF) return 0;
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
  const std::uint64_t blocks = tiles + 1;
  if (t.blocks.freeHalves < 2 * blocks) evictFor(board, static_cast<std::uint32_t>(blocks), static_cast<int>(d));
  AccumulationTiles armed{};
  bool placed = t.blocks.freeHalves >= 2 * blocks;
  // 3. The tiles on banks in a checkerboard, and the spare one.
  for (std::uint32_t i = 0; i < down && placed; ++i) {
    for (std::uint32_t j = 0; j < across && placed; ++j) {
      const std::int32_t block = claimWholeBlock(board, d, (i ^ j) & 1, kNoProcess);
      placed = block >= 0;
      if (placed) armed.blocks[i * across + j] = static_cast<std::uint32_t>(block);
    }
  }
  if (placed) {
    const std::int32_t block = claimWholeBlock(board, d, (spareRow ^ spareColumn) & 1, kNoProcess);
    placed = block >= 0;
    armed.spareBlock = static_cast<std::uint32_t>(block);
  }
  if (!placed) {
    destroyRecord(board, &r);
    return 0;
  }
  // 4. In use, so that eviction passes it by.
  t.status[d].subSlots[subSlot].flags |= kStatusInUse;
  ++t.status[d].inUse;
  // 5. The tiles programmed.
  armed.spareX = kTileEdge * spareColumn;
  armed.spareY = kTileEdge * spareRow;
  waitUnitsIdle(board);
  {
    EngineBracket bracket(board);
    const OglEngine engine(board.record->info);
    engine.write(texreg::kCommand, kCommandProgram);
    auto program = [&](std::uint32_t block, std::uint32_t x, std::uint32_t y) {
      const TexturePiece piece{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0, r.log2Size, 0};
      programPiece(board, d, block, piece, r, subSlot);
    };
    for (std::uint32_t i = 0; i < down; ++i) {
      for (std::uint32_t j = 0; j < across; ++j) program(armed.blocks[i * across + j], kTileEdge * j, kTileEdge * i);
    }
    program(armed.spareBlock, armed.spareX, armed.spareY);
    engine.write(texreg::kCommand, kCommandIdle);
  }
  armed.count = static_cast<std::uint32_t>(tiles);
  armed.slot = r.slot;
  armed.width = width;
  armed.height = height;
  t.accumulation = armed;
  return 1;
}

AccumRoute accumulationRoute(const KernelContext& context, DWORD operation, float value, bool whole,
                             bool clearsToZero) {
  const float m = context.accumWeight;
  if (operation == kAccumClear) {
    if (whole) return clearsToZero ? AccumRoute::Engine : AccumRoute::Memory;
    return context.accumInSoftware != 0 ? AccumRoute::Memory : AccumRoute::MemoryWithContents;
  }
  if (context.accumInSoftware != 0) return operation == GL_LOAD && whole ? AccumRoute::Engine : AccumRoute::Memory;
  if (!std::isfinite(value) || !std::isfinite(m)) return AccumRoute::MemoryWithContents;
  switch (operation) {
    case GL_RETURN:
      return AccumRoute::Engine;
    case GL_LOAD:
    case GL_MULT:
      return whole ? AccumRoute::Engine : AccumRoute::MemoryWithContents;
    case GL_ACCUM:
    case GL_ADD:
      return whole && sameSign(m, value) ? AccumRoute::Engine : AccumRoute::MemoryWithContents;
    default:  // no operation: the engine does nothing with it
      return AccumRoute::Engine;
  }
}

void accumulateInHardware(OglBoard& board, KernelContext& context, DWORD operation, float value, const Box& area) {
  if (board.textures.tables == nullptr || tablesOf(board).accumulation.count == 0) return;
  const AccumulationTiles& tiles = tablesOf(board).accumulation;
  context.accumSecondFlag = 0;
  context.drawnSince = 0;
  if (operation == kAccumClear) {
    context.accumWeight = 0.0f;
    context.accumInSoftware = 0;
    return;
  }
  if (operation == GL_MULT) {
    context.accumWeight *= value;
    return;
  }
  const BoardInfo& info = board.record->info;
  const Box on = intersect(area, Box{0, 0, info.currentMode.width, info.currentMode.height});
  switch (operation) {
    case GL_LOAD:
      if (!on.empty()) AccumulationList(board, context, tiles).copy(on, on.left, on.top);
      context.accumWeight = value;
      context.accumInSoftware = 0;
      break;
    case GL_ACCUM:
    case GL_ADD:
      takeIn(board, context, tiles, on, operation == GL_ADD, value);
      break;
    case GL_RETURN:
      if (!on.empty()) returnTexture(board, context, tiles, on, value);
      break;
    default:
      break;
  }
}

bool readAccumulationTexels(OglBoard& board, const Box& area, std::span<std::uint32_t> out) {
  if (board.textures.tables == nullptr || tablesOf(board).accumulation.count == 0) return false;
  TextureRecord* record = accumulationRecord(board);
  if (record == nullptr || area.empty()) return record != nullptr;
  const std::uint64_t width = static_cast<std::uint64_t>(area.right - area.left);
  const std::uint64_t height = static_cast<std::uint64_t>(area.bottom - area.top);
  if (out.size() < width * height) return false;
  const TexelFormat* format = texelFormat(record->format);
  const AccumulationTiles& tiles = tablesOf(board).accumulation;
  const LoadRun run{record->log2Size,
                    subSlotOf(tiles.slot),
                    kRunImage,
                    0,
                    1,
                    static_cast<std::int32_t>(area.left),
                    static_cast<std::int32_t>(area.right),
                    static_cast<std::int32_t>(area.top),
                    static_cast<std::int32_t>(area.bottom)};
  const TexelView view{tiles.width,
                       tiles.height,
                       1,
                       reinterpret_cast<std::byte*>(out.data()),
                       static_cast<std::size_t>(width * height * sizeof(std::uint32_t)),
                       -area.left,
                       -area.top,
                       0,
                       width * sizeof(std::uint32_t),
                       width * height * sizeof(std::uint32_t),
                       format};
  waitUnitsIdle(board);
  streamRuns(board, *record, descriptorOf(tiles.slot), {&run, 1}, {&view, 1}, record->log2Size, Direction::ReadBack);
  // The port answers each texel in its lane order; texture memory holds the
  // pixel as the copy wrote it.
  for (std::uint32_t& texel : out.first(static_cast<std::size_t>(width * height))) {
    texel = qlTexelLanesApply(texel, format->portLanes);
  }
  return true;
}

}  // namespace qlkx

// The rectangle operations on the screen, written straight into the
// engine's registers: the fills (clip plane, window identifiers, masked and
// stencil) and the copies (back buffer to front, a window's move). Each runs
// in one frame: the engine idle, the registers it touches saved and given
// back afterwards, the clip state cleared meanwhile.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ogl_image.h"

namespace qlkx {
namespace {

namespace rectreg {
constexpr std::uint32_t kDrawBufferSelectDirect = 0xA0081C;
constexpr std::uint32_t kRectEnable = 0xA0086C;
constexpr std::uint32_t kMaskPlane = 0xA00850;
constexpr std::uint32_t kFillOperation = 0xA00804;
constexpr std::uint32_t kStencilControl = 0x921120;
constexpr std::uint32_t kCopySize = 0xB24000;
}  // namespace rectreg

// The registers saved before and written back after every operation.
constexpr SavedRegister kSavedRegisters[] = {
    {0x92081C, 0xA0081C}, {0x920404, 0xA00404}, {0x92086C, 0xA0086C}, {0x920850, 0xA00850}, {0x92084C, 0xA0084C},
    {0x92083C, 0xA0083C}, {0xA00858, 0xA00858}, {0xA00818, 0xA00818}, {0xAC1050, 0xAC1050}, {0xAC1054, 0xAC1054},
    {0x920808, 0xA00808}, {0x92080C, 0xA0080C}, {0xB00000, 0xB00000}, {0xB00004, 0xB00004}, {0x921120, 0x921120},
};

constexpr ULONG kOperationWriteControl = 80;
constexpr ULONG kAllPlanes = 0xFFFFFFFF;
constexpr ULONG kStencilFillControl = 0x701000FF;
// The frame-buffer layouts of the copies, and which buffer each side names:
// the front and the back of the pair the buffer order (0xA0081C, 0 here)
// gives.
constexpr ULONG kLayout8bpp = 0x40000;
constexpr ULONG kLayoutWide = 0x50000;
constexpr ULONG kLayoutDeep = 0x70000;
constexpr ULONG kFrontBuffer = 0x4000;
constexpr ULONG kBackBuffer = 0x8000;

// One operation's frame.
class RectangleFrame {
 public:
  explicit RectangleFrame(BoardInfo& info) : info_(info), engine_(idle(info)), saved_(engine_, kSavedRegisters) {
    engine_.write(reg::kOrigin, 0);
    engine_.write(reg::kFragmentModeDirect, 0);
    engine_.write(rectreg::kRectEnable, 0);
    engine_.write(rectreg::kMaskPlane, 0);
    engine_.write(reg::kClipWindowLow, 0);
    engine_.write(reg::kClipWindowHigh, packXY(info.currentMode.width, info.currentMode.height));
  }
  ~RectangleFrame() { info_.fifoCredit = 0; }
  RectangleFrame(const RectangleFrame&) = delete;
  RectangleFrame& operator=(const RectangleFrame&) = delete;

  void write(std::uint32_t reg, ULONG value) const { engine_.write(reg, value); }

 private:
  // The engine, once it is idle.
  static OglEngine idle(BoardInfo& info) {
    const OglEngine engine(info);
    engine.waitIdle();
    return engine;
  }

  BoardInfo& info_;
  OglEngine engine_;
  SavedRegisters<std::size(kSavedRegisters)> saved_;
};

// The fills, by member.
enum class Fill : std::uint8_t { ClipPlane, WindowId, IdClear, Masked, Stencil };
struct FillMember {
  ULONG operation;
  bool writesMask;
  bool stencil;
};
constexpr FillMember kFills[] = {
    {0x5160880, false, false},  // clip plane
    {0x5110880, true, false},   // window identifier
    {0x5111880, true, false},   // identifier clear
    {0x5000880, true, false},   // masked
    {0x5150880, true, true},    // stencil
};

std::uint32_t sizeOf(const RECTL& r) { return packXY(r.right - r.left, r.bottom - r.top); }

void fill(OglBoard& board, Fill member, const RECTL& r, ULONG value, ULONG mask) {
  const FillMember& m = kFills[static_cast<std::size_t>(member)];
  RectangleFrame frame(board.record->info);
  frame.write(reg::kWriteControl, kOperationWriteControl);
  if (m.stencil) frame.write(rectreg::kStencilControl, kStencilFillControl);
  if (m.writesMask) frame.write(reg::kWriteMask, mask);
  frame.write(reg::kFillValue, value);
  frame.write(rectreg::kFillOperation, m.operation);
  frame.write(reg::kRectPosition, packXY(r.left, r.top));
  frame.write(reg::kFillSize, sizeOf(r));
}

// A copy within the frame buffer; `source` names the same place or the one
// the rectangle came from.
void copy(OglBoard& board, ULONG drawConfig, ULONG readConfig, const RECTL& destination, std::uint32_t size,
          std::uint32_t source) {
  RectangleFrame frame(board.record->info);
  frame.write(reg::kWriteMask, kAllPlanes);
  frame.write(rectreg::kDrawBufferSelectDirect, 0);
  frame.write(reg::kWriteControl, kOperationWriteControl);
  frame.write(reg::kDrawConfig, drawConfig);
  frame.write(reg::kReadConfig, readConfig);
  frame.write(reg::kRectPosition, packXY(destination.left, destination.top));
  frame.write(rectreg::kCopySize, size);
  frame.write(reg::kSourcePosition, source);
}

ULONG copyLayout(const BoardInfo& info) {
  if (isPalettized(info)) return kLayout8bpp;
  return isWide(info) ? kLayoutWide : kLayoutDeep;
}

}  // namespace

void clipPlaneFill(OglBoard& board, const RECTL& rect, ULONG value) { fill(board, Fill::ClipPlane, rect, value, 0); }

void fillWindowId(OglBoard& board, const RECTL& rect, ULONG id) { fill(board, Fill::WindowId, rect, id, kAllPlanes); }

void clearWindowIds(OglBoard& board, const RECTL& rect) { fill(board, Fill::IdClear, rect, 0, kAllPlanes); }

void maskedFill(OglBoard& board, const RECTL& rect, ULONG value, ULONG mask) {
  fill(board, Fill::Masked, rect, value, mask);
}

void stencilFill(OglBoard& board, const RECTL& rect, ULONG value, ULONG mask) {
  fill(board, Fill::Stencil, rect, value, mask);
}

void bufferCopy(OglBoard& board, const RECTL& rect) {
  const ULONG layout = copyLayout(board.record->info);
  copy(board, layout | kFrontBuffer, layout | kBackBuffer, rect, sizeOf(rect), packXY(rect.left, rect.top));
}

void moveCopy(OglBoard& board, const RECTL& rect, LONG dx, LONG dy) {
  const BoardInfo& info = board.record->info;
  if (info.drawAllGdiBuffers != 0 || (!isPalettized(info) && isWide(info))) return;
  const ULONG layout = (isPalettized(info) ? kLayout8bpp : kLayoutDeep) | kBackBuffer;
  // The source is where the rectangle lay; what lay beyond the screen is
  // not copied.
  const std::int64_t sourceLeft = std::int64_t{rect.left} - dx;
  const std::int64_t sourceTop = std::int64_t{rect.top} - dy;
  const std::int64_t sourceRight = std::min<std::int64_t>(std::int64_t{rect.right} - dx, info.currentMode.width);
  const std::int64_t sourceBottom = std::min<std::int64_t>(std::int64_t{rect.bottom} - dy, info.currentMode.height);
  const std::uint32_t size =
      packXY(static_cast<std::int32_t>(sourceRight - sourceLeft), static_cast<std::int32_t>(sourceBottom - sourceTop));
  copy(board, layout, layout, rect, size,
       packXY(static_cast<std::int32_t>(sourceLeft), static_cast<std::int32_t>(sourceTop)));
}

}  // namespace qlkx

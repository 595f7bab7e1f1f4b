// QLCMD_CLEAR: a window's depth, stencil and colour buffers cleared by the
// engine's fill unit, through a command list in pool block C, with the
// values the client keeps in its private record.
#include "kernel_context.h"

namespace qlkx {
namespace {

constexpr DWORD kRowsUpwards = 1;
constexpr DWORD kAllPlanes = 0xFFFFFFFF;
// Of the fragment unit's enables only dithering, which GL applies to a clear.
constexpr DWORD kDitherBit = 4;
// The client's depth and stencil write masks: depth writes on, and the
// stencil planes that may change.
constexpr DWORD kDepthWrites = 0x100000;
constexpr DWORD kStencilWriteBits = 0xFF;
// The client's colour modes: RGB (1, 2) clears to the colour value, colour
// index (3) to the index value.
constexpr DWORD kRgbaVisual = 2;
constexpr DWORD kIndexVisual = 3;

// The buffers in the order they are cleared, by mask bit.
enum class ClearedBuffer : std::uint8_t { Depth, Stencil, Colour };
struct ClearRow {
  DWORD maskBit;
  ClearedBuffer buffer;
  DWORD config;  // 0: from the client's draw configuration
};
constexpr ClearRow kClearOrder[] = {
    {0x100, ClearedBuffer::Depth, 0x5140880},
    {0x400, ClearedBuffer::Stencil, 0x5150880},
    {0x4000, ClearedBuffer::Colour, 0},
};

// A clear writes the planes drawing may write: the depth only while depth
// writes are on, the stencil planes of the stencil write mask, the colour
// planes of the plane and write masks.
DWORD clearWriteMask(const DsmPrivateContext& client, ClearedBuffer buffer) {
  switch (buffer) {
    case ClearedBuffer::Depth:
      return (client.depthStencilMaskValue & kDepthWrites) != 0 ? kAllPlanes : 0;
    case ClearedBuffer::Stencil:
      return client.depthStencilMaskValue & kStencilWriteBits;
    default:
      return client.drawEnableMask & client.colorMaskValue;
  }
}

DWORD colourClearValue(const DsmPrivateContext& client) {
  if (client.visualType == kIndexVisual) return client.clearIndexValue;
  return client.visualType >= 1 && client.visualType <= kRgbaVisual ? client.clearColorValue : 0;
}

void ClearBuffers(BoardInfo& info, const DsmPrivateContext& client, const RECTL& window, const QlClearPacket& p) {
  const std::int64_t windowWidth = std::int64_t{window.right} - window.left;
  const std::int64_t windowHeight = std::int64_t{window.bottom} - window.top;
  CommandList list(info);
  for (const ClearRow& row : kClearOrder) {
    if ((p.mask & row.maskBit) == 0) continue;
    const bool colour = row.buffer == ClearedBuffer::Colour;
    list.write(reg::kWriteControl, client.writeControlValue & ~kRowsUpwards);
    list.write(reg::kOrigin, packXY(window.top, window.left));
    list.write(reg::kDrawConfig, colour ? colourFillOf(client.writeModeValue) : row.config);
    list.write(reg::kReadConfig, client.readModeValue);
    list.write(reg::kFragmentModeDirect, colour ? client.fragmentEnableValue & kDitherBit : 0);
    list.write(reg::kWriteMask, clearWriteMask(client, row.buffer));
    const DWORD value = row.buffer == ClearedBuffer::Depth     ? client.clearDepthValue
                        : row.buffer == ClearedBuffer::Stencil ? client.clearStencilValue
                                                               : colourClearValue(client);
    list.write(reg::kFillValue, value);
    if (p.width != 0 && p.height != 0) {
      // GL rows count upwards from the window's bottom edge; the fill's
      // rows count downwards from its top.
      list.write(reg::kRectPosition, packXY(p.x, static_cast<std::int32_t>(windowHeight - p.height - p.y)));
      list.write(reg::kFillSize, packXY(p.width, p.height));
    } else {
      list.write(reg::kRectPosition, 0);
      list.write(reg::kFillSize,
                 packXY(static_cast<std::int32_t>(windowWidth), static_cast<std::int32_t>(windowHeight)));
    }
  }
  list.write(reg::kWriteControl, client.writeControlValue);
  list.write(reg::kOrigin, packXY(static_cast<std::int32_t>(std::int64_t{window.top} + windowHeight - 1), window.left));
  list.submit();
}

}  // namespace

ULONG clearCommand(CommandCall& call) {
  const auto packet = call.packet<QlClearPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  const std::uint8_t clipped = validate(lock);
  if (!lock) return 1;
  RefreshWindowRect(*lock);
  lock->drawnSince = 1;
  if (clipped != 0 || lock->window == nullptr) return 1;
  const PrivateRecord client(*lock);
  ClearBuffers(call.board.record->info, *client, lock->window->rclClient, packet);
  return 1;
}

}  // namespace qlkx

// Validation of a kernel context before its drawing: the engine's owner,
// the published client records and the clipping; the window rectangle
// handed to the client; make-current, the validate escape and the scissor.
#include <algorithm>

#include "icd/icd_exports.h"
#include "kernel_context.h"
#include "textures.h"

namespace qlkx {
namespace {

// The client's layer kind while it draws into the overlay.
constexpr DWORD kOverlayLayer = 2;
constexpr DWORD kLowByte = 0xFF;

void publish(const KernelContext& context) {
  _qlDsm_privateContext.store(reinterpret_cast<DsmPrivateContext*>(context.dsmPrivate));
  _qlDi_publicContext.store(reinterpret_cast<DiPublicContext*>(context.diPublic));
  _qlOgl_context.store(reinterpret_cast<OglContext*>(context.ogl));
}

bool ownsEngine(const BoardInfo& info, const KernelContext& context) {
  const HwContextInterface& hw = info.hwContext;
  return hw.currentContext != nullptr && *hw.currentContext == context.hwContext;
}

// The clipping recomputed, its clipped-away flag stored in the context and
// in the client's record.
void reclip(KernelContext& context, DsmPrivateContext& client) {
  const std::uint8_t clipped = RecomputeClipping(context, client);
  context.clippedAway = clipped;
  client.windowClippedAway = clipped;
}

}  // namespace

std::uint8_t ValidateContext(KernelContext& context) {
  BoardInfo& info = context.board->record->info;
  PrivateRecord client(context);
  if (ownsEngine(info, context)) {
    publish(context);
    if (WindowRecord* window = windowRecordOn(*context.board, context.window)) {
      if (window->clipChanged != 0) {
        reclip(context, *client);
      } else {
        CommandList list(info);
        list.write(reg::kDrawBufferSelect, window->drawBufferSelect);
        list.submit();
      }
    }
  } else {
    HwContextInterface& hw = info.hwContext;
    if (hw.switchContext != nullptr) hw.switchContext(hw.manager, context.hwContext);
    info.currentKernelContext = &context;
    publish(context);
    reclip(context, *client);
  }
  info.fifoCredit = 0;
  return context.clippedAway;
}

std::uint8_t validate(ContextLock& lock) { return lock ? ValidateContext(*lock) : 1; }

void RefreshWindowRect(KernelContext& context) {
  if (context.window == nullptr) return;
  const RECTL client = context.window->rclClient;
  PrivateRecord record(context);
  record->windowX = client.left;
  record->windowY = client.top;
  record->windowWidth = client.right - client.left;
  record->windowHeight = client.bottom - client.top;
  record->windowWidthCopy = record->windowWidth;
  record->windowHeightCopy = record->windowHeight;
  BoardInfo& info = context.board->record->info;
  if (info.softImageOverlay == 0 || record->layerKind != kOverlayLayer) return;
  record->overlayBackSelected = info.overlayFrontIndex;
  record->overlaySelectMask = info.overlayBufferSelect;
  record->colorMaskValue =
      (record->colorMaskValue & ~kLowByte) | (record->overlaySelectMask & record->overlayIndexMask & kLowByte);
  OglEngine(info).write(reg::kWriteMask, record->drawEnableMask & record->colorMaskValue);
}

ULONG makeCurrentCommand(CommandCall& call) {
  ContextLock lock(call.board, call.packet<QlHeaderOnlyPacket>().header.kernelContext);
  if (!lock) return 1;
  BoardInfo& info = call.board.record->info;
  // The selection comes from the caller's own record.
  if (info.softImageOverlay != 0) info.overlayBufferSelect = PrivateRecord(*lock)->overlaySelectMask;
  ValidateContext(*lock);
  // The client sends this once its waiting words are submitted (a finish):
  // an idle context holds no place of a texture deleted before.
  contextWordsSent(*lock);
  return 1;
}

ULONG validateContextCommand(CommandCall& call) {
  ContextLock lock(call.board, call.packet<QlValidateContextPacket>().header.kernelContext);
  validate(lock);
  return 1;
}

namespace {

// The scissor escapes: after validation the new state, then the clipping.
template <typename Change>
ULONG setScissor(CommandCall& call, DWORD id, Change&& change) {
  ContextLock lock(call.board, id);
  if (!lock) return 1;
  ValidateContext(*lock);
  change(lock->scissor);
  PrivateRecord client(*lock);
  reclip(*lock, *client);
  call.board.record->info.fifoCredit = 0;
  return 1;
}

}  // namespace

ULONG scissorEnableCommand(CommandCall& call) {
  const auto packet = call.packet<QlScissorEnablePacket>();
  return setScissor(call, packet.header.kernelContext, [&](Scissor& s) { s.enable = packet.enable; });
}

ULONG scissorBoxCommand(CommandCall& call) {
  const auto packet = call.packet<QlRectPacket>();
  return setScissor(call, packet.header.kernelContext, [&](Scissor& s) {
    s.x = packet.x;
    s.y = packet.y;
    s.width = packet.width;
    s.height = packet.height;
  });
}

}  // namespace qlkx

// Engine read-backs for the device module: a register's value
// (QLCMD_READ_REGISTER), the occlusion results (QLCMD_READ_OCCLUSION_RESULT
// and QLCMD_RESET_OCCLUSION_RESULT) and the vertex unit's feedback words
// (QLCMD_READ_VERTEX_FEEDBACK), each read once the engine is idle.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "kernel_context.h"
#include "qlp/limits.h"

namespace qlkx {
namespace {

namespace readreg {
constexpr std::uint32_t kOcclusionArea = 0xAC1004;
constexpr std::uint32_t kResultMask = 0xD22000;
constexpr std::uint32_t kResultSelect = 0xD22004;
constexpr std::uint32_t kResult = 0xD2201C;
constexpr std::uint32_t kFifoStatus = 0x641400;
}  // namespace readreg

// The registers the occlusion read's flush changes.
constexpr SavedRegister kFlushRegisters[] = {
    {readreg::kOcclusionArea, readreg::kOcclusionArea},
    {reg::kOrigin, reg::kOrigin},
    {reg::kWriteControl, reg::kWriteControl},
    {0x92080C, reg::kReadConfig},
    {0x920808, reg::kDrawConfig},
    {0x920404, reg::kFragmentModeDirect},
};

constexpr ULONG kOcclusionAreaValue = 0xFF00FF00;
constexpr ULONG kFlushWriteControl = 80;
constexpr ULONG kFlushOnly = 0x8000000;
constexpr ULONG kFlushSize = 0x20002;
// The results repeat every eight registers; more reads give the same OR.
constexpr DWORD kResultRegisters = 8;
constexpr ULONG kAllResults = 255;
constexpr ULONG kFifoBusy = 1u << 24;
constexpr qlp::PollLimit kFifoBusyPoll{"ogl.occlusionReset", 20'000'000};

// The vertex unit's output registers, in the order the client reads them.
struct Run {
  std::uint32_t first;
  std::uint32_t last;
};
constexpr Run kFeedbackRuns[] = {
    {0xEE2318, 0xEE2318}, {0xEE2354, 0xEE2358}, {0xEE220C, 0xEE2218}, {0xEE2200, 0xEE2208},
    {0xEE221C, 0xEE222C}, {0xEE2000, 0xEE2034}, {0xEE2040, 0xEE2074},
};
constexpr std::size_t feedbackWords() {
  std::size_t n = 0;
  for (const Run& run : kFeedbackRuns) n += (run.last - run.first) / 4 + 1;
  return n;
}
static_assert(feedbackWords() == QL_VERTEX_FEEDBACK_WORDS);

void writeWord20(CommandCall& call, ULONG value) {
  std::memcpy(call.output.data() + offsetof(QlWord20Output, value), &value, sizeof value);
}

void resetResults(const OglEngine& engine) {
  engine.write(readreg::kResultMask, kAllResults);
  engine.write(readreg::kResult, 0);
}

}  // namespace

ULONG readRegisterCommand(CommandCall& call) {
  const auto packet = call.packet<QlReadRegisterPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  validate(lock);
  BoardInfo& info = call.board.record->info;
  if (lock && info.softImageOverlay != 0) RefreshWindowRect(*lock);
  // Only the register file is read; beyond it the answer stays as it was.
  if (packet.offset > reg::kLastRegister) return 1;
  const OglEngine engine(info);
  engine.waitIdle();
  writeWord20(call, engine.read(packet.offset));
  info.fifoCredit = 0;
  return 1;
}

ULONG readOcclusionResultCommand(CommandCall& call) {
  const auto packet = call.packet<QlReadOcclusionResultPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  validate(lock);
  BoardInfo& info = call.board.record->info;
  const OglEngine engine(info);
  engine.waitIdle();
  {
    // A flush of the pixel pipeline: a read-back that delivers nothing.
    const SavedRegisters saved(engine, kFlushRegisters);
    engine.write(readreg::kOcclusionArea, kOcclusionAreaValue);
    engine.write(reg::kOrigin, 0);
    engine.write(reg::kWriteControl, kFlushWriteControl);
    engine.write(reg::kReadConfig, 0);
    engine.write(reg::kDrawConfig, 0);
    engine.write(reg::kFragmentModeDirect, 0);
    engine.write(reg::kReadBackFlags, kFlushOnly);
    engine.write(reg::kReadBackSize, kFlushSize);
    engine.write(reg::kSourcePosition, 0);
  }
  ULONG result = 0;
  const DWORD count = std::min(packet.registerCount, kResultRegisters);
  for (DWORD i = 0; i < count; ++i) {
    engine.write(readreg::kResultSelect, i);
    result |= engine.read(readreg::kResult);
  }
  resetResults(engine);
  writeWord20(call, result);
  info.fifoCredit = 0;
  return 1;
}

ULONG resetOcclusionResultCommand(CommandCall& call) {
  ContextLock lock(call.board, call.packet<QlHeaderOnlyPacket>().header.kernelContext);
  validate(lock);
  const OglEngine engine(call.board.record->info);
  // At the limit the reset goes ahead as if the FIFO had drained.
  qlp::pollUntil(kFifoBusyPoll, [&] { return (engine.read(readreg::kFifoStatus) & kFifoBusy) == 0; });
  resetResults(engine);
  return 1;
}

ULONG readVertexFeedbackCommand(CommandCall& call) {
  const auto packet = call.packet<QlReadVertexFeedbackPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  validate(lock);
  BoardInfo& info = call.board.record->info;
  const OglEngine engine(info);
  engine.waitIdle();
  const ClientRange out(packet.buffer, QL_VERTEX_FEEDBACK_WORDS * sizeof(DWORD), ClientAccess::Write);
  std::byte* at = out.data();
  for (const Run& run : kFeedbackRuns) {
    for (std::uint32_t r = run.first; r <= run.last; r += 4) {
      const ULONG value = engine.read(r);
      std::memcpy(at, &value, sizeof value);
      at += sizeof value;
    }
  }
  info.fifoCredit = 0;
  return 1;
}

}  // namespace qlkx

// QLCMD_READ_REGISTER: an engine register's value for the device module,
// read once the engine is idle.
#include <cstring>

#include "kernel_context.h"

namespace qlkx {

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
  const ULONG value = engine.read(packet.offset);
  std::memcpy(call.output.data() + offsetof(QlWord20Output, value), &value, sizeof value);
  info.fifoCredit = 0;
  return 1;
}

}  // namespace qlkx

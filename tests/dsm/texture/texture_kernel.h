// The kernel's texture sub-commands, scripted through the escape endpoint:
// every request is recorded (a message's op, slot and handle; a slot op's
// op, slot, handle and priority), and the answers come from queues.
#pragma once

#include <cstring>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "dsm/dsm_texture_message.h"
#include "escape/ogl_cmd.h"
#include "support/fake_escape_endpoint.h"

namespace texturetest {

inline constexpr INT kNone = -1;

// One texture request as the kernel received it: a message's sub-command
// with the message's op, slot and handle, or a slot op with its op, slot,
// handle and priority.
struct Request {
  DWORD subCommand;
  DWORD op;
  INT slot;
  INT_PTR handle;
  DWORD priority = 0;
  bool operator==(const Request&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << "{" << r.subCommand << " op " << r.op << " slot " << r.slot << " handle " << r.handle << " priority "
             << r.priority << "}";
}

// What make-resident answers: the escape's answer (1 done), the output word
// and the slot written into the message (none: the message is left alone).
struct Placement {
  int escape = 1;
  DWORD answer = 0;
  std::optional<INT> slot;
};

// The kernel's texture sub-commands, scripted: each answer is taken from
// its queue (make-resident: slot -1 and answer 1 once the queue is empty;
// slot ops: 1; create: 0).
class TextureKernel {
 public:
  explicit TextureKernel(qltest::FakeEscapeEndpoint& endpoint) {
    for (DWORD sub : {QLCMD_TEXTURE_CREATE, QLCMD_TEXTURE_READ_BACK, QLCMD_TEXTURE_DELETE}) {
      endpoint.handle(sub, [this, sub](qlp::EscapeCall& call) {
        DsmTextureMessage& m = messageOf(call);
        messages.push_back(m);
        requests.push_back({sub, m.op, m.slot, m.handle});
        return answer(call, sub == QLCMD_TEXTURE_CREATE ? take(creates, QL_TEXTURE_CREATED) : 0);
      });
    }
    endpoint.handle(QLCMD_TEXTURE_MAKE_RESIDENT, [this](qlp::EscapeCall& call) {
      DsmTextureMessage& m = messageOf(call);
      requests.push_back({QLCMD_TEXTURE_MAKE_RESIDENT, m.op, m.slot, m.handle});
      Placement p = placements.empty() ? Placement{1, QL_TEXTURE_UNKNOWN, kNone} : placements.front();
      if (!placements.empty()) placements.pop_front();
      if (p.slot) m.slot = *p.slot;
      answer(call, p.answer);
      return p.escape;
    });
    endpoint.handle(QLCMD_TEXTURE_SLOT_OP, [this](qlp::EscapeCall& call) {
      QlTextureSlotOpPacket packet{};
      std::memcpy(&packet, call.input.data(), sizeof packet);
      slotOpProcesses.push_back(packet.processId);
      requests.push_back({QLCMD_TEXTURE_SLOT_OP, packet.op, packet.slot, packet.handle, packet.priority});
      return answer(call, take(slotOps, 1));
    });
  }

  std::deque<Placement> placements;
  std::deque<DWORD> slotOps;
  std::deque<DWORD> creates;
  std::vector<Request> requests;
  std::vector<DsmTextureMessage> messages;
  std::vector<DWORD> slotOpProcesses;

 private:
  static DsmTextureMessage& messageOf(qlp::EscapeCall& call) {
    QlTextureMessagePacket packet{};
    std::memcpy(&packet, call.input.data(), sizeof packet);
    return *reinterpret_cast<DsmTextureMessage*>(packet.message);
  }
  static int answer(qlp::EscapeCall& call, DWORD word) {
    if (call.output.size() >= sizeof word) std::memcpy(call.output.data(), &word, sizeof word);
    return 1;
  }
  static DWORD take(std::deque<DWORD>& queue, DWORD otherwise) {
    if (queue.empty()) return otherwise;
    DWORD value = queue.front();
    queue.pop_front();
    return value;
  }
};

// The requests of a make-resident and of a slot op.
inline Request makeResident(INT_PTR handle) { return {QLCMD_TEXTURE_MAKE_RESIDENT, QL_TEXTURE_OP_MAKE_RESIDENT, kNone, handle}; }
inline Request slotOp(DWORD op, INT slot, INT_PTR handle, DWORD priority = 0) {
  return {QLCMD_TEXTURE_SLOT_OP, op, slot, handle, priority};
}

}  // namespace texturetest

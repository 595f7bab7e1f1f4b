// The sequence every escape of the module follows, after its flush: the
// packet goes out on the record's device context with the record's kernel
// context, busy answers are repeated within the module's limit, and an
// answer below 1 sends the packet once more on a device context of the
// window (released afterwards). Faults and busy answers past the limit are
// failures and are not sent again.
#pragma once

#include <climits>
#include <cstdint>

#include "core/dsm_current.h"
#include "escape/escape_send.h"
#include "qlp/limits.h"
#include "win32/user32.h"

// Sends of one escape while the kernel answers busy.
inline constexpr qlp::PollLimit kDsmEscapeBusy{"qlbkqxdx.escapeBusy", QL_ESCAPE_ATTEMPTS};

void dsmCountEscapeFailure();

// The escapes the module has sent, counted as each goes out (from 1): any
// of them may change what the board holds for a context.
void dsmCountEscapeSent();
std::uint64_t dsmEscapesSent();

template <DWORD SubCommand>
QlEscapeOutcome dsmSendOnce(HDC dc, DWORD kernelContext, typename QlOglCmd<SubCommand>::Packet& packet, void* output,
                            int outputSize) {
  std::uint64_t limit = qlp::limitValue(kDsmEscapeBusy);
  QlEscapeOptions options;
  options.attempts = limit == 0 ? 1 : limit > INT_MAX ? INT_MAX : static_cast<int>(limit);
  options.kernelContext = kernelContext;
  dsmCountEscapeSent();
  QlEscapeOutcome outcome = qlSendOglCmd<SubCommand>(dc, packet, output, outputSize, options);
  if (outcome.answer == QLESC_BUSY) qlp::countTimeout(kDsmEscapeBusy.name);
  return outcome;
}

// `owner` is the context whose window the retry takes (null: the current
// context).
template <DWORD SubCommand>
QlEscapeOutcome dsmEscape(HDC dc, DWORD kernelContext, typename QlOglCmd<SubCommand>::Packet& packet,
                          void* output = nullptr, int outputSize = 0, IcdContext* owner = nullptr) {
  QlEscapeOutcome outcome = dsmSendOnce<SubCommand>(dc, kernelContext, packet, output, outputSize);
  if (outcome.answer < 1) {
    if (owner == nullptr) owner = _qlTalvorDSM_currentContext();
    if (owner != nullptr && owner->diPublic != nullptr) {
      HWND window = owner->diPublic->hwnd;
      HDC retry = GetDC(window);
      if (retry != nullptr) {
        outcome = dsmSendOnce<SubCommand>(retry, kernelContext, packet, output, outputSize);
        ReleaseDC(window, retry);
      }
    }
  }
  if (!outcome.ok) dsmCountEscapeFailure();
  return outcome;
}

// The escape for a private record: its device context and kernel context.
template <DWORD SubCommand>
QlEscapeOutcome dsmEscape(DsmPrivateContext* record, typename QlOglCmd<SubCommand>::Packet& packet) {
  return dsmEscape<SubCommand>(record->hdc, record->kernelContext, packet);
}

template <DWORD SubCommand, typename Output>
QlEscapeOutcome dsmEscape(DsmPrivateContext* record, typename QlOglCmd<SubCommand>::Packet& packet, Output& output) {
  return dsmEscape<SubCommand>(record->hdc, record->kernelContext, packet, &output, static_cast<int>(sizeof output));
}

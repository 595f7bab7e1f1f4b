// Sending one OPENGL_CMD escape: the header is built from the table of
// sub-commands, the packet goes out with ExtEscape, a busy answer is repeated
// (a bounded number of times, yielding in between) and the last answer is
// judged by the sub-command's success rule.
#pragma once

#include <thread>

#include "escape/ogl_cmd.h"
#include "win32/gdi32.h"

// Sends at most, busy answers included, unless the caller says otherwise.
inline constexpr int QL_ESCAPE_ATTEMPTS = 1000;

struct QlEscapeOptions {
  int attempts = QL_ESCAPE_ATTEMPTS;
  // Repeat a failed answer too, not only a busy one (still within attempts).
  bool repeatFailures = false;
  DWORD kernelContext = 0;
};

struct QlEscapeOutcome {
  bool ok;     // the last answer succeeded by the table's rule
  int answer;  // the last answer
  bool fault;  // the kernel faulted (QLESC_FAULT where the answer is no count)
};

// Fills in the packet's header (sub-command, flags of the table, window
// object and reserved 0, the kernel context of the options) and sends it on
// dc. The words after the header are the caller's.
template <DWORD SubCommand>
QlEscapeOutcome qlSendOglCmd(HDC dc, typename QlOglCmd<SubCommand>::Packet& packet, void* output = nullptr,
                             int outputSize = 0, const QlEscapeOptions& options = {}) {
  constexpr int index = qlOglCmdIndex(SubCommand);
  static_assert(index >= 0, "a sub-command of the table");
  constexpr QlOglCmdRow row = kQlOglCmdTable[index];
  packet.header = OglCmdHeader{SubCommand, row.headerFlags, 0, 0, options.kernelContext};
  DWORD asked = 0;
  if constexpr (row.rule == QlEscapeRule::Count) asked = packet.count;

  QlEscapeOutcome outcome{false, 0, false};
  int attempts = options.attempts > 0 ? options.attempts : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::yield();
    outcome.answer = ExtEscape(dc, OPENGL_CMD, static_cast<int>(sizeof(packet)), reinterpret_cast<LPCSTR>(&packet),
                               outputSize, static_cast<LPSTR>(output));
    outcome.ok = qlEscapeSucceeded(row.rule, outcome.answer, asked);
    outcome.fault = outcome.answer == QLESC_FAULT && row.rule != QlEscapeRule::Count;
    if (outcome.ok) break;
    if (outcome.answer != QLESC_BUSY && !options.repeatFailures) break;
  }
  return outcome;
}

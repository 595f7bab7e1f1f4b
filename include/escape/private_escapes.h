// The one sender of a private escape of the kernel OpenGL extension (a busy answer is repeated a bounded number of times,
// yielding in between, as for OPENGL_CMD).
#pragma once

#include <cstdint>
#include <thread>

#include "escape/ogl_cmd.h"
#include "escape/private_escape_codes.h"
#include "win32/gdi32.h"

struct QlPrivateEscapeOutcome {
  bool ok;     // the last answer was 1
  int answer;  // the last answer
};

// Sends a private escape on dc at most `attempts` times while it answers
// busy; done when it answers 1.
template <typename Input, typename Output>
QlPrivateEscapeOutcome qlSendPrivateEscape(HDC dc, int code, const Input& input, Output& output, int attempts) {
  QlPrivateEscapeOutcome outcome{false, 0};
  if (attempts < 1) attempts = 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::yield();
    outcome.answer = ExtEscape(dc, code, static_cast<int>(sizeof input), reinterpret_cast<LPCSTR>(&input),
                               static_cast<int>(sizeof output), reinterpret_cast<LPSTR>(&output));
    if (outcome.answer != QLESC_BUSY) break;
  }
  outcome.ok = outcome.answer == 1;
  return outcome;
}

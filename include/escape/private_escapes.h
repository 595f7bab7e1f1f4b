// The private escapes 17001 to 17005 of the kernel OpenGL extension: their
// numbers and the input and output of the register read, and the one sender
// of a private escape (a busy answer is repeated a bounded number of times,
// yielding in between, as for OPENGL_CMD).
#pragma once

#include <cstdint>
#include <thread>

#include "escape/ogl_cmd.h"
#include "win32/gdi32.h"

inline constexpr int QLESC_READ_REGISTER = 17001;
inline constexpr int QLESC_WRITE_REGISTER = 17002;
inline constexpr int QLESC_LOAD_COLOR_TABLE = 17003;
inline constexpr int QLESC_RESET_COLOR_TABLE = 17004;
inline constexpr int QLESC_SET_NO_CLIP = 17005;

// QLESC_READ_REGISTER: a register offset from the start of the register
// range, at most QLESC_REGISTER_OFFSET_MAX; the value read once the engine
// is idle. Answers 1, 0 for an offset out of range, QLESC_BUSY while the
// request comes from another display device than the board's owner.
inline constexpr DWORD QLESC_REGISTER_OFFSET_MAX = 0xFFFFFC;
struct QlReadRegisterInput {
  DWORD offset;
};
struct QlReadRegisterOutput {
  DWORD value;
};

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

static_assert(sizeof(QlReadRegisterInput) == 4);
static_assert(sizeof(QlReadRegisterOutput) == 4);

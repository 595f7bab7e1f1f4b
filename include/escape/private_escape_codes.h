// The private escapes 17001 to 17005 of the kernel OpenGL extension: their
// numbers and the input and output of the register read, shared by the
// senders and the extension.
#pragma once

#include "win32/types.h"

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

static_assert(sizeof(QlReadRegisterInput) == 4);
static_assert(sizeof(QlReadRegisterOutput) == 4);

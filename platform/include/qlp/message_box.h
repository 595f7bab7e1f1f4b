// The message boxes' script and record (win32/message_box.h).
#pragma once

#include <string>
#include <vector>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

// One box as it was shown and answered.
struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int answer;
};

// The answers the next boxes take, in order: "ok", "cancel", "abort",
// "retry", "ignore", "yes", "no" (any case). Replaces the script, including
// what QL_MESSAGEBOX_ANSWERS gave.
QLP_API void setMessageBoxAnswers(std::vector<std::string> answers);
// The boxes shown since the last clear.
QLP_API std::vector<MessageBoxRecord> messageBoxes();
QLP_API void clearMessageBoxes();

}  // namespace qlp

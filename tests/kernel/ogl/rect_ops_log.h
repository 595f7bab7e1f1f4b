// The rectangle operations the extension ran, read back from the board's
// log of CPU register writes: each fill is known by its operation word and
// starts at its size register, each copy at its source register.
#pragma once

#include <cstdint>
#include <vector>

#include "qlp/board/board.h"
#include "qlp/board/machine.h"
#include "win32/types.h"

namespace qltest {

enum class RectOpKind : std::uint8_t {
  ClipPlaneFill,
  WindowIdFill,
  IdClear,
  MaskedFill,
  StencilFill,
  BufferCopy,
  MoveCopy
};

// A fill: the rectangle, value and mask (args 0-3, 4, 5). A copy: the
// destination rectangle and, for a move, its offset from the source (args
// 4 and 5).
struct RectOp {
  RectOpKind what;
  LONG args[6];
};

inline RECTL rectOf(const RectOp& op) { return RECTL{op.args[0], op.args[1], op.args[2], op.args[3]}; }

// The operations of one kind in the board's log, oldest first.
inline std::vector<RectOp> rectOps(RectOpKind what, unsigned boardIndex = 0) {
  struct FillWord {
    std::uint32_t operation;
    RectOpKind kind;
  };
  constexpr FillWord kFillWords[] = {{0x5160880, RectOpKind::ClipPlaneFill},
                                     {0x5110880, RectOpKind::WindowIdFill},
                                     {0x5111880, RectOpKind::IdClear},
                                     {0x5000880, RectOpKind::MaskedFill},
                                     {0x5150880, RectOpKind::StencilFill}};
  constexpr std::uint32_t kBackBufferBit = 0x4000;
  auto half = [](std::uint32_t word, bool high) {
    return static_cast<LONG>(static_cast<std::int16_t>(high ? word >> 16 : word & 0xFFFF));
  };
  std::uint32_t mask = 0, value = 0, operation = 0, position = 0, size = 0, drawConfig = 0;
  std::vector<RectOp> out;
  for (const qlp::board::LogEntry& e : qlp::board::machine().board(boardIndex).log()) {
    if (e.access != qlp::board::Access::Write) continue;
    const std::uint32_t v = e.value;
    const LONG x = half(position, true);
    const LONG y = half(position, false);
    const auto width = static_cast<LONG>(v >> 16);
    const auto height = static_cast<LONG>(v & 0xFFFF);
    switch (e.offset) {
      case 0xA0084C:
        mask = v;
        break;
      case 0xA0083C:
        value = v;
        break;
      case 0xA00804:
        operation = v;
        break;
      case 0xA00808:
        drawConfig = v;
        break;
      case 0xB20000:
        position = v;
        break;
      case 0xB24000:
        size = v;
        break;
      case 0xB24800:
        for (const FillWord& f : kFillWords) {
          if (f.operation == operation && f.kind == what) {
            out.push_back({what, {x, y, x + width, y + height, static_cast<LONG>(value), static_cast<LONG>(mask)}});
          }
        }
        break;
      case 0xB3CC10: {
        const RectOpKind kind = (drawConfig & kBackBufferBit) != 0 ? RectOpKind::BufferCopy : RectOpKind::MoveCopy;
        if (kind != what) break;
        const auto w = static_cast<LONG>(size >> 16);
        const auto h = static_cast<LONG>(size & 0xFFFF);
        out.push_back({what, {x, y, x + w, y + h, x - half(v, true), y - half(v, false)}});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace qltest

// The fill slots: solid, monochrome-pattern and colour-pattern fills and the
// two-colour gradient.
#include "talvor2d_drawing.h"

namespace qlnt::t2d {
namespace {

// Also the standing value of the pattern origin register, which is what patternOrigin gives for an
// origin of (0, 0).
constexpr ULONG kPatternOriginLow = 0x707;
// A colour pattern row's place in the pattern RAM: two words of a 16-byte
// row.
constexpr ULONG kColorPatternRowBytes = 16;
constexpr ULONG kGradientSetUp = 0x100005;
constexpr ULONG kGradientGo = 0x44;
// Half of kStepScale, thus half a colour level in the gradient's fixed-point format.
constexpr ULONG kColorHalf = 0x200000;
// One colour level, 1 << 22, the same scale as the start colours.
constexpr LONG kStepScale = 0x400000;

// The origin is negated and reduced modulo 8, the pattern's size. originX = 3 and originY = 10
// give 5 and 6, so the word is 0x06050707.
ULONG patternOrigin(const Op2dRequest& r) {
  return (static_cast<ULONG>(-r.originY) & 7) << 24 | (static_cast<ULONG>(-r.originX) & 7) << 16 | kPatternOriginLow;
}

// Callers set the mode, the ROP and the colours first, and include these two writes in their own
// credit.
void startFill(Engine2d& engine, const Op2dRequest& r) {
  engine.write(reg::kFillOrigin, packXY(r.destinationX, r.destinationY));
  engine.write(reg::kFillSize, packXY(r.width, r.height));
}

}  // namespace

// Slot 8.
LONG Talvor2dSolidFill(Device2dPdev* device, Op2dRequest* r) {
  // Also serves as the pattern pass of patternSourceRop, which puts each pass's ROP into the
  // request, so the ROP is taken from there.
  claimEngine(*device);
  Engine2d engine(*device->board);
  engine.takeCredit(5);
  engine.write(reg::kDestinationMode, modeFor(*device->board, kFillMode, r->destinationKind));
  engine.write(reg::kLogicOp, kRopTable[r->rop].logic);
  // A solid brush's colour is in the pattern union, not in the request's foreground field.
  engine.write(reg::kForeground, r->pattern.color);
  startFill(engine, *r);
  return 0;
}

// Slot 9.
LONG Talvor2dPatternFill(Device2dPdev* device, Op2dRequest* r) {
  claimEngine(*device);
  Engine2d engine(*device->board);
  // Eight pattern rows, five state writes and the two of startFill.
  engine.takeCredit(15);
  // Each row's eight pixels go in the top byte of its own word: 0xAA is written as 0xAA000000.
  for (std::uint32_t i = 0; i < 8; ++i) engine.write(reg::kPatternRam + 4 * i, ULONG{r->pattern.monoRows[i]} << 24);
  engine.write(reg::kDestinationMode, modeFor(*device->board, kPatternMode, r->destinationKind));
  engine.write(reg::kLogicOp, kRopTable[r->rop].logic);
  engine.write(reg::kPatternOrigin, patternOrigin(*r));
  engine.write(reg::kForeground, r->foreground);
  engine.write(reg::kBackground, r->background);
  startFill(engine, *r);
  return 0;
}

// Slot 10: 8 bits per pixel only. Row r's eight pixels go as two words, the
// first pixel in the top byte, to the pattern RAM at 16r and 16r + 4.
LONG Talvor2dColorPatternFill(Device2dPdev* device, Op2dRequest* r) {
  // Refused before the engine is claimed, so a fallback finds nothing changed.
  if (device->board->currentMode.bitsPerPixel != 8 || r->pattern.colorPattern == nullptr) return kCannotDo;
  claimEngine(*device);
  Engine2d engine(*device->board);
  // Sixteen pattern words, three state writes and the two of startFill.
  engine.takeCredit(21);
  const BYTE* p = r->pattern.colorPattern;
  for (std::uint32_t row = 0; row < 8; ++row) {
    for (std::uint32_t half = 0; half < 2; ++half) {
      // Row 2, second half, takes pattern bytes 20 to 23 and goes to pattern RAM offset 36.
      const BYTE* b = p + 8 * row + 4 * half;
      engine.write(reg::kPatternRam + kColorPatternRowBytes * row + 4 * half,
                   ULONG{b[0]} << 24 | ULONG{b[1]} << 16 | ULONG{b[2]} << 8 | b[3]);
    }
  }
  engine.write(reg::kDestinationMode, modeFor(*device->board, kColorPatternMode, r->destinationKind));
  engine.write(reg::kLogicOp, kRopTable[r->rop].logic);
  engine.write(reg::kPatternOrigin, patternOrigin(*r));
  startFill(engine, *r);
  return 0;
}

// Slot 11. An empty rectangle draws nothing (its span would divide by zero).
LONG Talvor2dGradientFill(Device2dPdev* device, Op2dRequest* r) {
  if (r->width <= 0 || r->height <= 0) return 0;
  claimEngine(*device);
  BoardInfo& board = *device->board;
  Engine2d engine(board);
  const bool vertical = (r->flags & kRequestVertical) != 0;
  const LONG span = vertical ? r->height : r->width;
  const BYTE* first = r->pattern.gradient;
  const BYTE* second = r->pattern.gradient + 4;
  // Red, green and blue: bytes 2, 1 and 0 of a vertex.
  constexpr int kChannel[3] = {2, 1, 0};
  // Pays for the whole unclipped path, including the start and the write that restores the control
  // register. The clipped path takes more as it goes.
  engine.takeCredit(23);
  // Must be read before the set-up value overwrites it; it is written back at the end.
  const ULONG saved = engine.read(reg::kGradientControl);
  engine.write(reg::kDestinationMode, modeFor(board, kFillMode, r->destinationKind));
  engine.write(reg::kLogicOp, reg::kLogicCopy);
  engine.write(reg::kGradientControl, kGradientSetUp);
  // Coordinates carry 16 fraction bits: x = 100 becomes 0x640000.
  const ULONG left = static_cast<ULONG>(r->destinationX) << 16;
  const ULONG right = static_cast<ULONG>(r->destinationX + r->width) << 16;
  const ULONG top = static_cast<ULONG>(r->destinationY) << 16;
  const ULONG bottom = static_cast<ULONG>(r->destinationY + r->height) << 16;
  // The first point is the top left corner; the other two are both the bottom right one.
  engine.write(reg::kGradientX, left);
  engine.write(reg::kGradientX + 4, right);
  engine.write(reg::kGradientX + 8, right);
  engine.write(reg::kGradientY, top);
  engine.write(reg::kGradientY + 4, bottom);
  engine.write(reg::kGradientY + 8, bottom);
  for (std::uint32_t i = 0; i < 3; ++i) engine.write(reg::kGradientZero + 4 * i, 0);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Starts half a level above the first vertex's colour: 128 gives 0x20000000 + 0x200000 =
    // 0x20200000.
    engine.write(reg::kGradientColor + 4 * i, ULONG{first[kChannel[i]]} << 22 | kColorHalf);
  }
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Multiplying first keeps the fraction, and the largest product, 255 * 0x400000, still fits a
    // signed LONG. From 0 to 255 over 100 pixels the step is 10695475; a falling channel gives a
    // negative step.
    const LONG step = (LONG{second[kChannel[i]]} - LONG{first[kChannel[i]]}) * kStepScale / span;
    engine.write((vertical ? reg::kGradientStepY : reg::kGradientStepX) + 4 * i, static_cast<ULONG>(step));
  }
  // No change across the other axis, so each line at right angles to the gradient has one colour.
  for (std::uint32_t i = 0; i < 3; ++i) engine.write((vertical ? reg::kGradientStepX : reg::kGradientStepY) + 4 * i, 0);
  if (r->table.clip.count != 0 && r->table.clip.rects != nullptr) {
    // The clip registers are read through their read addresses and put back after the loop, so
    // later drawing keeps the clip state it had.
    const ULONG enable = engine.read(reg::kClipRectEnableRead);
    const ULONG rect = engine.read(reg::kClipRect0Read);
    const ULONG rectEnd = engine.read(reg::kClipRect0EndRead);
    engine.takeCredit(1);
    engine.write(reg::kClipRectEnable, 1);
    for (BYTE i = 0; i < r->table.clip.count; ++i) {
      const RECTL& c = r->table.clip.rects[i];
      engine.takeCredit(3);
      engine.write(reg::kClipRect0, packXY(c.left, c.top));
      engine.write(reg::kClipRect0End, packXY(c.right, c.bottom));
      // Starts the same gradient once per clip rectangle. The points, colours and steps are not
      // set again, so the colours run on across the pieces.
      engine.write(reg::kGradientStart, kGradientGo);
    }
    // The three clip registers and the control register after the branch.
    engine.takeCredit(4);
    engine.write(reg::kClipRectEnable, enable);
    engine.write(reg::kClipRect0, rect);
    engine.write(reg::kClipRect0End, rectEnd);
  } else {
    engine.write(reg::kGradientStart, kGradientGo);
  }
  // The control register is written back through its write twin.
  engine.write(reg::kGradientControlWrite, saved);
  return 0;
}

// Slot 22.
LONG Talvor2dTextFillRect(Device2dPdev* device, LONG x, LONG y, LONG width, LONG height, ULONG color, ULONG kind) {
  // The same five writes as the solid fill, from plain arguments and always as a copy, since text
  // has no request to take a ROP from.
  claimEngine(*device);
  Engine2d engine(*device->board);
  engine.takeCredit(5);
  // The cast keeps the low byte, which includes bit 7, the bit modeFor tests for the second
  // buffer.
  engine.write(reg::kDestinationMode, modeFor(*device->board, kFillMode, static_cast<BYTE>(kind)));
  engine.write(reg::kLogicOp, reg::kLogicCopy);
  engine.write(reg::kForeground, color);
  engine.write(reg::kFillOrigin, packXY(x, y));
  engine.write(reg::kFillSize, packXY(width, height));
  return 0;
}

}  // namespace qlnt::t2d

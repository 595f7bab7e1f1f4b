// Glyphs and lines: the text slots (begin, glyphs, end) and polylines.
#include <algorithm>

#include "talvor2d_drawing.h"

namespace qlnt::t2d {
namespace {

// The top `count` bits of a word, all 32 for 0.
constexpr ULONG topBits(ULONG count) { return count == 0 ? 0xFFFFFFFFu : ~0u << (32 - count); }

// `count` bytes of a glyph row from its first, first in the top byte of a
// word, assembled byte by byte (never past the row).
ULONG rowWord(const BYTE* row, LONG count) {
  // Byte b lands at bit 24 - 8 * b, so three bytes 12 34 56 (hex) give 0x12345600. Positions past
  // `count` stay zero, and `count` must not exceed 4 or the shift turns negative.
  ULONG word = 0;
  for (LONG b = 0; b < count; ++b) word |= ULONG{row[b]} << (24 - 8 * b);
  return word;
}

// Reverses the four bytes: 0x00112233 becomes 0x33221100.
constexpr ULONG byteSwap(ULONG v) {
  return (v & 0xFF) << 24 | (v & 0xFF00) << 8 | (v >> 8 & 0xFF00) | v >> 24;
}

// Opens the window to the whole board again. Takes no credit itself, so the caller must reserve
// two for its writes.
void resetClipWindow(Engine2d& engine) {
  engine.write(reg::kClipWindowLow, 0);
  engine.write(reg::kClipEnd, engine.board().clipExtent);
}

}  // namespace

// Slot 24.
LONG Talvor2dTextBegin(Device2dPdev* device, LONG left, LONG top, LONG right, LONG bottom, ULONG color, ULONG kind) {
  // Leaves mode, colour, byte lanes and clip window in the engine for the glyph calls that follow.
  // Talvor2dTextDrawGlyphs sets none of these, so it depends on this call having run first.
  claimEngine(*device);
  Engine2d engine(*device->board);
  engine.takeCredit(6);
  engine.write(reg::kDestinationMode, modeFor(*device->board, kTextMode, static_cast<BYTE>(kind)));
  engine.write(reg::kLogicOp, reg::kLogicCopy);
  engine.write(reg::kForeground, color);
  engine.write(reg::kByteLanes, reg::kLanesIdentity);
  engine.write(reg::kClipWindowLow, packXY(left, top));
  engine.write(reg::kClipEnd, packXY(right, bottom));
  return 0;
}

// Slot 23: one glyph, rows padded to bytes. Wide glyphs go row by row
// through the host data port, glyphs of 17 to 32 pixels a row per word, and
// narrow ones two or four rows per word.
LONG Talvor2dTextDrawGlyphs(Device2dPdev* device, LONG x, LONG y, LONG width, LONG height, const BYTE* glyph) {
  // Empty glyphs are dropped before the engine is claimed. The width arithmetic below also relies
  // on a positive width.
  if (width <= 0 || height <= 0 || glyph == nullptr) return 0;
  claimEngine(*device);
  Engine2d engine(*device->board);
  const LONG rowBytes = (width + 7) / 8;
  // Covers the used bits of a row's last word. Width 40 gives 40 & 31 = 8 and so 0xFF000000; width
  // 32 gives 0, which topBits turns into a full mask.
  const ULONG mask = topBits(static_cast<ULONG>(width) & 31);
  engine.takeCredit(1);
  engine.write(reg::kGlyphMask, mask);
  if (width > 32) {
    const LONG words = (width + 31) / 32;
    for (LONG row = 0; row < height; ++row) {
      // Widened before the multiplication so that a tall glyph's offset is not computed in 32 bits
      // on a 64-bit build.
      const BYTE* bits = glyph + static_cast<std::ptrdiff_t>(row) * rowBytes;
      engine.takeCredit(5 + words);
      // The host target takes y as packXY's first argument and x as its second, the reverse of
      // kFillOrigin below. Each row is aimed and opened anew.
      engine.write(reg::kHostTarget, packXY(y + row, x));
      engine.write(reg::kHostOpen, 0);
      // The full words of a row need all 32 bits, so the mask is opened for them and narrowed
      // again just before the last word.
      engine.write(reg::kGlyphMask, 0xFFFFFFFF);
      for (LONG w = 0; w + 1 < words; ++w) engine.write(reg::kHostData, rowWord(bits + 4 * w, 4));
      engine.write(reg::kGlyphMask, mask);
      const LONG last = 4 * (words - 1);
      // The last word may have fewer than four bytes in the glyph. For width 40, rowBytes is 5 and
      // `last` is 4, so one byte is read and the rest of the word is zero.
      engine.write(reg::kHostData, rowWord(bits + last, std::min<LONG>(4, rowBytes - last)));
    }
    engine.takeCredit(1);
    engine.write(reg::kHostTarget, 0);
  } else if (width > 16) {
    const LONG bytes = width > 24 ? 4 : 3;
    engine.takeCredit(2);
    engine.write(reg::kHostTarget, packXY(y, x));
    engine.write(reg::kHostOpen, 0);
    // Here the target is set once for the whole glyph; the rows then follow through kHostRows, one
    // word each.
    for (LONG row = 0; row < height; ++row) {
      engine.takeCredit(1);
      engine.write(reg::kHostRows, rowWord(glyph + static_cast<std::ptrdiff_t>(row) * rowBytes, std::min(bytes, rowBytes)));
    }
    engine.takeCredit(1);
    engine.write(reg::kHostTarget, 0);
  } else {
    const bool narrow = width <= 8;
    // A row of up to 8 pixels is one byte, and one of 9 to 16 pixels is two, hence four or two
    // rows to a 32-bit word.
    const LONG rowsPerWord = narrow ? 4 : 2;
    engine.takeCredit(2);
    engine.write(reg::kFillOrigin, packXY(x, y));
    engine.write(reg::kGlyphSize, packXY(width, height));
    for (LONG first = 0; first < height; first += rowsPerWord) {
      ULONG word = 0;
      // Stops at the glyph's height, so a last word that is only partly filled keeps zeros in its
      // low bits. A narrow glyph of 10 rows takes three words holding 4, 4 and 2 rows.
      for (LONG i = 0; i < rowsPerWord && first + i < height; ++i) {
        const BYTE* row = glyph + static_cast<std::ptrdiff_t>(first + i) * rowBytes;
        const ULONG bits = narrow ? row[0] : ULONG{row[0]} << 8 | (rowBytes > 1 ? row[1] : 0);
        // The earliest row goes to the top: shifts 24, 16, 8, 0 for narrow glyphs and 16, 0 for
        // wide ones.
        word |= bits << (narrow ? 24 - 8 * i : 16 - 16 * i);
      }
      engine.takeCredit(1);
      // The first word of a glyph has its own port, and later words use the plain one.
      const std::uint32_t port = first == 0 ? (narrow ? reg::kGlyphNarrowFirst : reg::kGlyphWideFirst)
                                            : (narrow ? reg::kGlyphNarrow : reg::kGlyphWide);
      engine.write(port, word);
    }
  }
  return 0;
}

// Slot 25.
LONG Talvor2dTextEnd(Device2dPdev* device) {
  claimEngine(*device);
  Engine2d engine(*device->board);
  engine.takeCredit(3);
  // Undoes the identity lanes set by Talvor2dTextBegin; other depths leave the register alone. The
  // three credits cover this write and the two of the window reset.
  if (device->board->currentMode.bitsPerPixel == 32) engine.write(reg::kByteLanes, reg::kLanesSwapped);
  resetClipWindow(engine);
  return 0;
}

// Slot 26: one polyline; the figure's start is kept for a later close.
LONG Talvor2dDrawLines(Device2dPdev* device, LineRequest* r) {
  if (r->count == 0 || r->points == nullptr) return 0;
  claimEngine(*device);
  BoardInfo& board = *device->board;
  Engine2d engine(board);
  if (r->clip != nullptr) {
    engine.takeCredit(2);
    engine.write(reg::kClipWindowLow, packXY(r->clip->left, r->clip->top));
    engine.write(reg::kClipEnd, packXY(r->clip->right, r->clip->bottom));
  }
  engine.takeCredit(3);
  engine.write(reg::kDestinationMode, modeFor(board, kLineMode, r->destinationKind));
  engine.write(reg::kLogicOp, kRopTable[r->rop].logic);
  engine.write(reg::kLineColor, byteSwap(r->color));
  ULONG next = 0;
  // A request that continues a figure skips this, so its first point is already a line target and
  // board.lineStart keeps the start from an earlier call.
  if ((r->flags & kLineStartsFigure) != 0 || (r->flags & kLineContinues) == 0) {
    board.lineStart = packXY(r->points[0].x, r->points[0].y);
    engine.takeCredit(1);
    engine.write(reg::kFillOrigin, board.lineStart);
    next = 1;
  }
  for (ULONG i = next; i < r->count; ++i) {
    engine.takeCredit(1);
    engine.write(reg::kLineTo, packXY(r->points[i].x, r->points[i].y));
  }
  if ((r->flags & kLineCloses) != 0) {
    engine.takeCredit(1);
    // The start comes from the board and not from points[0], which in a continued request is just
    // another point along the way.
    engine.write(reg::kLineTo, board.lineStart);
  }
  if (r->clip != nullptr) {
    // Only a request that narrowed the window has to open it again.
    engine.takeCredit(2);
    resetClipWindow(engine);
  }
  return 0;
}

}  // namespace qlnt::t2d

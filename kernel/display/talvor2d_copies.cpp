// The copy slots: engine copies and blends within video memory, the CPU's
// copies between host memory and video memory (through the frame buffer or
// the screen window), translated copies and the expansion of 1-bit sources.
#include <cstring>
#include <vector>

#include "talvor2d_drawing.h"

namespace qlnt::t2d {
namespace {

// SRCCOPY's ROP byte; the screen-to-memory, plain memory-to-screen and indexed copies refuse every
// other ROP.
constexpr BYTE kCopyRop = 0xCC;
// kKeyOnCpu with bit 0x40 added, the bit that is also the whole of reg::kFragmentDefault.
constexpr ULONG kKeyOn = 0x20040;
constexpr ULONG kKeyOnCpu = 0x20000;
// Loop steps, not a unit of time: the real length depends on the processor.
constexpr unsigned kConstantAlphaDelay = 99'999;
constexpr ULONG kKeyMask32 = 0x808080;
constexpr ULONG kKeyMask8 = 0x80;

// The screen window's and the frame buffer's rows.
std::size_t windowStride(const BoardInfo& board) { return std::size_t{2048} * bytesPerPixel(board); }

// Steps by the mode's own stride, not by the window's fixed 2048 pixels. At 32 bits per pixel, x =
// 10 and y = 2 give 2 * stride + 40 bytes, plus kSecondBufferOffset when the kind has the
// second-buffer bit.
BYTE* frameBufferAt(const BoardInfo& board, BYTE kind, LONG x, LONG y) {
  BYTE* base = board.frameBufferAddress;
  if ((kind & kKindSecondBuffer) != 0) base += kSecondBufferOffset;
  return base + static_cast<std::ptrdiff_t>(y) * board.currentMode.stride +
         static_cast<std::ptrdiff_t>(x) * bytesPerPixel(board);
}

// The read mode of an engine copy: the source's buffers, or the first alone
// while GDI draws into every buffer.
ULONG readModeFor(const BoardInfo& board, BYTE sourceKind) {
  // A source that names the second buffer skips this branch, since modeFor already narrows it to
  // that buffer.
  if (drawingAll(board) && (sourceKind & kKindSecondBuffer) == 0) {
    // Of a word with both buffer bits (0xC000) only 0x4000 stays, the mirror of modeFor, which
    // keeps 0x8000 for the second buffer.
    return board.engineConfig[kSourceMode] & ~0x8000u;
  }
  return modeFor(board, kSourceMode, sourceKind);
}

// Callers write the modes and the logic op first and count these three writes in their own
// takeCredit. The destination goes into the same origin register that the fills use.
void startCopy(Engine2d& engine, const Op2dRequest& r) {
  engine.write(reg::kCopySource, packXY(r.sourceX, r.sourceY));
  engine.write(reg::kFillOrigin, packXY(r.destinationX, r.destinationY));
  engine.write(reg::kCopySize, packXY(r.width, r.height));
}

// The empty asm with a memory clobber keeps the compiler from dropping a loop that otherwise has
// no effect.
void delaySteps(unsigned steps) {
  for (unsigned i = 0; i < steps; ++i) asm volatile("" ::: "memory");
}

// The blend state of a request: alpha (per pixel or constant) or colour key.
void writeBlend(Engine2d& engine, const Op2dRequest& r, bool engineCopy) {
  // Callers reserve the credit for the longest path: five writes for a colour key in an engine
  // copy, four for one from the CPU. Alpha needs one or two.
  const BoardInfo& board = engine.board();
  if ((r.flags & kRequestAlphaBlend) != 0) {
    if ((r.flags & kRequestPerPixelAlpha) != 0) {
      engine.write(reg::kLogicOp, reg::kBlendPerPixel);
    } else {
      engine.write(reg::kLogicOp, reg::kBlendConstant);
      // A constant-alpha request carries its alpha in the low byte of the pattern colour, which
      // moves to the top byte: 0x80 becomes 0x80000000.
      engine.write(reg::kConstantAlpha, (r.pattern.color & 0xFF) << 24);
      if (engineCopy) delaySteps(kConstantAlphaDelay);
    }
  } else {
    if (engineCopy) engine.write(reg::kLogicOp, reg::kLogicCopy);
    engine.write(reg::kFragmentMode, engineCopy ? kKeyOn : kKeyOnCpu);
    // The key is a single colour, so the low and high bounds are equal; it travels in the
    // request's foreground field.
    engine.write(reg::kKeyLow, r.foreground);
    engine.write(reg::kKeyHigh, r.foreground);
    engine.write(reg::kKeyMask, board.currentMode.bitsPerPixel == 32 ? kKeyMask32 : kKeyMask8);
  }
}

// The rows of a host bitmap written into the screen window from its start.
void writeRows(const BoardInfo& board, const Op2dRequest& r) {
  // Window rows start at column 0, because the place on the screen comes from kHostTarget, which
  // the caller must have set. At 32 bits per pixel, row 3 goes to offset 3 * 8192 = 24576. A row
  // wider than 2048 pixels would run into the next one.
  const std::size_t rowBytes = static_cast<std::size_t>(r.width) * bytesPerPixel(board);
  const BYTE* from = r.sourceBits + static_cast<std::ptrdiff_t>(r.sourceY) * r.sourceStride +
                     static_cast<std::ptrdiff_t>(r.sourceX) * bytesPerPixel(board);
  for (LONG row = 0; row < r.height; ++row) {
    writeWindow(board, static_cast<std::size_t>(row) * windowStride(board), from + static_cast<std::ptrdiff_t>(row) * r.sourceStride,
                rowBytes);
  }
}

// Negative sizes count as empty too; cast to size_t for a byte count, they would become huge.
bool emptyRequest(const Op2dRequest& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

// Slot 12.
LONG Talvor2dCopyScreenToScreen(Device2dPdev* device, Op2dRequest* r) {
  // patternSourceRop calls back here with the pattern flag cleared and a simpler ROP, so the
  // recursion is one level deep. ROP 0xB8, for example, becomes a pattern pass 0x5A, this copy
  // with 0x88, and 0x5A again.
  if ((r->flags & kRequestReadsPattern) != 0) return patternSourceRop(device, r, Talvor2dCopyScreenToScreen);
  // Comes before any credit is taken: a change of context rewrites the standing registers and
  // resets the credit count.
  claimEngine(*device);
  const BoardInfo& board = *device->board;
  Engine2d engine(*device->board);
  engine.takeCredit(6);
  // Both sides start from the kSourceMode word, but only the read side is narrowed to one buffer
  // while GDI draws into all of them.
  engine.write(reg::kCopyDestinationMode, modeFor(board, kSourceMode, r->destinationKind));
  engine.write(reg::kSourceMode, readModeFor(board, r->sourceKind));
  engine.write(reg::kLogicOp, kRopTable[r->rop].logic);
  startCopy(engine, *r);
  return 0;
}

// Slots 13 and 14.
LONG Talvor2dBlendScreenToScreen(Device2dPdev* device, Op2dRequest* r) {
  claimEngine(*device);
  const BoardInfo& board = *device->board;
  Engine2d engine(*device->board);
  // Two modes, up to five blend writes, three for the copy and the final reset. An alpha blend
  // uses fewer, which leaves the cached count too low and at worst brings the next refresh
  // forward.
  engine.takeCredit(11);
  engine.write(reg::kCopyDestinationMode, modeFor(board, kSourceMode, r->destinationKind));
  engine.write(reg::kSourceMode, readModeFor(board, r->sourceKind));
  writeBlend(engine, *r, true);
  startCopy(engine, *r);
  // Back to the standing value, so that the colour key does not stay on for later operations that
  // never write this register.
  engine.write(reg::kFragmentMode, reg::kFragmentDefault);
  return 0;
}

// Slot 15: ROP 0xCC only.
LONG Talvor2dCopyScreenToMemory(Device2dPdev* device, Op2dRequest* r) {
  if (r->rop != kCopyRop) return kCannotDo;
  if (emptyRequest(*r)) return 0;
  claimEngine(*device);
  const BoardInfo& board = *device->board;
  Engine2d engine(*device->board);
  engine.takeCredit(3);
  // A read takes one buffer whether or not GDI draws into all of them: the second if the source
  // names it, otherwise the word without bit 0x8000.
  const ULONG mode = (r->sourceKind & kKindSecondBuffer) != 0 ? modeFor(board, kDestinationMode, r->sourceKind)
                                                               : board.engineConfig[kDestinationMode] & ~0x8000u;
  engine.write(reg::kDestinationMode, mode);
  engine.write(reg::kLogicOp, reg::kLogicCopy);
  // The host target has y in the high half and x in the low, the reverse of the copy registers: x
  // = 100, y = 50 gives 0x00320064.
  engine.write(reg::kHostTarget, packXY(r->sourceY, r->sourceX));
  // Stands between aiming the window and the first read through it; the reads must not move ahead
  // of the target write.
  postingDelay();
  const std::size_t rowBytes = static_cast<std::size_t>(r->width) * bytesPerPixel(board);
  BYTE* to = r->destinationBits + static_cast<std::ptrdiff_t>(r->destinationY) * r->destinationStride +
             static_cast<std::ptrdiff_t>(r->destinationX) * bytesPerPixel(board);
  for (LONG row = 0; row < r->height; ++row) {
    readWindow(board, static_cast<std::size_t>(row) * windowStride(board), to + static_cast<std::ptrdiff_t>(row) * r->destinationStride,
               rowBytes);
  }
  engine.takeCredit(1);
  // Zero is this register's standing value, which ends the window's use as a view of the source.
  engine.write(reg::kHostTarget, 0);
  // Asking for zero sets no minimum, so this just replaces the cached count with what the FIFO
  // status reports. Window accesses are not counted by takeCredit.
  engine.refreshCredit(0);
  return 0;
}

// Slot 16: ROP 0xCC only; the CPU writes the frame buffer.
LONG Talvor2dCopyMemoryToScreen(Device2dPdev* device, Op2dRequest* r) {
  if (r->rop != kCopyRop) return kCannotDo;
  if (emptyRequest(*r)) return 0;
  BoardInfo& board = *device->board;
  // No engine register is written for the copy, so the context need not be claimed, but drawing
  // already queued must finish first or it could land over the CPU's pixels.
  waitIdle(board);
  const std::size_t rowBytes = static_cast<std::size_t>(r->width) * bytesPerPixel(board);
  const BYTE* from = r->sourceBits + static_cast<std::ptrdiff_t>(r->sourceY) * r->sourceStride +
                     static_cast<std::ptrdiff_t>(r->sourceX) * bytesPerPixel(board);
  for (LONG row = 0; row < r->height; ++row) {
    // Addressed directly, the pixels reach one buffer only, the one the destination kind selects.
    std::memcpy(frameBufferAt(board, r->destinationKind, r->destinationX, r->destinationY + row),
                from + static_cast<std::ptrdiff_t>(row) * r->sourceStride, rowBytes);
  }
  postingDelay();
  Engine2d(board).refreshCredit(0);
  return 0;
}

// Slot 16 while GDI draws into every buffer: any ROP, through the screen
// window, once per buffer when the ROP reads what it draws over.
LONG Talvor2dCopyMemoryToScreenAll(Device2dPdev* device, Op2dRequest* r) {
  if ((r->flags & kRequestReadsPattern) != 0) return patternSourceRop(device, r, Talvor2dCopyMemoryToScreenAll);
  if (emptyRequest(*r)) return 0;
  claimEngine(*device);
  const BoardInfo& board = *device->board;
  Engine2d engine(*device->board);
  const ULONG mode = modeFor(board, kDestinationMode, r->destinationKind);
  // A ROP that reads the destination needs each buffer's own old pixels, so one packed write to
  // both buffers will not do. Other ROPs give both the same result in one pass.
  const bool twice = (kRopTable[r->rop].operands & kRequestReadsDestination) != 0 && bothBuffers(mode) &&
                     r->destinationKind == kKindScreen;
  // For buffer bits 0xC000 the first pass keeps 0x4000 and the second 0x8000. Without the split,
  // the first entry is the unchanged word and the second is not used.
  const ULONG passes[2] = {twice ? mode & ~0x8000u : mode, (mode & ~0xC000u) | 0x8000};
  for (unsigned pass = 0; pass < (twice ? 2u : 1u); ++pass) {
    engine.takeCredit(3);
    engine.write(reg::kDestinationMode, passes[pass]);
    engine.write(reg::kLogicOp, kRopTable[r->rop].logic);
    engine.write(reg::kHostTarget, packXY(r->destinationY, r->destinationX));
    // The host rows are sent again in full for each pass.
    writeRows(board, *r);
  }
  if (twice) {
    engine.takeCredit(1);
    // The last pass left the second buffer selected alone; this puts back the word that covers
    // both.
    engine.write(reg::kDestinationMode, mode);
  }
  // Comes after the last window write and before the target is cleared, since those pixels still
  // depend on the target.
  postingDelay();
  engine.takeCredit(1);
  engine.write(reg::kHostTarget, 0);
  engine.refreshCredit(0);
  return 0;
}

// Slots 17 and 18: a host source of the destination's format.
LONG Talvor2dBlendMemoryToScreen(Device2dPdev* device, Op2dRequest* r) {
  if (emptyRequest(*r)) return 0;
  claimEngine(*device);
  const BoardInfo& board = *device->board;
  Engine2d engine(*device->board);
  const ULONG mode = modeFor(board, kDestinationMode, r->destinationKind);
  // Only alpha mixes in the destination's old pixels. A colour key merely decides whether a source
  // pixel is written, so one pass serves both buffers.
  const bool twice =
      bothBuffers(mode) && r->destinationKind == kKindScreen && (r->flags & kRequestAlphaBlend) != 0;
  const ULONG passes[2] = {twice ? mode & ~0x8000u : mode, (mode & ~0xC000u) | 0x8000};
  for (unsigned pass = 0; pass < (twice ? 2u : 1u); ++pass) {
    // Covers the mode, the target and the at most four writes of writeBlend for a CPU source.
    engine.takeCredit(7);
    engine.write(reg::kDestinationMode, passes[pass]);
    engine.write(reg::kHostTarget, packXY(r->destinationY, r->destinationX));
    writeBlend(engine, *r, false);
    writeRows(board, *r);
  }
  if (twice) {
    engine.takeCredit(1);
    engine.write(reg::kDestinationMode, mode);
  }
  postingDelay();
  engine.takeCredit(2);
  engine.write(reg::kHostTarget, 0);
  engine.write(reg::kFragmentMode, reg::kFragmentDefault);
  return 0;
}

// Slot 19: each source byte through the translation vector (ROP 0xCC only).
LONG Talvor2dCopyIndexedToScreen(Device2dPdev* device, Op2dRequest* r) {
  if (r->rop != kCopyRop || r->table.translation == nullptr) return kCannotDo;
  if (emptyRequest(*r)) return 0;
  BoardInfo& board = *device->board;
  waitIdle(board);
  const bool deep = board.currentMode.bitsPerPixel == 32;
  for (LONG row = 0; row < r->height; ++row) {
    // The source has one byte per pixel at every screen depth, so sourceX is not scaled.
    const BYTE* from = r->sourceBits + static_cast<std::ptrdiff_t>(r->sourceY + row) * r->sourceStride + r->sourceX;
    BYTE* to = frameBufferAt(board, r->destinationKind, r->destinationX, r->destinationY + row);
    for (LONG x = 0; x < r->width; ++x) {
      // Indexed by a whole byte, so the vector must hold 256 entries.
      const ULONG value = r->table.translation[from[x]];
      if (deep) {
        std::memcpy(to + 4 * x, &value, 4);
      } else {
        // Below 32 bits per pixel only the low byte of the entry is used.
        to[x] = static_cast<BYTE>(value);
      }
    }
  }
  postingDelay();
  Engine2d(board).refreshCredit(0);
  return 0;
}

// Slot 21: a 1-bit source, each row from the 32-bit word that holds its
// first pixel (first pixel in the word's top bit), the clip window keeping
// the rectangle.
LONG Talvor2dExpandMonoToScreen(Device2dPdev* device, Op2dRequest* r) {
  if ((r->flags & kRequestReadsPattern) != 0) return patternSourceRop(device, r, Talvor2dExpandMonoToScreen);
  if (emptyRequest(*r)) return 0;
  claimEngine(*device);
  const BoardInfo& board = *device->board;
  Engine2d engine(*device->board);
  engine.takeCredit(7);
  const ULONG corner = packXY(r->destinationX, r->destinationY);
  engine.write(reg::kClipWindowLow, corner);
  // The sum adds both halves at once: a corner of (100, 50) and a size of 20 by 10 end at (120,
  // 60), one past the last pixel.
  engine.write(reg::kClipEnd, corner + packXY(r->width, r->height));
  engine.write(reg::kDestinationMode, modeFor(board, kExpandMode, r->destinationKind));
  engine.write(reg::kLogicOp, kRopTable[r->rop].logic);
  engine.write(reg::kForeground, r->foreground);
  engine.write(reg::kBackground, r->background);
  // The words below are built with the first pixel in the top bit, so the lanes must not be
  // swapped as they are at 32 bits per pixel.
  engine.write(reg::kByteLanes, reg::kLanesIdentity);
  // With sourceX = 37 and width = 30 the pixels are 37 to 66: firstWord is 1, words is 2 and
  // lastByte is 8.
  const LONG firstWord = r->sourceX >> 5;
  const LONG words = ((r->sourceX + r->width - 1) >> 5) - firstWord + 1;
  // The bytes of the row that hold its pixels; the word's others are 0.
  const LONG lastByte = (r->sourceX + r->width - 1) >> 3;
  for (LONG row = 0; row < r->height; ++row) {
    const BYTE* bits = r->sourceBits + static_cast<std::ptrdiff_t>(r->sourceY + row) * r->sourceStride;
    engine.takeCredit(2 + words);
    // The row starts at its word's first bit, so the target moves left by the bits skipped, 5 for
    // sourceX = 37. The clip window drops those and the spare bits at the end.
    engine.write(reg::kHostTarget, packXY(r->destinationY + row, r->destinationX - (r->sourceX & 31)));
    engine.write(reg::kHostOpen, 0);
    for (LONG w = 0; w < words; ++w) {
      ULONG word = 0;
      for (LONG b = 0; b < 4; ++b) {
        const LONG at = 4 * (firstWord + w) + b;
        // Stops reads past the row's last byte. In the example, the second word takes byte 8 and
        // leaves bytes 9 to 11 as zero.
        if (at <= lastByte) word |= ULONG{bits[at]} << (24 - 8 * b);
      }
      engine.write(reg::kHostData, word);
    }
  }
  engine.takeCredit(4);
  // At 8 bits per pixel the identity order is already the standing one, so one of the four credits
  // goes unused.
  if (board.currentMode.bitsPerPixel == 32) engine.write(reg::kByteLanes, reg::kLanesSwapped);
  // The clip window goes back to its standing extent; otherwise later drawing would be cut to this
  // rectangle.
  engine.write(reg::kClipWindowLow, 0);
  engine.write(reg::kClipEnd, board.clipExtent);
  engine.write(reg::kHostTarget, 0);
  engine.refreshCredit(0);
  return 0;
}

}  // namespace qlnt::t2d

// The module's blits: fills, copies with or without a source key, and
// enlarging stretches, which read the source back a strip at a time
// through the DMA blocks and write it row by row with the engine's scaled
// block transfer.
#include <algorithm>
#include <cstring>

#include "dsm/dsm_command.h"
#include "ddraw_image.h"

namespace qldd {
namespace {

// Carries out DirectDraw blits by programming the engine's registers. The entry point, blit, first
// refuses what it does not handle, then checks the rectangles, then takes one of three paths: a
// fill, a plain copy or an enlarging Stretch. Fills and copies are a few register writes. A
// stretch goes from the frame buffer into block A, through the processor into block C, and from
// there back to the engine one row at a time. Source keying is switched on around the copy or
// stretch and off again before blit returns.
constexpr LONG kFillCredit = 5;
constexpr LONG kCopyCredit = 5;
// A stretch no wider than this many times the source.
constexpr LONG kMaxStretch = 16;
// Wider sources are cut to this many pixels per row before the strip size is worked out.
constexpr LONG kWidestStretchRow = 1600;
constexpr std::uint32_t kStripBytes = 6144;
// The size of the program readStrip builds: six 32-bit words.
constexpr std::uint32_t kProgramBytes = 24;

// 0 means that the format has no masks here; blit then leaves the mask register as it is.
std::uint32_t keyMasksOf(ULONG formatCode) {
  switch (formatCode) {
    case 8:
    case kFormatRgb8:
      return 0x800000C0;
    case kFormat4444:
    case kFormat555:
    case kFormat565:
    case kFormat1555:
    case kFormat4444Alpha:
      return 0x8000C0C0;
    case kFormat8888:
    case kFormat8888Alpha:
      return 0x80C0C0C0;
    default:
      return 0;
  }
}

// y is cut to 16 bits so that a negative one cannot spill into x: (3, -1) packs to 0x0003FFFF.
constexpr std::uint32_t packXY(LONG x, LONG y) {
  return static_cast<std::uint32_t>(x) << 16 | (static_cast<std::uint32_t>(y) & 0xFFFF);
}

// A surface's rectangle on the engine: its buffer, and x and y within it.
struct Place {
  unsigned buffer;
  LONG x;
  LONG y;
  LONG width;
  LONG height;
};

// The rectangle is relative to the surface, so the surface's own position is added. A rectangle
// turned over gives a negative size, which blit must reject.
Place placeOf(const DdSurfaceDescription& s, const RECTL& r) {
  return {bufferOf(s), static_cast<LONG>(s.x) + r.left, static_cast<LONG>(rowOf(s)) + r.top, r.right - r.left,
          r.bottom - r.top};
}

// Two rectangles overlap unless one lies wholly beside the other (touching
// counts as overlap).
bool overlap(const Place& a, const Place& b) {
  if (a.buffer != b.buffer) return false;
  // The comparisons are strict: x 0 with width 10 against x 10 counts as overlap, since 10 < 10 is
  // false. Erring this way costs only the slower buffered path.
  return !(a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y);
}

// One enlargement, used once: row_ and f_ advance as rows are written. The constructor divides by
// the source's width and height, so both must be nonzero, and possible() must hold before run(),
// which uses both blocks unchecked.
class Stretch {
 public:
  Stretch(DdHalModule& module, const DdBlitRequest& request, const Place& to, const Place& from)
      : board_(*module.board),
        regs_(board_),
        p_(privateOf(module)),
        pool_(*board_.poolInterface),
        a_(board_.dmaBlocks[kDmaBlockA]),
        c_(board_.dmaBlocks[kDmaBlockC]),
        to_(to),
        from_(from),
        logic_(request.logicCode) {
    const bool bytePixels = request.source->bitsPerPixel == 8;
    const LONG granule = bytePixels ? 32 : 8;
    // The row is rounded up to whole granules: 100 pixels become 128 at one byte each, or 104
    // otherwise. Pixels that are not one byte wide are counted as four, so those 104 take 416
    // bytes.
    rowWidth_ = (std::min(from.width, kWidestStretchRow) + granule - 1) / granule * granule;
    rowBytes_ = static_cast<std::uint32_t>(bytePixels ? rowWidth_ : 4 * rowWidth_);
    // Whole rows per strip: 6144 / 416 gives 14. A row above 6144 bytes, such as 1600 four-byte
    // pixels, gives 0, which possible() reports.
    strip_ = kStripBytes / rowBytes_;
    // The steps are ratios scaled by 1024, taken for a slightly enlarged width. From 100 to 250
    // pixels, e is 250 + 2 + 1 = 253, c_steps_ is 2590 and d_steps_ is 404.
    const LONG e = to.width + to.width / from.width + 1;
    c_steps_ = static_cast<std::uint32_t>(1024.0 * e / from.width);
    d_steps_ = static_cast<std::uint32_t>(1024.0 * from.width / e);
    v_ = static_cast<float>(to.height + 1) / static_cast<float>(from.height);
    row_ = to.y;
  }

  // A strip of the source that holds no row cannot be read.
  bool possible() const { return strip_ != 0 && a_ != nullptr && c_ != nullptr; }

  void run(bool overlapping) {
    regs_.write(reg::kReadMode, p_.destinationMode[from_.buffer]);
    regs_.write(reg::kLogicOp, logic_);
    const auto sh = static_cast<std::uint32_t>(from_.height);
    // With overlap, rows written for one strip could destroy source rows that a later strip has
    // still to read.
    if (overlapping) {
      runThroughBuffer(sh);
      return;
    }
    std::uint32_t r = 0;
    readStrip(r);
    while (r < sh) {
      // A must hold the finished read before it is copied. C must be free too, because it carried
      // the program that started that read and is now overwritten with pixels.
      waitBlock(a_);
      waitBlock(c_);
      const std::uint32_t k = std::min(strip_, sh - r);
      std::memcpy(c_->systemAddress, a_->systemAddress, std::size_t{rowBytes_} * strip_);
      writeStrip(k);
      r += strip_;
      if (r < sh) readStrip(r);
    }
  }

 private:
  void waitBlock(PoolBlock* block) { pool_.waitBlock(pool_.context, block); }

  // The k rows from source row r into block A.
  void readStrip(std::uint32_t r) {
    // The last strip may be short: at 14 rows a strip, a height of 100 leaves 2 rows at r = 98.
    const std::uint32_t k = std::min(strip_, static_cast<std::uint32_t>(from_.height) - r);
    // C may still be feeding rows of the previous strip to the engine; the program must not
    // overwrite them.
    waitBlock(c_);
    regs_.write(reg::kDrawMode, p_.copyMode[from_.buffer]);
    // Three pairs of a one-register header and its value: the flags, the size as width and rows,
    // and the source position of this strip.
    const std::uint32_t program[] = {dsmCommandHeader(1, reg::kReadBackFlags),
                                     0,
                                     dsmCommandHeader(1, reg::kReadBackSize),
                                     static_cast<std::uint32_t>(rowWidth_) << 16 | k,
                                     dsmCommandHeader(1, reg::kSourcePosition),
                                     packXY(from_.x, from_.y + static_cast<LONG>(r))};
    std::memcpy(c_->systemAddress, program, sizeof program);
    waitBlock(a_);
    const PoolPairRequest pair{a_, rowBytes_ * k, 0, c_, kProgramBytes, 0};
    pool_.submitBlockPair(pool_.context, &pair);
  }

  // The k rows held in block C, each as many times as the vertical ratio
  // gives, into the destination clipped to its rectangle.
  void writeStrip(std::uint32_t k) {
    // The engine must be idle before the clip and scale registers change, or drawing already
    // queued would run with the new values. The old clip is kept to be put back at the end.
    waitIdle(board_);
    const ULONG clipLow = regs_.read(reg::kClipLow);
    const ULONG clipHigh = regs_.read(reg::kClipHigh);
    // The clip is needed because the scaled rows overshoot: the steps assume a width above the
    // real one, and the rows sent can outnumber the height.
    regs_.write(reg::kClipLow, packXY(to_.x, to_.y));
    regs_.write(reg::kClipHigh, packXY(to_.x + to_.width, to_.y + to_.height));
    regs_.write(reg::kDrawMode, p_.destinationMode[to_.buffer]);
    // Both steps share one word, 16 bits each. The width limit in blit keeps c_steps_ within its
    // half: 1 pixel to 15 gives e = 31 and a step of 31744.
    regs_.write(reg::kScaleSteps, d_steps_ << 16 | (c_steps_ & 0xFFFF));
    regs_.write(reg::kWriteControl, p_.pixelSize | reg::kScaleOn);
    // Drawing starts left of the destination by the whole part of the step, 2 pixels for 2590, but
    // not left of column 0.
    const LONG lead = static_cast<LONG>(c_steps_ / 1024);
    const auto startX = static_cast<std::uint32_t>(std::max<LONG>(0, to_.x - lead));
    std::uint32_t offset = 0;
    for (std::uint32_t j = 0; j < k; ++j) {
      // The fraction left over from earlier rows decides when a row is repeated once more. From
      // height 2 to 4, v_ is 5 / 2 = 2.5: the first row goes out 2 times and leaves 0.5, the
      // second 3 times. f_ and row_ are members so that this carries on across strips.
      const auto times = static_cast<unsigned>(f_ + v_);
      for (unsigned t = 0; t < times; ++t) {
        waitBlock(c_);
        // The low ten bits are the step's fraction, 542 for 2590. The start word is written anew
        // for each row sent.
        regs_.write(reg::kScaleStart, 0x80000000u | (c_steps_ & 0x3FF) << 5);
        PoolTransferRequest transfer{};
        transfer.block = c_;
        transfer.words[0] = startX;
        transfer.words[1] = static_cast<std::uint32_t>(row_) & 0xFFFF;
        transfer.words[2] = rowBytes_;
        transfer.words[3] = 1;
        transfer.words[4] = rowBytes_;
        transfer.offset = offset;
        pool_.startBlockTransfer(pool_.context, &transfer);
        ++row_;
      }
      f_ = f_ + v_ - static_cast<float>(static_cast<unsigned>(v_));
      if (f_ >= 1.0f) f_ -= 1.0f;
      offset += rowBytes_;
    }
    // The rows must be drawn before the clip is restored and scaling is switched off, as both
    // apply to the transfers still under way.
    waitIdle(board_);
    regs_.write(reg::kClipLow, clipLow);
    regs_.write(reg::kClipHigh, clipHigh);
    regs_.write(reg::kScaleSteps, reg::kScaleIdleSteps);
    regs_.write(reg::kScaleStart, reg::kScaleIdleStart);
    regs_.write(reg::kWriteControl, p_.pixelSize);
  }

  // Source and destination overlap: the whole source is read into a kernel
  // buffer first.
  void runThroughBuffer(std::uint32_t sh) {
    const std::size_t bytes = std::size_t{sh} * rowBytes_;
    auto* buffer = static_cast<std::uint8_t*>(EngAllocMem(0, static_cast<ULONG>(bytes), kDdTag));
    if (buffer == nullptr) return;
    // All reads finish before the first write; merging the two loops would bring back the overlap
    // problem. The buffer belongs to this method, which frees it at the end.
    for (std::uint32_t r = 0; r < sh; r += strip_) {
      const std::uint32_t k = std::min(strip_, sh - r);
      readStrip(r);
      waitBlock(a_);
      std::memcpy(buffer + std::size_t{r} * rowBytes_, a_->systemAddress, std::size_t{k} * rowBytes_);
    }
    for (std::uint32_t r = 0; r < sh; r += strip_) {
      const std::uint32_t k = std::min(strip_, sh - r);
      waitBlock(c_);
      std::memcpy(c_->systemAddress, buffer + std::size_t{r} * rowBytes_, std::size_t{k} * rowBytes_);
      writeStrip(k);
    }
    EngFreeMem(buffer);
  }

  BoardInfo& board_;
  Registers regs_;
  DdPrivateBlock& p_;
  PoolInterface& pool_;
  PoolBlock* a_;
  PoolBlock* c_;
  Place to_;
  Place from_;
  ULONG logic_;
  LONG rowWidth_ = 0;
  std::uint32_t rowBytes_ = 0;
  std::uint32_t strip_ = 0;
  std::uint32_t c_steps_ = 0;
  std::uint32_t d_steps_ = 0;
  float v_ = 0;
  float f_ = 0;
  LONG row_ = 0;
};

bool keyed(ULONG flags) { return (flags & (kBlitSourceKey | kBlitSourceKeyRange)) != 0; }

}  // namespace

// kModuleNotHandled hands the blit back to DirectDraw through DdBlt, while kModuleFailed becomes
// DDERR_INVALIDPARAMS there. Refusals come before the first drawing register is written.
LONG blit(DdHalModule* module, const DdBlitRequest* request) {
  const ULONG m = request->flags;
  const DdSurfaceDescription& destination = *request->destination;
  if ((m & (kBlitConvert | kBlitShrink)) != 0 || (destination.flags & kSurfaceInVideoMemory) == 0) {
    return kModuleNotHandled;
  }
  const Access access(*module);
  DdPrivateBlock& p = privateOf(*module);
  const Registers regs(*module->board);
  const Place to = placeOf(destination, request->destinationRect);
  // The rectangles come from the program as given: one turned over is
  // refused, an empty one draws nothing. Neither may reach the engine, whose
  // size words would read a negative size as a vast one.
  if (to.width < 0 || to.height < 0) return kModuleFailed;
  if (to.width == 0 || to.height == 0) return kModuleOk;

  if ((m & (kBlitFill | kBlitNoSource)) != 0) {
    regs.takeCredit(kFillCredit);
    // The fill size counts a 16-bit pixel as two units, so 100 pixels give 200; the position stays
    // in pixels.
    const LONG width = destination.bitsPerPixel == 16 ? 2 * to.width : to.width;
    regs.write(reg::kFillMode, p.fillMode[to.buffer]);
    regs.write(reg::kLogicOp, request->logicCode);
    // A blit without source or fill colour writes 0 here, leaving the result to the logic code.
    regs.write(reg::kFillColor, (m & kBlitFill) != 0 ? request->fillColor : 0);
    regs.write(reg::kRectPosition, packXY(to.x, to.y));
    regs.write(reg::kFillSize, packXY(width, to.height));
    return kModuleOk;
  }

  if (request->source == nullptr || (request->source->flags & kSurfaceInVideoMemory) == 0) return kModuleNotHandled;
  const Place from = placeOf(*request->source, request->sourceRect);
  if (from.width < 0 || from.height < 0) return kModuleFailed;
  // This must precede the ratio test and the Stretch constructor, since both divide by the
  // source's size.
  if (from.width == 0 || from.height == 0) return kModuleOk;
  const bool stretching = (m & kBlitEnlarge) != 0;
  // The limit is on the width alone and uses the whole quotient: 10 pixels to 159 gives 15 and
  // passes, to 160 gives 16 and is declined.
  if (stretching && to.width / from.width >= kMaxStretch) return kModuleNotHandled;
  Stretch stretch(*module, *request, to, from);
  if (stretching && !stretch.possible()) return kModuleNotHandled;

  // Between here and the reset below there must be no return, or keying would stay on for later
  // drawing.
  if (keyed(m)) {
    regs.write(reg::kFragmentMode, reg::kKeyed);
    if (const std::uint32_t masks = keyMasksOf(destination.formatCode); masks != 0) regs.write(reg::kKeyMasks, masks);
    regs.write(reg::kKeyHigh, request->sourceKey.dwColorSpaceHighValue);
    regs.write(reg::kKeyLow, request->sourceKey.dwColorSpaceLowValue);
  }
  if (!stretching) {
    regs.takeCredit(kCopyCredit);
    regs.write(reg::kDrawMode, p.sourceMode[to.buffer]);
    regs.write(reg::kReadMode, p.sourceMode[from.buffer]);
    regs.write(reg::kLogicOp, request->logicCode);
    regs.write(reg::kRectPosition, packXY(to.x, to.y));
    regs.write(reg::kCopySource, packXY(from.x, from.y));
    regs.write(reg::kCopySize, packXY(to.width, to.height));
  } else {
    stretch.run(overlap(to, from));
  }
  if (keyed(m)) regs.write(reg::kFragmentMode, reg::kUnkeyed);
  return kModuleOk;
}

}  // namespace qldd

// The DirectDraw image's own records and the functions its files share: the
// private block of the HAL module, the surface description the callbacks
// build, the blit request, the capability block and the engine's registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/directdraw.h"
#include "ddk/hal.h"
#include "display/dd_hal_context.h"
#include "display/pdev.h"
#include "display/utility.h"
#include "qlp/limits.h"

// The board's registers, by their offset from the start of the register BAR.
namespace qldd::reg {
inline constexpr std::uint32_t kScanLine = 0x800070;  // bits 0-11 line, 12-13 field (2 in display)
inline constexpr std::uint32_t kFragmentMode = 0xA00404;
inline constexpr std::uint32_t kFillMode = 0xA00804;
inline constexpr std::uint32_t kDrawMode = 0xA00808;
inline constexpr std::uint32_t kReadMode = 0xA0080C;
inline constexpr std::uint32_t kFillColor = 0xA0083C;
inline constexpr std::uint32_t kWriteControl = 0xA00858;
inline constexpr std::uint32_t kEngineStatus = 0xA41400;  // bit 24 busy
inline constexpr std::uint32_t kFifoStatus = 0xA41440;
inline constexpr std::uint32_t kVerticalSync = 0xAC1020;  // 1: hold the engine until the next vertical blank
inline constexpr std::uint32_t kScaleSteps = 0xAC1030;
inline constexpr std::uint32_t kScaleStart = 0xAC1034;
inline constexpr std::uint32_t kClipLow = 0xAC1050;
inline constexpr std::uint32_t kClipHigh = 0xAC1054;
inline constexpr std::uint32_t kLogicOp = 0x921110;
inline constexpr std::uint32_t kKeyHigh = 0x921170;
inline constexpr std::uint32_t kKeyLow = 0x921174;
inline constexpr std::uint32_t kKeyMasks = 0x921178;
inline constexpr std::uint32_t kShownBuffer = 0x921300;  // window identifier 0: 2 front, 3 second buffer
inline constexpr std::uint32_t kRectPosition = 0xB20000;
inline constexpr std::uint32_t kFillSize = 0xB24800;
inline constexpr std::uint32_t kCopySize = 0xB24C00;
inline constexpr std::uint32_t kReadBackFlags = 0xB3C000;
inline constexpr std::uint32_t kReadBackSize = 0xB3C008;
inline constexpr std::uint32_t kCopySource = 0xB3C010;
inline constexpr std::uint32_t kSourcePosition = 0xB3CC10;

inline constexpr std::uint32_t kBusy = 1u << 24;
inline constexpr std::uint32_t kScaleIdleSteps = 0x04000400;
inline constexpr std::uint32_t kScaleIdleStart = 0x80008000;
inline constexpr std::uint32_t kScaleOn = 0x8;  // of 0xA00858
inline constexpr std::uint32_t kKeyed = 0x20040;  // 0xA00404 while a keyed copy runs
inline constexpr std::uint32_t kUnkeyed = 0x40;
}  // namespace qldd::reg

namespace qldd {

// The tag of the image's allocations.
inline constexpr ULONG kDdTag = 'F' | 'P' << 8 | '1' << 16 | ' ' << 24;

// The waits, each bounded by its own limit.
inline constexpr qlp::PollLimit kEnginePoll{"directdraw.engine", 20'000'000};
inline constexpr qlp::PollLimit kBlankPoll{"directdraw.verticalBlank", 20'000'000};
inline constexpr qlp::PollLimit kFifoPoll{"directdraw.fifo", 1'000'000};

// The private block of the HAL module (48 bytes).
struct DdPrivateBlock {
  std::uint32_t destinationMode[2];  // front, second buffer
  std::uint32_t sourceMode[2];
  std::uint32_t fillMode[2];
  std::uint32_t copyMode[2];
  std::uint32_t pixelSize;
  std::uint32_t flipPending;
  std::uint32_t flipLine;
  std::uint32_t flipField;
};
static_assert(sizeof(DdPrivateBlock) == 48);

// Surface description flags.
inline constexpr ULONG kSurfacePrimary = 0x1;
inline constexpr ULONG kSurfaceVisible = 0x2;
inline constexpr ULONG kSurfaceInVideoMemory = 0x4;
inline constexpr ULONG kSurfaceOverlay = 0x1000;
// The second buffer starts this far into the frame buffer; a surface there
// has a y of kSecondBufferRow or more.
inline constexpr FLATPTR kSecondBufferOffset = 0x1000000;
inline constexpr ULONG kSecondBufferRow = 2048;
inline constexpr ULONG kRowMask = 0x7FF;

}  // namespace qldd

struct DdSurfaceDescription {
  ULONG flags;
  std::uint8_t* address;  // the video-memory offset plus the context's last mapping address
  ULONG formatCode;
  ULONG bitsPerPixel;
  LONG pitch;
  ULONG reserved;
  ULONG height;
  ULONG width;
  ULONG y;
  ULONG x;
};

// The module's blit request.
struct DdBlitRequest {
  ULONG flags;  // kBlit* and the key bits
  const DdSurfaceDescription* destination;
  const DdSurfaceDescription* source;  // or null
  RECTL destinationRect;
  RECTL sourceRect;
  ULONG fillColor;
  ULONG logicCode;
  DDCOLORKEY destinationKey;
  DDCOLORKEY sourceKey;
};

namespace qldd {

// Request flags.
inline constexpr ULONG kBlitSourceKey = 0x1;
inline constexpr ULONG kBlitSourceKeyRange = 0x2;
inline constexpr ULONG kBlitDestinationKey = 0x4;
inline constexpr ULONG kBlitDestinationKeyRange = 0x8;
inline constexpr ULONG kBlitStretchWider = 0x10;       // a whole multiple
inline constexpr ULONG kBlitStretchTaller = 0x20;
inline constexpr ULONG kBlitStretchWiderPart = 0x40;   // not a whole multiple
inline constexpr ULONG kBlitStretchTallerPart = 0x80;
inline constexpr ULONG kBlitEnlarge = 0xF0;
inline constexpr ULONG kBlitShrink = 0xF00;
inline constexpr ULONG kBlitRop = 0x10000000;
inline constexpr ULONG kBlitConvert = 0x20000000;
inline constexpr ULONG kBlitFill = 0x40000000;
inline constexpr ULONG kBlitNoSource = 0x80000000;

// Module answers.
inline constexpr LONG kModuleOk = 0;
inline constexpr LONG kModuleFailed = -1;
inline constexpr LONG kModuleNotHandled = -2;

// The capability block's template and the words the callbacks read.
inline constexpr std::size_t kCapsOverlayKeys = 0;
inline constexpr std::size_t kCapsBlit = 2;
inline constexpr std::size_t kCapsOverlay = 6;
inline constexpr std::size_t kCapsFourCc = 7;
inline constexpr std::size_t kCapsMaxOverlays = 8;
inline constexpr std::size_t kCapsStretch = 10;
inline constexpr std::size_t kCapsAlignSource = 11;
inline constexpr std::size_t kCapsAlignDestination = 12;
inline constexpr std::size_t kCapsRops = 14;
extern const std::uint32_t kCapabilityTemplate[kDdCapabilityWords];

// Surface format codes.
inline constexpr ULONG kFormatRgb8 = 16;
inline constexpr ULONG kFormat4444 = 32;
inline constexpr ULONG kFormat555 = 64;
inline constexpr ULONG kFormat565 = 128;
inline constexpr ULONG kFormat888 = 256;
inline constexpr ULONG kFormat8888 = 512;
inline constexpr ULONG kFormat1555 = 1024;
inline constexpr ULONG kFormat4444Alpha = 2048;
inline constexpr ULONG kFormat8888Alpha = 4096;
ULONG formatCodeOf(const DDPIXELFORMAT& format);
// The display's pixel format in the current mode.
DDPIXELFORMAT displayPixelFormat(const BoardInfo& board);

// The context of a PDEV, and of a callback's DirectDraw object.
inline DdHalContext& contextOf(PDev& pdev) { return *pdev.ddEntries.context; }
DdHalContext* contextOf(const DD_DIRECTDRAW_GLOBAL* dd);
inline DdPrivateBlock& privateOf(DdHalModule& module) { return *static_cast<DdPrivateBlock*>(module.privateBlock); }
inline DdHalContext& contextOfModule(DdHalModule& module) {
  return *reinterpret_cast<DdHalContext*>(reinterpret_cast<std::uint8_t*>(&module) - offsetof(DdHalContext, module));
}

// The board's registers, and the FIFO credit kept in BoardInfo.
class Registers {
 public:
  explicit Registers(BoardInfo& board)
      : board_(board), base_(static_cast<std::uint8_t*>(board.rangeList[1].virtualAddress)) {}
  ULONG read(std::uint32_t r) const { return READ_REGISTER_ULONG(at(r)); }
  void write(std::uint32_t r, ULONG value) const { WRITE_REGISTER_ULONG(at(r), value); }
  // Before n register writes.
  void takeCredit(LONG n) const;
  BoardInfo& board() const { return board_; }

 private:
  volatile ULONG* at(std::uint32_t r) const { return reinterpret_cast<volatile ULONG*>(base_ + r); }
  BoardInfo& board_;
  std::uint8_t* base_;
};

// The HAL descriptor: the steps DdGetDirectDrawInfo and
// DdDisableDirectDraw take (hal_module.cpp, driver_info.cpp).
struct DdHalDescriptor {
  const char* name;
  std::uint32_t zero;
  std::uint32_t privateBytes;
  void (*queryCaps)(DdHalContext& context);
  LONG (*enable)(DdHalModule& module);
  void (*invalidateFifo)(DdHalModule& module);
  void (*disable)(DdHalModule& module);
  ULONG (*queryHeapCount)(const BoardInfo& board);
  ULONG (*fillHeapList)(const BoardInfo& board, VIDEOMEMORY* heaps);
};
extern const DdHalDescriptor kHalDescriptor;

// The descriptor's steps and the module's slots.
void queryCaps(DdHalContext& context);
ULONG queryHeapCount(const BoardInfo& board);
ULONG fillHeapList(const BoardInfo& board, VIDEOMEMORY* heaps);
LONG enableModule(DdHalModule& module);
void disableModule(DdHalModule& module);
void invalidateFifo(DdHalModule& module);
LONG setupMode(DdHalModule* module);
LONG beginAccess(DdHalModule* module);
LONG endAccess(DdHalModule* module);
LONG isBusy(DdHalModule* module);
void copyFrameBufferRange(DdHalModule* module, MemoryRange* range);
LONG unsupported(DdHalModule* module, const void* request);
// beginAccess and endAccess around a scope.
class Access {
 public:
  explicit Access(DdHalModule& module) : module_(module) { beginAccess(&module_); }
  ~Access() { endAccess(&module_); }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

 private:
  DdHalModule& module_;
};
void waitIdle(BoardInfo& board);

// Flips and the beam (flip.cpp).
LONG flip(DdHalModule* module, const DdSurfaceDescription* current, const DdSurfaceDescription* target);
LONG flipStatus(DdHalModule* module);
LONG waitVerticalBlank(DdHalModule* module, ULONG mode);

// Blits (blit.cpp).
LONG blit(DdHalModule* module, const DdBlitRequest* request);

// The buffer of a surface (0 front, 1 second) and its row in that buffer.
constexpr unsigned bufferOf(const DdSurfaceDescription& s) { return s.y >= kSecondBufferRow ? 1 : 0; }
constexpr ULONG rowOf(const DdSurfaceDescription& s) { return s.y >= kSecondBufferRow ? (s.y & kRowMask) : s.y; }

}  // namespace qldd

// What the 2D module's drawing slots share: the registers they program, the
// mode word a request's buffers select, packed positions, and the CPU's way
// through the screen window.
#pragma once

#include <cstdint>

#include "drawing_requests.h"
#include "talvor2d.h"

namespace qlnt::t2d {

namespace reg {
inline constexpr std::uint32_t kFragmentMode = 0xA00404;
inline constexpr std::uint32_t kGradientControl = 0x90040C;
inline constexpr std::uint32_t kGradientControlWrite = 0xA0040C;
inline constexpr std::uint32_t kCopyDestinationMode = 0xA00808;
inline constexpr std::uint32_t kHostTarget = 0xA00818;
inline constexpr std::uint32_t kGlyphMask = 0xA0082C;
inline constexpr std::uint32_t kClipRectEnable = 0xA0086C;
inline constexpr std::uint32_t kClipRectEnableRead = 0x92086C;
inline constexpr std::uint32_t kPatternOrigin = 0xA00874;
inline constexpr std::uint32_t kClipRect0 = 0xA00900;
inline constexpr std::uint32_t kClipRect0End = 0xA00904;
inline constexpr std::uint32_t kClipRect0Read = 0x920900;
inline constexpr std::uint32_t kClipRect0EndRead = 0x920904;
inline constexpr std::uint32_t kPatternRam = 0x901100;
inline constexpr std::uint32_t kGradientStart = 0x900120;
inline constexpr std::uint32_t kGradientX = 0x9000C0;
inline constexpr std::uint32_t kGradientY = 0x9000E0;
inline constexpr std::uint32_t kGradientZero = 0x900100;
inline constexpr std::uint32_t kGradientColor = 0x900140;
inline constexpr std::uint32_t kGradientStepX = 0x900160;
inline constexpr std::uint32_t kGradientStepY = 0x900180;
inline constexpr std::uint32_t kConstantAlpha = 0x92111C;
inline constexpr std::uint32_t kKeyLow = 0x921170;
inline constexpr std::uint32_t kKeyHigh = 0x921174;
inline constexpr std::uint32_t kKeyMask = 0x921178;
inline constexpr std::uint32_t kHostOpen = 0xAC1000;
inline constexpr std::uint32_t kClipWindowLow = 0xAC1050;
inline constexpr std::uint32_t kHostData = 0xA60000;
inline constexpr std::uint32_t kHostRows = 0xA68000;
inline constexpr std::uint32_t kGlyphSize = 0xB24000;
inline constexpr std::uint32_t kCopySize = 0xB24C00;
inline constexpr std::uint32_t kLineTo = 0xB25400;
inline constexpr std::uint32_t kLineColor = 0xB28000;
inline constexpr std::uint32_t kGlyphWide = 0xB28400;
inline constexpr std::uint32_t kGlyphWideFirst = 0xB28500;
inline constexpr std::uint32_t kGlyphNarrow = 0xB28480;
inline constexpr std::uint32_t kGlyphNarrowFirst = 0xB28580;
inline constexpr std::uint32_t kCopySource = 0xB3C010;
inline constexpr std::uint32_t kDmaStatus = 0x641100;

inline constexpr ULONG kLanesIdentity = 0xE4E4E4E4;
inline constexpr ULONG kLanesSwapped = 0x1B1B1B1B;
inline constexpr ULONG kBlendPerPixel = 0x215;
inline constexpr ULONG kBlendConstant = 0x2EF;
inline constexpr ULONG kLogicCopy = 3;
inline constexpr ULONG kFragmentDefault = 0x40;
inline constexpr ULONG kIdleStatus = 0xF010;
}  // namespace reg

// The request answer of a slot that cannot do it.
inline constexpr LONG kCannotDo = -2;

// x << 16 | y of two signed coordinates, each kept to its 16 bits.
constexpr ULONG packXY(LONG x, LONG y) {
  return (static_cast<ULONG>(x) & 0xFFFF) << 16 | (static_cast<ULONG>(y) & 0xFFFF);
}

// A mode word with the buffers a kind selects: the second buffer alone for
// kinds with bit 7, the word as it is otherwise.
ULONG modeFor(const BoardInfo& board, ModeWord word, BYTE kind);
// While GDI draws into every buffer.
inline bool drawingAll(const BoardInfo& board) { return (board.gdiBufferFlags & 1) != 0; }
// Whether a mode word selects both buffers of a packed operation.
inline bool bothBuffers(ULONG word) { return (word & 0xC000) == 0xC000 && (word & 0x7000000) != 0; }
inline ULONG bytesPerPixel(const BoardInfo& board) { return board.currentMode.bitsPerPixel / 8u; }

// The CPU's view of the screen window (reached through the register
// accessors) and of the frame buffer.
std::uint8_t* screenWindow(const BoardInfo& board);
// Copies bytes from and to the screen window, at `offset` bytes from its start.
void readWindow(const BoardInfo& board, std::size_t offset, BYTE* to, std::size_t bytes);
void writeWindow(const BoardInfo& board, std::size_t offset, const BYTE* from, std::size_t bytes);
// One read of the posting-delay port.
void postingDelay();

// The slots the pattern-source decomposition runs as its source pass.
using SourcePass = LONG (*)(Device2dPdev* device, Op2dRequest* request);
LONG patternSourceRop(Device2dPdev* device, Op2dRequest* request, SourcePass sourcePass);

LONG Talvor2dSolidFill(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dPatternFill(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dColorPatternFill(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dGradientFill(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dCopyScreenToScreen(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dBlendScreenToScreen(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dCopyScreenToMemory(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dBlendMemoryToScreen(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dCopyIndexedToScreen(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dExpandMonoToScreen(Device2dPdev* device, Op2dRequest* request);
LONG Talvor2dTextFillRect(Device2dPdev* device, LONG x, LONG y, LONG width, LONG height, ULONG color, ULONG kind);
LONG Talvor2dTextBegin(Device2dPdev* device, LONG left, LONG top, LONG right, LONG bottom, ULONG color, ULONG kind);
LONG Talvor2dTextDrawGlyphs(Device2dPdev* device, LONG x, LONG y, LONG width, LONG height, const BYTE* glyph);
LONG Talvor2dTextEnd(Device2dPdev* device);
LONG Talvor2dDrawLines(Device2dPdev* device, LineRequest* request);
LONG Talvor2dSetPointerShape(Device2dPdev* device, PointerRecord* pointer);
void Talvor2dMovePointer(Device2dPdev* device, PointerRecord* pointer);
void Talvor2dSetPalette(Device2dPdev* device, ULONG first, ULONG count, const PALETTEENTRY* entries);
void Talvor2dSetGammaRamp(Device2dPdev* device, const USHORT* red, const USHORT* green, const USHORT* blue);
void Talvor2dBeginCpuAccess(Device2dPdev* device, ULONG destinationKind, ULONG sourceKind);
void Talvor2dEndCpuAccess(Device2dPdev* device, ULONG destinationKind, ULONG sourceKind);

inline constexpr qlp::PollLimit kIdlePoll{"display.cpuAccess", 1'000'000};

}  // namespace qlnt::t2d

// What the files of the kernel OpenGL extension share: its kernel memory,
// the state it keeps per board, the one lock of its entry points, the
// engine's registers, and the operations each file provides to the others.
//
// The display driver enters the image once per board (fp14_init) and calls
// its entries with a PDEV, a surface or the board record; every entry finds
// the board's state from there. Nothing is kept image-wide except the lock
// and the published client addresses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "ddk/eng.h"
#include "ddk/hal.h"
#include "display/board_record.h"
#include "display/pdev.h"
#include "display/utility.h"
#include "texture_manager.h"

namespace qlkx {

// Kernel memory of the extension carries the tag "Dph" and a NUL; the user
// colour table, which the display driver also reads, carries "FP1 ".
inline constexpr ULONG kOglTag = 'D' | 'p' << 8 | 'h' << 16;
inline constexpr ULONG kColorTableTag = 'F' | 'P' << 8 | '1' << 16 | ' ' << 24;

struct KernelFree {
  void operator()(void* block) const { EngFreeMem(block); }
};
template <typename T>
using KernelPtr = std::unique_ptr<T, KernelFree>;

template <typename T>
KernelPtr<T> allocateZeroed(std::size_t bytes = sizeof(T), ULONG tag = kOglTag) {
  return KernelPtr<T>(static_cast<T*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), tag)));
}

// Registers by their offset from the start of the register BAR.
namespace reg {
inline constexpr std::uint32_t kBoardTag = 0x000000;
inline constexpr std::uint32_t kBoardIdentity = 0x641C2C;  // device id in bits 16-31
inline constexpr std::uint32_t kEngineStart = 0x643C00;
inline constexpr std::uint32_t kGeometryUnits = 0xEE233C;
inline constexpr std::uint32_t kGeometryLast = 0xCB0038;
inline constexpr std::uint32_t kGeometryMode = 0xEE231C;
inline constexpr std::uint32_t kTextureStatus = 0x4E1018;
inline constexpr std::uint32_t kColorIndex = 0x800020;
inline constexpr std::uint32_t kColorData = 0x800024;
inline constexpr std::uint32_t kWindowIdType = 0x921200;     // + 4 x slot
inline constexpr std::uint32_t kWindowIdDisplayed = 0x921300;  // + 4 x slot
inline constexpr std::uint32_t kDrawBufferSelect = 0xE0081C;
inline constexpr std::uint32_t kFragmentModeDirect = 0xA00404;
inline constexpr std::uint32_t kWriteMask = 0xA0084C;
inline constexpr std::uint32_t kOrigin = 0xA00818;
inline constexpr std::uint32_t kClipWindowLow = 0xAC1050;
inline constexpr std::uint32_t kClipWindowHigh = 0xAC1054;
// The configuration words of the pixel operations: what they write, what
// they read, and the write control (bit 0: rows count upwards).
inline constexpr std::uint32_t kDrawConfig = 0xA00808;
inline constexpr std::uint32_t kReadConfig = 0xA0080C;
inline constexpr std::uint32_t kWriteControl = 0xA00858;
// The fill unit (value, position, size: the size starts the fill), the
// read-back unit, and the source position that starts a copy or a read-back.
inline constexpr std::uint32_t kFillValue = 0xA0083C;
inline constexpr std::uint32_t kRectPosition = 0xB20000;
inline constexpr std::uint32_t kFillSize = 0xB24800;
inline constexpr std::uint32_t kReadBackFlags = 0xB3C000;
inline constexpr std::uint32_t kReadBackSize = 0xB3C008;
inline constexpr std::uint32_t kSourcePosition = 0xB3CC10;
inline constexpr std::uint32_t kLastRegister = 0xFFFFFC;
}  // namespace reg

// A configuration word's buffers and layout (bits 12 to 21), and the fill
// unit's colour fill of them.
inline constexpr DWORD kConfigBuffersAndLayout = 0x3FF000;
inline constexpr DWORD kColourFillBits = 0x5000880;
constexpr DWORD colourFillOf(DWORD config) { return (config & kConfigBuffersAndLayout) | kColourFillBits; }

// The register aperture of BoardInfo lies this far into the register BAR.
inline constexpr std::uintptr_t kApertureOffset = 0x400000;
// The texture window lies this far into range 1 (the register BAR).
inline constexpr std::uintptr_t kTextureWindowOffset = 0x380000;

// A register word of two 16-bit halves, x << 16 | y: each half is cut to its
// 16 bits, so that a negative or wide coordinate never reaches the other.
constexpr std::uint32_t packXY(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint32_t>(x) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(y) & 0xFFFF);
}

// A 64-bit value cut to the range of a LONG.
constexpr std::int32_t clampToLong(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A rectangle [left, right) x [top, bottom) in screen pixels, wide enough
// that no sum of client values overflows.
struct Box {
  std::int64_t left;
  std::int64_t top;
  std::int64_t right;
  std::int64_t bottom;

  constexpr bool empty() const { return right <= left || bottom <= top; }
  constexpr std::uint32_t topLeft() const { return packXY(clampToLong(left), clampToLong(top)); }
  constexpr std::uint32_t bottomRight() const { return packXY(clampToLong(right), clampToLong(bottom)); }
  constexpr RECTL rect() const {
    return RECTL{clampToLong(left), clampToLong(top), clampToLong(right), clampToLong(bottom)};
  }
};

constexpr Box boxOf(const RECTL& r) { return Box{r.left, r.top, r.right, r.bottom}; }

constexpr Box intersect(const Box& a, const Box& b) {
  return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
}

// The engine of one board, through the register base fp14_init computed.
class OglEngine {
 public:
  explicit OglEngine(BoardInfo& board) : board_(board) {}
  ULONG read(std::uint32_t r) const { return READ_REGISTER_ULONG(at(r)); }
  void write(std::uint32_t r, ULONG value) const { WRITE_REGISTER_ULONG(at(r), value); }
  // Until the engine is idle (the utility image's bounded wait).
  void waitIdle() const {
    if (PoolInterface* pool = board_.poolInterface) pool->waitIdle(pool->context);
  }

 private:
  volatile ULONG* at(std::uint32_t r) const { return reinterpret_cast<volatile ULONG*>(board_.registerBase + r); }
  BoardInfo& board_;
};

// A register an operation borrows: read at one address before it, written
// back at the other when it ends.
struct SavedRegister {
  std::uint32_t readAt;
  std::uint32_t writeAt;
};

// The registers of a table, saved while the object lives.
template <std::size_t N>
class SavedRegisters {
 public:
  SavedRegisters(const OglEngine& engine, const SavedRegister (&registers)[N]) : engine_(engine), registers_(registers) {
    for (std::size_t i = 0; i < N; ++i) values_[i] = engine.read(registers[i].readAt);
  }
  ~SavedRegisters() {
    for (std::size_t i = 0; i < N; ++i) engine_.write(registers_[i].writeAt, values_[i]);
  }
  SavedRegisters(const SavedRegisters&) = delete;
  SavedRegisters& operator=(const SavedRegisters&) = delete;

 private:
  const OglEngine& engine_;
  const SavedRegister (&registers_)[N];
  ULONG values_[N] = {};
};

struct KernelContext;

// What the extension keeps of one board.
struct OglBoard {
  BoardRecord* record;  // null until fp14_init ran for the board
  TextureManager textures;
  std::uint32_t accumulationTiles;  // 0: accumulation in software
  KernelContext* contexts;          // the board's kernel contexts, newest first
};

// The lock every entry point takes: the boards' states are reached from
// each board's calls, which GDI serialises per device, and this keeps the
// image's own tables consistent when two boards call at once.
std::mutex& imageLock();

// The thread that, holding the lock, calls into the system for work that
// comes back into the image (an engine recovery's mode change, the
// clean-up of a driver object it deletes): that work runs under the lock
// the thread holds and takes none. (No thread-local storage: the image is
// loaded at run time.)
void markLockedCaller(bool on);
bool isLockedCaller();

// The state of a board: the slot of its board index.
OglBoard& oglBoardOf(const BoardRecord& record);
// The board's state when fp14_init ran for this very record, else null.
OglBoard* boardFor(BoardRecord* record);
// The board record of a PDEV or of a surface, or null.
BoardRecord* recordOfPdev(DHPDEV pdev);
BoardRecord* recordOfSurface(SURFOBJ* surface);

// The screen as the current mode has it.
inline bool isPalettized(const BoardInfo& board) { return board.currentMode.bitsPerPixel == 8; }
inline bool isWide(const BoardInfo& board) { return board.currentMode.width == 1600; }

// Image entry, settings and mode changes.
void InitOpenGlEngine(OglBoard& board);
ULONG SetupHardwareAccumulation(OglBoard& board);
// The variant code before the hardware accumulation set-up adjusts it.
std::uint32_t entryVariantCode(const BoardInfo& board);

// Entries of OglEntries.
LONG OglDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd);
BOOL OglSetPixelFormat(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd);
BOOL OglSwapBuffers(SURFOBJ* pso, WNDOBJ* pwo);
ULONG OglEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG OglInUse(BoardRecord* board);
void OglModeChanged(BoardRecord* board, UCHAR engineReset);

// Pixel formats: whether the template of that index in the current mode's
// group is double-buffered (false for an index beyond the group).
bool isDoubleBufferedFormat(const BoardInfo& board, ULONG index);

// Windows (the record and its identifier are in window_record.h).
bool createWindow(OglBoard& board, SURFOBJ* surface, HWND hwnd, LONG index, const PIXELFORMATDESCRIPTOR& descriptor);
void WindowChanged(WNDOBJ* pwo, FLONG fl);
void ReprogramWindowIds(BoardInfo& board);

// Texture memory (the manager's operations that the code above calls).
void initialiseTextureMemory(OglBoard& board);
// A display mode change that reset the engine: every descriptor that holds
// blocks is freed, without reading back.
void evictAllTextures(OglBoard& board);
// Every texture of the process goes (its release request, or its end).
void releaseProcessTextures(OglBoard& board, std::uint32_t process);
// The MRU setting, read at every context creation.
void setMruMode(OglBoard& board, bool on);

// Hardware accumulation tiles: 1 when placed, 0 when not (nothing is left
// behind then). The texture is `width` x `height` texels, the height
// doubled when the screen's tiles leave no room for the spare one.
ULONG createAccumulationTiles(OglBoard& board, std::uint32_t across, std::uint32_t down, std::uint32_t width,
                              std::uint32_t height);
void freeAccumulationTiles(OglBoard& board);

// glAccum while the tiles are armed. The texture holds the accumulation
// over the screen divided by the context's weight, as long as every value
// has the weight's sign: operations that keep it so run on the engine, the
// others (a sign that would change, a rectangle smaller than the window
// that would change the weight, a clear to a colour) take the window's
// buffer in memory, after the texture's contents have gone there when they
// count. The route of an operation (0 the clear, GL_ACCUM, GL_LOAD,
// GL_RETURN, GL_MULT or GL_ADD), `whole` when its rectangle is the window's
// part of the screen:
enum class AccumRoute : std::uint8_t { Engine, Memory, MemoryWithContents };
AccumRoute accumulationRoute(const KernelContext& context, DWORD operation, float value, bool whole,
                             bool clearsToZero);
// The operation on the engine over `area` (screen pixels), for the context,
// which is the board's current one; a clear to zero forgets the weight.
void accumulateInHardware(OglBoard& board, KernelContext& context, DWORD operation, float value, const Box& area);
// The texels over `area` (on the screen), row by row from the top, as the
// 8-8-8 pixels they came from (into `out`, width x height words); false
// when the tiles are not armed.
bool readAccumulationTexels(OglBoard& board, const Box& area, std::span<std::uint32_t> out);

// Colour tables, gamma and stereo. The display unit's four tables (0 GDI,
// 1 and 2 OpenGL, 3 the overlay) are loaded through 0x800020, which selects
// a table, and 0x800024, which takes its entries in turn.
constexpr ULONG colourTableSelect(ULONG table) { return 0x40000000 + table * 0x1000; }
inline constexpr ULONG kOverlayTable = 3;
void SetupDisplayTables(OglBoard& board);
ULONG SetupStereo(OglBoard& board);
void ReloadColorSettings(OglBoard& board);

// The overlay plane: its table from the board's 16 overlay colours (the
// front index's four bits showing), all white, and the soft-image swap of
// the window's overlay buffers.
void LoadOverlayTable(BoardInfo& info);
void loadWhiteOverlayTable(BoardInfo& info);
void SwapOverlay(OglBoard& board, WNDOBJ* pwo);

// Rectangle operations on the screen, in screen pixels [x0, x1) x [y0, y1),
// written directly into the engine's registers.
void clipPlaneFill(OglBoard& board, const RECTL& rect, ULONG value);
void fillWindowId(OglBoard& board, const RECTL& rect, ULONG id);
void clearWindowIds(OglBoard& board, const RECTL& rect);
void maskedFill(OglBoard& board, const RECTL& rect, ULONG value, ULONG mask);
void stencilFill(OglBoard& board, const RECTL& rect, ULONG value, ULONG mask);
// Copies the back buffer's rectangle into the front buffer.
void bufferCopy(OglBoard& board, const RECTL& rect);
// Copies the rectangle from where it lay (offset by -dx, -dy) to `rect`.
void moveCopy(OglBoard& board, const RECTL& rect, LONG dx, LONG dy);

}  // namespace qlkx

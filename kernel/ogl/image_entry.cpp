// The image's entry (fp14_init), the state it keeps per board, the engine's
// set-up for OpenGL, the reaction to mode changes, the hardware accumulation
// set-up and the in-use query; and the data the image exports.
#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <thread>
#include <type_traits>

#include "board_ids.h"
#include "icd/icd_exports.h"
#include "ogl_image.h"
#include "settings.h"

#define QL_KX_EXPORT __attribute__((visibility("default")))

// The client addresses of the current context's records. The image defines
// them as the client driver does and binds its own references to them.
extern "C" {
std::atomic<DsmPrivateContext*> _qlDsm_privateContext{nullptr};
std::atomic<OglContext*> _qlOgl_context{nullptr};
std::atomic<DiPublicContext*> _qlDi_publicContext{nullptr};
}

namespace qlkx {
namespace {

// Constant-initialised and trivially destroyed: nothing runs when the image
// is loaded or unloaded.
constinit std::mutex g_lock;
static_assert(std::is_trivially_destructible_v<std::mutex>);

constinit OglBoard g_boards[kBoardSlots] = {};
static_assert(std::is_trivially_destructible_v<OglBoard>);

// Window-identifier slots for OpenGL by mode; the entry and every mode
// change keep one less until the hardware accumulation set-up.
constexpr std::uint32_t kSlots8bpp = 10;
constexpr std::uint32_t kSlots8bppWide = 12;
constexpr std::uint32_t kSlotsDeep = 11;
constexpr std::uint32_t kSlotsDeepWide = 13;

std::uint32_t slotCount(const BoardInfo& board) {
  if (isPalettized(board)) return isWide(board) ? kSlots8bppWide : kSlots8bpp;
  return isWide(board) ? kSlotsDeepWide : kSlotsDeep;
}

// Geometry accelerators by the board's identity; the first board says it by
// its tag.
constexpr unsigned kMostAccelerators = 6;
constexpr unsigned kAcceleratorsByBoard[] = {0, 6, 4, 2};
static_assert(std::size(kAcceleratorsByBoard) == std::size(kQlBoardDeviceIds));
constexpr unsigned kAcceleratorsTagM = 4;
constexpr unsigned kAcceleratorsTagL = 2;
constexpr ULONG kGeometryModeValue = 4;

unsigned geometryAccelerators(const BoardInfo& info, const OglEngine& engine) {
  if (std::optional<std::uint32_t> count = readNumber(info, Setting::NumGa)) {
    return std::clamp<std::uint32_t>(*count, 1, kMostAccelerators);
  }
  const auto identity = static_cast<std::uint16_t>(engine.read(reg::kBoardIdentity) >> 16);
  if (identity == kQlBoardDeviceIds[0]) {
    const ULONG tag = engine.read(reg::kBoardTag);
    if (tag == kQlBoardTagM) return kAcceleratorsTagM;
    if (tag == kQlBoardTagL) return kAcceleratorsTagL;
    return kMostAccelerators;
  }
  for (std::size_t i = 1; i < std::size(kQlBoardDeviceIds); ++i) {
    if (identity == kQlBoardDeviceIds[i]) return kAcceleratorsByBoard[i];
  }
  return kMostAccelerators;
}

// The overlay shows its high four bits (front index 1, selection 15) until
// a soft-image overlay swap says otherwise.
constexpr std::uint32_t kOverlayFrontIndex = 1;
constexpr std::uint32_t kOverlaySelection = 15;

// Accumulation tiles are 256 x 256 pixels.
constexpr std::uint32_t kTileEdge = 256;

}  // namespace

std::mutex& imageLock() { return g_lock; }

namespace {
std::atomic<std::thread::id>& lockedCaller() {
  static std::atomic<std::thread::id> caller;
  return caller;
}
}  // namespace

void markLockedCaller(bool on) { lockedCaller() = on ? std::this_thread::get_id() : std::thread::id(); }

bool isLockedCaller() { return lockedCaller().load() == std::this_thread::get_id(); }

OglBoard& oglBoardOf(const BoardRecord& record) { return g_boards[record.info.boardIndex % kBoardSlots]; }

OglBoard* boardFor(BoardRecord* record) {
  if (record == nullptr) return nullptr;
  OglBoard& board = oglBoardOf(*record);
  return board.record == record ? &board : nullptr;
}

BoardRecord* recordOfPdev(DHPDEV pdev) {
  return pdev != nullptr ? reinterpret_cast<PDev*>(pdev)->board : nullptr;
}

BoardRecord* recordOfSurface(SURFOBJ* surface) {
  return surface != nullptr ? recordOfPdev(surface->dhpdev) : nullptr;
}

std::uint32_t entryVariantCode(const BoardInfo& board) { return slotCount(board) - 1; }

void InitOpenGlEngine(OglBoard& board) {
  BoardInfo& info = board.record->info;
  OglEngine engine(info);
  engine.waitIdle();
  engine.write(reg::kEngineStart, 0);
  const unsigned accelerators = geometryAccelerators(info, engine);
  engine.write(reg::kGeometryUnits, accelerators);
  engine.write(reg::kGeometryLast, accelerators - 1);
  engine.write(reg::kGeometryMode, kGeometryModeValue);
  SetupDisplayTables(board);
  initialiseTextureMemory(board);
  SetupStereo(board);
  info.fifoCredit = 0;
}

// 1 when the board has texture units and the set-up ran, 0 without them.
ULONG SetupHardwareAccumulation(OglBoard& board) {
  BoardInfo& info = board.record->info;
  if (board.textures.units == 0) return 0;
  if (board.accumulationTiles != 0) {
    freeAccumulationTiles(board);
    board.accumulationTiles = 0;
  }
  info.hardwareVariant = slotCount(info);
  if (isPalettized(info) || isWide(info)) return 1;
  if (readFlag(info, Setting::AccumAutoReturn)) {
    const std::uint32_t width = info.currentMode.width;
    const std::uint32_t height = info.currentMode.height;
    const std::uint32_t across = (width + kTileEdge - 1) / kTileEdge;
    const std::uint32_t down = (height + kTileEdge - 1) / kTileEdge;
    const ULONG placed = createAccumulationTiles(board, across, down, std::bit_ceil(std::max(width, 1u)),
                                                 std::bit_ceil(std::max(height, 1u)));
    board.accumulationTiles = placed != 0 ? across * down : 0;
  }
  return 1;
}

void OglModeChanged(BoardRecord* record, UCHAR engineReset) {
  std::unique_lock lock(imageLock(), std::defer_lock);
  if (!isLockedCaller()) lock.lock();
  OglBoard* board = boardFor(record);
  if (board == nullptr) return;
  BoardInfo& info = record->info;
  info.hardwareVariant = entryVariantCode(info);
  if (engineReset != 0) {
    InitOpenGlEngine(*board);
    ReprogramWindowIds(info);
    evictAllTextures(*board);
  } else {
    SetupDisplayTables(*board);
  }
  SetupHardwareAccumulation(*board);
}

ULONG OglInUse(BoardRecord* record) {
  std::lock_guard lock(imageLock());
  OglBoard* board = boardFor(record);
  if (board == nullptr) return 0;
  // A texture owner's clean-up is code of this image, as long as its
  // process lives, whether or not it still holds textures.
  const bool owners = board->textures.tables != nullptr && board->textures.tables->owners != nullptr;
  const bool used = record->info.oglWindowCount != 0 || board->textures.allocations != 0 || owners ||
                    board->contexts != nullptr;
  return used ? 1 : 0;
}

}  // namespace qlkx

using namespace qlkx;

// The display driver enters the image once per board it serves.
extern "C" QL_KX_EXPORT ULONG fp14_init(OglHelperIn* in, OglEntries* entries) {
  if (in == nullptr || in->board == nullptr || entries == nullptr) return 0;
  std::lock_guard lock(imageLock());
  BoardRecord& record = *in->board;
  BoardInfo& info = record.info;
  info.registerBase =
      reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(info.registerWindow) - kApertureOffset);
  info.textureWindow = reinterpret_cast<std::uint8_t*>(
      reinterpret_cast<std::uintptr_t>(info.rangeList[1].virtualAddress) + kTextureWindowOffset);
  info.hardwareVariant = entryVariantCode(info);
  info.pfnReadRegistry = in->readRegistry;
  info.pfnWriteRegistry = in->writeRegistry;
  if (info.dmaBlocks[kDmaBlockA] == nullptr || info.dmaBlocks[kDmaBlockC] == nullptr ||
      info.dmaBlocks[kDmaBlockD] == nullptr) {
    return 0;
  }

  OglBoard& board = oglBoardOf(record);
  board = OglBoard{};
  board.record = &record;
  entries->pfnDescribePixelFormat = OglDescribePixelFormat;
  entries->pfnSetPixelFormat = OglSetPixelFormat;
  entries->pfnSwapBuffers = OglSwapBuffers;
  entries->pfnEscape = OglEscape;
  entries->pfnInUse = OglInUse;
  entries->pfnModeChanged = OglModeChanged;

  info.doTimeout = readFlag(info, Setting::DoTimeout) ? 1 : 0;
  board.textures.dmaTransfers = readFlag(info, Setting::TmDma);
  info.overlayFrontIndex = kOverlayFrontIndex;
  info.overlayBufferSelect = kOverlaySelection;
  info.oglWindowCount = 0;
  info.oglEntryWord = 0;
  InitOpenGlEngine(board);
  return SetupHardwareAccumulation(board);
}

// The kernel OpenGL extension: bound lazily per board at the first pixel-
// format description or escape, reloaded by escape 17010, and the calls that
// the display driver forwards to it.
//
// Its input record and output table are kept per board, so that the calls
// of one board never go through entries set up for another.
#include <cstring>

#include "ddi_entries.h"
#include "display_driver.h"
#include "win32/gdi32.h"

namespace qlnt {
namespace {

struct OglBinding {
  OglHelperIn in;
  OglEntries entries;
};

OglBinding g_bindings[kBoardSlots];
// Set once the image could not be loaded or had no entry: it is not tried
// again for the driver's lifetime.
bool g_openGlFailed = false;

constexpr ULONG kWideNameBytes = 100;

OglBinding& bindingOf(const BoardInfo& board) { return g_bindings[board.boardIndex % kBoardSlots]; }

PDev* pdevOf(SURFOBJ* surface) {
  return surface != nullptr ? reinterpret_cast<PDev*>(surface->dhpdev) : nullptr;
}

// LoadOpenGlHelper with the driver lock held.
void loadLocked(BoardRecord& record) {
  OglBinding& binding = bindingOf(record.info);
  if (g_openGlFailed) {
    binding.entries = OglEntries{};
    return;
  }
  if (record.openGlImage != nullptr) return;
  HelperConfigRow& row = (*record.helperConfig)[HelperRow::OpenGL];
  WCHAR name[kWideNameBytes / sizeof(WCHAR)] = {};
  ULONG converted = 0;
  EngMultiByteToUnicodeN(name, sizeof name, &converted, row.DriverName, sizeof row.DriverName);
  record.openGlImage = EngLoadImage(name);
  if (record.openGlImage == nullptr) {
    g_openGlFailed = true;
    binding.entries = OglEntries{};
    return;
  }
  auto entry = reinterpret_cast<PFN_OglHelperInit>(EngFindImageProcAddress(record.openGlImage, row.EntryPoint));
  if (entry == nullptr) {
    EngUnloadImage(record.openGlImage);
    record.openGlImage = nullptr;
    g_openGlFailed = true;
    binding.entries = OglEntries{};
    return;
  }
  binding.in = OglHelperIn{&record, MiniportReadRegistry, MiniportWriteRegistry};
  // What the entry leaves unfilled stays empty: nothing of an image loaded
  // before may remain.
  binding.entries = OglEntries{};
  entry(&binding.in, &binding.entries);
}

// Escape 17010: unloads the image and loads it again, unless it is in use.
ULONG reloadOpenGl(BoardRecord& record) {
  std::lock_guard lock(driverLock());
  OglBinding& binding = bindingOf(record.info);
  if (binding.entries.pfnInUse != nullptr && binding.entries.pfnInUse(&record) != 0) return 0;
  if (record.openGlImage != nullptr) {
    EngUnloadImage(record.openGlImage);
    record.openGlImage = nullptr;
  }
  binding.entries = OglEntries{};
  loadLocked(record);
  return 1;
}

}  // namespace

void LoadOpenGlHelper(BoardRecord& record) {
  std::lock_guard lock(driverLock());
  loadLocked(record);
}

OglEntries& oglEntriesOf(const BoardInfo& board) { return bindingOf(board).entries; }

void forgetOpenGlBinding(const BoardInfo& board) { bindingOf(board) = OglBinding{}; }

bool notifyModeChanged(BoardInfo& board, UCHAR engineReset) {
  BoardRecord* record = boardRecordAt(board.boardIndex);
  auto modeChanged = bindingOf(board).entries.pfnModeChanged;
  if (record == nullptr || &record->info != &board || modeChanged == nullptr) return false;
  modeChanged(record, engineReset);
  return true;
}

}  // namespace qlnt

using namespace qlnt;

LONG DrvDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr) return 0;
  LoadOpenGlHelper(*pdev->board);
  auto describe = oglEntriesOf(pdev->board->info).pfnDescribePixelFormat;
  return describe != nullptr ? describe(dhpdev, iPixelFormat, cjpfd, ppfd) : 0;
}

BOOL DrvSetPixelFormat(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd) {
  PDev* pdev = pdevOf(pso);
  if (pdev == nullptr) return FALSE;
  auto set = oglEntriesOf(pdev->board->info).pfnSetPixelFormat;
  return set != nullptr ? set(pso, iPixelFormat, hwnd) : FALSE;
}

BOOL DrvSwapBuffers(SURFOBJ* pso, WNDOBJ* pwo) {
  PDev* pdev = pdevOf(pso);
  if (pdev == nullptr) return FALSE;
  auto swap = oglEntriesOf(pdev->board->info).pfnSwapBuffers;
  return swap != nullptr ? swap(pso, pwo) : FALSE;
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  PDev* pdev = pdevOf(pso);
  if (pdev == nullptr) return 0;
  BoardRecord& record = *pdev->board;
  if (record.openGlImage == nullptr) LoadOpenGlHelper(record);
  if (iEsc == static_cast<ULONG>(QUERYESCSUPPORT) && cjIn >= sizeof(ULONG) && pvIn != nullptr) {
    ULONG asked = 0;
    std::memcpy(&asked, pvIn, sizeof asked);
    if (asked == QLESC_RELOAD_OPENGL) return 1;
  }
  if (iEsc == QLESC_RELOAD_OPENGL) return reloadOpenGl(record);
  auto escape = oglEntriesOf(record.info).pfnEscape;
  return escape != nullptr ? escape(pso, iEsc, cjIn, pvIn, cjOut, pvOut) : 0;
}

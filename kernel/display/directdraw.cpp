// The DirectDraw image: bound per PDEV at its first DrvGetDirectDrawInfo,
// unloaded at DrvDisableDirectDraw. A missing image, a missing entry point
// or a failing entry leaves DirectDraw off for the PDEV. Enabling DirectDraw
// rebuilds the offscreen heap over the DirectDraw heaps it reported; the
// last instance of the board to go drops it.
#include <mutex>

#include "ddi_entries.h"
#include "display_driver.h"
#include "offscreen_heap.h"

namespace qlnt {
namespace {

// The image name is widened unit by unit into this many bytes.
constexpr std::size_t kWideNameBytes = 64;

void unloadDirectDraw(PDev& pdev) {
  EngUnloadImage(pdev.directDrawImage);
  pdev.directDrawImage = nullptr;
  pdev.ddEntries = DdEntries{};
}

bool bindDirectDraw(PDev& pdev) {
  std::lock_guard lock(driverLock());
  const HelperConfigRow& row = (*pdev.board->helperConfig)[HelperRow::DirectDraw];
  if (row.DriverName[0] == '\0' || row.EntryPoint[0] == '\0') return false;
  WCHAR name[kWideNameBytes / sizeof(WCHAR)] = {};
  for (std::size_t i = 0; i < sizeof row.DriverName && row.DriverName[i] != '\0'; ++i) {
    name[i] = static_cast<unsigned char>(row.DriverName[i]);
  }
  pdev.directDrawImage = EngLoadImage(name);
  if (pdev.directDrawImage == nullptr) return false;
  char entryName[sizeof row.EntryPoint];
  std::copy(std::begin(row.EntryPoint), std::end(row.EntryPoint), entryName);
  auto entry = reinterpret_cast<PFN_DdHelperInit>(EngFindImageProcAddress(pdev.directDrawImage, entryName));
  pdev.ddIn.board = pdev.board;
  if (entry == nullptr || entry(&pdev.ddIn, &pdev.ddEntries) != 0) {
    unloadDirectDraw(pdev);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace qlnt

using namespace qlnt;

BOOL DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* pHalInfo, DWORD* pdwNumHeaps, VIDEOMEMORY* pvmList,
                          DWORD* pdwNumFourCCCodes, DWORD* pdwFourCC) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr) return FALSE;
  if (pdev->directDrawImage == nullptr && !bindDirectDraw(*pdev)) return FALSE;
  auto info = pdev->ddEntries.pfnGetDirectDrawInfo;
  if (info == nullptr || !info(pdev, pHalInfo, pdwNumHeaps, pvmList, pdwNumFourCCCodes, pdwFourCC)) return FALSE;
  // The list stays where the window system keeps it until DirectDraw goes.
  if (pvmList != nullptr && pdwNumHeaps != nullptr) {
    pdev->directDrawHeapCount = *pdwNumHeaps;
    pdev->directDrawHeaps = pvmList;
  }
  return TRUE;
}

BOOL DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks,
                         DD_PALETTECALLBACKS* pPaletteCallBacks) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr || pdev->directDrawImage == nullptr) return FALSE;
  auto enable = pdev->ddEntries.pfnEnableDirectDraw;
  if (enable == nullptr || !enable(pdev, pCallBacks, pSurfaceCallBacks, pPaletteCallBacks)) return FALSE;
  BoardRecord& record = *pdev->board;
  ++record.directDrawCount;
  record.directDrawFlags |= kDirectDrawEnabled;
  // A heap built on the driver's own allocator over memory that DirectDraw
  // now hands out would give the same memory twice: it is built again.
  if (heapOverlapsDirectDraw(*pdev)) DisableOffscreenHeap(*pdev);
  EnableOffscreenHeap(*pdev);
  return TRUE;
}

void DrvDisableDirectDraw(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr || pdev->directDrawImage == nullptr) return;
  if (pdev->ddEntries.pfnDisableDirectDraw != nullptr) pdev->ddEntries.pfnDisableDirectDraw(pdev);
  BoardRecord& record = *pdev->board;
  if (record.directDrawCount > 0) {
    --record.directDrawCount;
    if (record.directDrawCount == 0) record.directDrawFlags &= ~kDirectDrawEnabled;
    // The PDEV's heap list goes with its DirectDraw: a heap that takes
    // memory from it is dropped even while another instance of the board
    // stays.
    if (record.directDrawCount == 0 || heapUsesDirectDraw(*pdev)) DisableOffscreenHeap(*pdev);
  }
  ForgetDirectDrawHeaps(*pdev);
  DdHalContext* context = pdev->ddEntries.context;
  unloadDirectDraw(*pdev);
  EngFreeMem(context);
}

// The DirectDraw image: bound per PDEV at its first DrvGetDirectDrawInfo,
// unloaded at DrvDisableDirectDraw. A missing image, a missing entry point
// or a failing entry leaves DirectDraw off for the PDEV.
#include <mutex>

#include "ddi_entries.h"
#include "display_driver.h"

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
  return info != nullptr ? info(pdev, pHalInfo, pdwNumHeaps, pvmList, pdwNumFourCCCodes, pdwFourCC) : FALSE;
}

BOOL DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks,
                         DD_PALETTECALLBACKS* pPaletteCallBacks) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr || pdev->directDrawImage == nullptr) return FALSE;
  auto enable = pdev->ddEntries.pfnEnableDirectDraw;
  return enable != nullptr ? enable(pdev, pCallBacks, pSurfaceCallBacks, pPaletteCallBacks) : FALSE;
}

void DrvDisableDirectDraw(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr || pdev->directDrawImage == nullptr) return;
  if (pdev->ddEntries.pfnDisableDirectDraw != nullptr) pdev->ddEntries.pfnDisableDirectDraw(pdev);
  DdHalContext* context = pdev->ddEntries.context;
  unloadDirectDraw(*pdev);
  EngFreeMem(context);
}

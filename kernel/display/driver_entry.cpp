// The display driver's entry: DrvEnableDriver with its table of entry
// points, the built-in 2D module's initialisation and the host calls it is
// given, and the sizes of the driver's records.
#include <atomic>
#include <mutex>
#include <type_traits>

#include "ddi_entries.h"
#include "display_driver.h"
#include "miniport/requests.h"

namespace qlnt {
namespace {

// The window system's DRVENABLEDATA is at least this big.
constexpr ULONG kEnableDataBytes = sizeof(DRVENABLEDATA);

LONG MapMemoryRanges(HANDLE driver, ULONG count, MemoryRange* ranges) {
  const auto bytes = static_cast<DWORD>(count * sizeof(MemoryRange));
  DWORD returned = 0;
  if (EngDeviceIoControl(driver, IOCTL_QL_MAP_MEMORY, ranges, bytes, ranges, bytes, &returned) == 0) return 0;
  EngDeviceIoControl(driver, IOCTL_QL_UNMAP_MEMORY, ranges, bytes, nullptr, 0, &returned);
  return -1;
}

LONG UnmapMemoryRanges(HANDLE driver, ULONG count, MemoryRange* ranges) {
  const auto bytes = static_cast<DWORD>(count * sizeof(MemoryRange));
  DWORD returned = 0;
  return static_cast<LONG>(EngDeviceIoControl(driver, IOCTL_QL_UNMAP_MEMORY, ranges, bytes, nullptr, 0, &returned));
}

const DRVFN* entryTable() {
  static const DRVFN entries[] = {
#define QL_DRVFN(index, function) {index, reinterpret_cast<PFN>(&function)},
      QL_DISPLAY_DRIVER_ENTRIES(QL_DRVFN)
#undef QL_DRVFN
  };
  return entries;
}

constexpr ULONG kEntryCount = [] {
  ULONG count = 0;
#define QL_COUNT(index, function) ++count;
  QL_DISPLAY_DRIVER_ENTRIES(QL_COUNT)
#undef QL_COUNT
  return count;
}();
static_assert(kEntryCount == 32);

constinit std::atomic<bool> g_enabled{false};

// The module: initialised once, by whichever of DrvEnableDriver and
// DrvGetModes comes first. The image may be unloaded, so nothing here needs
// a destructor or owns heap memory.
constinit std::once_flag g_moduleOnce;
DeviceModuleDescriptor g_module;
DeviceModuleHost g_moduleHost;
static_assert(std::is_trivially_destructible_v<std::once_flag>);

}  // namespace

const DeviceModuleDescriptor& deviceModule() {
  std::call_once(g_moduleOnce, [] {
    g_moduleHost = DeviceModuleHost{MapMemoryRanges, UnmapMemoryRanges, displayConfigFlags()};
    Talvor2dInit(&g_moduleHost, &g_module);
  });
  return g_module;
}

std::size_t boardRecordBytes() {
  return deviceModule().perBoardBytes + kBoardInfoCommonBytes + offsetof(BoardRecord, info);
}

std::size_t pdevBytes() { return deviceModule().perPdevBytes + sizeof(PDev); }

}  // namespace qlnt

extern "C" __attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG, ULONG cj, DRVENABLEDATA* pded) {
  if (cj < qlnt::kEnableDataBytes || pded == nullptr) return FALSE;
  if (!qlnt::g_enabled.exchange(true)) {
    qlnt::deviceModule();
    std::lock_guard lock(qlnt::driverLock());
    qlnt::clearBoardSlots();
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  pded->c = qlnt::kEntryCount;
  pded->pdrvfn = const_cast<DRVFN*>(qlnt::entryTable());
  return TRUE;
}

BOOL DrvOffset(SURFOBJ*, LONG, LONG, FLONG) { return TRUE; }

void DrvDisableDriver() {}

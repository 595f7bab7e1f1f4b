// The board records: one per board in a table of eight slots, built around
// the miniport's board information at the board's first PDEV, with the
// helper configuration read from the device key and the utility image bound
// by name.
#include <cstdio>
#include <cstring>

#include "display/utility.h"
#include "display_driver.h"
#include "miniport/requests.h"

namespace qlnt {
namespace {

BoardRecord* g_slots[kBoardSlots];
HelperConfigTable g_helperConfig;

// Values are read through this much scratch and then cut to their fields.
constexpr ULONG kValueScratchBytes = 256;
// The Display row's name and entry point are read and not kept.
constexpr std::size_t kDisplayScratchBytes = 64;
// Image names are widened into this many bytes.
constexpr ULONG kWideNameBytes = 100;

// The order the rows are read in.
constexpr HelperRow kReadOrder[] = {HelperRow::Display, HelperRow::DirectDraw, HelperRow::OpenGL,
                                    HelperRow::Direct3D, HelperRow::QlUtils};

// One value of a row: "<row>.<field>".
struct ValueName {
  char text[64];
  ValueName(HelperRow row, const char* field) {
    std::snprintf(text, sizeof text, "%s.%s", kHelperRowNames[static_cast<std::size_t>(row)], field);
  }
};

// A text value narrowed into a field: the low byte of each 16-bit unit, to
// the NUL or the field's last byte, NUL-terminated. A value that cannot be
// read leaves the field as it is.
void readText(HANDLE driver, const ValueName& name, char* field, std::size_t size) {
  std::uint8_t scratch[kValueScratchBytes] = {};
  const ULONG bytes = MiniportReadRegistry(driver, name.text, scratch, sizeof scratch);
  if (bytes == 0) return;
  std::size_t i = 0;
  for (; i + 1 < size && 2 * i + 1 < bytes; ++i) {
    if (scratch[2 * i] == 0 && scratch[2 * i + 1] == 0) break;
    field[i] = static_cast<char>(scratch[2 * i]);
  }
  field[i] = '\0';
}

// A raw value's first bytes.
void readRaw(HANDLE driver, const ValueName& name, std::uint8_t* field, std::size_t size) {
  std::uint8_t scratch[kValueScratchBytes] = {};
  const ULONG bytes = MiniportReadRegistry(driver, name.text, scratch, sizeof scratch);
  std::memcpy(field, scratch, bytes < size ? bytes : size);
}

void ReadHelperConfig(BoardRecord& record, HANDLE driver) {
  g_helperConfig = HelperConfigTable{};
  record.helperConfig = &g_helperConfig;
  for (HelperRow row : kReadOrder) {
    HelperConfigRow& fields = g_helperConfig[row];
    if (row == HelperRow::Display) {
      char scratch[kDisplayScratchBytes] = {};
      readText(driver, ValueName(row, "DriverName"), scratch, sizeof scratch);
      readText(driver, ValueName(row, "EntryPoint"), scratch, sizeof scratch);
    } else {
      readText(driver, ValueName(row, "DriverName"), fields.DriverName, sizeof fields.DriverName);
      readText(driver, ValueName(row, "EntryPoint"), fields.EntryPoint, sizeof fields.EntryPoint);
    }
    readRaw(driver, ValueName(row, "ConfigFlags.DI"), fields.ConfigFlagsDI, sizeof fields.ConfigFlagsDI);
    readRaw(driver, ValueName(row, "ConfigFlags.DS"), fields.ConfigFlagsDS, sizeof fields.ConfigFlagsDS);
  }
}

// Binds the utility image to a new record; false leaves nothing loaded.
bool bindUtility(BoardRecord& record) {
  HelperConfigRow& row = g_helperConfig[HelperRow::QlUtils];
  if (row.DriverName[0] == '\0' || row.EntryPoint[0] == '\0') return false;
  WCHAR name[kWideNameBytes / sizeof(WCHAR)] = {};
  ULONG converted = 0;
  EngMultiByteToUnicodeN(name, sizeof name, &converted, row.DriverName, sizeof row.DriverName);
  HANDLE image = EngLoadImage(name);
  if (image == nullptr) return false;
  auto entry = reinterpret_cast<PFN_QlUtilsInitInterface>(EngFindImageProcAddress(image, row.EntryPoint));
  QlUtilsIn in{&record.info, 0};
  PFN_QlUtilsShutdown shutdown = nullptr;
  if (entry == nullptr || entry(&in, &shutdown) != 0) {
    EngUnloadImage(image);
    return false;
  }
  // The image stays loaded for the driver's lifetime; its handle is not kept.
  record.info.pfnQlUtilsShutdown = shutdown;
  return true;
}

}  // namespace

std::mutex& driverLock() {
  // Trivially destroyed: the image may be unloaded.
  static constinit std::mutex lock;
  return lock;
}

const std::uint8_t* displayConfigFlags() { return g_helperConfig[HelperRow::Display].ConfigFlagsDS; }

void clearBoardSlots() {
  for (BoardRecord*& slot : g_slots) slot = nullptr;
}

BoardRecord* boardRecordAt(std::size_t index) { return index < kBoardSlots ? g_slots[index] : nullptr; }

BoardRecord* GetBoardRecord(HANDLE driver) {
  const DeviceModuleDescriptor& module = deviceModule();
  const std::size_t infoBytes = kBoardInfoCommonBytes + module.perBoardBytes;
  KernelPtr<BoardInfo> scratch = allocateZeroed<BoardInfo>(infoBytes);
  if (!scratch) return nullptr;
  DWORD returned = 0;
  if (EngDeviceIoControl(driver, IOCTL_QL_GET_BOARD_INFO, nullptr, 0, scratch.get(), static_cast<DWORD>(infoBytes),
                         &returned) != 0 ||
      returned != infoBytes) {
    return nullptr;
  }
  // The slot table has eight entries; a board index beyond it is refused.
  const std::size_t index = scratch->boardIndex;
  if (index >= kBoardSlots) return nullptr;

  BoardRecord* record = g_slots[index];
  KernelPtr<BoardRecord> made;
  if (record == nullptr) {
    made = allocateZeroed<BoardRecord>(boardRecordBytes());
    if (!made) return nullptr;
    record = made.get();
    g_slots[index] = record;
    std::memcpy(&record->info, scratch.get(), infoBytes);
    record->info.pdevRefs = 0;
    record->info.hDriver = driver;
  }
  scratch.reset();

  ReadHelperConfig(*record, driver);
  BoardInfo* info = &record->info;
  const bool enabled =
      module.queryCaps(info) == 0 && module.mapMemory(info) == 0 && module.enableHardware(info, 0) == 0;
  if (enabled) info->pfnClaimOffscreen = ClaimOffscreenMemory;
  if (!made) return enabled ? record : nullptr;  // other PDEVs hold the record

  if (enabled && bindUtility(*record)) {
    made.release();
    return record;
  }
  Talvor2dReleaseBoard(info);
  g_slots[index] = nullptr;
  return nullptr;
}

void FreeBoardRecord(BoardRecord* record) {
  if (record == nullptr || record->info.pdevRefs != 0) return;
  // The kernel OpenGL extension keeps the record from its entry on; the
  // record stays while the extension is loaded.
  if (record->openGlImage != nullptr) return;
  BoardInfo* info = &record->info;
  if (info->pfnQlUtilsShutdown != nullptr) info->pfnQlUtilsShutdown(&info);
  forgetOpenGlBinding(record->info);
  Talvor2dReleaseBoard(&record->info);
  const std::size_t index = record->info.boardIndex;
  if (index < kBoardSlots && g_slots[index] == record) g_slots[index] = nullptr;
  EngFreeMem(record);
}

}  // namespace qlnt

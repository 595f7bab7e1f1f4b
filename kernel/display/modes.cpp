// The mode list GDI offers: one DEVMODEW per valid mode and refresh rate of
// the miniport's mode table.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ddi_entries.h"
#include "display_driver.h"
#include "miniport/requests.h"

namespace qlnt {
namespace {

// Answers GDI's mode query in two steps: without a buffer it returns a byte size derived from the
// miniport's mode count, and with one it fetches the mode table and writes the entries. Each valid
// record is expanded into one DEVMODEW per nonzero refresh rate, packed back to back from the
// start of the buffer. A failed request or allocation yields 0.
constexpr WCHAR kDeviceName[] = u"qlbkqxnt";
constexpr WORD kDevmodeVersion = 0x401;
constexpr DWORD kDevmodeFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;

DEVMODEW devmodeOf(const ModeRecord& mode, std::uint8_t frequency) {
  DEVMODEW devmode{};
  std::copy(std::begin(kDeviceName), std::end(kDeviceName), devmode.dmDeviceName);
  devmode.dmSpecVersion = kDevmodeVersion;
  devmode.dmDriverVersion = kDevmodeVersion;
  devmode.dmSize = sizeof(DEVMODEW);
  devmode.dmDriverExtra = 0;
  devmode.dmFields = kDevmodeFields;
  devmode.dmBitsPerPel = mode.bitsPerPixel;
  devmode.dmPelsWidth = mode.width;
  devmode.dmPelsHeight = mode.height;
  devmode.dmDisplayFlags = 0;
  devmode.dmDisplayFrequency = frequency;
  return devmode;
}

}  // namespace
}  // namespace qlnt

using namespace qlnt;

ULONG DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm) {
  deviceModule();
  VIDEO_NUM_MODES count{};
  DWORD returned = 0;
  if (EngDeviceIoControl(hDriver, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &count, sizeof count, &returned) !=
      0) {
    return 0;
  }
  // The product is formed in 64 bits so that a large count cannot wrap; the size query clamps it
  // to what a ULONG holds.
  const std::uint64_t listBytes = std::uint64_t{count.NumModes} * sizeof(DEVMODEW);
  if (pdm == nullptr) return static_cast<ULONG>(std::min<std::uint64_t>(listBytes, UINT32_MAX));

  // The table has at most one record per mode and refresh pair.
  const std::uint64_t tableBytes = std::uint64_t{count.NumModes} * sizeof(ModeRecord);
  if (tableBytes == 0 || tableBytes > UINT32_MAX) return 0;
  KernelPtr<ModeRecord> table = allocateZeroed<ModeRecord>(static_cast<std::size_t>(tableBytes));
  if (!table) return 0;
  if (EngDeviceIoControl(hDriver, IOCTL_QL_GET_MODE_TABLE, nullptr, 0, table.get(), static_cast<DWORD>(tableBytes),
                         &returned) != 0) {
    return 0;
  }
  ULONG written = 0;
  // Only records the miniport really returned are read. The division drops a partial one at the
  // end, and the count caps the result at the size of the allocation.
  const std::size_t records = std::min<std::size_t>(returned / sizeof(ModeRecord), count.NumModes);
  for (std::size_t i = 0; i < records; ++i) {
    const ModeRecord& mode = table.get()[i];
    if ((mode.flags & kModeValid) == 0) continue;
    for (std::uint8_t frequency : mode.refreshRates) {
      if (frequency == 0) continue;
      // The subtraction cannot wrap, since written grows only after this test passes. A buffer of
      // two and a half entries gets two.
      if (cjSize - written < sizeof(DEVMODEW)) return written;
      const DEVMODEW devmode = devmodeOf(mode, frequency);
      std::memcpy(reinterpret_cast<std::byte*>(pdm) + written, &devmode, sizeof devmode);
      written += sizeof(DEVMODEW);
    }
  }
  return written;
}

// The display devices, the adapter's device context, the escapes and the
// board model.
#include "display_device.h"

#include <cstring>

#include "board_ids.h"
#include "display/board_record.h"
#include "escape/escape_send.h"
#include "escape/private_escapes.h"
#include "win32/dc.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"
#include "win32/modules.h"
#include "win32/user32.h"

namespace qltab {
namespace {

constexpr DWORD kBoardIdRegister = 0x641C2C;
constexpr DWORD kBoardTagRegister = 0;

using EnumDisplayDevicesProc = BOOL (*)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);

// user32 loaded for the time of one use, and EnumDisplayDevicesA in it.
class DisplayEnumerator {
 public:
  DisplayEnumerator() : module_(LoadLibraryA("user32.dll")) {
    if (module_ != nullptr) {
      enumerate_ = GetProcAddressAs<EnumDisplayDevicesProc>(module_, "EnumDisplayDevicesA");
    }
  }
  ~DisplayEnumerator() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  DisplayEnumerator(const DisplayEnumerator&) = delete;
  DisplayEnumerator& operator=(const DisplayEnumerator&) = delete;

  explicit operator bool() const { return enumerate_ != nullptr; }
  // Call this only when the enumerator tests true, as enumerate_ is otherwise null. The record is
  // cleared and its `cb` set for each call, since EnumDisplayDevicesA needs the size before it
  // fills anything in.
  bool device(DWORD index, DISPLAY_DEVICEA& record) const {
    record = DISPLAY_DEVICEA{};
    record.cb = sizeof record;
    return enumerate_(nullptr, index, &record, 0) != FALSE;
  }

 private:
  HMODULE module_;
  EnumDisplayDevicesProc enumerate_ = nullptr;
};

// A full field may lack a terminator, so the length is bounded by the array's size.
template <std::size_t N>
std::string fieldText(const CHAR (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A device context of the adapter for one escape.
class AdapterDC {
 public:
  AdapterDC() : dc_(GetAdapterDC()) {}
  ~AdapterDC() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  AdapterDC(const AdapterDC&) = delete;
  AdapterDC& operator=(const AdapterDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// `SubCommand` picks the packet type at compile time, and the packet is handed over
// value-initialised, so this suits only commands whose input needs no values from the caller. The
// device context lives until the send has returned.
template <DWORD SubCommand>
QlEscapeOutcome sendHeaderOnly(void* output, int outputSize) {
  AdapterDC dc;
  typename QlOglCmd<SubCommand>::Packet packet{};
  return qlSendOglCmd<SubCommand>(dc.get(), packet, output, outputSize);
}

std::uint32_t readRegister(DWORD offset) {
  AdapterDC dc;
  const QlReadRegisterInput input{offset};
  QlReadRegisterOutput output{0};
  const QlPrivateEscapeOutcome outcome =
      qlSendPrivateEscape(dc.get(), QLESC_READ_REGISTER, input, output, QL_ESCAPE_ATTEMPTS);
  // 0 stands for failure, so a register that really holds 0 looks the same.
  return outcome.ok ? output.value : 0;
}

}  // namespace

bool GetDisplayDevice(DWORD index, std::string& name, std::string& description) {
  DisplayEnumerator displays;
  DISPLAY_DEVICEA record;
  if (!displays || !displays.device(index, record)) return false;
  name = fieldText(record.DeviceName);
  description = fieldText(record.DeviceString);
  return true;
}

HDC GetAdapterDC() {
  DisplayEnumerator displays;
  if (!displays) return nullptr;
  DISPLAY_DEVICEA record;
  // Walks the indexes from 0 until the enumeration answers false, which marks the end of the list.
  // The description picks the board, but CreateDCA is given the device name.
  for (DWORD index = 0; displays.device(index, record); ++index) {
    if (fieldText(record.DeviceString) == kBoardDeviceString) {
      const std::string name = fieldText(record.DeviceName);
      return CreateDCA("DISPLAY", name.c_str(), nullptr, nullptr);
    }
  }
  return nullptr;
}

int NotifyDriverSettingsChanged() {
  const QlEscapeOutcome outcome = sendHeaderOnly<QLCMD_RELOAD_COLOR_SETTINGS>(nullptr, 0);
  return outcome.ok ? outcome.answer : 0;
}

int CheckStereoTiming() {
  const QlEscapeOutcome outcome = sendHeaderOnly<QLCMD_SETUP_STEREO>(nullptr, 0);
  // Any successful answer other than 1 is reported as 0, so callers see just two values.
  return outcome.ok && outcome.answer == 1 ? 1 : 0;
}

std::uint32_t QueryTextureMemory() {
  QlWordOutput output{};
  const QlEscapeOutcome outcome = sendHeaderOnly<QLCMD_QUERY_TEXTURE_MEMORY>(&output, sizeof output);
  return outcome.ok ? output.value : 0;
}

// The identifier is the upper half of the register: 0x12345678 would give 0x1234.
std::uint16_t QueryBoardId() { return static_cast<std::uint16_t>(readRegister(kBoardIdRegister) >> 16); }

std::uint32_t QueryBoardTag() { return readRegister(kBoardTagRegister); }

void ReloadKernelDriver() {
  AdapterDC dc;
  ExtEscape(dc.get(), static_cast<int>(QLESC_RELOAD_OPENGL), 0, nullptr, 0, nullptr);
}

// Whatever matches neither KQb nor KQa becomes KQc, so there is no separate answer for an unknown
// board. The tagged identifier with kQlBoardTagL gives KQa; beside any other identifier the same
// tag is ignored.
BoardModel BoardModelOf(std::uint16_t id, std::uint32_t tag) {
  const bool tagged = id == kQlTaggedBoardId;
  if (id == kQlBoardIdKQb || (tagged && tag == kQlBoardTagM)) return BoardModel::KQb;
  if (id == kQlBoardIdKQa || (tagged && tag == kQlBoardTagL)) return BoardModel::KQa;
  return BoardModel::KQc;
}

BoardModel QueryBoardModel() {
  const std::uint16_t id = QueryBoardId();
  // The tag costs a second escape on a new device context, so it is read only when the identifier
  // makes it count.
  return BoardModelOf(id, id == kQlTaggedBoardId ? QueryBoardTag() : 0);
}

}  // namespace qltab

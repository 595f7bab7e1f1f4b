// The settings reader over the miniport, the table's readers, and
// QLCMD_READ_CONFIG_VALUE, through which the user-mode parts read the same
// settings.
#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_memory.h"
#include "escape.h"
#include "miniport/requests.h"

namespace qlkx {
namespace {

constexpr char kSettingsSubkey[] = "OpenGL";

bool judgeFlag(bool found, const char* value, bool byDefault) {
  if (!found) return byDefault;
  return byDefault ? value[0] != 'F' : value[0] == 'T';
}

}  // namespace

bool ReadConfigString(const BoardInfo& board, const char* name, void* buffer, ULONG size) {
  ConfigReadRequest request{kSettingsSubkey, name, buffer, size};
  DWORD returned = 0;
  return EngDeviceIoControl(board.hDriver, IOCTL_QL_READ_CONFIG, &request, sizeof request, nullptr, 0,
                            &returned) == 0;
}

bool ReadConfigFlag(const BoardInfo& board, const char* name, bool byDefault) {
  char value[kSettingBytes] = {};
  return judgeFlag(ReadConfigString(board, name, value, sizeof value), value, byDefault);
}

bool readFlag(const BoardInfo& board, Setting setting) {
  const SettingRow& row = settingRow(setting);
  char value[kSettingBytes] = {};
  const bool found = ReadConfigString(board, row.name, value, row.bytes);
  return judgeFlag(found, value, row.form == SettingForm::FlagOn);
}

std::optional<std::uint32_t> readNumber(const BoardInfo& board, Setting setting) {
  const SettingRow& row = settingRow(setting);
  char value[kSettingBytes] = {};
  if (!ReadConfigString(board, row.name, value, row.bytes)) return std::nullopt;
  value[row.bytes - 1] = '\0';
  switch (row.form) {
    case SettingForm::Hex: {
      unsigned long number = 0;
      if (std::sscanf(value, "%lx", &number) != 1) return std::nullopt;
      return static_cast<std::uint32_t>(number);
    }
    case SettingForm::Decimal: {
      // As the text's leading decimal digits give it (none: 0); below 0
      // counts as 0, and the value saturates at 32 bits.
      const long long number = std::strtoll(value, nullptr, 10);
      return static_cast<std::uint32_t>(std::clamp<long long>(number, 0, UINT32_MAX));
    }
    case SettingForm::Dword: {
      std::uint32_t number = 0;
      std::memcpy(&number, value, sizeof number);
      return number;
    }
    default:
      return std::nullopt;
  }
}

// QLCMD_READ_CONFIG_VALUE: w5 the name, w6 the value buffer, w7 its size,
// w8 the found word. The name is read up to its NUL (at most 255
// characters); the buffer is served up to QL_CONFIG_VALUE_LIMIT bytes and
// its value always ends with a NUL; everything written is secured for
// writing before the setting is read.
ULONG readConfigValueCommand(CommandCall& call) {
  const auto packet = call.packet<QlReadConfigValuePacket>();
  char name[QL_CONFIG_NAME_LIMIT];
  copyClientText(packet.name, name, sizeof name);
  const ULONG size = std::min<ULONG>(packet.bufferSize, QL_CONFIG_VALUE_LIMIT);
  ClientRange result(packet.result, sizeof(DWORD), ClientAccess::Write);
  ClientRange buffer(packet.buffer, size, ClientAccess::Write);

  char value[QL_CONFIG_VALUE_LIMIT] = {};
  const BoardInfo& info = call.board.record->info;
  const DWORD found = ReadConfigString(info, name, value, size) ? 1 : 0;
  if (found != 0 && size > 0) {
    value[size - 1] = '\0';
    std::memcpy(buffer.data(), value, size);
  }
  std::memcpy(result.data(), &found, sizeof found);
  return 1;
}

}  // namespace qlkx

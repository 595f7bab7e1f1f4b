// The registry reader of the module: one value under a key relative to the
// services key or the current user's key, copied into the caller's buffer.
#include <algorithm>
#include <cstring>

#include "talvor.h"
#include "win32/advapi32.h"

namespace {

// Key paths and value names are widened into buffers of this many units,
// their NUL included.
constexpr std::size_t kNameUnits = 256;

struct Destination {
  std::uint8_t* buffer;
  ULONG size;
};

// Widens a narrow text byte by byte; false when it does not fit with its NUL.
// Its length is found first and the bytes then widened in one plain run: a
// setting is read many times a second, and a loop that tests every byte for
// the NUL costs several times as much.
bool widen(const char* text, WCHAR (&out)[kNameUnits]) {
  if (text == nullptr) return false;
  const std::size_t length = strnlen(text, kNameUnits);
  if (length == kNameUnits) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::copy(bytes, bytes + length + 1, out);
  return true;
}

NTSTATUS copyValue(PWSTR, ULONG type, PVOID data, ULONG length, PVOID context, PVOID) {
  const Destination& to = *static_cast<Destination*>(context);
  if (to.size == 0) return STATUS_SUCCESS;
  if (type == REG_SZ) {
    // Narrowed to its NUL (the low byte of each unit), always terminated.
    const auto* units = static_cast<const std::uint8_t*>(data);
    const ULONG count = length / 2;
    ULONG written = 0;
    for (; written + 1 < to.size && written < count; ++written) {
      const std::uint8_t low = units[2 * written];
      if (low == 0 && units[2 * written + 1] == 0) break;
      to.buffer[written] = low;
    }
    to.buffer[written] = 0;
    return STATUS_SUCCESS;
  }
  std::memcpy(to.buffer, data, std::min(length, to.size));
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS ReadDeviceKeyValue(ULONG relativeTo, const char* keyPath, const char* valueName, void* buffer, ULONG size) {
  WCHAR path[kNameUnits];
  WCHAR name[kNameUnits];
  if (!widen(keyPath, path) || !widen(valueName, name)) return STATUS_OBJECT_NAME_INVALID;
  if (buffer == nullptr && size != 0) return STATUS_INVALID_PARAMETER;
  Destination destination{static_cast<std::uint8_t*>(buffer), size};
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = copyValue;
  table[0].Flags = RTL_QUERY_REGISTRY_REQUIRED;
  table[0].Name = name;
  return RtlQueryRegistryValues(relativeTo, path, table, &destination, nullptr);
}

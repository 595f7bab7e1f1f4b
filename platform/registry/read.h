// Reads of the registry by key path without a handle, for the kernel's
// registry queries, which read many values a second: each answers as
// opening the key for reading (RegOpenKeyExA), then querying and closing it,
// would.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "win32/advapi32.h"

namespace qlp::registry {

// ERROR_SUCCESS when the key at `subKey` below `key` opens for reading.
LONG keyAt(HKEY key, std::string_view subKey);

// A value of that key: its type and bytes.
LONG valueAt(HKEY key, std::string_view subKey, std::string_view valueName, DWORD& type, std::string& bytes);

// Several values of one key, read from the registry as it stands at one
// moment: ERROR_SUCCESS when the key opens for reading, and then each read
// says whether its value is there, and its type and bytes.
struct ValueRead {
  std::string_view name;
  bool found = false;
  DWORD type = REG_NONE;
  std::string bytes;
};
LONG valuesAt(HKEY key, std::string_view subKey, std::span<ValueRead> reads);

}  // namespace qlp::registry

// Reads of the registry by key path without a handle, for the kernel's
// registry queries, which read many values a second: each answers as
// opening the key for reading (RegOpenKeyExA), then querying and closing it,
// would.
#pragma once

#include <string>
#include <string_view>

#include "win32/advapi32.h"

namespace qlp::registry {

// ERROR_SUCCESS when the key at `subKey` below `key` opens for reading.
LONG keyAt(HKEY key, std::string_view subKey);

// A value of that key: its type and bytes.
LONG valueAt(HKEY key, std::string_view subKey, std::string_view valueName, DWORD& type, std::string& bytes);

}  // namespace qlp::registry

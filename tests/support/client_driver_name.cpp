/*
 * Writes the client driver's name to the registry, creating the key if needed, and succeeds only
 * if both steps do.
 */
#include "support/client_driver_name.h"

#include <cstring>

#include "win32/advapi32.h"

namespace qltest {

bool nameClientDriver(const char* image) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers", 0, nullptr,
                      0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size includes the terminating NUL, as REG_SZ data should: "qlicd" takes 6 bytes.
  const LONG status = RegSetValueExA(key, "qlbkqxnt", 0, REG_SZ, reinterpret_cast<const BYTE*>(image),
                                     static_cast<DWORD>(std::strlen(image) + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace qltest

/*
 * Opens, creates and closes the held registry key, keeping the handle null whenever nothing is
 * open.
 */
#include "registry_key.h"

namespace qltools {

LONG RegKey::open(HKEY parent, const char* subkey, REGSAM access) {
  // The old key goes first, so `parent` must not be the handle this same object holds.
  close();
  const LONG status = RegOpenKeyExA(parent, subkey, 0, access, &key_);
  if (status != ERROR_SUCCESS) key_ = nullptr;
  return status;
}

LONG RegKey::create(HKEY parent, const char* subkey, REGSAM access) {
  close();
  char noClass[] = "";
  const LONG status =
      RegCreateKeyExA(parent, subkey, 0, noClass, REG_OPTION_NON_VOLATILE, access, nullptr, &key_, nullptr);
  if (status != ERROR_SUCCESS) key_ = nullptr;
  return status;
}

LONG RegKey::close() {
  const LONG status = key_ != nullptr ? RegCloseKey(key_) : ERROR_SUCCESS;
  key_ = nullptr;
  return status;
}

}  // namespace qltools

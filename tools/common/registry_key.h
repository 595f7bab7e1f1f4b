// An open registry key, closed exactly once when its holder goes.
#pragma once

#include "win32/advapi32.h"

namespace qltools {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens (RegOpenKeyExA) or creates (RegCreateKeyExA, class "", no options)
  // `subkey` below `parent`; the key held before is closed first. Answers
  // the registry's error; on failure nothing is held.
  LONG open(HKEY parent, const char* subkey, REGSAM access);
  LONG create(HKEY parent, const char* subkey, REGSAM access);
  // RegCloseKey's result (ERROR_SUCCESS when nothing is held); nothing is
  // held afterwards either way.
  LONG close();

  HKEY get() const { return key_; }
  operator HKEY() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace qltools

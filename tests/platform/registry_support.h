// Small helpers for the registry tests.
#pragma once

#include <string>
#include <vector>

#include "win32/advapi32.h"

namespace regtest {

// A key handle closed at the end of its scope.
class Key {
 public:
  Key() = default;
  // Takes over the handle: the destructor will close it, so the caller must not.
  explicit Key(HKEY handle) : handle_(handle) {}
  ~Key() {
    // Null means that nothing was opened, or that a test closed the handle itself and cleared it
    // through out().
    if (handle_ != nullptr) RegCloseKey(handle_);
  }
  // Two copies would close the same handle twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  HKEY get() const { return handle_; }
  // Lets a Reg* call fill in the handle. A handle already held is not closed first, so pass an
  // empty Key.
  HKEY* out() { return &handle_; }
  // Lets a Key stand wherever a call takes an HKEY. The Key still owns the handle.
  operator HKEY() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

inline LONG createKey(HKEY parent, const char* path, Key& key, REGSAM access = KEY_ALL_ACCESS,
                      DWORD* disposition = nullptr) {
  return RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key.out(),
                         disposition);
}

inline LONG openKey(HKEY parent, const char* path, Key& key, REGSAM access = KEY_READ) {
  return RegOpenKeyExA(parent, path, 0, access, key.out());
}

// Stores exactly the given bytes, with no NUL added, so tests can write odd lengths and types.
inline LONG setBytes(HKEY key, const char* name, DWORD type, const std::string& bytes) {
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

// A string value with its NUL, as the tools write them.
inline LONG setString(HKEY key, const char* name, const std::string& text) {
  // The extra one takes in the NUL behind c_str(): "128" is stored as 4 bytes.
  return setBytes(key, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

inline LONG setDword(HKEY key, const char* name, DWORD number) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

struct Read {
  // Differs from ERROR_SUCCESS, so a Read that was never filled does not look like a success.
  LONG result = -1;
  DWORD type = 0;
  std::string bytes;
};

// Reads a value through the size query and a buffer of exactly that size.
inline Read readValue(HKEY key, const char* name) {
  Read read;
  DWORD size = 0;
  read.result = RegQueryValueExA(key, name, nullptr, &read.type, nullptr, &size);
  if (read.result != ERROR_SUCCESS) return read;
  read.bytes.resize(size);
  read.result = RegQueryValueExA(key, name, nullptr, &read.type, reinterpret_cast<BYTE*>(read.bytes.data()), &size);
  // The second call writes back the length it delivered, and bytes is cut to that.
  read.bytes.resize(size);
  return read;
}

// A string value without its NUL; empty when it cannot be read.
inline std::string readString(HKEY key, const char* name) {
  Read read = readValue(key, name);
  if (read.result != ERROR_SUCCESS) return {};
  // Removes one NUL at most, so text stored without a NUL comes back whole.
  if (!read.bytes.empty() && read.bytes.back() == '\0') read.bytes.pop_back();
  return read.bytes;
}

inline std::vector<std::string> subkeyNames(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // Set again each round, because the call replaces it with the length of the name just read.
    DWORD size = sizeof name;
    // Any failure ends the list, not just the end of the keys: a handle without the right to
    // enumerate gives an empty list.
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

inline std::vector<std::string> valueNames(HKEY key) {
  std::vector<std::string> names;
  char name[1024];
  for (DWORD i = 0;; ++i) {
    // Goes in as the room in the buffer and comes back as the name's length without the NUL.
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

}  // namespace regtest

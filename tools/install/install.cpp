// The install step over the Reg* calls.
#include "install.h"

#include <cstring>

#include "qlp/registry.h"

namespace qlinstall {
namespace {

// A key of HKEY_LOCAL_MACHINE, open for as long as the object lives.
class Key {
 public:
  Key(const char* path, bool create) {
    status_ = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                     : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_);
    if (status_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  LONG status() const { return status_; }
  HKEY handle() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LONG status_;
};

bool present(const Key& key, const InstallValue& value) {
  return key.handle() != nullptr &&
         RegQueryValueExA(key.handle(), value.name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG write(const Key& key, const InstallValue& value) {
  if (value.type == REG_DWORD) {
    return RegSetValueExA(key.handle(), value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                          sizeof value.number);
  }
  return RegSetValueExA(key.handle(), value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text),
                        static_cast<DWORD>(std::strlen(value.text) + 1));
}

}  // namespace

std::string valuePath(const InstallValue& value) {
  return std::string("HKEY_LOCAL_MACHINE\\") + value.key + "\\" + value.name;
}

std::string valueData(const InstallValue& value) {
  if (value.type == REG_DWORD) return std::to_string(value.number);
  return std::string("\"") + value.text + "\"";
}

std::vector<const InstallValue*> missingValues() {
  std::vector<const InstallValue*> missing;
  for (const InstallValue& value : kInstallValues) {
    Key key(value.key, false);
    if (!present(key, value)) missing.push_back(&value);
  }
  return missing;
}

bool InstallResult::ok() const { return failure() == nullptr; }

const ValueOutcome* InstallResult::failure() const {
  for (const ValueOutcome& outcome : values) {
    if (outcome.action == Action::Failed) return &outcome;
  }
  return nullptr;
}

InstallResult install(bool overwrite) {
  InstallResult result;
  for (const InstallValue& value : kInstallValues) {
    Key key(value.key, true);
    if (key.status() != ERROR_SUCCESS) {
      result.values.push_back({&value, Action::Failed, key.status()});
      break;
    }
    if (!overwrite && present(key, value)) {
      result.values.push_back({&value, Action::Kept, ERROR_SUCCESS});
      continue;
    }
    const LONG status = write(key, value);
    result.values.push_back({&value, status == ERROR_SUCCESS ? Action::Written : Action::Failed, status});
    if (status != ERROR_SUCCESS) break;
  }
  return result;
}

std::string failureReason(const ValueOutcome& outcome) {
  std::string reason = qlp::registryError();
  if (reason.empty()) reason = "registry error " + std::to_string(outcome.error);
  return reason;
}

}  // namespace qlinstall

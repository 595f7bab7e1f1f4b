// The Reg* calls: open keys live in a handle table as key paths, resolved in
// the store's tree at every use, so a handle stays good when another process
// replaces the file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <unordered_map>

#include "registry/read.h"
#include "registry/store.h"
#include "registry/tree.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "win32/advapi32.h"

namespace qlp::registry {
namespace {

constexpr std::uintptr_t kClassesRoot = 0x80000000u;
constexpr std::uintptr_t kCurrentUser = 0x80000001u;
constexpr std::uintptr_t kLocalMachine = 0x80000002u;
constexpr std::uintptr_t kUsers = 0x80000003u;
constexpr std::uintptr_t kCurrentConfig = 0x80000005u;
// Handle values the platform reserves for predefined keys; never given out.
constexpr std::uintptr_t kPredefinedFirst = 0x80000000u;
constexpr std::uintptr_t kPredefinedLast = 0x800000FFu;

// Generic rights and what they grant on a key.
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericExecute = 0x20000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;
// Rights that change a key: its values, its subkeys, the key itself.
constexpr REGSAM kCreateLink = 0x0020;
constexpr REGSAM kDelete = 0x00010000;
constexpr REGSAM kWriteDac = 0x00040000;
constexpr REGSAM kWriteOwner = 0x00080000;
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kCreateLink | kDelete | kWriteDac | kWriteOwner | kGenericWrite | kGenericAll;

// A user who may not write the machine's keys gets read rights at most
// there (the maximum allowed is then reading).
REGSAM grantedAccess(REGSAM requested, bool readOnly) {
  REGSAM granted = requested;
  if (requested & (kGenericRead | kGenericExecute)) granted |= KEY_READ;
  if (requested & kGenericWrite) granted |= KEY_WRITE;
  if (requested & kGenericAll) granted |= KEY_ALL_ACCESS;
  if (requested & kMaximumAllowed) granted |= readOnly ? KEY_READ : KEY_ALL_ACCESS;
  return granted;
}

// Whether the caller may only read at this path: a key of the machine, and
// no administrator or the system asking.
bool readOnlyAt(const KeyPath& path) {
  return !path.empty() && sameName(path.front(), kMachineRoot) && !qlp::mayWriteMachine();
}

constexpr LONG ok = ERROR_SUCCESS;
LONG err(DWORD code) { return static_cast<LONG>(code); }

// An open key. A handle made from a predefined key with no subkey path is
// implicit like the predefined key itself: it reads as empty until written.
struct OpenKey {
  KeyPath path;
  REGSAM access = 0;
  bool implicit = false;
  bool deleted = false;  // its key was deleted through this process
};

struct HandleTable {
  std::unordered_map<std::uintptr_t, OpenKey> keys;
  std::uintptr_t next = 0x1000;
};
HandleTable& handles() {
  static HandleTable& table = *new HandleTable;
  return table;
}

HKEY addHandle(OpenKey key) {
  HandleTable& table = handles();
  std::uintptr_t id = table.next;
  table.next += 4;
  if (id >= kPredefinedFirst && id <= kPredefinedLast) {
    id = kPredefinedLast + 1;
    table.next = id + 4;
  }
  table.keys.emplace(id, std::move(key));
  return reinterpret_cast<HKEY>(id);
}

// What a handle stands for in the call at hand: the key path of an open
// handle or of a predefined key, not copied.
struct Target {
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const KeyPath* path = nullptr;
  REGSAM access = 0;
  bool implicit = false;
};

// The paths of the predefined keys that name the same key for every user.
const KeyPath& predefinedPath(std::uintptr_t id) {
  static const KeyPath& machine = *new KeyPath{std::string(kMachineRoot)};
  static const KeyPath& users = *new KeyPath{std::string(kUsersRoot)};
  static const KeyPath& classes = *new KeyPath{std::string(kMachineRoot), "SOFTWARE", "Classes"};
  static const KeyPath& config =
      *new KeyPath{std::string(kMachineRoot), "SYSTEM", "CurrentControlSet", "Hardware Profiles", "Current"};
  switch (id) {
    case kLocalMachine:
      return machine;
    case kUsers:
      return users;
    case kClassesRoot:
      return classes;
    default:
      return config;
  }
}

LONG lookup(HKEY key, REGSAM needed, Target& target) {
  auto id = reinterpret_cast<std::uintptr_t>(key);
  target.access = KEY_ALL_ACCESS;
  target.implicit = true;
  switch (id) {
    case kLocalMachine:
    case kUsers:
    case kClassesRoot:
    case kCurrentConfig:
      target.path = &predefinedPath(id);
      break;
    case kCurrentUser: {
      std::string user = qlp::currentUser();
      if (!validKeyName(user)) return err(ERROR_INVALID_PARAMETER);
      // The path is made again only when the user changes (every call holds
      // the process lock, and no call runs inside another).
      static KeyPath& current = *new KeyPath;
      if (current.size() != 2 || current[1] != user) current = {std::string(kUsersRoot), std::move(user)};
      target.path = &current;
      break;
    }
    default: {
      auto found = handles().keys.find(id);
      if (found == handles().keys.end()) return err(ERROR_INVALID_HANDLE);
      if (found->second.deleted) return err(ERROR_KEY_DELETED);
      target.path = &found->second.path;
      target.access = found->second.access;
      target.implicit = found->second.implicit;
    }
  }
  // A predefined key gives a user who may not write there read rights only.
  if (target.implicit && id >= kPredefinedFirst && id <= kPredefinedLast && readOnlyAt(*target.path)) {
    target.access = KEY_READ;
  }
  if ((target.access & needed) != needed) return err(ERROR_ACCESS_DENIED);
  return ok;
}

// The key a target stands for. A missing implicit key reads as empty (null
// key, ok); a missing opened key was deleted.
LONG findKey(const Tree& tree, const Target& target, Key*& key) {
  key = tree.find(*target.path);
  if (key == nullptr && !target.implicit) return err(ERROR_KEY_DELETED);
  return ok;
}

KeyPath joined(const KeyPath& base, const KeyPath& more) {
  KeyPath path;
  path.reserve(base.size() + more.size());
  path.insert(path.end(), base.begin(), base.end());
  path.insert(path.end(), more.begin(), more.end());
  return path;
}

// Every call runs under the process lock and turns allocation failures into
// an error result.
template <class Body>
LONG guarded(Body&& body) noexcept {
  try {
    std::lock_guard lock(processMutex());
    return body();
  } catch (...) {
    return err(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// The common frame of a call on a key: under the process lock, the handle
// looked up with the access the call needs, the store opened for reading or
// writing, and the key the handle stands for (null for a missing implicit
// key) handed to the body.
template <class Body>
LONG onKey(HKEY key, REGSAM needed, StoreAccess::Mode mode, Body&& body) noexcept {
  return guarded([&]() -> LONG {
    Target target;
    if (LONG r = lookup(key, needed, target)) return r;
    StoreAccess store(mode);
    if (LONG r = store.status()) return r;
    Key* found = nullptr;
    if (LONG r = findKey(store.tree(), target, found)) return r;
    return body(target, store, found);
  });
}

// Copies a name and its NUL into a buffer of *size characters; the size
// becomes the name's length. ERROR_MORE_DATA, size unchanged, when it does
// not fit.
LONG copyName(std::string_view name, LPSTR buffer, LPDWORD size) {
  if (*size <= name.size()) return err(ERROR_MORE_DATA);
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *size = static_cast<DWORD>(name.size());
  return ok;
}

// Data copy-out: no buffer gives the size; a buffer that is too small gives
// ERROR_MORE_DATA and the size needed.
LONG copyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  if (size == nullptr) return ok;
  auto needed = static_cast<DWORD>(data.size());
  if (buffer != nullptr) {
    if (*size < needed) {
      *size = needed;
      return err(ERROR_MORE_DATA);
    }
    if (needed != 0) std::memcpy(buffer, data.data(), needed);
  }
  *size = needed;
  return ok;
}

// Keys carry no class; a class buffer receives an empty one.
void emptyClass(LPSTR keyClass, LPDWORD classSize) {
  if (keyClass != nullptr && *classSize > 0) keyClass[0] = '\0';
  if (classSize != nullptr) *classSize = 0;
}

void noWriteTime(PFILETIME time) {
  if (time != nullptr) *time = FILETIME{0, 0};
}

std::string_view valueNameOf(LPCSTR name) { return name == nullptr ? std::string_view() : std::string_view(name); }

// Hands each name of a key path to `part`, in order, while it answers true;
// answers whether every name was taken.
template <class Part>
bool eachKeyName(std::string_view path, Part&& part) {
  for (std::size_t start = 0; !path.empty();) {
    const std::size_t end = path.find('\\', start);
    if (!part(path.substr(start, end == std::string_view::npos ? end : end - start))) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// What the reads by key path found below the predefined keys: the kernel's
// registry queries ask for the same few keys many thousand times a second.
// An entry names the predefined key (and for HKEY_CURRENT_USER the user) and
// the subkey path; it holds the answer and the key found, good while the
// tree stays as it was (its generation), and is brought up to date in place
// when it changed. A store that reads many different paths starts over when
// the table is full.
struct FoundKey {
  std::uint64_t generation = 0;
  LONG status = ok;
  const Key* key = nullptr;
};
struct FoundKeys {
  static constexpr std::size_t kMostEntries = 256;
  std::unordered_map<std::string, FoundKey> entries;
  std::string name;  // the name of the entry at hand, its room kept
};
FoundKeys& foundKeys() {
  static FoundKeys& found = *new FoundKeys;
  return found;
}

// The key at `subKey` below the key a handle stands for, as RegOpenKeyExA
// finds it for reading, handed to the body (null for a missing implicit
// key, which reads as empty).
template <class Body>
LONG onKeyAt(HKEY key, std::string_view subKey, Body&& body) noexcept {
  return guarded([&]() -> LONG {
    const auto id = reinterpret_cast<std::uintptr_t>(key);
    FoundKeys& kept = foundKeys();
    bool keep = false;  // kept.name names this call's entry
    FoundKey* entry = nullptr;  // its entry, when there is one
    if (id == kClassesRoot || id == kCurrentUser || id == kLocalMachine || id == kUsers || id == kCurrentConfig) {
      // A read asks no rights: only the current user's name matters here.
      StoreAccess store(StoreAccess::Mode::read);
      if (store.status() == ok) {
        kept.name.assign(reinterpret_cast<const char*>(&id), sizeof id);
        if (id == kCurrentUser) kept.name.append(qlp::currentUser()).push_back('\\');
        kept.name.append(subKey);
        if (auto at = kept.entries.find(kept.name); at != kept.entries.end()) {
          entry = &at->second;
          // A kept entry's names were checked when it was made.
          if (entry->generation == store.generation()) {
            if (entry->status != ok) return entry->status;
            return body(entry->key);
          }
        }
        keep = true;
      }
    }
    // The names are checked first, as the split of the path does.
    if (!eachKeyName(subKey, validKeyName)) return err(ERROR_INVALID_PARAMETER);
    Target target;
    if (LONG r = lookup(key, 0, target)) return r;
    StoreAccess store(StoreAccess::Mode::read);
    if (LONG r = store.status()) return r;
    Key* found = nullptr;
    LONG status = findKey(store.tree(), target, found);
    if (status == ok) {
      const bool walked = eachKeyName(subKey, [&found](std::string_view name) {
        found = found == nullptr ? nullptr : found->subkey(name);
        return found != nullptr;
      });
      if (!walked) status = err(ERROR_FILE_NOT_FOUND);
    }
    if (keep) {
      const FoundKey now{store.generation(), status, found};
      if (entry != nullptr) {
        *entry = now;
      } else {
        if (kept.entries.size() >= FoundKeys::kMostEntries) kept.entries.clear();
        kept.entries.emplace(kept.name, now);
      }
    }
    if (status != ok) return status;
    return body(static_cast<const Key*>(found));
  });
}

}  // namespace

LONG keyAt(HKEY key, std::string_view subKey) {
  return onKeyAt(key, subKey, [](const Key*) { return ok; });
}

LONG valueAt(HKEY key, std::string_view subKey, std::string_view valueName, DWORD& type, std::string& bytes) {
  return onKeyAt(key, subKey, [&](const Key* found) -> LONG {
    const Value* value = found == nullptr ? nullptr : found->value(valueName);
    if (value == nullptr) return err(ERROR_FILE_NOT_FOUND);
    type = value->type;
    bytes.assign(value->data.begin(), value->data.end());
    return ok;
  });
}

LONG valuesAt(HKEY key, std::string_view subKey, std::span<ValueRead> reads) {
  return onKeyAt(key, subKey, [&](const Key* found) -> LONG {
    for (ValueRead& read : reads) {
      const Value* value = found == nullptr ? nullptr : found->value(read.name);
      read.found = value != nullptr;
      if (value == nullptr) continue;
      read.type = value->type;
      read.bytes.assign(value->data.begin(), value->data.end());
    }
    return ok;
  });
}

}  // namespace qlp::registry

using namespace qlp::registry;

extern "C" {

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (result == nullptr) return err(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  auto names = splitSubkeyPath(valueNameOf(subKey));
  if (!names) return err(ERROR_INVALID_PARAMETER);
  return onKey(key, 0, StoreAccess::Mode::read, [&](const Target& target, StoreAccess& store, Key*) -> LONG {
    KeyPath path = joined(*target.path, *names);
    if (!names->empty() && store.tree().find(path) == nullptr) return err(ERROR_FILE_NOT_FOUND);
    const bool readOnly = readOnlyAt(path);
    if (readOnly && (access & kWriteRights) != 0) return err(ERROR_ACCESS_DENIED);
    *result = addHandle({std::move(path), grantedAccess(access, readOnly), target.implicit && names->empty()});
    return ok;
  });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  if (result == nullptr || subKey == nullptr) return err(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  auto names = splitSubkeyPath(subKey);
  if (!names) return err(ERROR_INVALID_PARAMETER);
  return onKey(key, 0, StoreAccess::Mode::write, [&](const Target& target, StoreAccess& store, Key*) -> LONG {
    KeyPath path = joined(*target.path, *names);
    bool exists = store.tree().find(path) != nullptr;
    const bool readOnly = readOnlyAt(path);
    if (readOnly && ((access & kWriteRights) != 0 || !exists)) return err(ERROR_ACCESS_DENIED);
    if (!exists) {
      if (!names->empty() && (target.access & KEY_CREATE_SUB_KEY) == 0) return err(ERROR_ACCESS_DENIED);
      store.tree().create(path);
      if (LONG r = store.commit()) return r;
    }
    *result = addHandle({std::move(path), grantedAccess(access, readOnly), false});
    if (disposition != nullptr) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ok;
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return err(ERROR_INVALID_PARAMETER);
  return onKey(key, KEY_QUERY_VALUE, StoreAccess::Mode::read, [&](const Target&, StoreAccess&, Key* found) -> LONG {
    const Value* value = found == nullptr ? nullptr : found->value(valueNameOf(valueName));
    if (value == nullptr) return err(ERROR_FILE_NOT_FOUND);
    if (type != nullptr) *type = value->type;
    return copyData(value->data, data, dataSize);
  });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (data == nullptr && dataSize != 0) return err(ERROR_INVALID_PARAMETER);
  return onKey(
      key, KEY_SET_VALUE, StoreAccess::Mode::write, [&](const Target& target, StoreAccess& store, Key* found) -> LONG {
        const std::span<const BYTE> bytes(data, data == nullptr ? 0 : dataSize);
        if (found == nullptr) {
          found = store.tree().create(*target.path);
        } else if (const Value* held = found->value(valueNameOf(valueName));
                   held != nullptr && held->type == type && std::ranges::equal(held->data, bytes)) {
          return ok;  // the file holds it already
        }
        found->setValue(valueNameOf(valueName), type, bytes);
        return store.commit();
      });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  return onKey(key, KEY_SET_VALUE, StoreAccess::Mode::write,
               [&](const Target&, StoreAccess& store, Key* found) -> LONG {
                 if (found == nullptr || !found->deleteValue(valueNameOf(valueName))) return err(ERROR_FILE_NOT_FOUND);
                 return store.commit();
               });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (subKey == nullptr) return err(ERROR_INVALID_PARAMETER);
  auto names = splitSubkeyPath(subKey);
  if (!names) return err(ERROR_INVALID_PARAMETER);
  return guarded([&]() -> LONG {
    Target target;
    if (LONG r = lookup(key, 0, target)) return r;
    // An empty path deletes the key of the handle itself; predefined keys
    // and the roots cannot be deleted.
    if (names->empty() && target.implicit) return err(ERROR_ACCESS_DENIED);
    StoreAccess store(StoreAccess::Mode::write);
    if (LONG r = store.status()) return r;
    Key* base = nullptr;
    if (LONG r = findKey(store.tree(), target, base)) return r;
    KeyPath path = joined(*target.path, *names);
    Key* victim = store.tree().find(path);
    if (victim == nullptr) return err(ERROR_FILE_NOT_FOUND);
    if (readOnlyAt(path)) return err(ERROR_ACCESS_DENIED);
    if (path.size() < 2 || !victim->subkeys.empty()) return err(ERROR_ACCESS_DENIED);
    Key* parent = store.tree().find(std::span(path).first(path.size() - 1));
    parent->subkeys.erase(parent->subkeys.find(path.back()));
    if (LONG r = store.commit()) return r;
    for (auto& [id, open] : handles().keys) {
      if (samePath(open.path, path)) open.deleted = true;
    }
    return ok;
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD classSize, PFILETIME lastWriteTime) {
  if (name == nullptr || nameSize == nullptr || reserved != nullptr || (keyClass != nullptr && classSize == nullptr)) {
    return err(ERROR_INVALID_PARAMETER);
  }
  return onKey(key, KEY_ENUMERATE_SUB_KEYS, StoreAccess::Mode::read,
               [&](const Target&, StoreAccess&, Key* found) -> LONG {
                 if (found == nullptr || index >= found->subkeys.size()) return err(ERROR_NO_MORE_ITEMS);
                 const Key& subkey = *std::next(found->subkeys.begin(), index)->second;
                 if (LONG r = copyName(subkey.name, name, nameSize)) return r;
                 emptyClass(keyClass, classSize);
                 noWriteTime(lastWriteTime);
                 return ok;
               });
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  return RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
  if (valueName == nullptr || valueNameSize == nullptr || reserved != nullptr ||
      (data != nullptr && dataSize == nullptr)) {
    return err(ERROR_INVALID_PARAMETER);
  }
  return onKey(key, KEY_QUERY_VALUE, StoreAccess::Mode::read, [&](const Target&, StoreAccess&, Key* found) -> LONG {
    if (found == nullptr || index >= found->values.size()) return err(ERROR_NO_MORE_ITEMS);
    const Value& value = found->values[index];
    if (LONG r = copyName(value.name, valueName, valueNameSize)) return r;
    if (type != nullptr) *type = value.type;
    return copyData(value.data, data, dataSize);
  });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  if (reserved != nullptr || (keyClass != nullptr && classSize == nullptr)) return err(ERROR_INVALID_PARAMETER);
  return onKey(key, KEY_QUERY_VALUE, StoreAccess::Mode::read, [&](const Target&, StoreAccess&, Key* found) -> LONG {
    Key empty;
    const Key& k = found == nullptr ? empty : *found;
    std::size_t longestSubkey = 0;
    for (const auto& [subkeyName, subkey] : k.subkeys) longestSubkey = std::max(longestSubkey, subkeyName.size());
    std::size_t longestName = 0;
    std::size_t longestData = 0;
    for (const Value& value : k.values) {
      longestName = std::max(longestName, value.name.size());
      longestData = std::max(longestData, value.data.size());
    }
    emptyClass(keyClass, classSize);
    if (subKeys != nullptr) *subKeys = static_cast<DWORD>(k.subkeys.size());
    if (maxSubKeyLen != nullptr) *maxSubKeyLen = static_cast<DWORD>(longestSubkey);
    if (maxClassLen != nullptr) *maxClassLen = 0;
    if (values != nullptr) *values = static_cast<DWORD>(k.values.size());
    if (maxValueNameLen != nullptr) *maxValueNameLen = static_cast<DWORD>(longestName);
    if (maxValueLen != nullptr) *maxValueLen = static_cast<DWORD>(longestData);
    if (securityDescriptorSize != nullptr) *securityDescriptorSize = 0;
    noWriteTime(lastWriteTime);
    return ok;
  });
}

LONG RegCloseKey(HKEY key) {
  auto id = reinterpret_cast<std::uintptr_t>(key);
  if (id == kClassesRoot || id == kCurrentUser || id == kLocalMachine || id == kUsers || id == kCurrentConfig) {
    return ok;
  }
  return guarded([&]() -> LONG { return handles().keys.erase(id) == 1 ? ok : err(ERROR_INVALID_HANDLE); });
}

}  // extern "C"

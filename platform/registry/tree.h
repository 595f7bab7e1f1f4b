// The registry tree in memory: keys with case-preserving names compared
// without regard to ASCII case, and typed values in the order they were
// first set.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win32/advapi32.h"

namespace qlp::registry {

// Longest key name (one path component), in characters.
inline constexpr std::size_t kMaxKeyNameLength = 255;

// The two keys the store holds; every other root is a view of a key below them.
inline constexpr std::string_view kMachineRoot = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kUsersRoot = "HKEY_USERS";

// Names compare as their ASCII upper-case forms, byte by byte.
int compareNames(std::string_view a, std::string_view b);
inline bool sameName(std::string_view a, std::string_view b) { return compareNames(a, b) == 0; }

struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return compareNames(a, b) < 0; }
};

// A key path: the root's name, then one name per level.
using KeyPath = std::vector<std::string>;

bool samePath(const KeyPath& a, const KeyPath& b);

// Splits a subkey path as the Reg* calls take it ('\' between names). An
// empty text is no name at all; a leading '\', an empty name or a name longer
// than kMaxKeyNameLength is refused.
std::optional<KeyPath> splitSubkeyPath(std::string_view text);

// Whether one key name is acceptable on its own.
bool validKeyName(std::string_view name);

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::string name;
  std::map<std::string, std::unique_ptr<Key>, NameLess> subkeys;
  std::vector<Value> values;

  Key* subkey(std::string_view keyName) const;
  // The subkey of that name, created when missing.
  Key& addSubkey(std::string_view keyName, bool* created = nullptr);
  const Value* value(std::string_view valueName) const;
  // Replaces the type and data of a value in place, or appends a new one.
  void setValue(std::string_view valueName, DWORD type, std::span<const BYTE> data);
  bool deleteValue(std::string_view valueName);
};

// The whole store: a nameless top key whose subkeys are the two roots.
class Tree {
 public:
  Tree();
  // A copy of every key and value (a copy puts a kept registry back
  // without reading its text again).
  Tree(const Tree& other);
  Tree& operator=(const Tree&) = delete;

  const Key& top() const { return top_; }
  // The root of that name, or null for any other name.
  Key* root(std::string_view rootName) const;
  // The key at a path, or null when some level is missing.
  Key* find(std::span<const std::string> path) const;
  // The key at a path, creating the missing levels below the root.
  Key* create(std::span<const std::string> path);

 private:
  Key top_;
};

}  // namespace qlp::registry

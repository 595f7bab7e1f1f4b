// The registry tree in memory.
#include "registry/tree.h"

#include <algorithm>

namespace qlp::registry {
namespace {

// Converting to unsigned first puts bytes above 0x7F at 128 to 255 even where char is signed. Only
// a to z change, whatever the locale, so the bytes of a UTF-8 name pass through as they are.
unsigned char upper(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

}  // namespace

int compareNames(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    unsigned char x = upper(a[i]);
    unsigned char y = upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name is the start of the other, the shorter sorts first: "Soft" against "Software"
  // gives -1. The subkey maps rely on this being a consistent order.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Both ends are passed to std::equal, so paths of different lengths compare unequal and a parent
// never matches its child.
bool samePath(const KeyPath& a, const KeyPath& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return sameName(x, y); });
}

bool validKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength && name.find('\\') == std::string_view::npos;
}

std::optional<KeyPath> splitSubkeyPath(std::string_view text) {
  KeyPath path;
  if (text.empty()) return path;
  path.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\')) + 1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\\', start);
    std::string_view name = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    // This also refuses a trailing separator: for "Software\" the second round starts at 9, the
    // end of the text, and finds an empty name.
    if (!validKeyName(name)) return std::nullopt;
    path.emplace_back(name);
    if (end == std::string_view::npos) return path;
    start = end + 1;
  }
}

Key* Key::subkey(std::string_view keyName) const {
  auto found = subkeys.find(keyName);
  return found == subkeys.end() ? nullptr : found->second.get();
}

// An existing key keeps the spelling it was created with. The returned reference stays good while
// siblings are added, since each key has its own allocation.
Key& Key::addSubkey(std::string_view keyName, bool* created) {
  auto found = subkeys.find(keyName);
  if (created != nullptr) *created = found == subkeys.end();
  if (found != subkeys.end()) return *found->second;
  auto key = std::make_unique<Key>();
  key->name = keyName;
  // Taken before the move below, which leaves the pointer empty.
  Key& added = *key;
  subkeys.emplace(std::string(keyName), std::move(key));
  return added;
}

// The result points into the vector, so appending or deleting a value of this key can invalidate
// it.
const Value* Key::value(std::string_view valueName) const {
  for (const Value& v : values) {
    if (sameName(v.name, valueName)) return &v;
  }
  return nullptr;
}

// An overwritten value keeps its place and the spelling of its name.
void Key::setValue(std::string_view valueName, DWORD type, std::span<const BYTE> data) {
  for (Value& v : values) {
    if (sameName(v.name, valueName)) {
      v.type = type;
      v.data.assign(data.begin(), data.end());
      return;
    }
  }
  values.push_back(Value{std::string(valueName), type, {data.begin(), data.end()}});
}

bool Key::deleteValue(std::string_view valueName) {
  auto found = std::find_if(values.begin(), values.end(),
                            [&](const Value& v) { return sameName(v.name, valueName); });
  if (found == values.end()) return false;
  values.erase(found);
  return true;
}

Tree::Tree() {
  top_.addSubkey(kMachineRoot);
  top_.addSubkey(kUsersRoot);
}

namespace {

void copyKey(const Key& from, Key& to) {
  to.name = from.name;
  to.values = from.values;
  for (const auto& [name, subkey] : from.subkeys) {
    auto copy = std::make_unique<Key>();
    copyKey(*subkey, *copy);
    // The source map is walked in sorted order, so each entry belongs at the end and the hint
    // saves a search.
    to.subkeys.emplace_hint(to.subkeys.end(), name, std::move(copy));
  }
}

}  // namespace

// The default constructor does not run here: top_ starts empty and the two roots arrive with the
// copied subkeys.
Tree::Tree(const Tree& other) { copyKey(other.top_, top_); }

Key* Tree::root(std::string_view rootName) const { return top_.subkey(rootName); }

Key* Tree::find(std::span<const std::string> path) const {
  if (path.empty()) return nullptr;
  Key* key = root(path[0]);
  for (std::size_t i = 1; key != nullptr && i < path.size(); ++i) key = key->subkey(path[i]);
  return key;
}

// The root is only looked up, never added, so an empty path or an unknown root name gives null and
// changes nothing.
Key* Tree::create(std::span<const std::string> path) {
  if (path.empty()) return nullptr;
  Key* key = root(path[0]);
  for (std::size_t i = 1; key != nullptr && i < path.size(); ++i) key = &key->addSubkey(path[i]);
  return key;
}

}  // namespace qlp::registry

/*
 * Loads and saves the graphics settings as decimal text in one section of a private profile file.
 * One macro list yields both the key names and the enumerators, so a SettingKey's number is also
 * its index into the name table, and one switch ties each key to its place in GfxSettings. Loading
 * walks the macro list and then clears settings whose extension is absent; saving walks a separate
 * order through the same lookups.
 */
#include "settings_file.h"

#include <ql/windows.h>
#include <win32/modules.h>
#include <win32/profile.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>

namespace qlgfx {

namespace {

constexpr const char* kSection = "Settings";

constexpr const char* kKeyNames[] = {
#define QLGFX_SETTING_NAME(key) #key,
    QLGFX_SETTING_KEYS(QLGFX_SETTING_NAME)
#undef QLGFX_SETTING_NAME
};

// A key added to the macro list has to be added here as well, or it is loaded but never saved.
constexpr std::array kSaveOrder = {
    SettingKey::SwapModel, SettingKey::DestructiveFullSwap, SettingKey::DestructiveWinSwap,
    SettingKey::TriStrips, SettingKey::DualPlanes,          SettingKey::AALines,
    SettingKey::BkgSize,   SettingKey::TexSize,             SettingKey::TexLookup,
    SettingKey::MMLookup,  SettingKey::BGRAExt,             SettingKey::WireStrips,
    SettingKey::IncrUpdate, SettingKey::VertexArrays,
};

// Returns a reference so that loading and saving share one mapping.
int& field(GfxSettings& s, SettingKey key) {
  switch (key) {
    case SettingKey::SwapModel: return s.caps[kCapSwapModel];
    case SettingKey::DestructiveFullSwap: return s.destructiveFullSwap;
    case SettingKey::DestructiveWinSwap: return s.destructiveWinSwap;
    case SettingKey::TriStrips: return s.caps[kCapTriStrips];
    case SettingKey::WireStrips: return s.caps[kCapWireStrips];
    case SettingKey::BGRAExt: return s.bgraExt;
    case SettingKey::DualPlanes: return s.caps[kCapDualPlanes];
    case SettingKey::IncrUpdate: return s.caps[kCapIncrUpdate];
    case SettingKey::VertexArrays: return s.caps[kCapVertexArrays];
    case SettingKey::AALines: return s.caps[kCapAALines];
    case SettingKey::BkgSize: return s.bkgSize;
    case SettingKey::TexSize: return s.texSize;
    case SettingKey::TexLookup: return s.texLookup;
    case SettingKey::MMLookup: return s.mmLookup;
  }
  return s.texLookup;
}

// Trailing text is ignored: "12abc" gives 12. Where long is 32 bits wide, strtol itself saturates;
// the two comparisons matter where it is wider.
int parseValue(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

std::string GetGfxIniPath() {
  std::string program(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size()));
    // A result equal to the buffer size means the path was cut, so the buffer doubles (260, 520,
    // ...) until the path fits with room to spare.
    if (n < program.size()) {
      program.resize(n);
      break;
    }
    program.resize(program.size() * 2);
  }
  const std::size_t cut = program.find_last_of("\\/");
  return (cut == std::string::npos ? std::string() : program.substr(0, cut + 1)) + "qloglgfx.ini";
}

GfxSettings LoadGfxSettings(const GfxExtensions& extensions, int swapModelDefault,
                            const std::string& path) {
  GfxSettings s = preloadSettings();
  const auto defaultOf = [&](SettingKey key) -> int {
    switch (key) {
      case SettingKey::SwapModel: return swapModelDefault;
      case SettingKey::TriStrips: return 1;
      case SettingKey::BGRAExt: return extensions.bgra;
      case SettingKey::DualPlanes: return extensions.bufferRegions;
      case SettingKey::IncrUpdate: return extensions.swapHint;
      case SettingKey::VertexArrays: return extensions.vertexArray;
      case SettingKey::BkgSize: return 512;
      case SettingKey::TexSize: return 256;
      default: return 0;
    }
  };
  for (int i = 0; i < static_cast<int>(std::size(kKeyNames)); ++i) {
    const auto key = static_cast<SettingKey>(i);
    const std::string def = std::to_string(defaultOf(key));
    char value[128];
    GetPrivateProfileStringA(kSection, kKeyNames[i], def.c_str(), value, sizeof value, path.c_str());
    // Overwrites the preload value of each keyed setting; the capabilities without a key keep
    // theirs.
    field(s, key) = parseValue(value);
  }
  // Reduces the value to 0 or 1, unlike the capabilities below, which keep their number when the
  // extension is present.
  const auto force = [](int& v, bool present) { v = present && v != 0 ? 1 : 0; };
  force(s.bgraExt, extensions.bgra);
  // The extension settings without their extensions: the host would be
  // offered features that are not there.
  if (!extensions.bufferRegions) s.caps[kCapDualPlanes] = 0;
  if (!extensions.swapHint) s.caps[kCapIncrUpdate] = 0;
  if (!extensions.vertexArray) s.caps[kCapVertexArrays] = 0;
  return s;
}

void SaveGfxSettings(const GfxSettings& settings, const std::string& path) {
  // field() needs a mutable object, hence the copy.
  GfxSettings copy = settings;
  for (SettingKey key : kSaveOrder) {
    const std::string text = std::to_string(field(copy, key));
    WritePrivateProfileStringA(kSection, kKeyNames[static_cast<int>(key)], text.c_str(), path.c_str());
  }
}

}  // namespace qlgfx

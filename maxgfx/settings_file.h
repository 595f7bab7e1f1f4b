// The settings file "qloglgfx.ini" beside the host program: section
// "Settings", fourteen decimal keys.
#pragma once

#include "settings.h"

#include <string>

namespace qlgfx {

// X(key): in the order the file is read.
#define QLGFX_SETTING_KEYS(X) \
  X(SwapModel)                \
  X(DestructiveFullSwap)      \
  X(DestructiveWinSwap)       \
  X(TriStrips)                \
  X(WireStrips)               \
  X(BGRAExt)                  \
  X(DualPlanes)               \
  X(IncrUpdate)               \
  X(VertexArrays)             \
  X(AALines)                  \
  X(BkgSize)                  \
  X(TexSize)                  \
  X(TexLookup)                \
  X(MMLookup)

enum class SettingKey : int {
#define QLGFX_SETTING_ENUM(key) key,
  QLGFX_SETTING_KEYS(QLGFX_SETTING_ENUM)
#undef QLGFX_SETTING_ENUM
};

// The host program's directory (cut after its last '\' or '/') and
// "qloglgfx.ini".
std::string GetGfxIniPath();

// Reads the fourteen keys; a missing key gives its default (SwapModel's is
// `swapModelDefault`, the extension settings' are whether the extension was
// found). A setting whose extension is absent reads as 0. Values are decimal,
// saturated to the range of an int; text that is no number reads as 0.
GfxSettings LoadGfxSettings(const GfxExtensions& extensions, int swapModelDefault,
                            const std::string& path);

// Writes the fourteen keys with "%d", in the order the dialog's OK saves them.
void SaveGfxSettings(const GfxSettings& settings, const std::string& path);

}  // namespace qlgfx

// The OpenGL settings the extension reads, and their reader.
//
// Every setting is looked up through the miniport (IOCTL_QL_READ_CONFIG):
// the per-user key "Software\Quorlane\QlBrevaneKQ\OpenGL\DriverConfig"
// first, then the machine's key under
// "SYSTEM\CurrentControlSet\Services\QlBrevaneKQ\OpenGL\DriverConfig";
// text comes back narrowed and NUL-terminated within the buffer. A setting
// that cannot be read takes its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "display/board_record.h"

namespace qlkx {

// How a value is judged.
enum class SettingForm : std::uint8_t {
  FlagOff,  // on only when its first letter is 'T'; missing: off
  FlagOn,   // on unless its first letter is 'F'; missing: on
  Hex,      // hexadecimal text ("%lx")
  Decimal,  // decimal text
  Dword,    // REG_DWORD
};

// The settings: X(id, value name, form, bytes read).
// clang-format off
#define QL_KX_SETTINGS(X) \
  X(ColorIndexAcceleration, "ColorIndexAcceleration", FlagOff, 256) \
  X(ColorRecovery,          "ColorRecovery",          FlagOn,  256) \
  X(FastBufferSwaps,        "FastBufferSwaps",        FlagOff, 256) \
  X(PixelFormatDepth32,     "PixelFormatDepth32",     FlagOff, 256) \
  X(PixelFormatAlpha,       "PixelFormatAlpha",       FlagOff, 256) \
  X(TwelveBitGdi,           "Device0:TwelveBitGdi",   FlagOff, 256) \
  X(MsConformantOverlays,   "MS_Conformant_Overlays", FlagOn,  256) \
  X(DoubleBufferOverlay,    "DoubleBufferOverlay",    FlagOff, 256) \
  X(SoftImageOverlay,       "SoftImageOverlay",       FlagOff, 256) \
  X(StencilOverlayBack,     "StencilOverlayBack",     FlagOff, 256) \
  X(OverlayBackColor,       "OverlayBackColor",       Hex,     256) \
  X(UseMruTexture,          "USE_MRU_TEXTURE",        FlagOff, 10)  \
  X(ForceTexChunk,          "FORCE_TEX_CHUNK",        FlagOff, 10)  \
  X(DisableTexChunk,        "DISABLE_TEX_CHUNK",      FlagOff, 10)  \
  X(NoOglClip,              "NO_OGL_CLIP",            FlagOff, 10)  \
  X(NoTearing,              "NoTearing",              FlagOff, 12)  \
  X(DrawAllGdiBuffers,      "DrawAllGdiBuffers",      FlagOff, 6)   \
  X(GammaRed,               "GammaRed",               Dword,   12)  \
  X(GammaGreen,             "GammaGreen",             Dword,   12)  \
  X(GammaBlue,              "GammaBlue",              Dword,   12)  \
  X(GammaAffectGdi,         "GammaAffectGdi",         FlagOff, 12)  \
  X(NumGa,                  "NUM_GA",                 Decimal, 12)  \
  X(StereoSyncEnabled,      "StereoSyncEnabled",      FlagOff, 12)  \
  X(ActivateGenlock,        "ActivateGenlock",        FlagOff, 12)  \
  X(DoTimeout,              "DO_TIMEOUT",             FlagOff, 256) \
  X(TmDma,                  "TM_DMA",                 FlagOn,  256) \
  X(AccumAutoReturn,        "ACCUM_AUTO_RETURN",      FlagOff, 256)
// clang-format on

enum class Setting : std::uint8_t {
#define QL_KX_SETTING_ID(id, name, form, bytes) id,
  QL_KX_SETTINGS(QL_KX_SETTING_ID)
#undef QL_KX_SETTING_ID
      Count
};

struct SettingRow {
  const char* name;
  SettingForm form;
  std::uint32_t bytes;
};

inline constexpr SettingRow kSettings[] = {
#define QL_KX_SETTING_ROW(id, name, form, bytes) {name, SettingForm::form, bytes},
    QL_KX_SETTINGS(QL_KX_SETTING_ROW)
#undef QL_KX_SETTING_ROW
};
static_assert(std::size(kSettings) == static_cast<std::size_t>(Setting::Count));

constexpr const SettingRow& settingRow(Setting setting) { return kSettings[static_cast<std::size_t>(setting)]; }

// The largest value any reader asks for.
inline constexpr std::uint32_t kSettingBytes = 256;

// A named setting into `buffer` of `size` bytes; true when it was found.
bool ReadConfigString(const BoardInfo& board, const char* name, void* buffer, ULONG size);
// A named flag, read into 256 bytes: missing gives the default; with the
// default on anything but a first letter 'F' is on, with it off only a
// first letter 'T'.
bool ReadConfigFlag(const BoardInfo& board, const char* name, bool byDefault);

// A flag of the table, by its form and with its buffer size.
bool readFlag(const BoardInfo& board, Setting setting);
// A number of the table (Hex, Decimal or Dword): nothing when it is missing
// or cannot be read as its form.
std::optional<std::uint32_t> readNumber(const BoardInfo& board, Setting setting);

}  // namespace qlkx

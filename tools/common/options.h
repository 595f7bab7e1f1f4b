// The twelve OpenGL options of the display tab's Options page, each bound to
// one configuration value: its check box, its text, the value and the part
// of the driver set that reads it. Saved as "TRUE"/"FALSE", except Object
// Space Lighting, saved as "OC" or "DEFAULT".
#pragma once

#include <cstddef>

namespace qltools {

enum class OptionReader { KernelExtension, DeviceModule, ClientDriver };

struct OptionRow {
  int control;
  const char* text;
  const char* value;
  OptionReader reader;
};

// X(control, text, value, reader)
#define QL_OPTION_ROWS(X)                                                                    \
  X(1007, "No Tearing", "NoTearing", KernelExtension)                                        \
  X(1013, "Fast Buffer Swaps", "FastBufferSwaps", KernelExtension)                           \
  X(3012, "NOOP Texture Mapping", "IgnoreTexture", DeviceModule)                             \
  X(3013, "MRU Texture Reload", "USE_MRU_TEXTURE", KernelExtension)                          \
  X(3016, "Object Space Lighting", "QLOGL_LIGHTING_SPACE", ClientDriver)                     \
  X(1012, "Optimize DL Execution", "QLOGL_OPTIMIZE_DL_EXECUTION", ClientDriver)              \
  X(1014, "RasterPos Performance", "SHADOW_VAPI_STATE", DeviceModule)                        \
  X(1000, "Multi Buffer GDI", "DrawAllGdiBuffers", KernelExtension)                          \
  X(3011, "Stereo Sync Enabled", "StereoSyncEnabled", KernelExtension)                       \
  X(3015, "Hardware Accumulation", "ACCUM_AUTO_RETURN", KernelExtension)                     \
  X(3017, "Shared Back Buffer", "NO_OGL_CLIP", KernelExtension)                              \
  X(1002, "Quad Strips to Tri Strips", "QUAD_STRIP_AS_TRI_STRIP", DeviceModule)

inline constexpr OptionRow kOptionRows[] = {
#define QL_OPTION_ROW(control, text, value, reader) {control, text, value, OptionReader::reader},
    QL_OPTION_ROWS(QL_OPTION_ROW)
#undef QL_OPTION_ROW
};
static_assert(std::size(kOptionRows) == 12);

// The one option saved as a word of its own, and its two words.
inline constexpr char kLightingSpaceValue[] = "QLOGL_LIGHTING_SPACE";
inline constexpr char kObjectSpaceLighting[] = "OC";
inline constexpr char kDefaultLighting[] = "DEFAULT";

}  // namespace qltools

// How the tab finds its board and talks to it: the display devices read
// through a run-time binding of EnumDisplayDevicesA, the adapter's device
// context, the escapes the pages send and the board model.
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

namespace qltab {

// The board's display device is the one with this DeviceString.
inline constexpr char kBoardDeviceString[] = "Quorlane Brevane kq Series Video";
// Room for a device name or string.
inline constexpr std::size_t kDeviceTextBytes = 256;

// Display device `index`: false when user32 does not load, the entry is
// missing or the enumeration fails.
bool GetDisplayDevice(DWORD index, std::string& name, std::string& description);
// A device context of the first display device that is the board; null
// when there is none. The caller deletes it (DeleteDC).
HDC GetAdapterDC();

// The escapes, each on a device context of its own. A busy answer is
// repeated within the shared bound; what still fails reads as below.
// The reload answer: -1 while a user colour table keeps gamma from being
// updated, 1 done; 0 when it failed.
int NotifyDriverSettingsChanged();
// 1 when stereo timing is impossible in this mode; 0 otherwise, failures
// included.
int CheckStereoTiming();
// The texture memory in 16 MB units; 0 on any failure.
std::uint32_t QueryTextureMemory();
// The board's PCI device identifier; 0 on any failure.
std::uint16_t QueryBoardId();
// The 4-byte tag at register offset 0; 0 on any failure.
std::uint32_t QueryBoardTag();
// Has the display driver load the kernel OpenGL extension again.
void ReloadKernelDriver();

enum class BoardModel { KQb, KQa, KQc };
// The model by identifier and tag (the tag counts only on a tagged board).
BoardModel BoardModelOf(std::uint16_t id, std::uint32_t tag);
// The board's model: its identifier, and its tag when it is a tagged board.
BoardModel QueryBoardModel();

}  // namespace qltab

// The standard request codes of a video miniport, as the video port and the
// display drivers send them.
#pragma once

#include "win32/types.h"

inline constexpr DWORD IOCTL_VIDEO_QUERY_AVAIL_MODES = 0x00230400;
inline constexpr DWORD IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES = 0x00230404;
inline constexpr DWORD IOCTL_VIDEO_QUERY_CURRENT_MODE = 0x00230408;
inline constexpr DWORD IOCTL_VIDEO_SET_CURRENT_MODE = 0x0023040C;
inline constexpr DWORD IOCTL_VIDEO_RESET_DEVICE = 0x00230410;

// IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES output.
struct VIDEO_NUM_MODES {
  ULONG NumModes;
  ULONG ModeInformationLength;  // bytes of one mode description
};
static_assert(sizeof(VIDEO_NUM_MODES) == 8);

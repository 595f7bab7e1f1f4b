// The frame-grab counters: shared by every context of the process and
// updated by whichever context clears, so each is an atomic.
#pragma once

#include <atomic>

#include "win32/types.h"

struct DsmFrameGrab {
  std::atomic<INT> skip;    // colour clears until the next grab; -1: none
  std::atomic<INT> reload;  // the skip count a repeat starts from
  std::atomic<INT> repeat;  // grabs still to come
};

inline constexpr INT QL_DSM_FRAME_GRAB_SKIP = -1;
inline constexpr INT QL_DSM_FRAME_GRAB_REPEAT = 1;

DsmFrameGrab& dsmFrameGrab();

// Sets the counters from the configuration ("FrameGrabSkip" into the skip
// counter and its reload value, "FrameGrabRepeat").
void dsmSetFrameGrab(INT skip, INT repeat);

// The frame grab: a frame drawn through the software path and spooled, every
// "FrameGrabSkip" colour clears, "FrameGrabRepeat" times. Its counters are
// shared by every context of the process and updated by whichever context
// clears; one mutex keeps each step whole.
#pragma once

#include "dsm/dsm_private_context.h"
#include "icd/dsm_interface.h"
#include "win32/types.h"

struct DsmFrameGrabCounters {
  INT skip;    // colour clears until the next grab; -1: none
  INT reload;  // the skip count a repeat starts from
  INT repeat;  // grabs still to come
};

inline constexpr INT QL_DSM_FRAME_GRAB_SKIP = -1;
inline constexpr INT QL_DSM_FRAME_GRAB_REPEAT = 1;

// The counters as they stand.
DsmFrameGrabCounters dsmFrameGrab();

// Sets the counters from the configuration ("FrameGrabSkip" into the skip
// counter and its reload value, "FrameGrabRepeat").
void dsmSetFrameGrab(INT skip, INT repeat);

// The step of a colour clear: counts the clear down; the clear that brings
// the counter to 0 starts a grab (the frame-grab reason of the record's
// software geometry), the next one stops it and, while repeats remain,
// starts the count again.
void dsmFrameGrabStep(DsmPrivateContext* record, DiPublicContext* di);

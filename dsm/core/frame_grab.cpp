// The frame-grab counters.
#include "core/frame_grab.h"

namespace {

DsmFrameGrab g_frameGrab{{QL_DSM_FRAME_GRAB_SKIP}, {QL_DSM_FRAME_GRAB_SKIP}, {QL_DSM_FRAME_GRAB_REPEAT}};

}  // namespace

DsmFrameGrab& dsmFrameGrab() { return g_frameGrab; }

void dsmSetFrameGrab(INT skip, INT repeat) {
  g_frameGrab.skip.store(skip, std::memory_order_relaxed);
  g_frameGrab.reload.store(skip, std::memory_order_relaxed);
  g_frameGrab.repeat.store(repeat, std::memory_order_relaxed);
}

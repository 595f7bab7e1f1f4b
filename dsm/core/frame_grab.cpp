// The frame-grab counters and the step of a colour clear.
#include "core/frame_grab.h"

#include <mutex>
#include <type_traits>

#include "core/state_writers.h"

namespace {

constinit std::mutex g_frameGrabMutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit DsmFrameGrabCounters g_frameGrab{QL_DSM_FRAME_GRAB_SKIP, QL_DSM_FRAME_GRAB_SKIP, QL_DSM_FRAME_GRAB_REPEAT};

}  // namespace

DsmFrameGrabCounters dsmFrameGrab() {
  std::lock_guard lock(g_frameGrabMutex);
  return g_frameGrab;
}

void dsmSetFrameGrab(INT skip, INT repeat) {
  std::lock_guard lock(g_frameGrabMutex);
  g_frameGrab = DsmFrameGrabCounters{skip, skip, repeat};
}

// The client driver is told after the lock is given back (the reason word
// belongs to the clearing context alone).
void dsmFrameGrabStep(DsmPrivateContext* record, DiPublicContext* di) {
  bool start = false;
  bool stop = false;
  {
    std::lock_guard lock(g_frameGrabMutex);
    DsmFrameGrabCounters& c = g_frameGrab;
    if (c.skip >= 0) --c.skip;
    start = c.skip == 0;
    stop = c.skip == -1 && (record->softwareGeometryReasons & QL_REASON_FRAME_GRAB) != 0;
    if (stop && --c.repeat > 0) c.skip = c.reload;
  }
  if (start) dsmSoftwareGeometryReason(record, di, QL_REASON_FRAME_GRAB, true);
  if (stop) dsmSoftwareGeometryReason(record, di, QL_REASON_FRAME_GRAB, false);
}

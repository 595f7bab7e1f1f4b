// The hand-off of a flushed primitive (least form, see pcm_hand_off.h).
#include "pipeline/pcm_hand_off.h"

#include <atomic>

namespace {

std::atomic<PcmHandOffObserver> g_observer{nullptr};

}  // namespace

void _qlPcm_flushToPipeline(IcdContext* context) {
  PcmHandOffObserver observer = g_observer.load(std::memory_order_relaxed);
  if (observer != nullptr) observer(context, *context->pcm->cache);
}

PcmHandOffObserver _qlPcm_observeHandOff(PcmHandOffObserver observer) { return g_observer.exchange(observer); }

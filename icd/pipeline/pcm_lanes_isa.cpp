// The instruction-set form the lanes stages take.
#include <atomic>

#include "pipeline/pcm_lanes.h"

namespace {

PcmLanesIsa widest() {
  __builtin_cpu_init();
  // The Avx512 form is compiled for all four extensions, so a processor lacking one of them falls
  // through to the AVX2 test.
  if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
      __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512bw") != 0) {
    return PcmLanesIsa::Avx512;
  }
  if (__builtin_cpu_supports("avx2") != 0) return PcmLanesIsa::Avx2;
  return PcmLanesIsa::Baseline;
}

// The form in effect as its enum value; -1, below every form, means none chosen yet.
std::atomic<int> g_isa{-1};

}  // namespace

PcmLanesIsa _qlPcm_widestLanesIsa() {
  static const PcmLanesIsa isa = widest();
  return isa;
}

PcmLanesIsa _qlPcm_lanesIsa() {
  // Relaxed order is enough, since the number publishes no other data.
  const int isa = g_isa.load(std::memory_order_relaxed);
  if (isa >= 0) return static_cast<PcmLanesIsa>(isa);
  const PcmLanesIsa chosen = _qlPcm_widestLanesIsa();
  g_isa.store(static_cast<int>(chosen), std::memory_order_relaxed);
  return chosen;
}

PcmLanesIsa _qlPcm_useLanesIsa(PcmLanesIsa isa) {
  const PcmLanesIsa widest = _qlPcm_widestLanesIsa();
  // Relies on the enumerators rising with width: Avx512 (2) asked where Avx2 (1) is widest gives
  // Avx2.
  const PcmLanesIsa chosen = static_cast<int>(isa) < static_cast<int>(widest) ? isa : widest;
  g_isa.store(static_cast<int>(chosen), std::memory_order_relaxed);
  return chosen;
}

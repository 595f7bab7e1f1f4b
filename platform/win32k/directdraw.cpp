// DirectDraw on the display device, as the window system brings it up after
// the primary surface: the driver is asked for its counts, then for its
// lists; a heap is made of every video-memory entry; then DirectDraw is
// enabled. A driver that answers FALSE (no DirectDraw image) leaves the
// device without DirectDraw; the device goes on.
#include <vector>

#include "qlp/directdraw_heaps.h"
#include "win32k/win32k_internal.h"

namespace qlp::win32k {

// Bounds on what a driver may report.
inline constexpr DWORD kMaxDirectDrawHeaps = 64;
inline constexpr DWORD kMaxFourCcCodes = 64;

bool enableDirectDraw(Device& d) {
  auto getInfo = d.entry<PFN_DrvGetDirectDrawInfo>(INDEX_DrvGetDirectDrawInfo);
  auto enable = d.entry<PFN_DrvEnableDirectDraw>(INDEX_DrvEnableDirectDraw);
  auto disable = d.entry<PFN_DrvDisableDirectDraw>(INDEX_DrvDisableDirectDraw);
  if (d.pdev == nullptr || getInfo == nullptr || enable == nullptr || d.directDraw != nullptr) return false;
  auto state = std::make_shared<DirectDrawState>();
  state->halInfo.dwSize = sizeof(DD_HALINFO);
  state->callbacks.dwSize = sizeof(DD_CALLBACKS);
  state->surfaceCallbacks.dwSize = sizeof(DD_SURFACECALLBACKS);
  state->paletteCallbacks.dwSize = sizeof(DD_PALETTECALLBACKS);
  DWORD heapCount = 0;
  DWORD codeCount = 0;
  bool ok = getInfo(d.pdev, &state->halInfo, &heapCount, nullptr, &codeCount, nullptr) != FALSE &&
            heapCount <= kMaxDirectDrawHeaps && codeCount <= kMaxFourCcCodes;
  if (ok) {
    state->heaps.resize(heapCount);
    state->fourCc.resize(codeCount);
    DWORD heapsListed = heapCount;
    DWORD codesListed = codeCount;
    ok = getInfo(d.pdev, &state->halInfo, &heapsListed, heapCount != 0 ? state->heaps.data() : nullptr,
                 &codesListed, codeCount != 0 ? state->fourCc.data() : nullptr) != FALSE &&
         heapsListed == heapCount && codesListed == codeCount;
  }
  if (ok) state->reported = state->heaps;
  if (ok && heapCount != 0) {
    ok = createDirectDrawHeaps(state->heaps.data(), heapCount, state->halInfo.vmiData.lDisplayPitch);
    state->heapsMade = ok;
  }
  if (ok) ok = enable(d.pdev, &state->callbacks, &state->surfaceCallbacks, &state->paletteCallbacks) != FALSE;
  if (!ok) {
    // The driver lets go of what its first call bound.
    if (disable != nullptr) disable(d.pdev);
    if (state->heapsMade) destroyDirectDrawHeaps(state->heaps.data(), heapCount);
    return false;
  }
  d.directDraw = std::move(state);
  return true;
}

void disableDirectDraw(Device& d) {
  if (d.directDraw == nullptr) return;
  std::shared_ptr<DirectDrawState> state = std::move(d.directDraw);
  if (auto disable = d.entry<PFN_DrvDisableDirectDraw>(INDEX_DrvDisableDirectDraw)) disable(d.pdev);
  if (state->heapsMade) destroyDirectDrawHeaps(state->heaps.data(), static_cast<DWORD>(state->heaps.size()));
}

}  // namespace qlp::win32k

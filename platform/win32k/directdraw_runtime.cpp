// The least DirectDraw runtime (qlp/directdraw.h) over the booted display's
// DirectDraw callbacks.
#include "qlp/directdraw.h"

#include <algorithm>
#include <cstring>

#include "gdi/display_internal.h"
#include "kernel/kernel_internal.h"
#include "qlp/kernel.h"
#include "qlp/limits.h"
#include "win32k/win32k_internal.h"

namespace qlp::ddraw {
namespace {

// How long a waiting call retries a driver that is still drawing.
constexpr PollLimit kStillDrawingPoll{"directdraw.stillDrawing", 100'000};
// The frame buffer offset for a back buffer that no heap can hold. Memory placed here is marked as
// not from a heap, so releasing it frees no block.
constexpr FLATPTR kSecondBuffer = 0x1000000;
constexpr DWORD kPrimaryCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY;
constexpr DWORD kFlippingCaps = DDSCAPS_FLIP | DDSCAPS_COMPLEX;

RECTL wholeOf(const Surface& s) {
  return {0, 0, static_cast<LONG>(s.global.wWidth), static_cast<LONG>(s.global.wHeight)};
}

// Both ends of the range belong to the key. The pixel is compared as one whole number, not channel
// by channel.
bool insideKey(std::uint32_t pixel, const DDCOLORKEY& key) {
  return pixel >= key.dwColorSpaceLowValue && pixel <= key.dwColorSpaceHighValue;
}

}  // namespace

// What the runtime shares between its calls. The shared pointer keeps the DirectDraw state of the
// opening alive, so halInfo() and heaps() can still read it after the device has moved on to
// another one. The list owns every surface; the pointers handed to callers are borrowed from it.
struct DirectDraw::State {
  win32k::Device* device = nullptr;
  std::shared_ptr<win32k::DirectDrawState> dd;
  DD_DIRECTDRAW_GLOBAL global{};
  HANDLE process = nullptr;
  std::vector<std::unique_ptr<Surface>> surfaces;

  // The callbacks run under the device lock, while DirectDraw is the one
  // the runtime was opened on.
  template <typename Call>
  HRESULT run(Call&& call) {
    win32k::DeviceLock lock(*device);
    // A device that has since replaced or dropped its DirectDraw state gets no driver call.
    // Callers then see DDERR_GENERIC, and results that a callback would have written keep their
    // earlier values.
    if (device->directDraw != dd) return DDERR_GENERIC;
    return call(*dd);
  }
  // The floor of 1 keeps byte widths from becoming zero at depths below 8 bits. A 32-bit display
  // gives 4.
  DWORD bytesPerPixel() const { return std::max<DWORD>(dd->halInfo.vmiData.ddpfDisplay.dwRGBBitCount / 8, 1); }
};

std::unique_ptr<DirectDraw> DirectDraw::open() {
  if (!detail::displayDriver()) return nullptr;
  auto state = std::make_unique<State>();
  state->device = win32k::runningDevice();
  if (state->device == nullptr) return nullptr;
  FLATPTR mapped = 0;
  {
    win32k::DeviceLock lock(*state->device);
    state->dd = state->device->directDraw;
    if (state->dd == nullptr || state->dd->callbacks.MapMemory == nullptr) return nullptr;
    state->global.dhpdev = state->device->pdev;
    state->process = kernel::handleOfProcess(currentProcess());
    // TRUE asks the driver to map the frame buffer for this process, and the address comes back in
    // fpProcess. The destructor makes the matching call with FALSE, the same process handle and
    // that address.
    DD_MAPMEMORYDATA map{&state->global, TRUE, state->process, 0, DD_OK};
    state->dd->callbacks.MapMemory(&map);
    if (map.ddRVal != DD_OK || map.fpProcess == 0) return nullptr;
    mapped = map.fpProcess;
  }
  // The object is built only once the mapping exists. The earlier returns destroy a bare State,
  // whose destruction unmaps nothing.
  std::unique_ptr<DirectDraw> runtime(new DirectDraw(std::move(state)));
  runtime->mapping_ = reinterpret_cast<std::uint8_t*>(mapped);
  return runtime;
}

DirectDraw::DirectDraw(std::unique_ptr<State> state) : state_(std::move(state)) {}

DirectDraw::~DirectDraw() {
  while (!state_->surfaces.empty()) release(state_->surfaces.back().get());
  // The surfaces are released before this point, since release() still needs the heaps. The
  // unmapping goes through run() and is skipped if the device's DirectDraw state has changed.
  state_->run([&](win32k::DirectDrawState& dd) {
    DD_MAPMEMORYDATA unmap{&state_->global, FALSE, state_->process, reinterpret_cast<FLATPTR>(mapping_), DD_OK};
    dd.callbacks.MapMemory(&unmap);
    return DD_OK;
  });
}

const DD_HALINFO& DirectDraw::halInfo() const { return state_->dd->halInfo; }
const std::vector<VIDEOMEMORY>& DirectDraw::heaps() const { return state_->dd->reported; }

// Each surface is a separate allocation, so growing the list moves only the owning pointers. That
// keeps both the returned pointer and the link from local to global valid until release() erases
// the entry.
Surface* DirectDraw::make(FLATPTR at, DWORD width, DWORD height, DWORD caps, bool fromHeap) {
  auto surface = std::make_unique<Surface>();
  surface->global.fpVidMem = at;
  // Blocks are cut from rectangles of the frame buffer, so each surface steps from row to row by
  // the display's pitch, however narrow it is.
  surface->global.lPitch = state_->dd->halInfo.vmiData.lDisplayPitch;
  surface->global.wWidth = width;
  surface->global.wHeight = height;
  surface->global.ddpfSurface = state_->dd->halInfo.vmiData.ddpfDisplay;
  surface->local.lpGbl = &surface->global;
  surface->local.ddsCaps.dwCaps = caps;
  surface->fromHeap = fromHeap;
  state_->surfaces.push_back(std::move(surface));
  return state_->surfaces.back().get();
}

// The heaps are tried in their listed order and the first with room wins. On failure the out
// parameter stays null.
HRESULT DirectDraw::createOffscreen(DWORD width, DWORD height, Surface*& surface) {
  surface = nullptr;
  return state_->run([&](win32k::DirectDrawState& dd) {
    if (width == 0 || height == 0) return DDERR_INVALIDPARAMS;
    SURFACEALIGNMENT alignment{dd.halInfo.vmiData.dwOffscreenAlign, 1};
    for (VIDEOMEMORY& heap : dd.heaps) {
      LONG pitch = 0;
      // The heap measures width in bytes, so 640 pixels at 4 bytes each ask for 2560. Height stays
      // in rows.
      const FLATPTR at = HeapVidMemAllocAligned(&heap, width * state_->bytesPerPixel(), height, &alignment, &pitch);
      if (at == 0) continue;
      surface = make(at, width, height, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, true);
      DD_SURFACE_LOCAL* list[] = {&surface->local};
      DD_CREATESURFACEDATA create{&state_->global, &surface->global.ddpfSurface, list, 1, DD_OK};
      if (dd.callbacks.CreateSurface != nullptr) dd.callbacks.CreateSurface(&create);
      return DD_OK;
    }
    return DDERR_OUTOFVIDEOMEMORY;
  });
}

// The back buffer is made first so the primary can point to it. This method takes no device lock
// of its own; createOffscreen takes it for the heap search.
HRESULT DirectDraw::createPrimary(bool withBackBuffer, Surface*& primary) {
  const VIDEOMEMORYINFO& vmi = state_->dd->halInfo.vmiData;
  const DWORD width = vmi.dwDisplayWidth;
  const DWORD height = vmi.dwDisplayHeight;
  primary = nullptr;
  Surface* back = nullptr;
  if (withBackBuffer) {
    // A heap that holds a whole screen, else the second buffer.
    if (createOffscreen(width, height, back) != DD_OK) back = make(kSecondBuffer, width, height, 0, false);
    // This replaces the offscreen capabilities that createOffscreen gave the surface, so both ways
    // of getting a back buffer end with the same set.
    back->local.ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_VIDEOMEMORY | kFlippingCaps;
  }
  primary = make(vmi.fpPrimary, width, height, kPrimaryCaps | (withBackBuffer ? kFlippingCaps | DDSCAPS_FRONTBUFFER : 0),
                 false);
  primary->backBuffer = back;
  return DD_OK;
}

// The pointer is only compared until it is found in the list, so null or an already released
// surface is ignored without being read.
void DirectDraw::release(Surface* surface) {
  auto& list = state_->surfaces;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == surface; });
  if (it == list.end()) return;
  if (surface->fromHeap) {
    state_->run([&](win32k::DirectDrawState& dd) {
      // The surface does not record which heap it came from, so each heap is asked. A heap without
      // a block at this offset changes nothing.
      for (VIDEOMEMORY& heap : dd.heaps) VidMemFree(heap.lpHeap, surface->global.fpVidMem);
      return DD_OK;
    });
  }
  // Clearing these links makes a later flip of the primary return DDERR_NOTFLIPPABLE instead of
  // reaching a destroyed surface.
  for (auto& s : list) {
    if (s->backBuffer == surface) s->backBuffer = nullptr;
  }
  // This destroys the surface, so it has to follow the last use of the pointer.
  list.erase(it);
}

// The driver may supply the address itself; otherwise it is computed from the mapping. Waiting is
// only passed on as a flag here, with no retry loop like the ones in blt and flip. When the driver
// reports an error, bits stays null and pitch is not written.
HRESULT DirectDraw::lock(Surface* surface, bool wait, std::uint8_t*& bits, LONG& pitch) {
  bits = nullptr;
  return state_->run([&](win32k::DirectDrawState& dd) {
    DD_LOCKDATA data{};
    data.lpDD = &state_->global;
    data.lpDDSurface = &surface->local;
    data.dwFlags = wait ? DDLOCK_WAIT : 0;
    if (dd.surfaceCallbacks.Lock != nullptr && dd.surfaceCallbacks.Lock(&data) == DDHAL_DRIVER_HANDLED) {
      if (data.ddRVal != DD_OK) return data.ddRVal;
      bits = static_cast<std::uint8_t*>(data.lpSurfData);
    } else {
      // fpVidMem is an offset from the start of the frame buffer, so adding it to the mapped base
      // gives an address this process can use.
      bits = mapping_ + surface->global.fpVidMem;
    }
    pitch = surface->global.lPitch;
    return DD_OK;
  });
}

HRESULT DirectDraw::unlock(Surface* surface) {
  return state_->run([&](win32k::DirectDrawState& dd) {
    // The result starts as DD_OK, which is what the caller gets when the driver has no Unlock
    // callback.
    DD_UNLOCKDATA data{&state_->global, &surface->local, DD_OK};
    if (dd.surfaceCallbacks.Unlock != nullptr) dd.surfaceCallbacks.Unlock(&data);
    return data.ddRVal;
  });
}

// A null rectangle stands for the whole surface. With neither a source nor a source rectangle, the
// source area is empty, as suits a fill. The driver gets the first chance, and drawBlit runs only
// if the driver does not handle the call.
HRESULT DirectDraw::blt(Surface* destination, const RECTL* destinationRect, Surface* source, const RECTL* sourceRect,
                        DWORD flags, const DDBLTFX* effects) {
  if (destination == nullptr) return DDERR_INVALIDPARAMS;
  const RECTL to = destinationRect != nullptr ? *destinationRect : wholeOf(*destination);
  const RECTL from = sourceRect != nullptr ? *sourceRect : source != nullptr ? wholeOf(*source) : RECTL{};
  return state_->run([&](win32k::DirectDrawState& dd) {
    DD_BLTDATA data{};
    data.lpDD = &state_->global;
    data.lpDDDestSurface = &destination->local;
    data.rDest = to;
    data.lpDDSrcSurface = source != nullptr ? &source->local : nullptr;
    data.rSrc = from;
    data.dwFlags = flags;
    if (effects != nullptr) data.bltFX = *effects;
    HRESULT result = DD_OK;
    bool handled = false;
    // The step returns true when polling may stop. Without DDBLT_WAIT that is after one attempt,
    // and DDERR_WASSTILLDRAWING goes back to the caller. With it, the same request is repeated
    // while the driver is busy, and the device lock is held throughout.
    qlp::pollUntil(kStillDrawingPoll, [&] {
      handled = dd.surfaceCallbacks.Blt != nullptr && dd.surfaceCallbacks.Blt(&data) == DDHAL_DRIVER_HANDLED;
      result = handled ? data.ddRVal : DD_OK;
      return result != DDERR_WASSTILLDRAWING || (flags & DDBLT_WAIT) == 0;
    });
    // A blit the driver handled is not drawn again, even if it reported an error. An unhandled one
    // has its result set to DD_OK above, so the software path reports success.
    if (!handled) drawBlit(destination, to, source, from, flags, effects);
    return result;
  });
}

// What the runtime draws itself: a colour fill, or a copy (stretched by the
// nearest pixel, with the source key) through a copy of the source.
void DirectDraw::drawBlit(Surface* destination, const RECTL& to, Surface* source, const RECTL& from, DWORD flags,
                          const DDBLTFX* effects) {
  ++softwareBlits_;
  const DWORD bytes = state_->bytesPerPixel();
  const LONG width = to.right - to.left;
  const LONG height = to.bottom - to.top;
  if (width <= 0 || height <= 0) return;
  // With a pitch of 4096 and 4 bytes per pixel, x 10 and y 3 lie 3 * 4096 + 10 * 4 = 12328 bytes
  // past the surface's start.
  auto pixelAt = [&](const Surface& s, LONG x, LONG y) {
    return mapping_ + s.global.fpVidMem + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.global.lPitch) +
           static_cast<std::size_t>(x) * bytes;
  };
  if ((flags & DDBLT_COLORFILL) != 0 || source == nullptr) {
    // A blit with no source and no fill flag also lands here and writes zero, as does a fill
    // without effects.
    const std::uint32_t colour = (flags & DDBLT_COLORFILL) != 0 && effects != nullptr ? effects->dwFillColor : 0;
    for (LONG y = to.top; y < to.bottom; ++y) {
      for (LONG x = to.left; x < to.right; ++x) std::memcpy(pixelAt(*destination, x, y), &colour, bytes);
    }
    return;
  }
  const LONG sw = from.right - from.left;
  const LONG sh = from.bottom - from.top;
  if (sw <= 0 || sh <= 0) return;
  // The whole source is read before anything is written, so a blit whose areas overlap on one
  // surface still sees the original pixels. The words start as zero, which leaves the unused bytes
  // of narrower pixels at zero for the key comparison.
  std::vector<std::uint32_t> copy(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
  for (LONG y = 0; y < sh; ++y) {
    for (LONG x = 0; x < sw; ++x) {
      std::memcpy(&copy[static_cast<std::size_t>(y * sw + x)], pixelAt(*source, from.left + x, from.top + y), bytes);
    }
  }
  const bool keyed = (flags & (DDBLT_KEYSRC | DDBLT_KEYSRCOVERRIDE)) != 0;
  // The surface's own key applies unless an override comes with effects to take it from.
  DDCOLORKEY key = source->local.ddckCKSrcBlt;
  if ((flags & DDBLT_KEYSRCOVERRIDE) != 0 && effects != nullptr) key = effects->ddckSrcColorkey;
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      // Dividing by height before multiplying by sw yields a whole source row. Stretching 4x2 to
      // 8x4, the pixel at x 5, y 3 takes row 3 * 2 / 4 = 1 and column 5 * 4 / 8 = 2, which is
      // index 6. The 64-bit products keep the scaling from overflowing.
      const std::uint32_t pixel =
          copy[static_cast<std::size_t>(static_cast<std::int64_t>(y) * sh / height * sw +
                                        static_cast<std::int64_t>(x) * sw / width)];
      // A source pixel inside the key range is transparent: the destination keeps what it had.
      if (keyed && insideKey(pixel, key)) continue;
      std::memcpy(pixelAt(*destination, to.left + x, to.top + y), &pixel, bytes);
    }
  }
}

HRESULT DirectDraw::flip(Surface* primary, bool wait) {
  if (primary == nullptr || primary->backBuffer == nullptr) return DDERR_NOTFLIPPABLE;
  Surface* back = primary->backBuffer;
  return state_->run([&](win32k::DirectDrawState& dd) {
    if (dd.surfaceCallbacks.Flip == nullptr) return DDERR_NOFLIPHW;
    DD_FLIPDATA data{&state_->global, &primary->local, &back->local, 0, DD_OK};
    // With wait set, the same request is repeated while the driver answers that it is still
    // drawing. Otherwise the driver is called once and its answer is returned.
    qlp::pollUntil(kStillDrawingPoll, [&] {
      dd.surfaceCallbacks.Flip(&data);
      return data.ddRVal != DDERR_WASSTILLDRAWING || !wait;
    });
    if (data.ddRVal == DD_OK) {
      // The surfaces exchange their memory: the primary names what is shown.
      std::swap(primary->global.fpVidMem, back->global.fpVidMem);
      // The heap mark has to travel with the memory. After one flip onto a heap back buffer the
      // primary holds the heap block, and release() must free it through the primary.
      std::swap(primary->fromHeap, back->fromHeap);
    }
    return data.ddRVal;
  });
}

// The driver is asked first and the key is recorded only if it agrees, or if it has no callback.
// The recorded source key is the one drawBlit uses when no override is given.
HRESULT DirectDraw::setColorKey(Surface* surface, DWORD flags, const DDCOLORKEY& key) {
  return state_->run([&](win32k::DirectDrawState& dd) {
    DD_SETCOLORKEYDATA data{&state_->global, &surface->local, flags, key, DD_OK};
    if (dd.surfaceCallbacks.SetColorKey != nullptr) dd.surfaceCallbacks.SetColorKey(&data);
    if (data.ddRVal != DD_OK) return data.ddRVal;
    if ((flags & DDCKEY_SRCBLT) != 0) {
      surface->local.ddckCKSrcBlt = key;
      surface->local.dwFlags |= DDRAWISURF_HASCKEYSRCBLT;
    }
    // Tested separately from the source flag, so one call can set both keys.
    if ((flags & DDCKEY_DESTBLT) != 0) {
      surface->local.ddckCKDestBlt = key;
      surface->local.dwFlags |= DDRAWISURF_HASCKEYDESTBLT;
    }
    return DD_OK;
  });
}

// With no callback the initial DD_OK stands, so the surface is reported as ready.
HRESULT DirectDraw::bltStatus(Surface* surface, DWORD flags) {
  return state_->run([&](win32k::DirectDrawState& dd) {
    DD_GETBLTSTATUSDATA data{&state_->global, &surface->local, flags, DD_OK};
    if (dd.surfaceCallbacks.GetBltStatus != nullptr) dd.surfaceCallbacks.GetBltStatus(&data);
    return data.ddRVal;
  });
}

// As with bltStatus, a driver without the callback yields DD_OK.
HRESULT DirectDraw::flipStatus(Surface* surface, DWORD flags) {
  return state_->run([&](win32k::DirectDrawState& dd) {
    DD_GETFLIPSTATUSDATA data{&state_->global, &surface->local, flags, DD_OK};
    if (dd.surfaceCallbacks.GetFlipStatus != nullptr) dd.surfaceCallbacks.GetFlipStatus(&data);
    return data.ddRVal;
  });
}

HRESULT DirectDraw::waitForVerticalBlank(DWORD flags, bool* inBlank) {
  return state_->run([&](win32k::DirectDrawState& dd) {
    if (dd.callbacks.WaitForVerticalBlank == nullptr) return DDERR_NOVSYNCHW;
    DD_WAITFORVERTICALBLANKDATA data{&state_->global, flags, FALSE, DD_OK};
    dd.callbacks.WaitForVerticalBlank(&data);
    // Written whatever result the driver gave, but left alone when there is no callback or run()
    // refuses the call.
    if (inBlank != nullptr) *inBlank = data.bIsInVB != 0;
    return data.ddRVal;
  });
}

HRESULT DirectDraw::scanLine(DWORD& line) {
  return state_->run([&](win32k::DirectDrawState& dd) {
    if (dd.callbacks.GetScanLine == nullptr) return DDERR_NOVSYNCHW;
    DD_GETSCANLINEDATA data{&state_->global, 0, DD_OK};
    dd.callbacks.GetScanLine(&data);
    // The line starts as 0 in the request, so a driver that fails without filling it in reports 0
    // beside its error.
    line = data.dwScanLine;
    return data.ddRVal;
  });
}

HRESULT DirectDraw::canCreateSurface(const DDSCAPS& caps, const DDPIXELFORMAT* format) {
  return state_->run([&](win32k::DirectDrawState& dd) {
    const DDPIXELFORMAT& display = dd.halInfo.vmiData.ddpfDisplay;
    // The formats are compared byte by byte, so a difference in any field counts. A null format
    // means the display's own and is never marked as different.
    const bool different = format != nullptr && std::memcmp(format, &display, sizeof display) != 0;
    DD_CANCREATESURFACEDATA data{&state_->global, caps, format != nullptr ? format : &display, different, DD_OK};
    if (dd.callbacks.CanCreateSurface != nullptr) dd.callbacks.CanCreateSurface(&data);
    return data.ddRVal;
  });
}

}  // namespace qlp::ddraw

// A least DirectDraw runtime: what an application's DirectDraw calls make
// the platform do with the display driver's HAL on the booted display.
//
// Opening it boots the display when needed and maps the frame buffer into
// the calling process through the driver's MapMemory. Surfaces: the primary
// (at the frame buffer's first byte), with a back buffer when asked (from
// the heaps the driver reported, else at the second buffer's first byte),
// and offscreen surfaces from the heaps. Every call goes to the driver's
// callback first, under the device lock; where the driver answers
// NOTHANDLED the runtime does the simple thing itself: a lock gives the
// surface's bytes in the process's mapping, a blit is drawn by the CPU
// into the frame buffer (fills, copies with a source key, stretches by the
// nearest pixel). A flip exchanges the primary's memory with its back
// buffer's, as the platform does.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ddk/directdraw.h"
#include "qlp/export.h"

namespace qlp::ddraw {

struct Surface {
  DD_SURFACE_GLOBAL global{};
  DD_SURFACE_LOCAL local{};
  Surface* backBuffer = nullptr;  // a flipping primary's
  bool fromHeap = false;
};

class QLP_API DirectDraw {
 public:
  // Null when the display has no DirectDraw (no driver support, or the
  // frame buffer could not be mapped).
  static std::unique_ptr<DirectDraw> open();
  ~DirectDraw();
  DirectDraw(const DirectDraw&) = delete;
  DirectDraw& operator=(const DirectDraw&) = delete;

  const DD_HALINFO& halInfo() const;
  // The heaps as the driver reported them.
  const std::vector<VIDEOMEMORY>& heaps() const;
  // The frame buffer's first byte in this process.
  std::uint8_t* frameBuffer() const { return mapping_; }

  // Surfaces live until the runtime closes or they are released.
  HRESULT createPrimary(bool withBackBuffer, Surface*& primary);
  HRESULT createOffscreen(DWORD width, DWORD height, Surface*& surface);
  void release(Surface* surface);

  HRESULT lock(Surface* surface, bool wait, std::uint8_t*& bits, LONG& pitch);
  HRESULT unlock(Surface* surface);
  // DDBLT_* flags; rectangles may be null (the whole surface).
  HRESULT blt(Surface* destination, const RECTL* destinationRect, Surface* source, const RECTL* sourceRect,
              DWORD flags, const DDBLTFX* effects);
  HRESULT flip(Surface* primary, bool wait);
  HRESULT setColorKey(Surface* surface, DWORD flags, const DDCOLORKEY& key);
  HRESULT bltStatus(Surface* surface, DWORD flags);
  HRESULT flipStatus(Surface* surface, DWORD flags);
  HRESULT waitForVerticalBlank(DWORD flags, bool* inBlank);
  HRESULT scanLine(DWORD& line);
  HRESULT canCreateSurface(const DDSCAPS& caps, const DDPIXELFORMAT* format);
  // Surfaces a NOTHANDLED blit drew (by the runtime's CPU path).
  std::size_t softwareBlits() const { return softwareBlits_; }

 private:
  struct State;
  explicit DirectDraw(std::unique_ptr<State> state);
  Surface* make(FLATPTR at, DWORD width, DWORD height, DWORD caps, bool fromHeap);
  void drawBlit(Surface* destination, const RECTL& to, Surface* source, const RECTL& from, DWORD flags,
                const DDBLTFX* effects);

  std::unique_ptr<State> state_;
  std::uint8_t* mapping_ = nullptr;
  std::size_t softwareBlits_ = 0;
};

}  // namespace qlp::ddraw

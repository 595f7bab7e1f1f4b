// An engine bitmap (EngCreateBitmap, top-down), locked for the length of a
// test, with its rows at hand.
#pragma once

#include "ddk/eng.h"

namespace qltest {

class EngineBitmap {
 public:
  EngineBitmap(LONG width, LONG height, ULONG format) {
    handle_ = EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
    surface_ = EngLockSurface(reinterpret_cast<HSURF>(handle_));
  }
  ~EngineBitmap() {
    EngUnlockSurface(surface_);
    EngDeleteSurface(reinterpret_cast<HSURF>(handle_));
  }
  EngineBitmap(const EngineBitmap&) = delete;
  EngineBitmap& operator=(const EngineBitmap&) = delete;

  SURFOBJ* surface() const { return surface_; }
  BYTE* row(LONG y) const { return static_cast<BYTE*>(surface_->pvScan0) + static_cast<std::ptrdiff_t>(y) * surface_->lDelta; }
  ULONG& at32(LONG x, LONG y) const { return reinterpret_cast<ULONG*>(row(y))[x]; }

 private:
  HBITMAP handle_ = nullptr;
  SURFOBJ* surface_ = nullptr;
};

}  // namespace qltest

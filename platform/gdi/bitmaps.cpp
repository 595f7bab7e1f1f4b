// Bitmaps, memory device contexts and text extents in the built-in font.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "qlp/gdi_draw.h"
#include "user/window_system_internal.h"
#include "win32/bitmaps.h"
#include "win32/kernel32.h"

namespace {

// Bitmaps and memory DCs have their own bases but share one counter. If the first call is
// CreateCompatibleDC, its DC is 0x50000004 and the DC's own bitmap 0x40000008.
constexpr std::uintptr_t kBitmapBase = 0x40000000;
constexpr std::uintptr_t kMemoryDcBase = 0x50000000;

// Rows lie one after another from the top, each padded to 2 bytes.
struct Bitmap {
  int width;
  int height;
  UINT bits;
  std::vector<std::uint8_t> data;
  // The one DC the bitmap is selected in, or null. It must agree with that DC's selected field, so
  // both change together under the mutex.
  HDC selectedIn = nullptr;
};

// The mutex guards both maps and the counter; makeBitmap relies on its caller to hold it.
struct State {
  std::mutex mutex;
  std::map<HBITMAP, Bitmap> bitmaps;
  struct MemoryDc {
    HBITMAP selected;
    HBITMAP stock;  // the one it was made with
  };
  std::map<HDC, MemoryDc> memoryDcs;
  // Raised for each new handle and not set back, so the handle of a deleted object is not given
  // out again.
  std::uintptr_t next = 0;
};

State& state() {
  static State& instance = *new State;
  return instance;
}

HBITMAP makeBitmap(State& s, int width, int height, UINT bits, const void* source) {
  // Rows are rounded up to 16 bits: 17 pixels at 1 bit take (17 + 15) / 16 * 2 = 4 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 15) / 16) * 2;
  Bitmap bitmap{width, height, bits, std::vector<std::uint8_t>(stride * static_cast<std::size_t>(height)), nullptr};
  // Without a source the pixels stay 0. With one, stride times height bytes are read, so the
  // caller's rows need the same 2-byte padding.
  if (source != nullptr) std::memcpy(bitmap.data.data(), source, bitmap.data.size());
  auto handle = reinterpret_cast<HBITMAP>(kBitmapBase + 4 * ++s.next);
  s.bitmaps.emplace(handle, std::move(bitmap));
  return handle;
}

}  // namespace

extern "C" {

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  const bool depthKnown = bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
                          bitsPerPixel == 32;
  // The limits on both sides keep the size computation in makeBitmap to positive, bounded numbers.
  if (width <= 0 || height <= 0 || width > 0x10000 || height > 0x10000 || planes != 1 || !depthKnown) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  return makeBitmap(s, width, height, bitsPerPixel, bits);
}

HDC CreateCompatibleDC(HDC dc) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The DC passed in is only checked, not copied from: null, a memory DC and a window's DC give
  // the same kind of result.
  if (dc != nullptr && !s.memoryDcs.contains(dc) && qlp::detail::windowOfDc(dc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto memory = reinterpret_cast<HDC>(kMemoryDcBase + 4 * ++s.next);
  // A new DC starts with a 1 x 1 one-bit bitmap of its own, so there is something to draw on and
  // to hand back from the first SelectObject.
  HBITMAP stock = makeBitmap(s, 1, 1, 1, nullptr);
  s.bitmaps[stock].selectedIn = memory;
  s.memoryDcs[memory] = {stock, stock};
  return memory;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto dcIt = s.memoryDcs.find(dc);
  auto bitmapIt = s.bitmaps.find(static_cast<HBITMAP>(object));
  if (dcIt == s.memoryDcs.end() || bitmapIt == s.bitmaps.end()) return nullptr;
  // A bitmap may be in one DC at a time. Selecting it again into the same DC is allowed and
  // returns the bitmap itself.
  if (bitmapIt->second.selectedIn != nullptr && bitmapIt->second.selectedIn != dc) return nullptr;
  HBITMAP old = dcIt->second.selected;
  // Cleared before the new mark is set: when old and new are the same bitmap, the reverse order
  // would leave it selected but marked free.
  s.bitmaps[old].selectedIn = nullptr;
  bitmapIt->second.selectedIn = dc;
  dcIt->second.selected = bitmapIt->first;
  return old;
}

BOOL DeleteObject(HGDIOBJ object) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.bitmaps.find(static_cast<HBITMAP>(object));
  // A selected bitmap is refused, so a DC does not lose the bitmap it draws on; select another one
  // first.
  if (it == s.bitmaps.end() || it->second.selectedIn != nullptr) return FALSE;
  s.bitmaps.erase(it);
  return TRUE;
}

BOOL DeleteDC(HDC dc) {
  State& s = state();
  // A unique_lock, since the path for other DCs has to release the mutex before it calls
  // ReleaseDC.
  std::unique_lock lock(s.mutex);
  auto it = s.memoryDcs.find(dc);
  if (it == s.memoryDcs.end()) {
    // A display's DC (CreateDCA) goes back as a window's DC does.
    lock.unlock();
    return ReleaseDC(nullptr, dc) == 1;
  }
  // A bitmap selected in it is free again; the DC's own bitmap goes with it.
  auto bitmap = s.bitmaps.find(it->second.selected);
  // Has to happen before the DC is erased, or the bitmap would stay tied to a DC that no longer
  // exists and DeleteObject would refuse it for good.
  if (bitmap != s.bitmaps.end()) bitmap->second.selectedIn = nullptr;
  s.bitmaps.erase(it->second.stock);
  s.memoryDcs.erase(it);
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
  if (size == nullptr || length < 0 || (text == nullptr && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The DC only has to be a known one; the measure is the same for all, as the font has a single
    // fixed cell.
    if (!s.memoryDcs.contains(dc) && qlp::detail::windowOfDc(dc) == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // Multiplied in 64 bits and cut to INT32_MAX, so a huge length does not wrap to a negative
  // width. A length of 0 gives width 0 and the full cell height.
  const std::int64_t width = std::int64_t{length} * kFontCellWidth;
  size->cx = static_cast<LONG>(width > INT32_MAX ? INT32_MAX : width);
  size->cy = kFontCellHeight;
  return TRUE;
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.bitmaps.find(bitmap);
  if (it == s.bitmaps.end() || bits == nullptr) return 0;
  // Copies from the first row on, at most the bitmap's size; with fewer bytes the remaining pixels
  // keep their values. The result is the number copied.
  const std::size_t n = std::min<std::size_t>(bytes, it->second.data.size());
  std::memcpy(it->second.data.data(), bits, n);
  return static_cast<LONG>(n);
}

LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* bits) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.bitmaps.find(bitmap);
  // A negative count must be turned away here, because the cast to size_t below would make it
  // enormous.
  if (it == s.bitmaps.end() || bits == nullptr || bytes <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes), it->second.data.size());
  std::memcpy(bits, it->second.data.data(), n);
  return static_cast<LONG>(n);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  if (length < 0 || (text == nullptr && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto dcIt = s.memoryDcs.find(dc);
  if (dcIt == s.memoryDcs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The lookup finds the selected bitmap while the DC's entry is in step with the map; operator[]
  // would otherwise add an empty one.
  Bitmap& b = s.bitmaps[dcIt->second.selected];
  if (b.bits != 1) return TRUE;  // text is drawn on one-bit bitmaps only
  // Must match the row length makeBitmap used, here for 1 bit per pixel.
  const std::size_t stride = ((static_cast<std::size_t>(b.width) + 15) / 16) * 2;
  // Black text on an opaque white background: glyph pixels 0, the rest of
  // each cell 1.
  for (int i = 0; i < length; ++i) {
    const auto& glyph = qlp::gdi::fontGlyph(text[i]);
    for (int row = 0; row < kFontCellHeight; ++row) {
      // Computed in 64 bits, so positions near the ends of int do not overflow; pixels outside the
      // bitmap are then skipped one by one.
      const std::int64_t py = std::int64_t{y} + row;
      if (py < 0 || py >= b.height) continue;
      for (int column = 0; column < kFontCellWidth; ++column) {
        const std::int64_t px = std::int64_t{x} + std::int64_t{i} * kFontCellWidth + column;
        if (px < 0 || px >= b.width) continue;
        // Pixel 10 of a row is in byte 1, under the mask 0x80 >> 2 = 0x20.
        std::uint8_t& byte = b.data[static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px / 8)];
        const auto bit = static_cast<std::uint8_t>(0x80u >> (px % 8));
        // Both branches write, so the background of each cell replaces what was there before.
        if ((glyph[static_cast<std::size_t>(row)] & (0x80u >> column)) != 0) {
          byte = static_cast<std::uint8_t>(byte & ~bit);
        } else {
          byte = static_cast<std::uint8_t>(byte | bit);
        }
      }
    }
  }
  return TRUE;
}

}  // extern "C"

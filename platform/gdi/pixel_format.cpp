// Pixel formats and buffer swaps: the display's driver (or a registered
// answerer) knows the formats; the window system remembers the one set on
// each window.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "gdi/display_internal.h"
#include "opengl/opengl_internal.h"
#include "user/window_system_internal.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"
#include "win32/user32.h"

namespace {

// Describes through the receiver, into a private descriptor that is copied
// to the caller after a non-zero answer.
int describe(int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
  PIXELFORMATDESCRIPTOR copy{};
  // Limits the answer to what both sides can hold: a caller passing 20 bytes gets the first 20 of
  // the descriptor, and a larger size is cut to the structure's own.
  UINT size = std::min<UINT>(bytes, sizeof copy);
  PIXELFORMATDESCRIPTOR* given = descriptor != nullptr ? &copy : nullptr;
  int count = 0;
  if (auto answerer = qlp::detail::pixelFormatAnswerer()) {
    count = answerer->describe(format, size, given);
  } else if (auto driver = qlp::detail::displayDriver(); driver && driver->describePixelFormat) {
    count = driver->describePixelFormat(driver->device, format, size, given);
  }
  if (count > 0 && descriptor != nullptr) std::memcpy(descriptor, &copy, size);
  // A negative answer becomes 0, so callers can treat the result as a count of formats.
  return std::max(count, 0);
}

// Expects a format of at least 1, which SetPixelFormat checks beforehand; the fallback below tests
// just the upper bound.
bool setFormat(HWND window, int format) {
  if (auto answerer = qlp::detail::pixelFormatAnswerer()) {
    if (answerer->set) return answerer->set(window, format) != FALSE;
    // Without a set function, the count from describe decides: if it answers 24, format 24 is
    // accepted and 25 refused.
    return format <= answerer->describe(format, 0, nullptr);
  }
  auto driver = qlp::detail::displayDriver();
  return driver && driver->setPixelFormat && driver->setPixelFormat(driver->device, window, format);
}

std::mutex& settingFormats() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

// How far a format is from the request: a missing bit counts far more than a
// spare one.
int distance(const PIXELFORMATDESCRIPTOR& want, const PIXELFORMATDESCRIPTOR& have) {
  // Wanting 24 bits, a format with 16 scores 8 * 256 = 2048 while one with 32 scores 8, so the
  // larger one wins.
  auto field = [](int wanted, int had) { return had < wanted ? (wanted - had) * 256 : had - wanted; };
  int total = field(want.cColorBits, have.cColorBits) + field(want.cAlphaBits, have.cAlphaBits) +
              field(want.cAccumBits, have.cAccumBits) + field(want.cStencilBits, have.cStencilBits) +
              field(want.cAuxBuffers, have.cAuxBuffers);
  if ((want.dwFlags & PFD_DEPTH_DONTCARE) == 0) total += field(want.cDepthBits, have.cDepthBits);
  return total;
}

bool suits(const PIXELFORMATDESCRIPTOR& want, const PIXELFORMATDESCRIPTOR& have) {
  constexpr DWORD kRequired = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
  // Keeps the required flags that the request has and the format lacks; one is enough to reject.
  // Extra capabilities in the format do no harm.
  if ((want.dwFlags & kRequired & ~have.dwFlags) != 0) return false;
  DWORD differ = want.dwFlags ^ have.dwFlags;
  // Unlike the flags above, double buffering and stereo must match both ways unless the request
  // says it doesn't care: a single-buffered request rejects a double-buffered format.
  if ((want.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) == 0 && (differ & PFD_DOUBLEBUFFER) != 0) return false;
  if ((want.dwFlags & PFD_STEREO_DONTCARE) == 0 && (differ & PFD_STEREO) != 0) return false;
  return want.iPixelType == have.iPixelType;
}

}  // namespace

extern "C" {

int DescribePixelFormat(HDC dc, int index, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor) {
  if (qlp::detail::windowOfDc(dc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return describe(index, bytes, descriptor);
}

int GetPixelFormat(HDC dc) {
  HWND window = qlp::detail::windowOfDc(dc);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return qlp::detail::pixelFormatOf(window);
}

BOOL SetPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR* /*descriptor*/) {
  HWND window = qlp::detail::windowOfDc(dc);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Held from the look-up to the record, so two threads cannot both find the window without a
  // format and set different ones. It also spans the receiver's call, which therefore must not
  // call SetPixelFormat itself.
  std::lock_guard lock(settingFormats());
  int current = qlp::detail::pixelFormatOf(window);
  // A window's format is set once. Asking for the same one again succeeds without reaching the
  // receiver; asking for another fails below.
  if (current != 0 && current == index) return TRUE;
  if (current != 0 || index < 1 || !setFormat(window, index)) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  // Recorded after the receiver accepted, so a refused format leaves the window without one and
  // another can be tried.
  if (!qlp::detail::recordPixelFormat(window, index)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request) {
  if (request == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With no descriptor and 0 bytes this just asks for the number of formats; 0 skips the loop and
  // ends in the error below.
  int count = DescribePixelFormat(dc, 1, 0, nullptr);
  int best = 0;
  int bestDistance = INT_MAX;
  for (int index = 1; index <= count; ++index) {
    PIXELFORMATDESCRIPTOR have{};
    if (DescribePixelFormat(dc, index, sizeof have, &have) == 0 || !suits(*request, have)) continue;
    int d = distance(*request, have);
    // The strict comparison keeps the lowest index among equally distant formats.
    if (d < bestDistance) {
      best = index;
      bestDistance = d;
    }
  }
  if (best == 0) SetLastError(ERROR_INVALID_PIXEL_FORMAT);
  return best;
}

BOOL SwapBuffers(HDC dc) {
  HWND window = qlp::detail::windowOfDc(dc);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // What the thread's context has queued for the window goes out before the
  // swap shows it.
  qlp::detail::flushBeforeSwap(window);
  auto driver = qlp::detail::displayDriver();
  // Without a driver able to swap, the call fails without setting a last error; the queued work
  // has been flushed by then all the same.
  if (!driver || driver->swapBuffers == nullptr) return FALSE;
  return driver->swapBuffers(driver->device, window) != FALSE ? TRUE : FALSE;
}

}  // extern "C"

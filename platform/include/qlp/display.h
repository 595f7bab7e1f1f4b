// The display behind GDI: its driver, the boot that installs it, and the
// endpoints tests register in its place.
//
// The display boots the first time GDI needs it (an escape, a pixel-format
// call, a swap): the installed boot procedure brings up the machine and
// fills in the display driver. A boot that fails is not tried again (until
// resetDisplay); the display then answers nothing (ExtEscape answers 0).
// While a test endpoint or a pixel-format answerer is registered the display
// does not boot.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

// The display's driver as GDI calls it. Each procedure gets the device word
// back first; a null procedure makes its call answer 0.
struct DisplayDriver {
  void* device;
  // DrvDescribePixelFormat: the number of formats, 0 when refused. The
  // descriptor is GDI's private buffer of `bytes` bytes (null when the caller
  // gave none); GDI copies it to the caller after a non-zero answer.
  int (*describePixelFormat)(void* device, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor);
  // DrvSetPixelFormat for the window of the DC.
  BOOL (*setPixelFormat)(void* device, HWND window, int format);
  // DrvEscape. `in` is GDI's private copy of the caller's input, which the
  // window system may fill in further (the window word of an OpenGL packet)
  // before the driver reads it; `out` is a zeroed buffer of outSize bytes
  // copied back after. `window` is the DC's window (the desktop for a DC of
  // the desktop). Both buffers are null when their size is 0.
  ULONG (*escape)(void* device, HWND window, ULONG code, ULONG inSize, void* in, ULONG outSize,
                  void* out);
  // DrvSwapBuffers for the window of the DC.
  BOOL (*swapBuffers)(void* device, HWND window);
};

// Brings up the display and fills in its driver; false when it cannot.
using DisplayBootProc = bool (*)(DisplayDriver* driver);

// The boot procedure (null: there is no display driver). It is the
// kernel's boot (qlp/kernel_display.h) until set.
QLP_API void setDisplayBoot(DisplayBootProc boot);
// Forgets the booted driver and a failed boot; the next use boots again.
QLP_API void resetDisplay();

// One escape as an endpoint sees it: the buffers are private copies (the
// output zeroed and copied back to the caller after the endpoint returns).
struct EscapeCall {
  HDC dc;
  HWND window;
  int code;
  std::span<std::byte> input;
  std::span<std::byte> output;
};
using EscapeEndpoint = std::function<int(EscapeCall& call)>;

// Answers DescribePixelFormat and SetPixelFormat in place of the driver.
// `describe` has the contract of DisplayDriver::describePixelFormat; a null
// `set` accepts every format from 1 to the count `describe` gives.
struct PixelFormatAnswerer {
  std::function<int(int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor)> describe;
  std::function<BOOL(HWND window, int format)> set;
};

// One escape as it was answered: the input as the receiver saw it (what
// the window system filled in included) and the answer.
struct EscapeRecord {
  HDC dc;
  HWND window;
  int code;
  std::span<const std::byte> input;
  int answer;
};
using EscapeObserver = std::function<void(const EscapeRecord& record)>;

// Observers hear of every escape that reaches a receiver (the driver, a
// registered endpoint, or none: answer 0), after it is answered, on the
// calling thread and outside the display's locks. They change nothing and do
// not keep the display from booting. observeEscapes answers the id that
// stopObservingEscapes takes.
QLP_API int observeEscapes(EscapeObserver observer);
QLP_API void stopObservingEscapes(int observer);

// A registered endpoint takes every escape, a registered answerer every
// pixel-format call, each in precedence over the display driver. An empty
// function unregisters.
QLP_API void registerEscapeEndpoint(EscapeEndpoint endpoint);
QLP_API void registerPixelFormatAnswerer(PixelFormatAnswerer answerer);

}  // namespace qlp

// The application's side of the road, step by step: the install step when
// the registry lacks the driver set's values, the display's boot, a window,
// a double-buffered RGBA pixel format, an OpenGL context made current; and
// the way back. A step that fails names itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "picture.h"
#include "win32/opengl32.h"

namespace qldemo {

// A step of the road that failed: its name and what went wrong.
struct StepFailure {
  std::string step;
  std::string detail;
};
using StepResult = std::optional<StepFailure>;  // nothing: the step went through

// Where a window lies on the screen.
struct WindowPlace {
  int x;
  int y;
  int width;
  int height;
};

// The board's own verdict on what it executed so far: its stream checker's
// and its engine's first fault, named under `step`.
StepResult boardVerdict(const std::string& step);

class Road {
 public:
  // Where the demo's window lies on the 1024 x 768 screen.
  static constexpr int kX = 64;
  static constexpr int kY = 48;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  Road() = default;
  explicit Road(const WindowPlace& place) : place_(place) {}
  ~Road();
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  // The steps before any window: the install step when the registry lacks
  // the driver set's values, and the display's boot.
  StepResult prepare();
  // Every step up to the current context (prepare's first).
  StepResult open();
  // The steps from the window to the current context, on a machine some
  // earlier prepare() has made ready (the install step and the boot are
  // not looked at again).
  StepResult openPrepared();
  // SwapBuffers of frame `frame` (counted from 1).
  StepResult swap(unsigned frame);
  // Every step back: the context released and deleted, the DC released, the
  // window destroyed. What open() did not get to is skipped.
  StepResult close();

  // The pixel at the window's centre in the colour buffer the screen shows,
  // as the board holds it (0xRRGGBB); nothing when no machine runs or the
  // screen's pixels are not 32 bits.
  std::optional<std::uint32_t> shownCentrePixel() const;
  // The same of the other colour buffer, the back buffer GL draws into.
  std::optional<std::uint32_t> backCentrePixel() const;
  // The window's rectangle of the front buffer, top row first; nothing when
  // no machine runs or the screen's pixels are not 32 bits.
  std::optional<qlpicture::Picture> frontPicture() const;

  // The path the device module chose for the client arrays last drawn: the
  // tag of the fixed layout whose routines it installed, or "generic";
  // empty when no context of the module is current.
  static std::string arrayPath();

  // The number of values the install step wrote (0 when nothing lacked).
  int installedValues() const { return installed_; }
  int pixelFormat() const { return format_; }
  HWND window() const { return window_; }
  HDC dc() const { return dc_; }
  HGLRC context() const { return context_; }
  const WindowPlace& place() const { return place_; }

 private:
  StepResult install();
  StepResult boot();
  StepResult choosePixelFormat();
  std::optional<std::uint32_t> centrePixel(bool back) const;

  WindowPlace place_{kX, kY, kWidth, kHeight};
  int installed_ = 0;
  int format_ = 0;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  bool current_ = false;
};

}  // namespace qldemo

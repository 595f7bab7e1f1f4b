// The road's steps with the standard wgl and GDI calls.
#include "road.h"

#include <atomic>

#include "display/board_record.h"
#include "dsm/dsm_private_context.h"
#include "install.h"
#include "qlp/board/board.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/loader.h"
#include "qlp/registry.h"
#include "qlp/window_system.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"
#include "win32/user32.h"
#include "vertex/array_layouts.h"

namespace qldemo {
namespace {

StepFailure failed(std::string step, std::string detail) { return {std::move(step), std::move(detail)}; }

}  // namespace

// A failure found here has nobody to go to; a caller that wants it calls close() first, after
// which this call finds nothing left to release.
Road::~Road() { close(); }

// With no value missing, nothing is written and installed_ stays as it was. Otherwise the first
// failure is reported with the value's path, the registry file and the reason.
StepResult Road::install() {
  if (qlinstall::missingValues().empty()) return {};
  const qlinstall::InstallResult result = qlinstall::install();
  if (const qlinstall::ValueOutcome* failure = result.failure()) {
    return failed("install the driver set", "cannot write " + qlinstall::valuePath(*failure->value) + " in " +
                                                qlp::registryFile() + ": " + qlinstall::failureReason(*failure));
  }
  for (const qlinstall::ValueOutcome& outcome : result.values) {
    // The comparison adds 1 for a value written by this run and 0 for one with another outcome.
    installed_ += outcome.action == qlinstall::Action::Written;
  }
  return {};
}

// The display driver answers the query for its reload escape itself, so a
// positive answer shows the machine booted: the board on the bus, the
// miniport started, the display driver enabled with its utility image.
StepResult Road::boot() {
  HDC desktop = GetDC(nullptr);
  const DWORD query = QLESC_RELOAD_OPENGL;
  const int answer = ExtEscape(desktop, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr);
  // Released before the answer is judged, so that both the failing and the successful return have
  // given the screen's device context back.
  ReleaseDC(nullptr, desktop);
  if (answer != 1) return failed("boot the display", "the display driver does not answer (board, miniport, display "
                                                     "driver or utility image missing)");
  return {};
}

// ChoosePixelFormat answers the nearest format, not necessarily one that meets the request, so the
// choice is described and tested before it is set. Colour and depth bits are only wishes here: the
// test covers the flags and the pixel type.
StepResult Road::choosePixelFormat() {
  PIXELFORMATDESCRIPTOR request{};
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  request.iPixelType = PFD_TYPE_RGBA;
  request.cColorBits = 24;
  request.cDepthBits = 16;
  format_ = ChoosePixelFormat(dc_, &request);
  if (format_ == 0) {
    return failed("choose a pixel format", "the display offers no pixel format (kernel OpenGL extension missing?)");
  }
  PIXELFORMATDESCRIPTOR chosen{};
  if (DescribePixelFormat(dc_, format_, sizeof chosen, &chosen) == 0) {
    return failed("choose a pixel format", "format " + std::to_string(format_) + " cannot be described");
  }
  const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  // Comparing with the whole mask demands all three flags; a plain non-zero test would accept a
  // format with just one of them, such as a single-buffered one.
  if ((chosen.dwFlags & needed) != needed || chosen.iPixelType != PFD_TYPE_RGBA) {
    return failed("choose a pixel format", "the display offers no double-buffered RGBA format for windows");
  }
  // The format must be set before wglCreateContext, and Windows lets a window's format be set only
  // once, so this comes after the checks.
  if (!SetPixelFormat(dc_, format_, &chosen)) {
    return failed("set the pixel format", "SetPixelFormat refused format " + std::to_string(format_));
  }
  return {};
}

// A StepResult tests true when it holds a failure, so a failed install returns here and the
// display is not queried.
StepResult Road::prepare() {
  if (StepResult failure = install()) return failure;
  return boot();
}

StepResult Road::open() {
  if (StepResult failure = prepare()) return failure;
  return openPrepared();
}

// Needs prepare() to have succeeded. Each step uses the handle the one before it stored: window,
// device context, pixel format, context. On a failure the handles already made stay in the
// members, and close() releases them.
StepResult Road::openPrepared() {
  window_ = qlp::createWindow(place_.x, place_.y, place_.width, place_.height);
  if (window_ == nullptr) return failed("open a window", "the window system refused the window");
  dc_ = GetDC(window_);
  if (dc_ == nullptr) return failed("open a window", "the window has no device context");
  if (StepResult failure = choosePixelFormat()) return failure;
  context_ = wglCreateContext(dc_);
  if (context_ == nullptr) {
    return failed("create the OpenGL context",
                  "wglCreateContext failed (error " + std::to_string(GetLastError()) +
                      "): client driver, device module or kernel context missing");
  }
  if (!wglMakeCurrent(dc_, context_)) {
    return failed("make the context current", "wglMakeCurrent failed (error " + std::to_string(GetLastError()) + ")");
  }
  // Set only after success, so that close() releases the current context only when this object
  // made one current.
  current_ = true;
  return {};
}

StepResult Road::swap(unsigned frame) {
  if (!SwapBuffers(dc_)) return failed("swap the buffers of frame " + std::to_string(frame), "SwapBuffers failed");
  return {};
}

// Undoes openPrepared in reverse order and works from any point it reached, since handles still
// null are skipped. A failing step does not stop the later ones, and each member is cleared
// whatever the outcome, so a second call does nothing and succeeds.
StepResult Road::close() {
  StepResult result;
  // Keeps the first failure and drops the later ones, which may only follow from it.
  auto note = [&result](std::string step, std::string detail) {
    if (!result) result = failed(std::move(step), std::move(detail));
  };
  if (current_ && !wglMakeCurrent(nullptr, nullptr)) note("release the context", "wglMakeCurrent(null) failed");
  current_ = false;
  if (context_ != nullptr && !wglDeleteContext(context_)) note("delete the context", "wglDeleteContext failed");
  context_ = nullptr;
  if (dc_ != nullptr && ReleaseDC(window_, dc_) != 1) note("close the window", "ReleaseDC failed");
  dc_ = nullptr;
  if (window_ != nullptr && !qlp::destroyWindow(window_)) note("close the window", "the window cannot be destroyed");
  window_ = nullptr;
  return result;
}

namespace {

// Board 0 and the colour buffer its screen shows, when a machine runs with
// 32-bit pixels.
struct ShownBuffer {
  qlp::board::Board& board;
  unsigned buffer;
};

// Empty when no machine runs or when pixels are not 4 bytes, because the callers take colours
// apart as 32-bit values.
std::optional<ShownBuffer> shownBuffer() {
  namespace board = qlp::board;
  board::Machine* machine = board::runningMachine();
  if (machine == nullptr) return std::nullopt;
  board::Board& hw = machine->board(0);
  if (hw.frameBuffer().bytesPerPixel() != 4) return std::nullopt;
  // The register is peeked at on each call, so the answer follows buffer swaps: a value of 3 means
  // buffer 1 is shown, any other value buffer 0.
  return ShownBuffer{hw, hw.peek(board::reg::kBufferOrder) == 3 ? 1u : 0u};
}

}  // namespace

std::optional<std::uint32_t> Road::shownCentrePixel() const { return centrePixel(false); }
std::optional<std::uint32_t> Road::backCentrePixel() const { return centrePixel(true); }

// The colour buffers are addressed in screen coordinates, hence the window's origin is added: x =
// 100 with width 320 reads column 260. The back buffer is the other one of the pair, so with
// buffer 1 shown it is 1 - 1 = 0. The mask drops the top byte and leaves 24 bits of colour.
std::optional<std::uint32_t> Road::centrePixel(bool back) const {
  const std::optional<ShownBuffer> shown = shownBuffer();
  if (!shown) return std::nullopt;
  const auto x = static_cast<std::uint32_t>(place_.x + place_.width / 2);
  const auto y = static_cast<std::uint32_t>(place_.y + place_.height / 2);
  return shown->board.frameBuffer().colourPixel(back ? 1 - shown->buffer : shown->buffer, x, y) & 0xFFFFFF;
}

std::optional<qlpicture::Picture> Road::frontPicture() const {
  const std::optional<ShownBuffer> shown = shownBuffer();
  if (!shown) return std::nullopt;
  qlpicture::Picture picture{place_.width, place_.height, {}};
  picture.rgb.reserve(static_cast<std::size_t>(place_.width) * static_cast<std::size_t>(place_.height) * 3);
  for (int y = 0; y < place_.height; ++y) {
    for (int x = 0; x < place_.width; ++x) {
      // The window's row 0 is read at place_.y, and the rows are appended in that order.
      const std::uint32_t pixel = shown->board.frameBuffer().colourPixel(
          shown->buffer, static_cast<std::uint32_t>(place_.x + x), static_cast<std::uint32_t>(place_.y + y));
      // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: the pixel 0x00123456 appends
      // 0x12, 0x34, 0x56. The casts cut off the higher bits.
      picture.rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
      picture.rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
      picture.rgb.push_back(static_cast<std::uint8_t>(pixel));
    }
  }
  return picture;
}

// Empty when the board has no faults. A machine that is not running counts as a failure. Stream
// faults are looked at before engine faults, and only the first one found is reported, under the
// caller's step name.
StepResult boardVerdict(const std::string& step) {
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return StepFailure{step, "the machine is not running"};
  qlp::board::Board& board = machine->board(0);
  const auto streamFaults = board.streamFaults();
  if (!streamFaults.empty()) {
    return StepFailure{step, "the board's stream checker: " + streamFaults.front().what + " (word " +
                                 std::to_string(streamFaults.front().word) + ")"};
  }
  const auto engineFaults = board.engineFaults();
  if (!engineFaults.empty()) return StepFailure{step, "the board's engine: " + engineFaults.front()};
  return {};
}

// Answers an empty string when the driver image, its symbol or the record is absent, "generic"
// when a record exists but fits none of the listed layouts, and otherwise "layout " with the
// layout's tag.
std::string Road::arrayPath() {
  HMODULE icd = qlp::loadImage("qlicd", qlp::ImageKind::User);
  if (icd == nullptr) return {};
  auto* mirror = static_cast<std::atomic<DsmPrivateContext*>*>(qlp::findSymbol(icd, "_qlDsm_privateContext"));
  const DsmPrivateContext* record = mirror != nullptr ? mirror->load() : nullptr;
  std::string path;
  if (record != nullptr) {
    path = "generic";
    for (const DsmArrayLayout& layout : kArrayLayouts) {
      // Both the enables and the key must agree; the same arrays enabled with a different key
      // leave the path "generic".
      if (record->arrayEnables == dsmLayoutEnables(layout) && record->arrayLayoutKey == dsmLayoutKey(layout)) {
        path = std::string("layout ") + layout.tag;
      }
    }
  }
  // Balances loadImage, and comes last because `mirror` points into the image; `path` is a string
  // of its own and outlives it.
  qlp::unloadImage(icd);
  return path;
}

}  // namespace qldemo

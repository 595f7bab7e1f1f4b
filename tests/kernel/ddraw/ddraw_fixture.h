// The DirectDraw image on the booted display: the window system boots in a
// mode and enables DirectDraw through the real image; tests call the
// image's callbacks as the platform does, on surfaces of their own, and
// watch the board.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ddk/directdraw.h"
#include "display/dd_hal_context.h"
#include "display/pdev.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/directdraw.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/limits.h"
#include "qlp/window_system.h"
#include "support/display_mode.h"
#include "support/display_reset.h"
#include "support/fake_helper_images.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace qltest {

namespace board = qlp::board;

// Beam positions as 0x800070 reports them.
constexpr std::uint32_t inDisplay(std::uint32_t line) { return 2u << 12 | line; }
constexpr std::uint32_t inBlank(std::uint32_t line) { return 1u << 12 | line; }

// A surface of the test's own: its place in a buffer, its size and format.
struct TestSurface {
  DD_SURFACE_GLOBAL global{};
  DD_SURFACE_LOCAL local{};
  unsigned buffer = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

inline DDPIXELFORMAT rgbFormat(DWORD bits, DWORD r, DWORD g, DWORD b) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = bits;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  return f;
}

class DirectDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDisplaySystem();
    qlp::setDisplayImages("", "");
    qlp::useKernelDisplay();
    installHelperTable();
    qlp::setLimit("directdraw.engine", 200);
    qlp::setLimit("directdraw.verticalBlank", 200);
    qlp::setLimit("directdraw.stillDrawing", 200);
  }
  void TearDown() override {
    if (board::Machine* m = board::runningMachine(); m != nullptr && m->boardCount() > 0) m->board(0).scriptBeam({});
    qlp::resetKernel();
    qlp::resetWindowSystem();
    qlp::resetLimits();
  }

  static board::Board& hw() { return board::machine().board(0); }

  // Boots in the mode; the image's callback tables as it gives them.
  void boot(DWORD width = 1024, DWORD height = 768, DWORD bits = 32) {
    setDisplayMode(width, height, bits, 75);
    HDC dc = GetDC(nullptr);
    DWORD word = 0;
    ExtEscape(dc, QUERYESCSUPPORT, sizeof word, reinterpret_cast<LPCSTR>(&word), 0, nullptr);
    ReleaseDC(nullptr, dc);
    SURFOBJ* primary = qlp::primarySurface();
    ASSERT_NE(primary, nullptr);
    pdev_ = reinterpret_cast<PDev*>(primary->dhpdev);
    ASSERT_NE(pdev_->ddEntries.context, nullptr) << "DirectDraw is not enabled";
    dd_.dhpdev = primary->dhpdev;
    ASSERT_TRUE(pdev_->ddEntries.pfnEnableDirectDraw(pdev_, &callbacks_, &surfaceCallbacks_, &paletteCallbacks_));
    stride_ = pdev_->board->info.currentMode.stride;
    bytes_ = pdev_->board->info.currentMode.bitsPerPixel / 8;
  }

  DdHalContext& context() { return *pdev_->ddEntries.context; }

  // A surface at (x, y) of a buffer, in the display's format unless given.
  std::unique_ptr<TestSurface> surfaceAt(unsigned buffer, std::uint32_t x, std::uint32_t y, DWORD width, DWORD height,
                                         const DDPIXELFORMAT* format = nullptr, DWORD caps = DDSCAPS_VIDEOMEMORY) {
    auto s = std::make_unique<TestSurface>();
    s->buffer = buffer;
    s->x = x;
    s->y = y;
    s->global.fpVidMem = FLATPTR{buffer} * 0x1000000 + FLATPTR{y} * stride_ + FLATPTR{x} * bytes_;
    s->global.lPitch = static_cast<LONG>(stride_);
    s->global.wWidth = width;
    s->global.wHeight = height;
    if (format != nullptr) {
      s->global.ddpfSurface = *format;
      s->local.dwFlags |= DDRAWISURF_HASPIXELFORMAT;
    }
    s->local.lpGbl = &s->global;
    s->local.ddsCaps.dwCaps = caps;
    return s;
  }

  // Pixels of a surface's rectangle, seeded and read on the board.
  void seed(const TestSurface& s, const RECTL& r, const std::function<std::uint32_t(LONG, LONG)>& pixel) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        hw().frameBuffer().setColourPixel(s.buffer, s.x + static_cast<std::uint32_t>(x),
                                          s.y + static_cast<std::uint32_t>(y), pixel(x, y));
      }
    }
  }
  std::uint32_t pixel(const TestSurface& s, LONG x, LONG y) {
    return hw().frameBuffer().colourPixel(s.buffer, s.x + static_cast<std::uint32_t>(x),
                                          s.y + static_cast<std::uint32_t>(y));
  }

  // The CPU's and the engine's register writes since the log was cleared.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> writes() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const board::LogEntry& e : hw().log()) {
      if (e.access == board::Access::Write || e.access == board::Access::EngineWrite) out.emplace_back(e.offset, e.value);
    }
    return out;
  }
  static std::vector<std::uint32_t> valuesWritten(std::uint32_t offset) {
    std::vector<std::uint32_t> out;
    for (const auto& [r, v] : writes()) {
      if (r == offset) out.push_back(v);
    }
    return out;
  }

  DWORD blt(DD_BLTDATA& data) {
    data.lpDD = &dd_;
    return surfaceCallbacks_.Blt(&data);
  }

  PDev* pdev_ = nullptr;
  DD_DIRECTDRAW_GLOBAL dd_{};
  DD_CALLBACKS callbacks_{};
  DD_SURFACECALLBACKS surfaceCallbacks_{};
  DD_PALETTECALLBACKS paletteCallbacks_{};
  std::uint32_t stride_ = 0;
  std::uint32_t bytes_ = 4;
};

}  // namespace qltest

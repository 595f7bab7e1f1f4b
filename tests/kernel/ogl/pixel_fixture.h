// A client drawing into a window at (100, 100), 400 x 300, whose private
// record holds the register values of an RGB 8-8-8 double-buffered context
// (rows upwards, the back buffer); tests read the board's frame buffer.
#pragma once

#include "context_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {

class KxPixelTest : public KxAttachedTest {
 protected:
  static constexpr std::uint32_t kWriteControl = 0xD1;
  static constexpr std::uint32_t kBack888 = 0x78000;

  void SetUp() override {
    KxAttachedTest::SetUp();
    DsmPrivateContext& r = record();
    r.writeControlValue = kWriteControl;
    r.writeModeValue = kBack888;
    r.readModeValue = kBack888;
    r.colorMaskValue = 0xFFFFFF;
    r.drawEnableMask = 0xFFFFFFFF;
    r.visualType = 1;
  }

  DsmPrivateContext& record() { return *client_.record; }
  static board::FrameBuffer& fb() { return hw().frameBuffer(); }

  // The screen pixel of the window's pixel (x, y), y upwards from its
  // bottom row.
  static constexpr std::uint32_t screenX(std::int32_t x) { return static_cast<std::uint32_t>(100 + x); }
  static constexpr std::uint32_t screenY(std::int32_t y) { return static_cast<std::uint32_t>(399 - y); }
  // The window's back buffer (buffer 1 while the window draws with the
  // buffer order 0) at its pixel (x, y).
  static std::uint32_t backPixel(std::int32_t x, std::int32_t y) { return fb().colourPixel(1, screenX(x), screenY(y)); }
  static void setBackPixel(std::int32_t x, std::int32_t y, std::uint32_t v) {
    fb().setColourPixel(1, screenX(x), screenY(y), v);
  }

  // The transfers the pool kicked off since the log was cleared.
  static std::size_t kicks() {
    std::size_t n = 0;
    for (const auto& [reg, value] : cpuWrites()) n += reg == 0x2C9980;
    return n;
  }
  // The values the engine or the CPU wrote to a register.
  static std::vector<std::uint32_t> valuesOf(const Writes& writes, std::uint32_t reg) {
    std::vector<std::uint32_t> out;
    for (const auto& [r, v] : writes) {
      if (r == reg) out.push_back(v);
    }
    return out;
  }
};

}  // namespace qltest
